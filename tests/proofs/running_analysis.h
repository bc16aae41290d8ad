#pragma once
// The analysis program in this process, on the two databases of a program
// folder: its document keeps what it loaded, and it reads the hand-over as its
// run manager does when the program is activated. The download program's
// proofs run it beside a save, or kill it in the middle of a reading.
#include <memory>
#include <string>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "analysis/core/testfilecommands.h"
#include "platform/notifier.h"
#include "tests/analysis/core/doc_fixture.h"

namespace proofs {

class RunningAnalysis {
public:
    explicit RunningAnalysis(const std::string& databaseFolder)
    {
        opened_ = config_.OpenConfigDB(databaseFolder + "/", &error_) == 1 &&
                  db_.OpenTestDB(databaseFolder, error_) == 1;
        SetPelmoraAppContext({&db_, &config_, &settings_, nullptr});
        document_ = std::make_unique<CPelmoraDoc>(&host_);
    }
    ~RunningAnalysis()
    {
        pelmora::MessageCapture quiet;
        document_.reset();
        SetPelmoraAppContext({});
    }
    RunningAnalysis(const RunningAnalysis&) = delete;
    RunningAnalysis& operator=(const RunningAnalysis&) = delete;

    // Both databases opened; else why not.
    bool Opened() const { return opened_; }
    const std::string& OpenError() const { return error_; }

    // Reads the hand-over into the document; false when the reading failed.
    bool Activated()
    {
        pelmora::MessageCapture quiet;
        doctest::NoDialogUi ui;
        return CTestFileCommands(db_, ui, nullptr).OpenHandedOverFiles(*document_);
    }
    int LoadedTests() const { return document_->GetLoadedTestCount(); }
    CPelmoraDoc& Document() { return *document_; }
    // Answers the run dialogs the document opens.
    doctest::RecordingHost& Host() { return host_; }

private:
    CQELGestioneDBProvePelmora db_;
    CQELFWGestioneDBConf config_;
    CPelmoraSettings settings_;
    doctest::RecordingHost host_;
    std::unique_ptr<CPelmoraDoc> document_;
    bool opened_ = false;
    std::string error_;
};

// What a start of either program does about saves a kill cut off, on the
// test database of the given folder.
inline void FinishInterruptedSavesAtStart(const std::string& databaseFolder)
{
    CQELGestioneDBProvePelmora db;
    std::string error;
    ASSERT_EQ(db.OpenTestDB(databaseFolder, error), 1) << error;
    const pelmora::TestTables tables = CTestFileCommands::Tables(db);
    pelmora::FinishInterruptedSaves(&tables);
}

}  // namespace proofs
