// Settings files that cannot be written: the user's values are kept for the
// run, and the failure is told once per save the user asked for, or once per
// reason for the writes the program makes of its own accord.
#include "platform/settings_writes.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace fs = std::filesystem;
namespace pp = pelmora::profile;
using pelmora::SettingsSaveAction;

using pelmora::testing::ReadText;

namespace {

// The disk under the test's folder is full for every file named here.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelmora::ForgetSettingsCausesTold();
        pelmora::AtomicFile::SetFailureHook([this](const fs::path& target) { return full_ && Full(target); });
    }
    void TearDown() override
    {
        pelmora::AtomicFile::SetFailureHook({});
        pelmora::SetChangesNotSavedReason({});
    }
    bool Full(const fs::path& target) const { return target.parent_path() == dir_.Path(); }
    fs::path File(const char* name) const { return dir_.Path() / name; }
    // What a save the user asked for is told; a write of the program's own
    // accord has no command to save it again.
    std::string Told(const char* name) const
    {
        return "The settings file '" + File(name).string() +
               "' cannot be saved: there is no space left on the disk.\nFree some space on that disk, then save "
               "again.\nThe program keeps these settings only until it ends.";
    }
    std::string ToldOwn(const char* name) const
    {
        return "The settings file '" + File(name).string() +
               "' cannot be saved: there is no space left on the disk.\nFree some space on that disk; the program "
               "then saves these settings with its next write to the file.\nThe program keeps these settings only "
               "until it ends.";
    }

    pelmora::testing::TempFolder dir_;
    bool full_ = true;
};

TEST_F(FullDisk, ASettingsFileKeepsTheUsersValuesForTheRunAndSavesThemWithTheNextWrite)
{
    full_ = false;
    ASSERT_TRUE(pp::WriteString(File("main.ini"), "TeamName", "Name", "Old Team"));
    const std::string before = ReadText(File("main.ini"));
    full_ = true;
    pelmora::MessageCapture messages;
    EXPECT_FALSE(pp::WriteString(File("main.ini"), "TeamName", "Name", "Full Disk Racing"));
    EXPECT_FALSE(pp::WriteString(File("main.ini"), "Run", "Length", "1"));
    EXPECT_EQ(ReadText(File("main.ini")), before);  // the disk keeps what it held
    EXPECT_EQ(pp::GetString(File("main.ini"), "TeamName", "Name", ""), "Full Disk Racing");
    EXPECT_EQ(pp::GetInt(File("main.ini"), "Run", "Length", 0), 1);
    std::vector<std::pair<std::string, std::string>> read;
    ASSERT_TRUE(pp::ReadSection(File("main.ini"), "TeamName",
                                [&](std::string_view key, std::string value) { read.emplace_back(key, value); }));
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"Name", "Full Disk Racing"}}));

    // Space again: the next write saves what was kept as well.
    full_ = false;
    ASSERT_TRUE(pp::WriteString(File("main.ini"), "Vehicle", "Type", "2"));
    EXPECT_EQ(ReadText(File("main.ini")), "[TeamName]\r\nName=Full Disk Racing\r\n[Run]\r\nLength=1\r\n[Vehicle]\r\nType=2\r\n");

    // A list handed to another program is no settings file: it reads the disk.
    full_ = true;
    EXPECT_FALSE(pp::WriteString(File("FileToOpen.kjs"), "GENERAL", "NFILES", "1"));
    EXPECT_EQ(pp::GetString(File("FileToOpen.kjs"), "GENERAL", "NFILES", "none"), "none");
    EXPECT_FALSE(pp::IsSettingsFile(File("FileToOpen.kjs")));
    EXPECT_TRUE(pp::IsSettingsFile(File("QEL_MVANALYSIS.INI")));
}

TEST_F(FullDisk, WritesOfTheProgramsOwnAccordAreToldOncePerReason)
{
    pelmora::MessageCapture messages;
    EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame -1", "1 2 3 4"));
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, ToldOwn("placement.ini"));
    EXPECT_EQ(messages.Messages()[0].text.find("save again"), std::string::npos);
    EXPECT_EQ(messages.Messages()[0].icon, pelmora::MessageIcon::Warning);
    // The window moves again, and again: nothing more is said.
    EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame -1", "5 6 7 8"));
    {
        const SettingsSaveAction event(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame 0", "5 6 7 8"));
    }
    EXPECT_EQ(messages.Messages().size(), 1u);
    // Another file of the same full disk: the cause was told.
    EXPECT_FALSE(pp::WriteString(File("gear.ini"), "Tires", "Nsizes", "3"));
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(pp::GetString(File("gear.ini"), "Tires", "Nsizes", ""), "3");
}

// Settings files made read-only one after the other, found at one load, at
// the next (two files at once) and at the end: one cause, told once while the
// program runs, with the files that failed when it came; the end names every
// file whose changes it loses, those never named first. Another cause is told
// again.
TEST_F(FullDisk, OneCauseIsToldOnceNamingTheFilesThatFailedWhenItCame)
{
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction load(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("DBSelection.ini"), "Selection", "Style", "0"));
    }
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, ToldOwn("DBSelection.ini"));
    {
        const SettingsSaveAction load(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("Main.ini"), "Document", "GraphType", "1"));
        EXPECT_FALSE(pp::WriteString(File("Autoscale.ini"), "chan 0", "min", "0.000000"));
    }
    // What none of them could write is still what the program reads.
    EXPECT_EQ(pp::GetString(File("Autoscale.ini"), "chan 0", "min", ""), "0.000000");
    {
        const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
        EXPECT_FALSE(pp::WriteString(File("ChildWindows.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
        EXPECT_EQ(messages.Messages().size(), 1u);
    }
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1].text,
              "These settings files cannot be saved:\n'" + File("DBSelection.ini").string() +
                  "': there is no space left on the disk.\n'" + File("Main.ini").string() +
                  "': there is no space left on the disk.\n'" + File("Autoscale.ini").string() +
                  "': there is no space left on the disk.\n'" + File("ChildWindows.ini").string() +
                  "': there is no space left on the disk.\nFree some space on that disk before the next start.\nThe "
                  "program ends now without these settings; the next start "
                  "takes the program's defaults, unless these files are there by then.");

    // Two causes at once for files not told before: each file with its reason.
    pelmora::AtomicFile::SetFailureHook([this](const fs::path& target) -> bool {
        if (target == File("gear.ini"))
            throw std::filesystem::filesystem_error("rename", target, std::make_error_code(std::errc::read_only_file_system));
        return Full(target);
    });
    {
        const SettingsSaveAction load(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("gear.ini"), "Tires", "Nsizes", "3"));
        EXPECT_FALSE(pp::WriteString(File("units.ini"), "Units", "Speed", "1"));
    }
    ASSERT_EQ(messages.Messages().size(), 3u);
    EXPECT_EQ(messages.Messages()[2].text,
              "The settings file '" + File("gear.ini").string() +
                  "' cannot be saved: the disk is mounted read-only.\nMount the disk for writing (or copy the file to "
                  "a writable folder); the program then saves these settings with its next write to the file.\nThe "
                  "program keeps these settings only until it ends.");
}

// A write that throws (a failure of the system that comes as an exception,
// a file system error, no memory left) fails as a refused write does: the
// values are kept for the run and the failure is told with the file, its
// reason and what to do, named after the save the user asked for.
TEST_F(FullDisk, AWriteThatThrowsIsToldAsAWriteThatFails)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> thrower;
        std::string reason, advice;
    } const cases[] = {
        {"an exception of the C library's rename", [](const fs::path&) { throw std::runtime_error("rename refused\nby the test"); },
         "the file could not be written: rename refused by the test", "Check the disk and the folder, then save again."},
        {"a file system error", [](const fs::path& target) {
             throw std::filesystem::filesystem_error("rename", target, std::make_error_code(std::errc::permission_denied));
         },
         "you may not write to the file or its folder", "Make the file and its folder writable for your user, then save again."},
        {"no memory left", [](const fs::path&) { throw std::bad_alloc(); }, "there was not enough memory to write it",
         "Close other programs to free some memory, then save again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::AtomicFile::SetFailureHook([&](const fs::path& target) -> bool {
            if (target == File("main.ini")) c.thrower(target);
            return false;
        });
        pelmora::MessageCapture messages;
        {
            const SettingsSaveAction preferences(SettingsSaveAction::kAskedByUser, "Preferences");
            EXPECT_FALSE(pp::WriteString(File("main.ini"), "TeamName", "Name", c.name));
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, "Preferences: the settings file '" + File("main.ini").string() +
                                                   "' cannot be saved: " + c.reason + ".\n" + c.advice +
                                                   "\nThe program keeps these settings only until it ends.");
        EXPECT_EQ(pp::GetString(File("main.ini"), "TeamName", "Name", ""), c.name);
        EXPECT_FALSE(fs::exists(File("main.ini")));
    }
}

// The program's end: the writes are told once, together, as the program's
// own; saving again is not possible any more, so the message says the
// settings are lost and what to do before the next start.
TEST_F(FullDisk, WritesAtTheEndOfTheProgramSayTheSettingsAreLostAndWhatToDoBeforeTheNextStart)
{
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
        EXPECT_FALSE(pp::WriteString(File("main.ini"), "Document", "GraphType", "1"));
        {
            // A window's own close inside the end.
            const SettingsSaveAction event(SettingsSaveAction::kProgramOwn);
            EXPECT_FALSE(pp::WriteString(File("main.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
        }
        EXPECT_TRUE(messages.Messages().empty());
    }
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "The settings file '" + File("main.ini").string() +
                  "' cannot be saved: there is no space left on the disk.\nFree some space on that disk before the "
                  "next start.\nThe program ends now without these settings; the next start "
                  "takes the program's defaults, unless the file is there by then.");
    EXPECT_EQ(messages.Messages()[0].text.find("save again"), std::string::npos);
    EXPECT_EQ(ReadText(File("main.ini")), "");
}

// The end names each settings file whose changes it loses, once: those told
// before and those held back for a cause already told, but not a file a later
// write saved, nor one noted while the start's word that changes cannot be
// saved stood.
TEST_F(FullDisk, TheEndNamesEveryFileWhoseChangesItLosesAndNoOther)
{
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction preferences(SettingsSaveAction::kAskedByUser, "Preferences");
        EXPECT_FALSE(pp::WriteString(File("main.ini"), "TeamName", "Name", "Full Disk Racing"));
    }
    EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
    EXPECT_FALSE(pp::WriteString(File("gear.ini"), "Tires", "Nsizes", "3"));
    {
        // The start writes its defaults, then says that changes cannot be saved.
        const SettingsSaveAction start(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("autoscale.ini"), "chan 0", "min", "0.000000"));
        pelmora::SetChangesNotSavedReason("there is no space left on the disk of the program folder '/p'");
        EXPECT_FALSE(pp::WriteString(File("units.ini"), "Units", "Speed", "1"));
    }
    pelmora::SetChangesNotSavedReason({});
    ASSERT_EQ(messages.Messages().size(), 1u);  // the asked save; the others' cause was told with it
    // Space for one file: its kept values reach the disk, nothing of it is lost.
    pelmora::AtomicFile::SetFailureHook([this](const fs::path& target) { return Full(target) && target != File("gear.ini"); });
    EXPECT_TRUE(pp::WriteString(File("gear.ini"), "Tires", "Nsizes", "4"));
    {
        const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
        EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame 0", "5 6 7 8"));
    }
    ASSERT_EQ(messages.Messages().size(), 2u);
    EXPECT_EQ(messages.Messages()[1].text,
              "These settings files cannot be saved:\n'" + File("main.ini").string() +
                  "': there is no space left on the disk.\n'" + File("placement.ini").string() +
                  "': there is no space left on the disk.\nFree some space on that disk before the next start.\nThe "
                  "program ends now without these settings; the next start "
                  "takes the program's defaults, unless these files are there by then.");
    // A second end has nothing left to name.
    {
        const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
    }
    EXPECT_EQ(messages.Messages().size(), 2u);
}

// A settings file that refuses a write of what it already holds (the same
// keys and values, its sections in another order, or a change written back
// to what the disk holds) loses nothing: the write counts as done, nothing is
// told for it, and the end names only the files whose values differ, one of
// them a key that only the second copy of a repeated section holds, which no
// read sees. The same for a write refused as a full disk refuses it and for
// one that throws.
TEST_F(FullDisk, AFileThatRefusesWhatItAlreadyHoldsIsNeitherToldNorNamedAtTheEnd)
{
    const struct {
        const char* name;
        const char* files;  // the start of its files' names
        std::function<bool(const fs::path&)> refusal;
    } refused[] = {
        {"a full disk", "full_", [this](const fs::path& target) { return Full(target); }},
        {"a write that throws", "thrown_",
         [this](const fs::path& target) -> bool {
             if (Full(target))
                 throw std::filesystem::filesystem_error("rename", target,
                                                         std::make_error_code(std::errc::no_space_on_device));
             return false;
         }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const auto At = [&](const char* name) { return dir_.Path() / (std::string(r.files) + name); };
        pelmora::ForgetSettingsCausesTold();
        pelmora::AtomicFile::SetFailureHook({});
        for (const char* name : {"same.ini", "order.ini", "back.ini", "changed.ini", "repeated.ini"}) {
            ASSERT_TRUE(pp::WriteString(At(name), "Frames", "DimFrame 0", "1 2 3 4"));
            ASSERT_TRUE(pp::WriteString(At(name), "Document", "GraphType", "1"));
        }
        const std::string held = ReadText(At("same.ini"));
        {
            std::ofstream(At("repeated.ini"), std::ios::binary | std::ios::app) << "[Frames]\r\nMaximized=1\r\n";
        }
        ASSERT_EQ(pp::GetInt(At("repeated.ini"), "Frames", "Maximized", 0), 0);
        pelmora::AtomicFile::SetFailureHook(r.refusal);
        pelmora::MessageCapture messages;
        {
            const SettingsSaveAction start(SettingsSaveAction::kProgramOwn);
            EXPECT_TRUE(pp::WriteString(At("same.ini"), "frames", "DIMFRAME 0", "1 2 3 4"));
            // The start writes a section anew: at the end of the file.
            pp::ProfileFile order(At("order.ini"));
            ASSERT_TRUE(order.Load());
            ASSERT_TRUE(order.DeleteSection("Frames"));
            order.WriteString("Frames", "DimFrame 0", "1 2 3 4");
            EXPECT_TRUE(order.Save());
            EXPECT_FALSE(pp::WriteString(At("back.ini"), "Document", "GraphType", "2"));
            EXPECT_FALSE(pp::WriteString(At("changed.ini"), "Document", "GraphType", "2"));
            EXPECT_FALSE(pp::WriteString(At("repeated.ini"), "Frames", "Maximized", "1"));
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text,
                  "These settings files cannot be saved:\n'" + At("back.ini").string() +
                      "': there is no space left on the disk.\n'" + At("changed.ini").string() +
                      "': there is no space left on the disk.\n'" + At("repeated.ini").string() +
                      "': there is no space left on the disk.\nFree some space on that disk; the program then saves "
                      "these settings with its next write to each file.\nThe program keeps these settings only until "
                      "it ends.");
        // Written back to what its disk holds: nothing of it is lost any more.
        EXPECT_TRUE(pp::WriteString(At("back.ini"), "Document", "GraphType", "1"));
        EXPECT_EQ(pp::GetInt(At("changed.ini"), "Document", "GraphType", 0), 2);
        EXPECT_EQ(pp::GetInt(At("repeated.ini"), "Frames", "Maximized", 0), 1);
        EXPECT_EQ(ReadText(At("same.ini")), held);
        EXPECT_EQ(ReadText(At("order.ini")), held);
        {
            const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
            EXPECT_TRUE(pp::WriteString(At("same.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
        }
        ASSERT_EQ(messages.Messages().size(), 2u);
        EXPECT_EQ(messages.Messages()[1].text,
                  "These settings files cannot be saved:\n'" + At("changed.ini").string() +
                      "': there is no space left on the disk.\n'" + At("repeated.ini").string() +
                      "': there is no space left on the disk.\nFree some space on that disk before the next "
                      "start.\nThe program ends now without these settings; the next start reads what the files held "
                      "before.");
    }
}

// A failure the program told in a message of its own (a test file on the
// same full disk) is one cause with the settings files' failures: they are
// not told again for it while the program runs, and the end names them.
TEST_F(FullDisk, ACauseAnotherMessageToldIsNotToldAgainForASettingsFile)
{
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction command(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("main.ini"), "Tracks", "Folder", "/media/stick"));
        pelmora::NoteFailureCauseTold(ENOSPC);
    }
    EXPECT_TRUE(messages.Messages().empty());
    {
        const SettingsSaveAction end(SettingsSaveAction::kProgramEnd);
    }
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text,
              "The settings file '" + File("main.ini").string() +
                  "' cannot be saved: there is no space left on the disk.\nFree some space on that disk before the "
                  "next start.\nThe program ends now without these settings; the next start "
                  "takes the program's defaults, unless the file is there by then.");
    // Another cause is told as before.
    pelmora::AtomicFile::SetFailureHook([](const fs::path&) -> bool {
        throw std::filesystem::filesystem_error("rename", std::make_error_code(std::errc::read_only_file_system));
    });
    EXPECT_FALSE(pp::WriteString(File("main.ini"), "Tracks", "Folder", "/media/other"));
    EXPECT_EQ(messages.Messages().size(), 2u);
}

// A save the user asked for by a command that has no Save of its own ends
// its advice with that command's step; of saves inside each other, the
// outermost one's step is what the user did.
TEST_F(FullDisk, AnAskedSaveEndsItsAdviceWithTheCommandThatSavesAgain)
{
    struct Case {
        const char* name;
        std::string command, outerRetry, innerRetry, advice;
    } const cases[] = {
        {"Preferences", "Preferences", "open Preferences and press OK again", "",
         "Preferences: the settings file '%s' cannot be saved: there is no space left on the disk.\nFree some space "
         "on that disk, then open Preferences and press OK again."},
        {"the editor's OK around the criteria's own save", "", "press OK in the criteria editor again",
         "change the criteria again",
         "The settings file '%s' cannot be saved: there is no space left on the disk.\nFree some space on that disk, "
         "then press OK in the criteria editor again."},
        {"the criteria's own save alone", "", "", "change the criteria again",
         "The settings file '%s' cannot be saved: there is no space left on the disk.\nFree some space on that disk, "
         "then change the criteria again."},
        {"a save with a Save of its own", "", "", "",
         "The settings file '%s' cannot be saved: there is no space left on the disk.\nFree some space on that disk, "
         "then save again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::MessageCapture messages;
        {
            const SettingsSaveAction outer(SettingsSaveAction::kAskedByUser, c.command, c.outerRetry);
            std::optional<SettingsSaveAction> inner;
            if (!c.innerRetry.empty())
                inner.emplace(SettingsSaveAction::kAskedByUser, std::string(), c.innerRetry);
            EXPECT_FALSE(pp::WriteString(File("selection.ini"), "Custom", "Selection", "1"));
        }
        ASSERT_EQ(messages.Messages().size(), 1u);
        std::string expected = c.advice;
        expected.replace(expected.find("%s"), 2, File("selection.ini").string());
        EXPECT_EQ(messages.Messages()[0].text, expected + "\nThe program keeps these settings only until it ends.");
    }
}

TEST_F(FullDisk, ASaveTheUserAskedForIsToldOnceWhenItEndsEveryTime)
{
    pelmora::MessageCapture messages;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        {
            const SettingsSaveAction preferences(SettingsSaveAction::kAskedByUser);
            for (const char* key : {"Length", "Type", "Info", "Name", "File"})
                EXPECT_FALSE(pp::WriteString(File("main.ini"), "Preferences", key, "x"));
            EXPECT_EQ(messages.Messages().size(), static_cast<std::size_t>(attempt - 1));  // not before it ends
        }
        ASSERT_EQ(messages.Messages().size(), static_cast<std::size_t>(attempt));
        EXPECT_EQ(messages.Messages().back().text, Told("main.ini"));
    }
    // Once told, the program's own later writes of that file are not told again.
    EXPECT_FALSE(pp::WriteString(File("main.ini"), "Document", "GraphType", "1"));
    EXPECT_EQ(messages.Messages().size(), 2u);
}

TEST_F(FullDisk, AfterTheStartSaidChangesCannotBeSavedOnlyAskedSavesAreTold)
{
    pelmora::SetChangesNotSavedReason("there is no space left on the disk of the program folder '/p'");
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction start(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("main.ini"), "Bug_Trace", "ErrorNumber", "1"));
        EXPECT_FALSE(pp::WriteString(File("autoscale.ini"), "chan 0", "min", "0.000000"));
    }
    EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
    {
        // The program's end: the windows write while the reason stands, then it goes.
        const SettingsSaveAction end(SettingsSaveAction::kProgramOwn);
        EXPECT_FALSE(pp::WriteString(File("selection.ini"), "Selection", "Style", "0"));
        pelmora::SetChangesNotSavedReason({});
    }
    EXPECT_TRUE(messages.Messages().empty());
    pelmora::SetChangesNotSavedReason("there is no space left on the disk of the program folder '/p'");
    {
        // The event of the menu item holds the preferences' own save.
        const SettingsSaveAction event(SettingsSaveAction::kProgramOwn);
        {
            const SettingsSaveAction preferences(SettingsSaveAction::kAskedByUser);
            EXPECT_FALSE(pp::WriteString(File("main.ini"), "TeamName", "Name", "Full Disk Racing"));
        }
        EXPECT_TRUE(messages.Messages().empty());  // told once the event has been handled
    }
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, Told("main.ini"));
}

// A dialog opened by a command runs its own events inside the command's
// event: a save the user asks for there (a criteria editor's Apply) is told
// when the event that asked for it ends, every time, not once the dialog
// closes; what the program writes of its own accord there still waits for
// the command's end, and so do the asked writes of events run inside a save.
TEST_F(FullDisk, AnAskedSaveInsideADialogIsToldWhenItsOwnEventEnds)
{
    pelmora::MessageCapture messages;
    {
        const SettingsSaveAction command(SettingsSaveAction::kProgramOwn);  // the click that opened the dialog
        for (int apply = 1; apply <= 2; ++apply) {
            {
                const SettingsSaveAction click(SettingsSaveAction::kProgramOwn);
                const SettingsSaveAction save(SettingsSaveAction::kAskedByUser);
                EXPECT_FALSE(pp::WriteString(File("selection.ini"), "Custom", "Selection", "1"));
            }
            ASSERT_EQ(messages.Messages().size(), static_cast<std::size_t>(apply));
            EXPECT_EQ(messages.Messages().back().text, Told("selection.ini"));
        }
        {
            // Another cause than the full disk the saves told: its own message.
            pelmora::AtomicFile::SetFailureHook([this](const fs::path& target) -> bool {
                if (target == File("placement.ini"))
                    throw std::filesystem::filesystem_error("rename", target,
                                                            std::make_error_code(std::errc::read_only_file_system));
                return Full(target);
            });
            const SettingsSaveAction move(SettingsSaveAction::kProgramOwn);
            EXPECT_FALSE(pp::WriteString(File("placement.ini"), "Frames", "DimFrame 0", "1 2 3 4"));
        }
        {
            const SettingsSaveAction click(SettingsSaveAction::kProgramOwn);
            const SettingsSaveAction save(SettingsSaveAction::kAskedByUser);
            {
                // A progress box keeps the windows answering during the save.
                const SettingsSaveAction paint(SettingsSaveAction::kProgramOwn);
                EXPECT_FALSE(pp::WriteString(File("gear.ini"), "Tires", "Nsizes", "3"));
            }
            EXPECT_EQ(messages.Messages().size(), 2u);
            EXPECT_FALSE(pp::WriteString(File("selection.ini"), "Custom", "Selection", "2"));
        }
        ASSERT_EQ(messages.Messages().size(), 3u);
        EXPECT_EQ(messages.Messages().back().text.rfind("These settings files cannot be saved:\n'" +
                                                            File("gear.ini").string() + "'", 0),
                  0u)
            << messages.Messages().back().text;
    }
    ASSERT_EQ(messages.Messages().size(), 4u);
    EXPECT_EQ(messages.Messages().back().text,
              "The settings file '" + File("placement.ini").string() +
                  "' cannot be saved: the disk is mounted read-only.\nMount the disk for writing (or copy the file to "
                  "a writable folder); the program then saves these settings with its next write to the file.\nThe "
                  "program keeps these settings only until it ends.");
}

TEST(SettingsNotSavedMessage, NamesEveryFileWithItsReasonAndTheOwnTextsAfter)
{
    const std::string kept = "The program keeps these settings only until it ends.";
    const std::string colours = "Error occurred while saving default colors file.\n\nThe disk is full.\nQEL Function: "
                                "WriteDefaultColorsNew\nQEL File: /p/COLORS/Dragster.aic";
    struct Case {
        std::vector<pelmora::SettingsFailure> failures;
        std::string text;
    } const cases[] = {
        {{{"/p/a.ini", EACCES, {}}},
         "The settings file '/p/a.ini' cannot be saved: you may not write to the file or its folder.\nMake the file "
         "and its folder writable for your user, then save again.\n" + kept},
        {{{"/p/a.ini", ENOSPC, {}}, {"/c/b.ini", EROFS, {}}, {"/p/c.ini", ENOSPC, {}}},
         "These settings files cannot be saved:\n'/p/a.ini': there is no space left on the disk.\n'/c/b.ini': the disk "
         "is mounted read-only.\n'/p/c.ini': there is no space left on the disk.\nFree some space on that disk, then "
         "save again.\nMount the disk for writing (or copy the file to a writable folder), then save again.\n" + kept},
        {{{"/p/COLORS/Dragster.aic", ENOSPC, colours}}, colours},
        {{{"/p/COLORS/Dragster.aic", ENOSPC, colours}, {"/p/a.ini", 0, {}}},
         "The settings file '/p/a.ini' cannot be saved: the file could not be written.\nCheck the disk and the folder, "
         "then save again.\n" + kept + "\n\n" + colours},
        // Written of the program's own accord: its next write saves them.
        {{{"/p/a.ini", EACCES, {}, false, true}, {"/c/b.ini", EACCES, {}, false, true}},
         "These settings files cannot be saved:\n'/p/a.ini': you may not write to the file or its folder.\n'/c/b.ini': "
         "you may not write to the file or its folder.\nMake the file and its folder writable for your user; the "
         "program then saves these settings with its next write to each file.\n" + kept},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pelmora::SettingsNotSavedMessage(c.failures), c.text);
    // At the end of the program each reason's remedy is for the next start.
    EXPECT_EQ(pelmora::SettingsNotSavedMessage({{"/p/a.ini", ENOSPC, {}, true}, {"/c/b.ini", EACCES, {}, true}}),
              "These settings files cannot be saved:\n'/p/a.ini': there is no space left on the disk.\n'/c/b.ini': you "
              "may not write to the file or its folder.\nFree some space on that disk before the next start.\nMake the "
              "file and its folder writable for your user before the next start.\nThe program ends now without these "
              "settings; the next start takes the program's defaults, unless these files are there by then.");
}

// What the end says the next start finds is so: what a file held before
// where it is there, the program's defaults where no such file is (it never
// was, or its link leads into a folder that is missing, whose link the
// message names with that folder), and what the settings were when the
// action that lost them said it.
TEST(SettingsNotSavedMessage, TheEndSaysWhatTheNextStartFindsOfEachFile)
{
    pelmora::testing::TempFolder dir;
    const fs::path there = dir.Path() / "there.ini", none = dir.Path() / "none.ini", link = dir.Path() / "link.ini";
    const fs::path away = dir.Path() / "away" / "set.ini";
    std::ofstream(there) << "[General]\r\nKey=1\r\n";
    fs::create_symlink(away, link);
    const std::string full = "': there is no space left on the disk.\n";
    const struct {
        std::vector<pelmora::SettingsFailure> failures;
        std::string text;
    } cases[] = {
        {{{there, ENOSPC, {}, true}},
         "The settings file '" + there.string() +
             "' cannot be saved: there is no space left on the disk.\nFree some space on that disk before the next "
             "start.\nThe program ends now without these settings; the next start reads what the file held before."},
        {{{none, ENOSPC, {}, true, false, {}, "the folder of this save"}},
         "The settings file '" + none.string() +
             "' cannot be saved: there is no space left on the disk.\nFree some space on that disk before the next "
             "start.\nThe program ends now without these settings (the folder of this save); the next start "
             "takes the program's defaults, unless the file is there by then."},
        {{{link, ENOENT, {}, true}},
         "The settings file '" + link.string() + "' (a link to '" + away.string() +
             "') cannot be saved: the folder it leads to, '" + away.parent_path().string() +
             "', is missing.\nConnect the disk that holds that folder (or point the link at a file in a folder that "
             "is there) before the next start.\nThe program ends now without these settings; the next start "
             "takes the program's defaults, unless the file is there by then."},
        {{{there, ENOSPC, {}, true}, {none, ENOSPC, {}, true}},
         "These settings files cannot be saved:\n'" + there.string() + full + "'" + none.string() +
             full + "Free some space on that disk before the next start.\nThe program ends now without these "
             "settings; the next start reads what the files that are there held before and takes the program's "
             "defaults for the others."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pelmora::SettingsNotSavedMessage(c.failures), c.text);
}

}  // namespace
