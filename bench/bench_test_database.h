#pragma once
// A program folder of a benchmark's own in the temporary folder, with the
// test database opened in it; the folder goes with everything in it at the
// end. The rows a benchmark starts from are written through the database
// layer, so that a fill the database refuses raises (SqlError) and the
// benchmark is skipped with why, instead of measuring a table left near
// empty.
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "platform/program_folder.h"

namespace bench {

class TestDatabaseFolder {
    // Made before the database and removed after it, also when the opening raises.
    struct Home {
        explicit Home(const std::string& prefix)
        {
            std::random_device rd;
            path = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()));
            std::filesystem::create_directories(path / "DATABASE");
            pelmora::SetProgramFolderOverride(path);
        }
        ~Home()
        {
            pelmora::SetProgramFolderOverride({});
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    Home home_;

public:
    // prefix names the temporary folder; raises when the database cannot be opened.
    explicit TestDatabaseFolder(const std::string& prefix) : home_(prefix)
    {
        std::string error;
        if (!db.OpenTestDB((home_.path / "DATABASE").string(), error))
            throw std::runtime_error(error);
    }
    ~TestDatabaseFolder() { db.CloseTestDB(); }
    TestDatabaseFolder(const TestDatabaseFolder&) = delete;
    TestDatabaseFolder& operator=(const TestDatabaseFolder&) = delete;

    const std::filesystem::path& Path() const { return home_.path; }

    // Runs fill in one write transaction, committed once fill has returned.
    void Fill(const std::function<void(pelmora::SqliteDatabase&)>& fill)
    {
        pelmora::WriteTransaction tx(db);
        fill(db);
        tx.Commit();
    }

    // Adds `count` registered tests (codes 1 to count) that other
    // registrations look past, in one transaction.
    void AddExistingTests(int count)
    {
        Fill([count](pelmora::SqliteDatabase& database) {
            for (int t = 1; t <= count; ++t)
                database.ExecuteSQL("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE,"
                                    " CODICE_CAMPIONATO, CODICE_PISTA, CODICE_PILOTA, CODICE_VEICOLO) VALUES (?, ?, ?,"
                                    " '/home/racer/DragPelmora/DATA/', 0, 0, 0, 0)",
                                    {static_cast<long long>(t), "Test " + std::to_string(t),
                                     "test" + std::to_string(t) + ".drk"});
        });
    }

    CQELGestioneDBProvePelmora db;
};

}  // namespace bench
