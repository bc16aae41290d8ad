// The last resort of the program: an exception that escapes an event, the
// start or the end is told, never left to end the program unsaid; settings an
// event could not write are told once it has been handled.
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/xwinapp/xapplication.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "tests/platform/temp_folder.h"

namespace {

TEST(LastResort, AnExceptionOutsideTheLoopIsToldAndTheStepFails)
{
    struct Case {
        void (*step)();
        bool ran;
        const char* text;  // null: nothing told
        pelmora::MessageIcon icon;
    } const cases[] = {
        {[] {}, true, nullptr, pelmora::MessageIcon::Error},
        {[] { throw std::runtime_error("attempt to write a readonly database"); }, false,
         CXApplication::InternalFailureText(), pelmora::MessageIcon::Error},
        {[] { throw 42; }, false, CXApplication::InternalFailureText(), pelmora::MessageIcon::Error},
        {[] { throw std::bad_alloc(); }, false, CXApplication::InternalFailureText(), pelmora::MessageIcon::Warning},
    };
    for (const Case& c : cases) {
        pelmora::MessageCapture messages;
        EXPECT_EQ(CXApplication::RunOutsideLoop(c.step), c.ran);
        if (!c.text) {
            EXPECT_TRUE(messages.Messages().empty());
            continue;
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, c.text);
        EXPECT_EQ(messages.Messages()[0].icon, c.icon);
    }
}

// A memory shortage keeps its warning icon, but says what failed as any
// other exception does: the command, or the program's own work.
TEST(LastResort, AnExceptionEscapingACommandSaysTheCommandFailed)
{
    const QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    const QEvent timer(QEvent::Timer);
    struct Case {
        const QEvent* event;
        bool (*deliver)();
        const char* text;
        pelmora::MessageIcon icon;
    } const cases[] = {
        {&key, []() -> bool { throw std::logic_error("x"); }, CXApplication::CommandFailureText(),
         pelmora::MessageIcon::Error},
        {&timer, []() -> bool { throw std::logic_error("x"); }, CXApplication::InternalFailureText(),
         pelmora::MessageIcon::Error},
        {&key, []() -> bool { throw std::bad_alloc(); }, CXApplication::CommandFailureText(),
         pelmora::MessageIcon::Warning},
        {&timer, []() -> bool { throw std::bad_alloc(); }, CXApplication::InternalFailureText(),
         pelmora::MessageIcon::Warning},
    };
    for (const Case& c : cases) {
        pelmora::MessageCapture messages;
        EXPECT_FALSE(CXApplication::DeliverGuarded(c.deliver, c.event));
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, c.text);
        EXPECT_EQ(messages.Messages()[0].icon, c.icon);
    }
}

// A window that moves writes its placement at every move: on a full disk the
// box comes once the event has been handled, never from inside the handler.
TEST(LastResort, SettingsAnEventCouldNotWriteAreToldAfterIt)
{
    pelmora::testing::TempFolder dir;
    const std::filesystem::path file = dir.Path() / "placement.ini";
    pelmora::AtomicFile::SetFailureHook([&](const std::filesystem::path& target) { return target == file; });
    pelmora::MessageCapture messages;
    const QEvent move(QEvent::Move);
    std::size_t toldInside = 99;
    EXPECT_TRUE(CXApplication::DeliverGuarded(
        [&] {
            pelmora::profile::WriteString(file, "Frames", "DimFrame 0", "1 2 3 4");
            pelmora::profile::WriteString(file, "Frames", "DimFrame 0", "5 6 7 8");
            toldInside = messages.Messages().size();
            return true;
        },
        &move));
    pelmora::AtomicFile::SetFailureHook({});
    EXPECT_EQ(toldInside, 0u);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text.rfind("The settings file '" + file.string() + "' cannot be saved: ", 0), 0u);
}

// Another program holds the test database's write lock. A command that has
// waited for it once waits no more; once the windows wait for the user again
// (the event loop goes idle), the next command may wait again.
TEST(DatabaseCommands, EndWhenTheWindowsWaitForTheUser)
{
    pelmora::testing::TempFolder dir;
    const std::filesystem::path file = dir.Path() / "tests.db";
    sqlite3* made = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &made), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(made, "CREATE TABLE T (A INTEGER); INSERT INTO T VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(made);
    pelmora::SqliteDatabase mine, other;
    mine.OpenFile(file, false);
    other.OpenFile(file, false);
    auto held = std::make_unique<pelmora::WriteTransaction>(other);
    const int timeout = pelmora::BusyTimeout();
    pelmora::SetBusyTimeout(0);
    pelmora::EndDatabaseCommand();
    const auto write = [&] {
        try {
            mine.ExecuteSQL("UPDATE T SET A = 2");
        } catch (const pelmora::SqlError&) {
        }
    };
    const int before = pelmora::BusyWaitsRunOut();
    write();
    write();
    ASSERT_EQ(pelmora::BusyWaitsRunOut() - before, 1);

    QObject context;
    CXApplication::EndDatabaseCommandsWhenIdle(&context);
    QEventLoop idle;
    QTimer::singleShot(0, &idle, &QEventLoop::quit);
    idle.exec();
    write();
    EXPECT_EQ(pelmora::BusyWaitsRunOut() - before, 2);

    held.reset();
    pelmora::SetBusyTimeout(timeout);
    pelmora::EndDatabaseCommand();
}

}  // namespace
