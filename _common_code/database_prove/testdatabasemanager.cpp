#include "_common_code/database_prove/testdatabasemanager.h"

#include "_common_code/database_recsetbase/rsnewrecset.h"

namespace test_database {

int GuardedOpen(const std::string& databaseName, const std::string& folder, std::string& errorText,
                const std::function<int(const std::string& head)>& open, const std::function<void()>& undo) {
    const std::string file = databaseName + pelmora::kDatabaseExtension;
    const std::string head = "ERROR opening QEL Test Database '" + file + "' \nin folder '" + folder + "'.\n";
    try {
        return open(head);
    } catch (const pelmora::SqlError& e) {
        errorText = "ERROR opening QEL Test Database '" + file + "'\nin folder '" + folder +
                    "'.\n\n" + pelmora::SqlErrorLines(e) + "\n\n" + pelmora::SqlErrorAdvice(e.Code(), e.DriverText());
    } catch (const std::bad_alloc& e) {
        std::string what = e.what();
        if (what.size() > 255) what.resize(255);
        errorText = head + "\n" + what;
    } catch (...) {
        errorText = head;
    }
    undo();
    return 0;
}

}  // namespace test_database
