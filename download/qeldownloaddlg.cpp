#include "download/qeldownloaddlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "_common_code/database_prove/deleteddatabase.h"
#include "_common_code/database_prove/savecheck.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "_common_code/gestione_drk/downloadedtests.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "common/value_list/long_values.h"
#include "download/dialog_pictures.h"
#include "download/dlg_modiftabdbdragster.h"
#include "download/filehandoverlist.h"
#include "download/logger/download_messages.h"
#include "download/logger/download_process.h"
#include "download/logger/path_functions.h"
#include "download/qelgestioneini.h"
#include "download/qelgestioneutility.h"
#include "download/qelwinapp.h"
#include "download/save_rules.h"
#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"
#include "platform/text_codec.h"

namespace qeldownload {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotSavedQuestion = "You DID NOT SAVE data!\n\nDo you really want to exit now?";
constexpr const char* kTimeOutText =
    "TIME  OUT  ERROR\n\nPlease:\nunplug the USB-cable from PC,\nswitch your Logger OFF,\nwait 3 sec,\nreplug the "
    "USB-cable to PC,\nswitch your Logger ON.";
constexpr const char* kPathText = "Please check the path of file,\nsystem cannot create specified path.";
constexpr const char* kNoImageText =
    "IMD file not found, it is impossible to create the DRK file.\nTry to download data from your logger again.";
constexpr const char* kConvertFailedText = "Error creating DRK file.";
constexpr const char* kNoTestStatus = "Download completed: the logger holds no test";
constexpr const char* kNoTestText =
    "The logger holds no test, so there is nothing to save.\nRecord a test with the logger, then download again.";
constexpr const char* kWithoutDatabaseText =
    "QelDownload saves the test without registering it; it is registered at the next start of QelDownload or "
    "DragPelmora once the test database can be opened.";
constexpr int kCommentLimit = 199;
constexpr const char* kCommentLimitText =
    "Test comments have at most 199 characters: a test file holds no more of them.";
// DragPelmora opens a test file whose name, ".drk" included, has at most 39
// characters: the test name, which names the file, has 35 at most.
constexpr int kNameLimit = 35;
constexpr const char* kNameLimitText =
    "A test name has at most 35 characters: DragPelmora opens a test file only when its name, with \".drk\", "
    "has at most 39 characters.";

// Why a typed test name loses the signs of kForbiddenNameChars (a "." too,
// as in DragPelmora's test properties); a name chosen with Browse loses them
// too, but for its dots, which become "_".
// Why a path of the test file cannot hold a line break.
constexpr const char* kPathOneLineWhy = "the test's name and path hold one line";
// The part of a path that the test file keeps in Windows-1252, as a refusal names it.
constexpr const char* kFileNameWhat = "name of the test file";
constexpr const char* kNameSignsWhy = "A test name names its test file (\"name.drk\"):";
// Why Browse turns each dot of a chosen name into "_" where typing leaves it out.
constexpr const char* kNameDotWhy =
    "a dot in a test name would begin its test file's extension, so each dot of a chosen name became \"_\".";

// Why a folder named with bytes that are no UTF-8 text is refused, whether
// Browse chose it or the settings remember it.
constexpr const char* kFolderNotUtf8Text =
    "The folder of the test file holds bytes that are no UTF-8 text (shown as \"\xEF\xBF\xBD\"): the path field "
    "cannot keep them, so a save would go to another folder.\n";

// The signs a test name cannot contain, said as the user reads them.
std::string NameSigns() {
    std::string text = "it cannot contain any of";
    for (const char c : kForbiddenNameChars) text += std::string(" ") + c;
    return text;
}

// The signs of kForbiddenNameChars that the text holds, each once, in their order.
std::string ForbiddenSignsIn(const std::string& text) {
    std::string signs;
    for (const char c : text)
        if (kForbiddenNameChars.find(c) != std::string_view::npos && signs.find(c) == std::string::npos) signs += c;
    return signs;
}

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

std::string ProgramFolderSlash() { return CQELGestioneUtility::GetProgramFolder() + "/"; }
std::string TemporaryImage() { return ProgramFolderSlash() + kTemporaryImageName; }

QPushButton* Button(const char* text, const char* id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setAutoDefault(false);
    return b;
}

QLabel* Label(const char* text, const char* id, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(id);
    // The status names files as they are called, signs like "<b>" included.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A value too long for its box shows its middle shortened and whole as the
// tooltip, so that two championships that begin alike stay apart.
QComboBox* Combo(const char* id, QWidget* parent) {
    auto* c = new pelmora::ValueComboBox(parent);
    c->setObjectName(id);
    c->setEditable(false);
    c->setMinimumWidth(260);
    return c;
}

// A name said in a box stays on one line: the box breaks its lines at blanks
// and after hyphens, and a name broken there reads as two names. Its blanks
// become no-break spaces and a word joiner follows each hyphen; both look
// as before.
std::string UnbrokenName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == ' ') {
            out += "\xC2\xA0";
            continue;
        }
        out += c;
        if (c == '-') out += "\xE2\x81\xA0";
    }
    return out;
}

std::string RemoveApostrophes(std::string text) {
    std::erase(text, '\'');
    return text;
}

}  // namespace

CQelDownloadDlg::CQelDownloadDlg(const tagDLG_SELECTION& selection, const DialogStart& start,
                                 DownloadServices services, QWidget* parent)
    : QDialog(parent), m_selection(selection), m_start(start), m_services(std::move(services)) {
    setObjectName("102");
    m_comment = selection.comment;
    m_testName = selection.testName;
    m_doNotErase = start.doNotErase;
    m_downloadEnabled = start.downloadEnabled;
    m_championshipValue = -1;
    m_completedWithoutDownload = m_downloadEnabled ? 0 : 1;
    BuildControls();
    OpenTestDatabase();
    // Without it the dialog runs without lists; the test is saved and handed
    // over all the same, and its save waits for the database.
    if (const std::string notOpen = DatabaseNotOpenReason(); !notOpen.empty())
        Show(notOpen + "\n\n" + kWithoutDatabaseText, 1);
    else
        TellDatabaseGone();
    TellWhatCannotBeSaved();
    FinishInterruptedSaves();
    m_loggerSerial = -1;
    m_watchTimer.setSingleShot(true);
    connect(&m_watchTimer, &QTimer::timeout, this, &CQelDownloadDlg::OnWatchTick);
}

CQelDownloadDlg::~CQelDownloadDlg() {
    m_watchTimer.stop();
    // No event loop here: the wait is bounded all the same.
    if (m_process) m_process->StopDownload(kStopWaitMs);
    m_process.reset();
    m_database.CloseDatabase();
}

void CQelDownloadDlg::BuildControls() {
    setWindowTitle(kCaption);
    setWindowIcon(DrawDialogIcon());
    m_status = Label("Progress", "1384", this);
    m_status->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("1369");
    m_progress->setTextVisible(false);
    m_percent = Label("100 %", "1383", this);
    m_percent->setMinimumWidth(40);
    m_eraseBox = new QCheckBox("Clear logger memory after saving data", this);
    m_eraseBox->setObjectName("1374");
    m_browse = Button("Browse", "1372", this);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName("1376");
    m_pathEdit->setReadOnly(true);
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName("1003");
    m_trackList = Combo("1177", this);
    m_vehicleList = Combo("1340", this);
    m_driverList = Combo("1176", this);
    m_championshipList = Combo("1178", this);
    m_trackButton = Button("Add / Modify", "1251", this);
    m_vehicleButton = Button("Add / Modify", "1250", this);
    m_driverButton = Button("Add / Modify", "1252", this);
    m_championshipButton = Button("Add / Modify", "1253", this);
    m_championshipLabel = Label("Championship:", "1116", this);
    m_commentEdit = new QPlainTextEdit(this);
    m_commentEdit->setObjectName("1004");
    m_commentEdit->setTabChangesFocus(true);
    m_save2 = Button("Save", "1373", this);
    m_loadImd = Button("LOAD IMD", "1001", this);
    m_ok = Button("Save", "1", this);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    m_cancel = Button("Cancel", "2", this);

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_status);
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_progress, 1);
    bar->addWidget(m_percent);
    top->addLayout(bar);
    top->addWidget(m_eraseBox);
    auto* path = new QHBoxLayout;
    path->addWidget(m_browse);
    path->addWidget(m_pathEdit, 1);
    top->addLayout(path);
    top->addSpacing(6);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 16);
    const std::pair<RowPicture, int> pictures[] = {{kPictureName, 0},    {kPictureTrack, 1},        {kPictureVehicle, 2},
                                                   {kPictureDriver, 3}, {kPictureChampionship, 4}, {kPictureComment, 5}};
    for (const auto& [picture, row] : pictures) {
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(picture));
        label->setPixmap(DrawRowPicture(picture, devicePixelRatioF()));
        grid->addWidget(label, row, 0, picture == kPictureComment ? Qt::AlignTop : Qt::AlignVCenter);
    }
    grid->addWidget(Label("Name (necessary):", "1111", this), 0, 1);
    grid->addWidget(m_nameEdit, 0, 2, 1, 2);
    grid->addWidget(Label("Speedway:", "1113", this), 1, 1);
    grid->addWidget(m_trackList, 1, 2);
    grid->addWidget(m_trackButton, 1, 3);
    grid->addWidget(Label("Vehicle:", "1112", this), 2, 1);
    grid->addWidget(m_vehicleList, 2, 2);
    grid->addWidget(m_vehicleButton, 2, 3);
    grid->addWidget(Label("Driver:", "1114", this), 3, 1);
    grid->addWidget(m_driverList, 3, 2);
    grid->addWidget(m_driverButton, 3, 3);
    grid->addWidget(m_championshipLabel, 4, 1);
    grid->addWidget(m_championshipList, 4, 2);
    grid->addWidget(m_championshipButton, 4, 3);
    auto* commentLabel = Label("Test comments:", "1115", this);
    commentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(commentLabel, 5, 1);
    grid->addWidget(m_commentEdit, 5, 2, 1, 2);
    grid->setColumnStretch(2, 1);
    top->addLayout(grid, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_save2);
    buttons->addStretch(1);
    buttons->addWidget(m_loadImd);
    buttons->addStretch(2);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    top->addLayout(buttons);
    resize(640, 420);

    // A sign the name may not hold is taken out as the text changes (below);
    // the user who typed it is told why where the typing goes on.
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] {
        if (!ForbiddenSignsIn(S(m_nameEdit->text())).empty())
            pelmora::SayBelowEdit(m_nameEdit, QString(kNameSignsWhy) + "\n" + QString::fromStdString(NameSigns()) +
                                                  "\nThe name keeps the other characters.");
    });
    // The name and the path reach the test file, the test database and the
    // hand-over list, which keep Windows-1252 and one line for each.
    pelmora::RefuseUnstorableFileNameTyping(m_nameEdit, "test name", "The name was left as it was.", kCaption);
    pelmora::RefuseUnstorableTyping(m_pathEdit, "path of the test file", "The path was left as it was.", kCaption);
    connect(m_nameEdit, &QLineEdit::textChanged, this, &CQelDownloadDlg::OnTestNameEdited);
    connect(m_pathEdit, &QLineEdit::textEdited, this, &CQelDownloadDlg::OnTargetPathTyped);
    connect(m_pathEdit, &QLineEdit::textChanged, this, &CQelDownloadDlg::OnTargetPathChanged);
    // The comment field takes 199 characters of typing; a longer comment
    // the program puts there stays whole.
    pelmora::LimitTyping(m_commentEdit, kCommentLimit, kCommentLimitText);
    pelmora::RefuseUnstorableTyping(m_commentEdit, "test comments", "The comments were left as they were.",
                                    kCaption);
    connect(m_commentEdit, &QPlainTextEdit::textChanged, this, [this] { m_comment = S(m_commentEdit->toPlainText()); });
    connect(m_browse, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedBrowse);
    connect(m_save2, &QPushButton::clicked, this, [this] {
        if (m_rowRefused)
            RetryRegistration();
        else
            SaveTest();
    });
    connect(m_loadImd, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedLoadImd);
    connect(m_ok, &QPushButton::clicked, this, &CQelDownloadDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CQelDownloadDlg::reject);
    connect(m_championshipButton, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedAddModifyChampionship);
    connect(m_driverButton, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedAddModifyDriver);
    connect(m_trackButton, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedAddModifySpeedway);
    connect(m_vehicleButton, &QPushButton::clicked, this, &CQelDownloadDlg::OnBnClickedAddModifyVehicle);
    connect(m_championshipList, &QComboBox::activated, this, [this] { OnListChanged(kChampionships); });
    connect(m_driverList, &QComboBox::activated, this, [this] { OnListChanged(kDrivers); });
    connect(m_trackList, &QComboBox::activated, this, [this] { OnListChanged(kTracks); });
    connect(m_vehicleList, &QComboBox::activated, this, [this] { OnListChanged(kVehicles); });
}

int CQelDownloadDlg::DownloadCompleted() const {
    return m_process ? m_process->DownloadCompleted() : m_completedWithoutDownload;
}

bool CQelDownloadDlg::HasTestToSave() const { return DownloadCompleted() && !m_holdsNoTest; }

void CQelDownloadDlg::LookForATest() {
    const std::string image = TemporaryImage();
    m_holdsNoTest = m_services.checkImage && CQELGestioneUtility::FileExists(image) &&
                    m_services.checkImage(image) == CGestioneIMD::Failure::kNoTests;
}

// --- data exchange -------------------------------------------------------

void CQelDownloadDlg::SaveControls() {
    m_comment = S(m_commentEdit->toPlainText());
    // The blanks typed around a name are no part of it: neither the test's
    // name nor its file's carries them, and a name of blanks is none.
    m_testName = pelmora::TrimBlanks(S(m_nameEdit->text()));
    m_targetPath = S(m_pathEdit->text());
}

void CQelDownloadDlg::LoadControls() {
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (S(m_commentEdit->toPlainText()) != m_comment) pelmora::SetEditText(m_commentEdit, Q(m_comment));
    // The edit keeps what is being typed, blanks and all, while it names the same test.
    if (pelmora::TrimBlanks(S(m_nameEdit->text())) != m_testName) pelmora::SetEditText(m_nameEdit, Q(m_testName));
    if (S(m_pathEdit->text()) != m_targetPath) pelmora::SetEditText(m_pathEdit, Q(m_targetPath));
    m_percent->setText(Q(m_percentText));
    m_status->setText(Q(m_statusText));
    m_updating = wasUpdating;
}

void CQelDownloadDlg::EnableSave(bool enable) {
    m_ok->setEnabled(enable);
    m_save2->setEnabled(enable);
}

// --- start ---------------------------------------------------------------

void CQelDownloadDlg::SetLoggerInfo(tagLOGGER_INFO info) { m_loggerInfo = info; }

void CQelDownloadDlg::SetSaveButtonVisible(int visible) {
    m_secondSaveVisible = visible;
    m_save2->setVisible(m_secondSaveVisible != 0);
}

std::int32_t CQelDownloadDlg::InfoSerial() const { return static_cast<std::int32_t>(m_loggerInfo.serialNumber); }

void CQelDownloadDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_initialised) OnInitDialog();
}

void CQelDownloadDlg::OnInitDialog() {
    if (m_initialised) return;
    m_initialised = true;
    m_eraseDone = 0;
    m_save2->setVisible(m_secondSaveVisible != 0);
    m_comment = m_selection.comment;
    m_testName = m_selection.testName;
    m_championshipName.clear();
    m_driverName = m_selection.driver;
    m_trackName = m_selection.track;
    m_vehicleName = m_selection.vehicle;

    {
        CQELGestioneINI ini;
        ini.GetUltimoCircuito(m_trackName, m_trackName);
    }
    {
        CQELGestioneINI ini;
        ini.GetLoggerSelection(InfoSerial(), m_driverName, m_vehicleName, m_trackName,
                               m_championshipValue, m_driverName, m_vehicleName, m_trackName, -1);
    }
    m_driverName = RemoveApostrophes(m_driverName);
    m_trackName = RemoveApostrophes(m_trackName);
    m_vehicleName = RemoveApostrophes(m_vehicleName);

    {
        CQELGestioneINI ini;
        ini.GetDrkNewFile(m_targetPath, CQELGestioneUtility::GetDataFolder() + "/NEW.DRK", 1);
        ini.GetDrkNewFile(m_lastGoodProposal, "", 0);
    }
    m_targetFolder = CPathFunctions::GetFolderPart(m_targetPath);
    // The path field shows such a folder with its bytes replaced: what it
    // gives back names another folder, which Save refuses.
    m_folderShownForBytes.clear();
    if (!pelmora::IsWellFormedUtf8(m_targetFolder)) m_folderShownForBytes = S(Q(m_targetFolder));
    m_testName = ProposedTestName(std::time(nullptr));
    m_targetPath = m_targetFolder + m_testName + ".drk";

    // A keystroke or paste beyond the name's limit is refused: the edit says why.
    // (On lines as short as the edit is wide, so that it stays within the dialog.)
    pelmora::LimitTyping(m_nameEdit, kNameLimit,
                         QString(kNameLimitText).replace(": ", ":\n").replace(", with", ",\nwith"));
    std::string title = kCaption;
    title += m_start.versionText.empty() ? std::string(kReleaseText) : " " + m_start.versionText;
    if (!m_downloadEnabled) title += " - IMD RECOVER";
    if (m_start.newDriver) title += " - ENABLED NEW DRVR";
    setWindowTitle(Q(title));
    m_eraseBox->setChecked(m_doNotErase != 1);
    EnableSave(false);
    m_progress->setRange(0, 100);
    if (m_downloadEnabled) {
        m_statusText = "Download in progress...";
        m_percentText = "0 %";
        m_progress->setValue(0);
    } else {
        m_statusText = "IMD file loaded";
        m_percentText = "100 %";
        m_progress->setValue(100);
    }
    if (m_database.IsOpen()) {
        // A name kept from the last save that the test database cannot take
        // (or a list it cannot give) is said once; the lists show what they hold.
        const std::string failed =
            pelmora::HoldDatabaseFailure("updating", &m_database.Connection(), [this] { PreselectAtStart(); });
        if (!failed.empty()) {
            for (ListKind kind : {kChampionships, kDrivers, kTracks, kVehicles})
                if (List(kind)->currentIndex() < 0 && List(kind)->count() > 0) List(kind)->setCurrentIndex(0);
            m_championshipName = S(m_championshipList->currentText());
            Show("The lists cannot show every name chosen at the last save.\n\n" + failed, 1);
        }
        // The logger's driver and vehicle are chosen once its serial number
        // is known; in recovery no logger reports one, and they are chosen at once.
        m_vehicleList->setEnabled(!m_downloadEnabled);
        m_driverList->setEnabled(!m_downloadEnabled);
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{m_championshipList, m_driverList, m_trackList, m_vehicleList,
                                                          m_championshipButton, m_driverButton, m_trackButton,
                                                          m_vehicleButton, m_championshipLabel})
            w->hide();
        // The championship row has no label left: its picture goes with it.
        if (QWidget* picture = findChild<QLabel*>(QString::number(kPictureChampionship))) picture->hide();
        // No list to choose from: the test has the default value, as every
        // other name without a choice.
        m_championshipName = "None";
    }
    LoadControls();

    if (m_downloadEnabled && m_services.makeProcess) {
        m_process = m_services.makeProcess(m_state);
        int immediate = 0;
        m_process->StartDownload(true, immediate);
        m_watchTimer.start(10);
    } else {
        // Recovery of a saved image: nothing to download.
        m_completedWithoutDownload = 1;
        m_state.workerEnded = 1;
        OnScaricoProcessResult(kDownloadFinished);
    }
    m_loadImd->setVisible(!m_downloadEnabled);
    m_nameEdit->setFocus();
    m_nameEdit->selectAll();
}

void CQelDownloadDlg::OnWatchTick() {
    if (!m_process || m_ended || m_stopping) return;
    const CQelDownloadProcess::TickReport report = m_process->OnTimer();
    QPointer<CQelDownloadDlg> self(this);
    if (report.resultCode != 0) OnScaricoProcessResult(report.resultCode);
    if (!self || m_ended) return;
    m_progress->setValue(report.position);
    OnScaricoProcessUpdate(report.position, report.loggerSerial);
    if (!report.watchEnded) m_watchTimer.start(static_cast<int>(report.nextPeriodMs));
}

void CQelDownloadDlg::OnScaricoProcessUpdate(int percent, std::int32_t serial) {
    SaveControls();
    m_percentText = std::to_string(percent) + " %";
    if (serial != -1) {
        m_loggerSerial = serial;
        // The logger's own driver and vehicle: with the test database they
        // are chosen in the lists, without it they name the saved test.
        CQELGestioneINI ini;
        ini.GetLoggerDriverVehicle(m_loggerSerial, m_driverName, m_vehicleName);
        if (m_database.IsOpen()) {
            PreselectByName(m_vehicleList, m_vehicleName);
            PreselectByName(m_driverList, m_driverName);
            m_vehicleList->setEnabled(true);
            m_driverList->setEnabled(true);
        }
    }
    LoadControls();
}

void CQelDownloadDlg::OnScaricoProcessResult(int code) {
    switch (code) {
    case kWorkerNotStarted: Show("Failure on starting download operation.", 2); break;
    case kRequestNotAcknowledged:
    case kDownloadStalled: Show(kTimeOutText, 2); break;
    case kDownloadFinished:
        SaveControls();
        LookForATest();
        EnableSave(!m_holdsNoTest && !m_testName.empty() && !m_targetPath.empty());
        m_statusText = CompletedStatus();
        m_progress->setValue(100);
        m_percentText = "100 %";
        LoadControls();
        // A download that holds no test has nothing to save: said once, and
        // Save is not offered.
        if (m_holdsNoTest && m_downloadEnabled) Show(kNoTestText, 0);
        return;
    case kLoggerMemoryEmpty: Show("Logger memory is empty.", 0); break;
    case kDownloadFailed: {
        // A memory image that could not be written is named with the reason;
        // any other failure with the cause the download found.
        const std::string cause = DownloadFailureText(m_state);
        Show(m_state.imageError.load() != 0 ? ImageNotWrittenText(TemporaryImage(), m_state.imageError.load())
             : cause.empty()                ? std::string(kDownloadFailedText)
                                            : cause,
             2);
        break;
    }
    case kLoggerNotFound: {
        // A logger that is there but cannot be had, or cannot be read, is
        // told what it is: the cable and the power are not the matter.
        const std::string cause = DownloadFailureText(m_state);
        if (!cause.empty()) {
            Show(cause, 2);
            break;
        }
        Show("Logger is not connected.\n\nPlease check:\n- the USB cable between the logger and the computer,\n- "
             "that the logger is switched on,\n- that your user may use the logger's USB device (the udev rule "
             "70-qel-logger.rules gives that permission).",
             0);
        break;
    }
    default: return;
    }
    reject();
}

// --- lists ---------------------------------------------------------------

QComboBox* CQelDownloadDlg::List(ListKind kind) const {
    switch (kind) {
    case kChampionships: return m_championshipList;
    case kDrivers: return m_driverList;
    case kTracks: return m_trackList;
    case kVehicles: return m_vehicleList;
    }
    return nullptr;
}

std::string& CQelDownloadDlg::NameOf(ListKind kind) {
    switch (kind) {
    case kChampionships: return m_championshipName;
    case kDrivers: return m_driverName;
    case kTracks: return m_trackName;
    case kVehicles: break;
    }
    return m_vehicleName;
}

void CQelDownloadDlg::FillList(ListKind kind) {
    QComboBox* list = List(kind);
    const QSignalBlocker block(list);
    list->clear();
    NameTableRow row;
    auto find = [&](int mode) -> int {
        switch (kind) {
        case kChampionships: {
            tagCAMPIONATO_DB r;
            const int result = m_database.FindCampionato(&r, mode, -1, {});
            row = r;
            return result;
        }
        case kDrivers: {
            tagPILOTA_DB r;
            const int result = m_database.FindPilota(&r, mode, -1, {});
            row = r;
            return result;
        }
        case kTracks: {
            tagPISTA_DB r;
            const int result = m_database.FindPista(&r, mode, {});
            row = r;
            return result;
        }
        case kVehicles: break;
        }
        tagVEICOLO_DB r;
        const int result = m_database.FindVeicolo(&r, mode, -1, {});
        row = r;
        return result;
    };
    // An empty table (or a failed query) lists nothing rather than one entry
    // without a name or code: Save then takes "None", 0, as for a list
    // without a selection.
    for (int r = find(-2); r > 0; r = find(-4)) list->addItem(Q(pelmora::Cp1252ToUtf8(row.name)), row.code);
    list->setCurrentIndex(list->findText(Q(NameOf(kind)), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CQelDownloadDlg::SelectByCode(QComboBox* list, std::int32_t code) {
    const QSignalBlocker block(list);
    list->setCurrentIndex(list->findData(code));
}

void CQelDownloadDlg::PreselectAtStart() {
    FillList(kChampionships);
    FillList(kDrivers);
    FillList(kTracks);
    FillList(kVehicles);
    // A name remembered in the settings that its table lacks is added.
    auto ensure = [this](ListKind kind, auto find, auto insert) {
        const std::string name = pelmora::Utf8ToCp1252(NameOf(kind));
        std::int32_t code = -1;
        if (find(name, code) != 1 && insert(name) == 1) {
            FillList(kind);
            find(name, code);
        }
        if (code >= 0) SelectByCode(List(kind), code);
        if (List(kind)->currentIndex() < 0 && List(kind)->count() > 0) List(kind)->setCurrentIndex(0);
    };
    ensure(
        kVehicles,
        [this](const std::string& n, std::int32_t& code) {
            tagVEICOLO_DB r;
            const int result = m_database.FindVeicolo(&r, -5, -1, n);
            if (result == 1) code = r.code;
            return result;
        },
        [this](const std::string& n) {
            tagVEICOLO_DB r;
            r.name = n;
            return m_database.InsertVeicolo(r);
        });
    ensure(
        kDrivers,
        [this](const std::string& n, std::int32_t& code) {
            tagPILOTA_DB r;
            const int result = m_database.FindPilota(&r, -5, -1, n);
            if (result == 1) code = r.code;
            return result;
        },
        [this](const std::string& n) {
            tagPILOTA_DB r;
            r.name = n;
            return m_database.InsertPilota(r);
        });
    ensure(
        kTracks,
        [this](const std::string& n, std::int32_t& code) {
            tagPISTA_DB r;
            const int result = m_database.FindPista(&r, -5, n);
            if (result == 1) code = r.code;
            return result;
        },
        [this](const std::string& n) {
            tagPISTA_DB r;
            r.name = n;
            return m_database.InsertPista(r);
        });
    // The championship is remembered by its code (Save stores the code).
    if (m_championshipValue > -1) SelectByCode(m_championshipList, m_championshipValue);
    if (m_championshipList->currentIndex() < 0 && m_championshipList->count() > 0)
        m_championshipList->setCurrentIndex(0);
    m_championshipName = S(m_championshipList->currentText());
}

void CQelDownloadDlg::PreselectByName(QComboBox* list, const std::string& name) {
    const QSignalBlocker block(list);
    const int at = list->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at >= 0)
        list->setCurrentIndex(at);
    else if (list->currentIndex() < 0 && list->count() > 0)
        list->setCurrentIndex(0);
}

void CQelDownloadDlg::OnListChanged(ListKind kind) {
    QComboBox* list = List(kind);
    NameOf(kind) = S(list->currentText());
    LoadControls();
    CQELGestioneINI ini;
    if (kind == kDrivers) ini.SetLoggerDriver(m_loggerSerial, m_driverName);
    if (kind == kVehicles) ini.SetLoggerVehicle(m_loggerSerial, m_vehicleName);
}

void CQelDownloadDlg::AddModify(ListKind kind, const char* table) {
    QComboBox* list = List(kind);
    ValueListOutcome outcome;
    if (runValueList) {
        outcome = runValueList(table, m_database);
    } else {
        CDlg_ModifTabDBDragster dialog(this);
        dialog.SetTable(table);
        // It opens on the value this list shows.
        if (list->currentIndex() >= 0) dialog.SetInitialValue(list->currentData().toInt());
        outcome = dialog.Outcome(dialog.DoModalDB(m_database));
    }
    // The settings follow what the table now holds: a start never brings
    // back a value renamed or deleted there.
    {
        static constexpr CQELGestioneINI::ValueKind kKinds[] = {
            CQELGestioneINI::ValueKind::kChampionship, CQELGestioneINI::ValueKind::kDriver,
            CQELGestioneINI::ValueKind::kTrack, CQELGestioneINI::ValueKind::kVehicle};
        CQELGestioneINI ini;
        for (const auto& change : outcome.changes)
            ini.FollowValueChange(kKinds[kind], change.code, change.oldName, change.newName);
    }
    // The value list wrote to the database at once: the list shows the table
    // as it is now, however the value list closed. The entry keeps its value
    // (by code) unless the user chose another there; a value deleted there
    // leaves "None".
    const QVariant before = list->currentData();
    FillList(kind);
    {
        const QSignalBlocker block(list);
        int at = pelmora::EntryAfterValueList(list, before, outcome);
        if (at < 0) at = list->findData(pelmora::kNoneCode);
        list->setCurrentIndex(at);
    }
    if (list->currentIndex() < 0) return;
    const std::string chosen = S(list->currentText());
    if (chosen == NameOf(kind)) return;
    NameOf(kind) = chosen;
    CQELGestioneINI ini;
    if (kind == kDrivers) ini.SetLoggerDriver(m_loggerSerial, m_driverName);
    if (kind == kVehicles) ini.SetLoggerVehicle(m_loggerSerial, m_vehicleName);
}

void CQelDownloadDlg::OnBnClickedAddModifyChampionship() { AddModify(kChampionships, "TAB_CAMPIONATI"); }
void CQelDownloadDlg::OnBnClickedAddModifyDriver() { AddModify(kDrivers, "TAB_PILOTI"); }
void CQelDownloadDlg::OnBnClickedAddModifySpeedway() { AddModify(kTracks, "TAB_PISTE"); }
void CQelDownloadDlg::OnBnClickedAddModifyVehicle() { AddModify(kVehicles, "TAB_VEICOLI"); }

void CQelDownloadDlg::TakeSelection(ListKind kind, std::int32_t& code, std::string& name) const {
    const QComboBox* list = List(kind);
    if (list->currentIndex() < 0) {
        code = 0;
        name = "None";
        return;
    }
    code = list->currentData().toInt();
    name = S(list->currentText());
}

// --- name and path -------------------------------------------------------

void CQelDownloadDlg::OnTestNameEdited() {
    const QString typed = m_nameEdit->text();
    const QString clean = Q(StripChars(S(typed), kForbiddenNameChars));
    if (clean != typed) {
        const int cursor = m_nameEdit->cursorPosition() - (typed.size() - clean.size());
        m_nameEdit->setText(clean);  // comes back here with the clean text
        m_nameEdit->setCursorPosition(std::max(0, cursor));
        return;
    }
    if (m_updating) return;
    SaveControls();
    m_targetPath = CPathFunctions::ChangeExtension(CPathFunctions::MergePath(m_targetPath, m_testName), ".drk");
    if (HasTestToSave()) EnableSave(true);
    LoadControls();
}

void CQelDownloadDlg::OnTargetPathTyped() {
    // Only what the user types loses these characters: a folder the program
    // puts there (chosen with Browse, remembered from the last save) may hold
    // them in its name, and stays the folder it is.
    const QString typed = m_pathEdit->text();
    const QString clean = Q(StripChars(S(typed), kForbiddenPathChars));
    if (clean != typed) m_pathEdit->setText(clean);
}

void CQelDownloadDlg::OnTargetPathChanged() {
    if (m_updating) return;
    SaveControls();
    m_testName = CPathFunctions::GetNamePart(m_targetPath);
    m_targetPath = CPathFunctions::GetFolderPart(m_targetPath) + m_testName + ".drk";
    if (HasTestToSave()) EnableSave(true);
    LoadControls();
}

void CQelDownloadDlg::OnBnClickedBrowse() {
    SaveControls();
    std::string path = m_services.chooseTestFile ? m_services.chooseTestFile(m_targetPath) : m_targetPath;
    // The chosen path is refused as the path field refuses typing: a letter
    // the test file cannot keep in its name (its folder may hold any), a
    // control character, which a file name may hold but no list keeps as it
    // is, or a line break, which would put several lines into the one-line
    // fields of the test file and of the test database. One box names all of
    // them; the name and path stay.
    std::string refused =
        pelmora::UnstorablePathCharactersText("path of the test file", kFileNameWhat, Q(path), kPathOneLineWhy);
    // The path field shows the path as text: a folder named with bytes that
    // are no UTF-8 would come back from it as another folder.
    if (!pelmora::IsWellFormedUtf8(CPathFunctions::GetFolderPart(path))) refused += kFolderNotUtf8Text;
    if (!refused.empty()) {
        pelmora::ShowMessage(refused + "Please choose another folder or name.", pelmora::MessageIcon::Warning,
                             pelmora::ButtonsOk, kCaption);
        return;
    }
    // Only a test file's own extension comes off the chosen name. A dot of
    // the name would begin another extension: it becomes "_" ("run.1" is the
    // test run_1). The other signs a name may not hold go as they go from a
    // typed one, and a longer name is cut to what DragPelmora opens; the user
    // is told what was changed.
    QString file = Q(CPathFunctions::GetFileNamePart(path));
    if (file.endsWith(".drk", Qt::CaseInsensitive)) file.chop(4);
    const std::string chosen = pelmora::TrimBlanks(S(file));
    std::string changes;
    std::string name = chosen;
    if (name.find('.') != std::string::npos) {
        std::replace(name.begin(), name.end(), '.', '_');
        changes += "The chosen name '" + chosen + "' holds \".\": " + kNameDotWhy + "\n";
    }
    if (const std::string signs = ForbiddenSignsIn(name); !signs.empty()) {
        changes += (changes.empty() ? "The chosen name '" + chosen + "' holds \"" : std::string("It also holds \"")) +
                   signs + "\".\n" + kNameSignsWhy + "\n" + NameSigns() + "\n";
        name = pelmora::TrimBlanks(StripChars(name, kForbiddenNameChars));
    }
    if (const QString kept = Q(name); kept.size() > kNameLimit) {
        name = pelmora::TrimBlanks(S(kept.left(kNameLimit)));
        changes += (changes.empty() ? "The chosen name '" : "The name '") + S(kept) + "' has " +
                   std::to_string(kept.size()) + " characters.\n" + kNameLimitText + "\n";
    }
    // A chosen name of blanks is none: the file keeps the name it had.
    if (name.empty()) name = CPathFunctions::GetNamePart(m_targetPath);
    if (!changes.empty())
        Show(changes + "The test is named '" + name + "'; you can change the name before you save.", 0);
    path = CPathFunctions::ChangeExtension(CPathFunctions::MergePath(path, name), ".drk");
    // The settings keep proposing the path of the last good save: a chosen
    // path is remembered once a test is saved there (a save may refuse it).
    m_targetPath = path;
    m_testName = CPathFunctions::GetNamePart(path);
    if (HasTestToSave() && !m_testName.empty()) EnableSave(true);
    LoadControls();
}

void CQelDownloadDlg::OnBnClickedLoadImd() {
    if (m_downloadEnabled) return;
    const std::string target = TemporaryImage();
    SaveControls();
    const std::string chosen = m_services.chooseImage ? m_services.chooseImage() : std::string();
    if (chosen.empty()) return;  // a cancelled choice copies nothing
    // Save converts the program's image: a copy that failed leaves it as it
    // was (never cut short), and the user learns that the chosen one is not it.
    const bool before = CQELGestioneUtility::FileExists(target);
    int error = 0;
    bool sourceFailed = false;
    if (!pelmora::CopyFileAtomically(chosen, target, &error, &sourceFailed)) {
        std::string why;
        std::string todo = "choose another image file with \"LOAD IMD\"";
        if (sourceFailed) {
            why = "it cannot be read" +
                  (error != 0 ? " (" + std::error_code(error, std::generic_category()).message() + ")" : std::string());
        } else {
            const pelmora::WriteFailureText failure = pelmora::DescribeWriteFailure(error);
            why = "the program's image '" + target + "' cannot be written: " + failure.reason;
            todo = failure.remedy + ", then load it again with \"LOAD IMD\"";
            if (!todo.empty()) todo[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(todo[0])));
        }
        Show("The image file '" + chosen + "' was not loaded: " + why + ".\nWhat to do: " + todo + "." +
                 (before ? "\nUntil then Save converts the image loaded before." : ""),
             1);
        return;
    }
    m_loadedImage = chosen;
    LookForATest();
    EnableSave(!m_holdsNoTest && !m_testName.empty() && !m_targetPath.empty());
    m_statusText = CompletedStatus();
    LoadControls();
}

std::string CQelDownloadDlg::CompletedStatus() const {
    if (m_downloadEnabled) return m_holdsNoTest ? kNoTestStatus : "Download completed!";
    // Recovery: the status names the image that Save converts, or says how
    // to load one.
    const std::string noTest = m_holdsNoTest ? "; it holds no test: press \"LOAD IMD\" to load another" : "";
    if (!m_loadedImage.empty()) return "IMD file loaded: " + fs::path(m_loadedImage).filename().string() + noTest;
    if (CQELGestioneUtility::FileExists(TemporaryImage()))
        return std::string("IMD file loaded: the last image downloaded or loaded (") + kTemporaryImageName + ")" +
               noTest;
    return "No IMD file loaded: press \"LOAD IMD\" to load a saved image";
}

int CQelDownloadDlg::PrepareDrkPath(std::string& path, std::string& folder, std::string& name,
                                    std::string& extension) {
    path = m_targetPath;
    // The remembered folder that the path field could not show as it is
    // named: the field holds a look-alike, never made or saved into.
    if (!m_folderShownForBytes.empty() && CPathFunctions::GetFolderPart(path) == m_folderShownForBytes) {
        Show(std::string(kFolderNotUtf8Text) + "'" + m_folderShownForBytes +
                 "'\nPlease choose another folder with Browse and save again.",
             1);
        return 0;
    }
    // A path without its folder (nothing before the name) takes the target folder.
    if (!fs::path(path).is_absolute()) path = m_targetFolder + CPathFunctions::GetNamePart(path) + ".drk";
    // The row, the record of the save and the hand-over entry name the test
    // as every later lookup of its file does.
    path = ::CQELGestioneUtility::NormalPath(path);
    folder = CPathFunctions::GetFolderPart(path);
    name = CPathFunctions::GetNamePart(path);
    extension = ".drk";
    // The test's row and the hand-over list keep the folder whole, whatever
    // its letters, on one line: a folder with a control character or a line
    // break (one remembered from an earlier version may hold one) is refused,
    // never replaced by another one.
    if (const std::string refused =
            pelmora::UnstorablePathCharactersText("folder of the test file", {}, Q(folder), kPathOneLineWhy);
        !refused.empty()) {
        Show(refused + "'" + folder + "'\nPlease choose another folder with Browse and save again.", 1);
        return 0;
    }
    if (!CPathFunctions::PathOrFolderExists(folder)) {
        // One level is made; a deeper missing folder is refused.
        std::error_code ec;
        const std::string made = XWinApp_KZV::RemoveTrailingBackslash(folder);
        // A folder that is there but cannot be reached (links that lead
        // nowhere, a folder above that may not be entered) is told by why,
        // not by the name that stands in the way of making it.
        struct stat st {};
        const int unreachable = ::stat(made.c_str(), &st) == 0 || errno == ENOENT ? 0 : errno;
        if (unreachable != 0 || !fs::create_directory(made, ec)) {
            // The folder, the reason as DragPelmora words it and what to do.
            std::string reason = "it cannot be made";
            std::string advice = "Please choose an existing folder with Browse and save again.";
            if (unreachable != 0) {
                const pelmora::WriteFailureText why = pelmora::DescribeWriteFailure(unreachable, made);
                reason = why.reason;
                advice = "Please " + why.RemedyInSentence() + ", or choose an existing folder with Browse, and save "
                         "again.";
            } else if (ec == std::errc::no_such_file_or_directory) {
                reason = "the folder above it does not exist either (Save makes one missing folder, not more)";
            } else if (ec) {
                reason = pelmora::DescribeWriteFailure(ec.value(), made).reason;
            }
            Show(std::string(kPathText) + "\n'" + made + "'" + pelmora::LinkNote(made) + ": " + reason + ".\n" +
                     advice,
                 0);
            return 0;
        }
    }
    bool changed = false;
    std::string newName = name;
    path = folder + name + extension;
    while (CPathFunctions::FileExists(path)) {
        std::string next;
        CPathFunctions::MakeUniqueName(path, "_", 3, newName, next);
        // A numbered name keeps to the limit: the characters go before its number.
        if (const QString numbered = Q(newName); numbered.size() > kNameLimit) {
            const qsizetype separator = numbered.lastIndexOf('_');
            const QString counter = numbered.mid(separator);
            newName = S(numbered.left(separator).left(kNameLimit - counter.size()) + counter);
            next = folder + newName + extension;
        }
        path = next;
        changed = true;
    }
    if (changed) {
        const std::string question = "Test " + UnbrokenName(name) + " already exists.\nClick YES to modify the name in " +
                                     UnbrokenName(newName) + ".\nClick NO to set new name manually.";
        if (pelmora::ShowMessage(question, pelmora::MessageIcon::Information, pelmora::ButtonsYesNo, kCaption) !=
            pelmora::ResultYes)
            return 0;
        name = newName;
        path = folder + name + extension;
    }
    return 1;
}

// --- save ----------------------------------------------------------------

void CQelDownloadDlg::FinishInterruptedSaves() {
    // What a killed save left: our writer's temporaries, and a save cut off
    // after its test file was whole, which gets its row and hand-over entry.
    const pelmora::TestTables tables = m_database.Tables();
    pelmora::FinishInterruptedSaves(&tables);
}

int CQelDownloadDlg::SaveTest() {
    // The choices and the folder of this save that the settings file cannot
    // keep are told once, when the save has ended.
    const pelmora::SettingsSaveAction settingsWrites(pelmora::SettingsSaveAction::kAskedByUser);
    int result = 1;
    SaveControls();
    if (m_database.IsOpen()) {
        TakeSelection(kChampionships, m_championshipValue, m_championshipName);
        TakeSelection(kDrivers, m_driverCode, m_driverName);
        TakeSelection(kTracks, m_trackCode, m_trackName);
        TakeSelection(kVehicles, m_vehicleCode, m_vehicleName);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct RestoreCursor {
        bool active = true;
        void Restore() {
            if (active) QApplication::restoreOverrideCursor();
            active = false;
        }
        ~RestoreCursor() { Restore(); }
    } cursor;

    std::string path, folder, name, extension;
    if (!PrepareDrkPath(path, folder, name, extension)) return 0;
    m_testName = name;
    const std::string image = TemporaryImage();
    const std::string imageCopy = folder + name + ".imd";
    if (!CQELGestioneUtility::FileExists(image)) {
        Show(kNoImageText, 1);
        return 0;
    }
    // Recorded before the first file is written, so that a save cut off at
    // any later step is finished (or cleared away) by the next start.
    pelmora::CPendingSave pending;
    m_recorded = pending.Begin(folder, name + ".drk", name + ".imd");
    if (!m_recorded) pelmora::Trace("SaveTest: the save could not be recorded\n");
    // Written beside and renamed into place: never a cut-off copy. A failure
    // fails the conversion, and its reason is the one shown.
    std::error_code copyError;
    errno = 0;
    if (!pelmora::CopyFileAtomically(image, imageCopy))
        copyError = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    m_targetFolder = folder;
    m_targetPath = path;
    LoadControls();
    SaveControls();
    {
        CQELGestioneINI ini;
        ini.SetUltimoCircuito(m_trackName);
        // No championship chosen (no lists to choose from) is stored as a list
        // without a selection gives it: the "None" entry, 0.
        ini.SetLoggerSelection(InfoSerial(), m_driverName, m_vehicleName, m_trackName,
                               m_championshipValue < 0 ? 0 : m_championshipValue);
    }
    PARGAR pargar{};
    PARGAR2 pargar2{};
    FillTestInfo({m_vehicleName, m_trackName, m_driverName, m_testName, m_comment, m_championshipName}, pargar,
                 pargar2);
    int laps = 0;
    int erase = 0;
    DownloadServices::ConvertFailure failure;
    // The conversion reads the copy: without a whole one written now it has
    // nothing of this image to read (a copy an earlier save left under that
    // name is none of it).
    if (!copyError && m_services.convert && m_services.convert(imageCopy, path, pargar, pargar2, laps, failure) == 1) {
        m_saved = 1;
        tagPROVA_DB row;
        row.NOME_PROVA = pelmora::Utf8ToCp1252(m_testName);
        row.NOME_FILE = m_testName + ".drk";
        row.PATH_FILE = m_targetFolder;
        row.DATAORA_FILE = static_cast<std::int64_t>(std::time(nullptr));
        row.IS_IMPORTATO = 0;
        row.CODICE_TIPOPROVA = 0;
        row.CODICE_VEICOLO = m_vehicleCode;
        row.CODICE_PILOTA = m_driverCode;
        row.CODICE_CAMPIONATO = m_championshipValue;
        row.CODICE_PISTA = m_trackCode;
        row.COMMENTO = pelmora::Utf8ToCp1252(m_comment);
        row.DATAORA_PROVA = 0;
        row.NUMERO_GIRI_PROVA = laps;
        row.NUMERO_GIRO_BEST = 0;
        row.TEMPO_GIRO_BEST = 0;
        row.NOME_MAPPA.clear();
        m_savedRow = row;
        std::string refused;
        if (m_database.IsOpen()) {
            refused = RegisterSavedTest();
            if (refused.empty()) pending.MarkRowDone();
        } else {
            // A test database that is there but could not be opened takes no
            // row: the save waits for it as for a refused row.
            refused = DatabaseNotOpenReason();
            m_rowRefused = !refused.empty();
            m_rowFromFile = true;
        }
        CFileHandOverList handOver;
        int listError = 0;
        const bool handedOver = handOver.AddToOpenList(m_targetFolder, m_testName + ".drk", &listError);
        // A refused row keeps the save recorded, so that a later start
        // registers the test; it is handed over now, and never again. A list
        // that took no entry keeps it recorded too, for a later start to
        // hand the test over.
        if (refused.empty() && handedOver) pending.Finish();
        else if (handedOver) pending.MarkHandedOver();
        if (!refused.empty()) {
            cursor.Restore();
            TellRowRefused(refused);
        }
        if (!handedOver) {
            cursor.Restore();
            Show(pelmora::NotHandedOverText({m_savedRow.FilePath()},
                                            refused.empty(), handOver.OpenListPath(), listError, m_recorded),
                 1);
        }
        erase = m_eraseBox->isChecked() ? 1 : 0;
        // Only a path that took a test is proposed at the next start.
        CQELGestioneINI().SetDrkNewFile(path);
        m_lastGoodProposal = path;
    } else {
        pending.Abandon();
        cursor.Restore();
        bool folderFailed = false;
        // A copy written whole stays, so that the data is kept, and is named;
        // one that failed was never put in place, and what was written of it
        // went with it.
        const std::string failed =
            ConvertFailedText(path, folder, imageCopy, copyError, failure, m_downloadEnabled != 0, &folderFailed);
        // The proposal stays the last path that took a test, unless its
        // folder is the one that just failed: then the next start proposes
        // none. An image that is no logger image, data that cannot be
        // converted or a full disk leave the folder as good as it was.
        if (folderFailed && !m_lastGoodProposal.empty() &&
            CPathFunctions::GetFolderPart(m_lastGoodProposal) == folder)
            CQELGestioneINI().SetDrkNewFile(std::string());
        Show(failed, 1);
        result = 0;
    }
    cursor.Restore();
    if (m_downloadEnabled) EraseLoggerMemory(erase);
    return result;
}

std::string CQelDownloadDlg::ConvertFailedText(const std::string& path, const std::string& folder,
                                               const std::string& imageCopy, const std::error_code& copyError,
                                               const DownloadServices::ConvertFailure& failure, bool download,
                                               bool* folderFailed) {
    using Failure = CGestioneIMD::Failure;
    const std::string browse = "Please choose another folder with Browse and save again.";
    const std::string again = download ? "Please download the data from your logger again."
                                       : "Please load another image file.";
    // The system's reason where there is one: the image copy that failed, the
    // test file's write, or a folder or file the user may not write.
    int error = copyError ? copyError.value() : failure.kind == Failure::kWriteFailed ? failure.error : 0;
    if (error == 0 && (::access(folder.c_str(), W_OK) != 0 ||
                       (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)))
        error = errno;
    std::string reason;
    std::string advice = browse;
    // The file whose write failed: the image copy is made first.
    const std::string& failed = copyError ? imageCopy : path;
    // A link that leads into a folder that is missing (a disk that is away).
    const std::string linkedFolderMissing = error == ENOENT ? pelmora::MissingLinkedFolderReason(failed) : "";
    if (!linkedFolderMissing.empty()) {
        reason = linkedFolderMissing;
        advice = "Please connect the disk that holds that folder (or point the link at a file in a folder that is "
                 "there), or choose another folder with Browse, and save again.";
        if (folderFailed) *folderFailed = true;
    } else if (error != 0) {
        // Said as DragPelmora says a save that failed for that cause, the
        // links of the file that failed told as they lead.
        const pelmora::WriteFailureText why = pelmora::DescribeWriteFailure(error, failed);
        reason = why.reason;
        advice = "Please " + why.RemedyInSentence() + ", or choose another folder with Browse, and save again.";
        // A full disk leaves the folder as good as it was.
        if (folderFailed && error != ENOSPC && error != EDQUOT) *folderFailed = true;
    } else if (failure.kind == Failure::kNoTests) {
        reason = download ? "the logger holds no test" : "the image loaded holds no test";
        advice = download ? "Please record a test with the logger, then download again."
                          : "Please load another image file.";
    } else if (failure.kind == Failure::kImageEmpty) {
        reason = "the logger image is empty: it holds no downloaded data";
        advice = again;
    } else if (failure.kind == Failure::kImageCut) {
        reason = "the logger image is cut short: part of the downloaded data is missing";
        advice = again;
    } else if (failure.kind == Failure::kNotAnImage) {
        reason = "the file loaded is not a logger image";
        advice = again;
    } else {
        // The folder takes files and the image is whole: the data itself is
        // what could not be read. Another folder would not help, and neither
        // would a new download, which gives the same data while the logger's
        // memory is not erased (a failed save erases nothing).
        reason = download ? "the downloaded data cannot be converted into a test file"
                          : "the data of the image loaded cannot be converted into a test file";
        advice = download ? "Downloading again gives the same data: the logger's memory was not erased. Keep the "
                            "image copy, which holds the data as the logger gave it, and send it to support."
                          : "Keep the image copy, which holds the data of the image loaded, and send it to support; "
                            "or load another image file.";
    }
    // The copy keeps the data whatever failed; only data that was read and
    // refused is called the data that was to be converted.
    std::string kept;
    if (!copyError)
        kept = "Save left the image copy '" + imageCopy + "'; it keeps " +
               (error != 0 ? download ? "the downloaded data" : "the data of the image loaded"
                           : "the data that was to be converted") +
               ".\n";
    // A link is named with the file it leads to, which the save writes.
    const std::string named = copyError ? "The image copy '" + imageCopy + "'" + pelmora::LinkNote(imageCopy) +
                                              " cannot be written: "
                                        : "'" + path + "'" + pelmora::LinkNote(path) + ": ";
    return std::string(kConvertFailedText) + "\n" + named + reason + ".\n" + kept + advice;
}

std::string CQelDownloadDlg::RegisterSavedTest() {
    if (m_rowFromFile) {
        // Saved while the test database was not open: no list gave a code, so
        // the row takes the names the test file carries, as a later start does.
        std::string refused;
        std::string lookupFailure;
        const pelmora::TestTables tables = m_database.Tables();
        const std::string folder = m_savedRow.PATH_FILE;
        const std::string name = m_savedRow.NOME_FILE;
        pelmora::RegisterTestFileOrSayWhy(folder, name, tables, 0, &lookupFailure, refused);
        if (!lookupFailure.empty()) Show(pelmora::CodesNotLookedUpText({folder + name}, lookupFailure), 1);
        m_rowRefused = !refused.empty();
        return refused;
    }
    int inserted = 0;
    const std::string refused = pelmora::UpdateFailure(
        &m_database.Connection(), [&] { return (inserted = m_database.InsertSavedProva(m_savedRow)) != 0; },
        pelmora::kRowNotTakenText);
    m_rowRefused = !refused.empty();
    if (inserted == 1) m_database.Tables().tests->TellRowsLeftAside();
    return refused;
}

void CQelDownloadDlg::TellRowRefused(const std::string& refused) {
    const std::string path = m_savedRow.FilePath();
    const std::string later =
        m_recorded ? "or close QelDownload: the test is registered at the next start of QelDownload or DragPelmora "
                     "once the test database takes changes."
                   : "or close QelDownload and register the test in DragPelmora with \"Import test file\" once the "
                     "test database takes changes.";
    m_statusText = "Test saved, not registered in the test database";
    LoadControls();
    Show("The test was saved to '" + path + "', but the test database did not register it.\nPress Save to try "
             "again, " + later + "\n\n" + pelmora::WithRetryInPlaceOfRestart(refused, "press Save again."),
         1);
}

std::string CQelDownloadDlg::DatabaseNotOpenReason() const {
    if (m_database.IsOpen()) return {};
    const std::string file = CQELGestioneDBProveDragster::DatabaseFile(CQELGestioneUtility::GetDatabaseFolder());
    // One that cannot be looked at may still be there: never told as gone.
    if (const int unreachable = deleted_database::UnreachableError(file); unreachable != 0)
        return deleted_database::UnreachableText(file, unreachable, false);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!fs::exists(status)) {
        // Deleted or moved since this run opened it: said as such, and the
        // save waits for it. With none from the start, DragPelmora makes it
        // and registers the test.
        return m_databaseWasOpen ? pelmora::DatabaseFileGoneText(file) : std::string();
    }
    if (fs::is_directory(status)) return pelmora::DatabaseFolderInPlaceText(file, false);
    if (!fs::is_regular_file(status))
        return "The test database '" + file +
               "' cannot be opened: it is not a regular file.\nWhat to do: move it out of the DATABASE folder and put "
               "the test database back in its place (or start DragPelmora, which makes a new empty one there).";
    return m_openError.empty() ? "The test database '" + file + "' is not open." : m_openError;
}

void CQelDownloadDlg::TellDatabaseGone() const {
    // None at all is said only when a start opened one before: a program
    // folder whose DragPelmora has not run yet has none to lose.
    if (m_database.IsOpen()) return;
    const std::string file = CQELGestioneDBProveDragster::DatabaseFile(CQELGestioneUtility::GetDatabaseFolder());
    if (deleted_database::IsGone(pelmora::ProgramFolder(), file))
        Show(deleted_database::GoneText(file, CQELGestioneUtility::GetDataFolder(), false,
                                        deleted_database::LookWhereItLay(file)),
             1);
}

void CQelDownloadDlg::TellWhatCannotBeSaved() {
    const tagSAVE_CHECK check = CheckChangesCanBeSaved(pelmora::ProgramFolder(),
                                                       m_database.IsOpen() ? &m_database.Connection() : nullptr);
    if (check.reason.empty()) return;
    const std::string what =
        check.programFolderBlocked
            ? "Downloads cannot be saved: " + check.reason +
                  ".\nQelDownload writes the logger's memory image '" + std::string(kTemporaryImageName) +
                  "', the record of its saves and the list of new tests for DragPelmora in the program folder."
            : "Downloaded tests cannot be registered: " + check.reason +
                  ".\nQelDownload saves the test files, and they are registered at the next start of QelDownload or "
                  "DragPelmora once the test database takes changes.";
    Show(what + "\n" + check.advice, 1);
}

std::string CQelDownloadDlg::ImageNotWrittenText(const std::string& image, int error) {
    const std::string folder = fs::path(image).parent_path().string();
    std::string reason = pelmora::DescribeWriteFailure(error).reason;
    std::string action = "check the disk of the program folder '" + folder + "'";
    if (error == ENOSPC || error == EDQUOT)
        action = "free some space on the disk of the program folder '" + folder + "'";
    else if (error == EACCES || error == EPERM || error == EROFS)
        action = "make the program folder '" + folder + "' writable for your user";
    return std::string(kDownloadFailedText) + "\nThe logger's memory image '" + image + "' cannot be written: " +
           reason + ".\n" + kLoggerKeepsItsDataText + "\nWhat to do: " + action +
           ", then start QelDownload again to download it.";
}

void CQelDownloadDlg::OpenTestDatabase() {
    m_database.CloseDatabase();
    m_openError.clear();
    const std::string folder = CQELGestioneUtility::GetDatabaseFolder();
    if (CQELGestioneUtility::FileExists(CQELGestioneDBProveDragster::DatabaseFile(folder)))
        m_database.OpenDatabase(folder, m_openError);
    if (m_database.IsOpen()) m_databaseWasOpen = true;
}

bool CQelDownloadDlg::RetryRegistration() {
    std::string refused;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Opened again: a connection made while the database file could not be
        // written stays read-only, even once the user has made it writable.
        OpenTestDatabase();
        if (m_database.IsOpen())
            refused = RegisterSavedTest();
        else if (refused = DatabaseNotOpenReason(); refused.empty())
            refused = "The test database '" +
                      CQELGestioneDBProveDragster::DatabaseFile(CQELGestioneUtility::GetDatabaseFolder()) +
                      "' cannot be found.";
        QApplication::restoreOverrideCursor();
    }
    if (!refused.empty()) {
        TellRowRefused(refused);
        return false;
    }
    // The record of the save goes now that its row is there.
    const pelmora::TestTables tables = m_database.Tables();
    pelmora::FinishPendingSave(&tables);
    m_statusText = CompletedStatus();
    LoadControls();
    return true;
}

int CQelDownloadDlg::EraseLoggerMemory(int erase) {
    if (!m_eraseDone && erase && m_services.eraseLogger && m_services.eraseLogger(m_state) == 1) m_eraseDone = 1;
    return 1;
}

// --- ending --------------------------------------------------------------

int CQelDownloadDlg::Ask(const char* text, int defaultYes) const {
    return pelmora::ShowMessage(text, pelmora::MessageIcon::Warning, pelmora::ButtonsYesNo, kCaption,
                                defaultYes ? pelmora::ResultYes : pelmora::ResultNo);
}

void CQelDownloadDlg::Show(const std::string& text, int icon) const {
    const pelmora::MessageIcon kind = icon == 2   ? pelmora::MessageIcon::Error
                                      : icon == 1 ? pelmora::MessageIcon::Warning
                                                  : pelmora::MessageIcon::Information;
    pelmora::ShowMessage(text, kind, pelmora::ButtonsOk, kCaption);
}

void CQelDownloadDlg::StopWorker() {
    if (!m_process || m_process->StopDownload(0)) return;
    m_stopping = true;
    m_watchTimer.stop();
    m_statusText = kStoppingText;
    m_status->setText(kStoppingText);
    for (QPushButton* button : {m_ok, m_cancel, m_browse, m_save2, m_loadImd}) button->setEnabled(false);
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (m_process->StopDownload(0) || waited.elapsed() >= kStopWaitMs) loop.quit();
    });
    poll.start(50);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_stopping = false;
}

void CQelDownloadDlg::EndDialog(bool ok) {
    m_ended = true;
    m_watchTimer.stop();
    // The database is closed only here, when the dialog really ends: a close
    // that the user declines keeps it, so a later Save still registers.
    m_database.CloseDatabase();
    if (ok)
        QDialog::accept();
    else
        QDialog::reject();
}

void CQelDownloadDlg::accept() {
    if (m_ended || m_stopping) return;
    SaveControls();
    // The test file is saved: Save registers it again, and the dialog stays
    // while the test database still refuses it.
    if (m_rowRefused) {
        if (!RetryRegistration()) return;
        if (m_downloadEnabled) StopWorker();
        EndDialog(true);
        return;
    }
    const bool workerEnded = m_state.workerEnded.load() != 0;
    // An image that holds no test has nothing to save, and nothing is lost.
    if (m_holdsNoTest) {
        if (m_downloadEnabled) StopWorker();
        EndDialog(true);
        return;
    }
    const bool saveDue = (workerEnded && DownloadCompleted() && !m_saved && !m_testName.empty()) || !m_downloadEnabled;
    if (saveDue) {
        // A saved test closes the dialog, and the program with it: what the
        // settings file could not keep of this save is lost with the end, and
        // no Save is left to save it again.
        pelmora::SettingsSaveAction settingsWrites(pelmora::SettingsSaveAction::kAskedByUser);
        // A test saved without its row keeps the dialog open: Save tries again.
        if (!SaveTest() || m_rowRefused) return;
        settingsWrites.EndsTheProgram("the folder of this save and the names chosen for it");
    } else if (m_downloadEnabled) {
        const bool nameMissing = workerEnded && DownloadCompleted() && !m_saved && m_testName.empty();
        // A download that has its data but no name says what is missing.
        const std::string question =
            nameMissing ? std::string("The test has no name: type one in \"Name (necessary)\" and press Save to save "
                                      "it.\n\n") + kNotSavedQuestion
                        : std::string(kNotSavedQuestion);
        if ((!workerEnded || nameMissing) && Ask(question.c_str(), 0) != pelmora::ResultYes) return;
    }
    if (m_downloadEnabled) StopWorker();
    EndDialog(true);
}

void CQelDownloadDlg::reject() {
    if (m_ended || m_stopping) return;
    if (!m_downloadEnabled) {
        EndDialog(false);
        return;
    }
    if (HasTestToSave() && !m_saved && Ask(kNotSavedQuestion, 1) != pelmora::ResultYes) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StopWorker();
    QApplication::restoreOverrideCursor();
    EndDialog(false);
}

void CQelDownloadDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

}  // namespace qeldownload
