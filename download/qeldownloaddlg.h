#pragma once
// The download program's one window: it starts the logger download when it
// opens, shows its progress and outcome, lets the user name the test and
// choose its championship, driver, track and vehicle, and on Save converts the
// downloaded image into a test file, registers it and hands it to the
// analysis program.
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/value_list/valuelistdialog.h"
#include "download/download_services.h"
#include "download/logger/download_state.h"
#include "download/logger/usb_link.h"
#include "download/qelgestionedbprovedragster.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qeldownload {

// The initial selection (names as the test file's race parameters lay them out).
struct tagDLG_SELECTION {
    std::string vehicle;
    std::string track;
    std::string driver;
    std::string testName;
    std::string comment;
};

// The flags the application hands to the dialog.
struct DialogStart {
    int downloadEnabled = 1;
    int doNotErase = 0;
    std::string versionText;
    int newDriver = 0;
};

class CQelDownloadDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "QelDownload";
    // Said on the status line while a closing dialog waits for the worker.
    static constexpr const char* kStoppingText = "Stopping the download, please wait...";
    // The longest wait for the worker to take the stop request: it looks at
    // it between blocks, and a stalled command returns by its time limit.
    static constexpr int kStopWaitMs = 30000;
    static constexpr const char* kReleaseText = "  -  Release 1.06.01 of May 25. 2010  ";

    CQelDownloadDlg(const tagDLG_SELECTION& selection, const DialogStart& start, DownloadServices services,
                    QWidget* parent = nullptr);
    ~CQelDownloadDlg() override;

    // Builds the dialog's state and starts the download (done by the first show).
    void OnInitDialog();

    // The two reports of the progress watch.
    void OnScaricoProcessResult(int code);
    void OnScaricoProcessUpdate(int percent, std::int32_t serial);
    // One tick of the watch's timer (tests call it instead of waiting).
    void OnWatchTick();

    // At the start: finishes or clears away what a killed save left.
    void FinishInterruptedSaves();
    int SaveTest();
    int PrepareDrkPath(std::string& path, std::string& folder, std::string& name, std::string& extension);
    int EraseLoggerMemory(int erase);

    // The logger's information block: its serial number picks the settings
    // section of that logger's last choices (read when the dialog starts,
    // written by Save).
    void SetLoggerInfo(tagLOGGER_INFO info);
    // Shows the second Save button (non-zero) or hides it.
    void SetSaveButtonVisible(int visible);

    void OnBnClickedBrowse();
    void OnBnClickedLoadImd();
    void OnBnClickedAddModifyChampionship();
    void OnBnClickedAddModifyDriver();
    void OnBnClickedAddModifySpeedway();
    void OnBnClickedAddModifyVehicle();

    void accept() override;  // OnOK
    void reject() override;  // OnCancel

    // State the tests look at.
    int Saved() const { return m_saved; }
    // The image downloaded or loaded holds no test: Save is not offered.
    bool HoldsNoTest() const { return m_holdsNoTest; }
    // The test file is saved but the test database refused its row.
    bool RowRefused() const { return m_rowRefused; }
    std::string StatusText() const { return m_statusText; }
    int EraseDone() const { return m_eraseDone; }
    std::int32_t LoggerSerial() const { return m_loggerSerial; }
    const tagLOGGER_INFO& LoggerInfo() const { return m_loggerInfo; }
    std::int32_t ChampionshipValue() const { return m_championshipValue; }
    std::string TargetPath() const { return m_targetPath; }
    std::string TestName() const { return m_testName; }
    CQELGestioneDBProveDragster& Database() { return m_database; }
    int DownloadCompleted() const;
    bool WatchRunning() const { return m_watchTimer.isActive(); }
    using ValueListOutcome = pelmora::ValueListOutcome;
    // Replaces the value-list dialog's run (tests answer it).
    std::function<ValueListOutcome(const std::string& table, CQELGestioneDBProveDragster&)> runValueList;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    // The serial number of the dialog's information block.
    std::int32_t InfoSerial() const;
    void SaveControls();
    void LoadControls();
    void EnableSave(bool enable);
    // The data is there and holds a test that Save can convert.
    bool HasTestToSave() const;
    // Looks whether the program's image holds any test (m_holdsNoTest).
    void LookForATest();
    // The status line once there is data to save: "Download completed!", or
    // in recovery the image that Save converts.
    std::string CompletedStatus() const;
    // Asks the worker to stop and waits for it, at most kStopWaitMs, with the
    // dialog painting and saying that it is stopping; input waits meanwhile.
    void StopWorker();
    void EndDialog(bool ok);
    void OnTestNameEdited();
    void OnTargetPathTyped();
    void OnTargetPathChanged();
    // The four lists.
    enum ListKind { kChampionships, kDrivers, kTracks, kVehicles };
    QComboBox* List(ListKind kind) const;
    std::string& NameOf(ListKind kind);
    void FillList(ListKind kind);
    void PreselectAtStart();
    void PreselectByName(QComboBox* list, const std::string& name);
    void SelectByCode(QComboBox* list, std::int32_t code);
    void OnListChanged(ListKind kind);
    void AddModify(ListKind kind, const char* table);
    // The selected entry's code and name; code 0 "None" when nothing is selected.
    void TakeSelection(ListKind kind, std::int32_t& code, std::string& name) const;
    // Adds the saved test's row, unless a row names its file already: empty
    // when the row is there, else why the test database refused it.
    std::string RegisterSavedTest();
    // A save whose row was refused: tells where the test file lies and why
    // it is not registered, and shows it on the status line.
    void TellRowRefused(const std::string& refused);
    // Save again after a refused row: registers the saved test; true when it
    // is registered now.
    bool RetryRegistration();
    // Opens the program folder's test database afresh when it is there;
    // m_openError then holds why it did not open.
    void OpenTestDatabase();
    // Why the test database is there but not open (a file that could not be
    // opened, a folder in its place), or gone since this run opened it, with
    // what to do; empty when it is open or there has been none.
    std::string DatabaseNotOpenReason() const;
    // At the start: says once when the program folder or the test database
    // cannot be written, and what is lost then.
    void TellWhatCannotBeSaved();
    // At the start: says when the test database that a start of DragPelmora
    // opened before is gone, what becomes of the tests and how to bring them
    // back.
    void TellDatabaseGone() const;
    // "Error on download operation." with the memory image that could not be
    // written, the system's reason and what to do.
    static std::string ImageNotWrittenText(const std::string& image, int error);
    int Ask(const char* text, int defaultYes) const;
    void Show(const std::string& text, int icon) const;
    // "Error creating DRK file." with the file that could not be written (the
    // test file, or the image copy when copyError says that it failed), why
    // and what to do; `download` tells a fresh download from a loaded image.
    // An image copy that was written is the one the save left, named too.
    // folderFailed (when given) is set when the folder is what failed (the
    // box then asks for another folder), not the image, its data or the disk.
    static std::string ConvertFailedText(const std::string& path, const std::string& folder,
                                         const std::string& imageCopy, const std::error_code& copyError,
                                         const DownloadServices::ConvertFailure& failure, bool download,
                                         bool* folderFailed = nullptr);

    tagDLG_SELECTION m_selection;
    DialogStart m_start;
    DownloadServices m_services;
    tagDOWNLOAD_STATE m_state;
    std::unique_ptr<CQelDownloadProcess> m_process;
    QTimer m_watchTimer;
    bool m_initialised = false;
    bool m_ended = false;
    bool m_stopping = false;  // a close is waiting for the worker
    bool m_updating = false;
    int m_completedWithoutDownload = 0;
    bool m_holdsNoTest = false;  // the image downloaded or loaded holds no test

    std::int32_t m_loggerSerial = -1;
    int m_doNotErase = 0;
    CQELGestioneDBProveDragster m_database;
    std::string m_openError;  // why the test database could not be opened
    bool m_databaseWasOpen = false;  // the test database was open in this run
    int m_eraseDone = 0;
    std::string m_targetFolder;
    int m_saved = 0;
    // The saved test whose row the test database refused, and whether the
    // pending-save record keeps it for a later start.
    bool m_rowRefused = false;
    bool m_recorded = false;
    bool m_rowFromFile = false;  // saved without the database: the row comes from the file's names
    tagPROVA_DB m_savedRow;
    int m_downloadEnabled = 1;
    std::int32_t m_championshipValue = -1;
    std::int32_t m_driverCode = 0, m_trackCode = 0, m_vehicleCode = 0;
    std::string m_championshipName, m_driverName, m_trackName, m_vehicleName;
    tagLOGGER_INFO m_loggerInfo{};  // all zero until a block is given
    int m_secondSaveVisible = 0;
    std::string m_comment, m_testName, m_percentText, m_statusText, m_targetPath;
    std::string m_loadedImage;  // the image file "LOAD IMD" copied in last
    // The path the settings propose, the last one that took a test: no
    // longer proposed once a save fails in its folder.
    std::string m_lastGoodProposal;
    // The remembered folder as the path field shows it, when its name holds
    // bytes that are no UTF-8 text; else empty.
    std::string m_folderShownForBytes;

    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_percent = nullptr;
    QCheckBox* m_eraseBox = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QComboBox* m_trackList = nullptr;
    QComboBox* m_vehicleList = nullptr;
    QComboBox* m_driverList = nullptr;
    QComboBox* m_championshipList = nullptr;
    QPushButton* m_trackButton = nullptr;
    QPushButton* m_vehicleButton = nullptr;
    QPushButton* m_driverButton = nullptr;
    QPushButton* m_championshipButton = nullptr;
    QLabel* m_championshipLabel = nullptr;
    QPlainTextEdit* m_commentEdit = nullptr;
    QPushButton* m_save2 = nullptr;
    QPushButton* m_loadImd = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace qeldownload
