#include "_common_code/xwinapp/single_instance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/event_turns.h"

namespace {

// Every case gets its own runtime folder, so a lock left by another run of the
// tests (or by the real program) does not interfere.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.isValid());
        old_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", old_); }

    QTemporaryDir runtime_;
    QByteArray old_;
};

TEST_F(SingleInstanceTest, SecondStartHandsItsMessageToTheFirst)
{
    pelmora::SingleInstance first(QStringLiteral("DragPelmora"));
    ASSERT_TRUE(first.Acquire());
    QSignalSpy spy(&first, &pelmora::SingleInstance::activationRequested);

    pelmora::SingleInstance second(QStringLiteral("DragPelmora"));
    EXPECT_FALSE(second.Acquire(QByteArray("DAZidaravo")));

    ASSERT_TRUE(spy.count() == 1 || spy.wait(eventturns::kBoundMs));
    EXPECT_EQ(spy.at(0).at(0).toByteArray(), QByteArray("DAZidaravo"));
}

TEST_F(SingleInstanceTest, EmptyAndLargeMessagesArriveWhole)
{
    pelmora::SingleInstance first(QStringLiteral("Program"));
    ASSERT_TRUE(first.Acquire());
    QSignalSpy spy(&first, &pelmora::SingleInstance::activationRequested);

    const QByteArray big(200000, 'x');  // more than one socket buffer
    for (const QByteArray& message : {QByteArray(), big}) {
        spy.clear();
        pelmora::SingleInstance other(QStringLiteral("Program"));
        // The large one cannot fit the socket buffer: the first must read while
        // the second writes, so the second writes from a child process.
        const pid_t child = ::fork();
        if (child == 0) {
            const bool first = other.Acquire(message);
            ::_exit(first ? 1 : 0);
        }
        ASSERT_TRUE(spy.wait(eventturns::kBoundMs));
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(spy.at(0).at(0).toByteArray(), message);
    }
}

TEST_F(SingleInstanceTest, DifferentProgramsDoNotMeet)
{
    pelmora::SingleInstance analysis(QStringLiteral("DragPelmora"));
    pelmora::SingleInstance download(QStringLiteral("QelDownload"));
    EXPECT_TRUE(analysis.Acquire());
    EXPECT_TRUE(download.Acquire());
}

TEST_F(SingleInstanceTest, NamesCarryTheUserAndStayInTheRuntimeFolder)
{
    pelmora::SingleInstance one(QStringLiteral("Drag/../Pelmora"));
    const QString uid = QString::number(::getuid());
    for (const QString& path : {one.LockFilePath(), one.ServerName()}) {
        EXPECT_TRUE(path.startsWith(runtime_.path() + u'/')) << path.toStdString();
        EXPECT_TRUE(path.contains(uid)) << path.toStdString();
        EXPECT_FALSE(path.mid(runtime_.path().size()).contains(QStringLiteral(".."))) << path.toStdString();
    }
    // A long key still gives a socket name that fits a socket address.
    pelmora::SingleInstance longKey(QStringLiteral("CPelmoraApp-{C48361DB-7447-4817-9752-E001E05FCC96}-%USERDOMAIN%-someone"));
    EXPECT_LT(longKey.ServerName().size() - runtime_.path().size(), 60);
    EXPECT_NE(longKey.ServerName(), pelmora::SingleInstance(QStringLiteral("CPelmoraApp-{C48361DB-7447-4817-9752-E001E05FCC96}-%USERDOMAIN%-other")).ServerName());
}

TEST_F(SingleInstanceTest, LockOfAFinishedProcessIsTakenOver)
{
    pelmora::SingleInstance probe(QStringLiteral("DragPelmora"));
    // A child takes the lock and ends without releasing it, as after a crash.
    const pid_t child = ::fork();
    if (child == 0) {
        pelmora::SingleInstance crashed(QStringLiteral("DragPelmora"));
        const bool ok = crashed.Acquire();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(QFile::exists(probe.LockFilePath()));

    EXPECT_TRUE(probe.Acquire());
}

TEST_F(SingleInstanceTest, ReleasedOnDestructionSoALaterStartIsFirst)
{
    {
        pelmora::SingleInstance first(QStringLiteral("DragPelmora"));
        ASSERT_TRUE(first.Acquire());
    }
    pelmora::SingleInstance again(QStringLiteral("DragPelmora"));
    EXPECT_TRUE(again.Acquire());
}

}  // namespace
