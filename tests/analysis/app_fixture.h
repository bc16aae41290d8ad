#pragma once
// A program folder and a runtime folder of the test's own, messages and
// traces captured, and test files built byte by byte from the file layout.
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "_common_code/xwinapp/crashreport.h"
#include "analysis/mainframe.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"
#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/platform/temp_folder.h"

// Undoes RegisterPelmoraViews: the other tests of the program run on
// placeholder views.
inline void ForgetPelmoraViews()
{
    for (int id : {-1, 0, 3, CMainFrame::kPlotSettingsBarId, CMainFrame::kMeasureInfoBarId}) {
        CMainFrame::RegisterViewFactory(id, {});
        CMainFrame::RegisterPanelDocumentLink(id, {});
    }
}

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelmora::ForgetSettingsCausesTold();
        pelmora::SetProgramFolderOverride(folder_.Path());
        oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }
    void TearDown() override
    {
        // A program's crash report lasts until its process ends: not this one's.
        pelmora::UninstallCrashReport();
        pelmora::SetProgramFolderOverride("");
        qputenv("XDG_RUNTIME_DIR", oldRuntime_);
    }

    const std::filesystem::path& Folder() const { return folder_.Path(); }

    // A good version-600 test at DATA/<relative>; vehicle left empty on request.
    std::filesystem::path MakeTest(const std::string& relative, bool emptyVehicle = false)
    {
        return MakeTest(relative, drktest::GoodTest(), emptyVehicle);
    }

    // The given version-600 test at DATA/<relative>, named after its file;
    // vehicle left empty on request. Each test made is another download: its
    // last sample differs, so that no two are copies of one recording.
    std::filesystem::path MakeTest(const std::string& relative, drktest::Test600 test, bool emptyVehicle = false)
    {
        const std::filesystem::path path = Folder() / "DATA" / relative;
        test.fileName = path.filename().string();
        if (!test.channels.empty() && !test.channels.back().raw.empty())
            test.channels.back().raw.back() = static_cast<std::uint8_t>(test.channels.back().raw.back() + ++made_);
        drktest::Bytes bytes = test.Build();
        if (emptyVehicle) {
            for (std::size_t i = 0; i < 40; ++i)
                bytes[1088 + i] = 0;
            drktest::Put32(bytes, 1060, drktest::Sum(bytes, 1088, 360 + 664));
        }
        std::filesystem::create_directories(path.parent_path());
        drktest::WriteFile(path, bytes);
        return path;
    }

    // An INI file written as text, the way other programs leave them.
    void WriteText(const std::filesystem::path& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    pelmora::testing::TempFolder folder_;
    // Inside the test process's own runtime folder, whose short path leaves
    // room for the program's socket name whatever the temporary folder is.
    static QString RuntimeTemplate()
    {
        const QString process = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return (process.isEmpty() ? QDir::tempPath() : process) + QStringLiteral("/app-XXXXXX");
    }
    QTemporaryDir runtime_{RuntimeTemplate()};
    QByteArray oldRuntime_;
    pelmora::MessageCapture messages_;
    int made_ = 0;  // the tests MakeTest made
};
