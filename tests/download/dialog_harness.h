#pragma once
// The main dialog on a simulated logger, with a conversion that the test can
// watch or replace, and the dialog's controls found by their ids.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

#include "download/loggerconnection.h"
#include "download/qeldownloaddlg.h"
#include "tests/download/logger/logger_fixture.h"
#include "tests/support/event_turns.h"

namespace qeldownload::testing {

struct DialogHarness {
    // A wait for the dialog's state (a whole simulated download) has no
    // bound but the test's own time limit.
    static constexpr int kBoundMs = eventturns::kBoundMs;

    SimulatedLogger* logger = nullptr;  // owned by the connection
    std::unique_ptr<LoggerConnection> connection;
    DownloadServices services;
    int converts = 0;
    PARGAR lastPargar{};
    PARGAR2 lastPargar2{};
    bool convertSucceeds = true;
    DownloadServices::ConvertFailure convertFailure;  // why a failing conversion failed
    std::string chosenImage;
    std::string chosenTestFile;
    std::unique_ptr<CQelDownloadDlg> dialog;

    explicit DialogHarness(const LoggerSetup& setup = {}) {
        auto clock = std::make_unique<ManualLoggerClock>();
        auto simulated = std::make_unique<SimulatedLogger>(clock.get());
        SetUpLogger(*simulated, setup);
        logger = simulated.get();
        connection = std::make_unique<LoggerConnection>(std::move(simulated), std::move(clock));
        connection->Wire(services);
        services.convert = [this](const std::string& imd, const std::string& drk, const PARGAR& p, const PARGAR2& p2,
                                  int& laps, DownloadServices::ConvertFailure& failure) {
            ++converts;
            lastPargar = p;
            lastPargar2 = p2;
            if (!convertSucceeds || !std::filesystem::exists(imd)) {
                failure = convertFailure;
                return 0;
            }
            std::ofstream(drk) << "test file";
            laps = 3;
            return 1;
        };
        services.chooseImage = [this] { return chosenImage; };
        services.chooseTestFile = [this](const std::string& initial) {
            return chosenTestFile.empty() ? initial : chosenTestFile;
        };
    }

    // beforeShow is called on the dialog before its first show starts it.
    CQelDownloadDlg& Open(const DialogStart& start = {},
                          const std::function<void(CQelDownloadDlg&)>& beforeShow = {}) {
        tagDLG_SELECTION selection;
        selection.vehicle = selection.track = selection.driver = "None";
        dialog = std::make_unique<CQelDownloadDlg>(selection, start, services);
        if (beforeShow) beforeShow(*dialog);
        dialog->show();
        return *dialog;
    }
    bool WaitCompleted() {
        return QTest::qWaitFor([this] { return dialog->DownloadCompleted() != 0; }, kBoundMs);
    }
    template <typename T>
    T* Control(const char* id) const {
        return dialog->findChild<T*>(id);
    }
    QComboBox* List(const char* id) const { return Control<QComboBox>(id); }
    void Choose(const char* listId, const QString& text) {
        QComboBox* list = List(listId);
        const int at = list->findText(text);
        list->setCurrentIndex(at);
        emit list->activated(at);
    }
};

// The lines of a box's text as it shows them, wrapped at its width, as the
// user reads them: a no-break space reads as a blank, a word joiner as nothing.
inline QStringList ShownLines(const QWidget& text) {
    QStringList lines;
    auto add = [&](const QString& shown, QTextLayout& layout) {
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            lines << shown.mid(line.textStart(), line.textLength())
                         .replace(QChar(0x00A0), QLatin1Char(' '))
                         .remove(QChar(0x2060));
        }
    };
    // The box shows its text through a document.
    if (const auto* document = text.findChild<QTextDocument*>())
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            add(block.text(), *block.layout());
    return lines;
}

}  // namespace qeldownload::testing
