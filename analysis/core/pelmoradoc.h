#pragma once
// The analysis program's one document. It is not a file document: it holds up
// to four loaded tests side by side (slots 0..3) and what every window shares
// about them: the current run, the two compared runs, the visible time window
// and the cursor of every run, and the window length. Windows change that
// state only through the operations here; each change is announced to every
// registered view by a numbered update hint, delivered synchronously.
//
// The document owns no window. Frames, panels, the wait cursor and the modal
// run dialogs are reached through IPelmoraDocHost, which the main frame
// implements (tests use a recording fake). Messages go through the notifier.
//
// All times are milliseconds, signed 64-bit (windows and tags may lie before
// the start mark).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "_common_code/database_prove/rsdbrundragster.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/testfingerprint.h"
#include "analysis/core/runrowvalues.h"

class CPelmoraDoc;
class CQELFWGestioneDBConf;
class CQELGestioneTestDRK;
class CQELUtilityRunInfo;

// Program-wide graph type: 0 tiled, 1 overlapped, 2 mixed graphs. Read from
// the settings when the document opens, written back when it closes.
extern int g_GraphType;

// Update hints.
enum PelmoraHint : int {
    HINT_CHANNEL_LIST_CHANGED = 29,
    HINT_SHOW_RUN_MANAGER = 30,
    HINT_CHANNEL_NAME_CHANGED = 31,
    HINT_CHANNEL_UNIT_CHANGED = 32,
    HINT_CHANNEL_MIN_CHANGED = 33,
    HINT_CHANNEL_MAX_CHANGED = 34,
    HINT_CHANNEL_FACTOR_CHANGED = 35,
    HINT_CHANNEL_OFFSET_CHANGED = 36,
    HINT_CHANNEL_FILTER_CHANGED = 37,
    HINT_CHANNEL_PARAMS_CHANGED = 38,
    HINT_CHANNEL_SELECTED = 39,
    HINT_LINE_WIDTH_CHANGED = 40,
    HINT_CURSOR_TYPE_CHANGED = 41,
    HINT_COLORS_CHANGED = 42,
    HINT_APP_ACTIVATED = 50,
    HINT_RUN_LOADED = 53,
    HINT_RUN_UNLOADED = 54,
    HINT_TIME_WINDOW_CHANGED = 57,
    HINT_CURSOR_MOVED = 58,
    HINT_CURSOR_VALUES = 60,
    HINT_SEGMENT_BOLDING_CHANGED = 62,
    HINT_SHIFT_RPM_CHANGED = 63,
    HINT_RPM_SHAFT_CHANGED = 64,
    HINT_CAR_REACTION_CHANGED = 65,
    HINT_RUN_PERFORMANCE_CHANGED = 66,
    HINT_WEATHER_CHANGED = 67,
    HINT_READINGS_CHANGED = 68,
    HINT_GENERAL_INFO_CHANGED = 69,
    HINT_COMPARE_RUNS_CHANGED = 70,
    // Preferences changed the race length in force.
    HINT_RACE_LENGTH_CHANGED = 71,
};

// Kinds of the document's frames.
enum PelmoraFrameKind : int {
    kFrameRunManager = -1,
    kFrameTimePlot = 0,
    kFrameRunReport = 3,
};

// Results of the modal dialogs.
enum PelmoraDialogResult : int { kDialogOk = 1, kDialogCancel = 2 };

// What the run dialogs hold after OK: texts as typed (Windows-1252), codes
// as chosen.
struct tagRUN_PERFORMANCE_INPUT {
    std::string timeOfDay;
    std::string timeDialIn, timeReaction, time0060, time0330;
    std::string time0660;            // the 500-ft time when the run length is 500 ft
    std::string time1000, time1320;
    std::string speed0330;
    std::string speed0660;           // the 500-ft speed when the run length is 500 ft
    std::string speed1320;
    std::uint8_t lane = 0;
    std::string noteTimeSlip;
};
struct tagWEATHER_INPUT {
    std::string tempAir, humidity, pressure, windSpeed, windDirection;
    std::string correctedAir, correctedAltitude, ratioAirDensity, dewPoint;
    std::uint8_t weather = 0;
    std::string noteWeather;
};
struct tagREADINGS_INPUT {
    std::string launchRpm, launchTemp2, launchTemp1, pressRearTire;
    std::string maxRpm, maxTemp2, maxTemp1;
    std::string noteReadings, noteSettings;
};
struct tagGENERAL_INFO_INPUT {
    std::string date, runName, driveNumber, drivenNumber, wheelCirc;   // wheel circumference in inches
    std::uint8_t runType = 0;
    std::string noteRun;
};

// The windows the document reaches: implemented by the main frame.
class IPelmoraDocHost {
public:
    virtual ~IPelmoraDocHost() = default;

    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}

    // Makes sure a frame of the kind (time plot or run report) with its view
    // exists; a frame created here becomes the active one. existed (when
    // given) tells whether it was there before. False when no view exists
    // afterwards (the host has reported why).
    virtual bool OpenView(int kind, bool* existed) = 0;
    // Brings every frame of the kind forward.
    virtual void ActivateView(int kind) = 0;
    // Kind of the active MDI child; kFrameRunManager - 1 when there is none.
    virtual int ActiveChildKind() const = 0;
    // Closes the frames of the kind.
    virtual void CloseView(int kind) = 0;

    // Main frame and panels. SetDocument registers the document (or none).
    virtual void SetDocument(CPelmoraDoc* document) { (void)document; }
    // Opening: float the "Plot settings" panel at (500, 0) and the "Measure
    // information" panel at (600, 0), load the panel sizes, hide both panels,
    // start the panel views' document links.
    virtual void AttachPanels(CPelmoraDoc& document) { (void)document; }
    // Closing: hide both panels, save the panel sizes, detach the panel views
    // from the document.
    virtual void DetachPanels(CPelmoraDoc& document) { (void)document; }
    virtual bool IsMeasureInfoBarVisible() const { return false; }
    virtual void ShowMeasureInfoBar(bool show) { (void)show; }
    virtual bool IsPlotSettingsBarVisible() const { return false; }
    virtual void ShowPlotSettingsBar(bool show) { (void)show; }

    // Modal dialogs on one run record; kDialogOk fills the input.
    virtual int RunPerformanceDialog(const RUNINFO& run, int focus, tagRUN_PERFORMANCE_INPUT& input) = 0;
    virtual int WeatherConditionDialog(const RUNINFO& run, int focus, tagWEATHER_INPUT& input) = 0;
    // The readings dialog shows a reading without its window (`windows`, as
    // the run's log has them) as "----".
    virtual int SettingsTachReadingsDialog(const RUNINFO& run, CQELGestioneDRKdragster::ReadingWindows windows,
                                           int focus, tagREADINGS_INPUT& input) = 0;
    virtual int GeneralInfoDialog(const RUNINFO& run, int focus, tagGENERAL_INFO_INPUT& input) = 0;
    // The gear chart of one run; its result as the dialog ended.
    virtual int GearChartDialog(RUNINFO& run) = 0;
    virtual int EtPredictionDialog(CPelmoraDoc& document) = 0;
    virtual int PlotSettingsDialog() = 0;
};

// A list of run titles ("%d-%d - %s": slot + 1, run number, test caption),
// as a compare combo box holds them. Texts are UTF-8.
class IRunTitleList {
public:
    virtual ~IRunTitleList() = default;
    virtual int GetItemCount() const = 0;
    virtual std::string GetItemText(int index) const = 0;
};

// A list of run titles whose texts can be changed in place.
class IEditableRunTitleList : public IRunTitleList {
public:
    virtual void SetItemText(int index, const std::string& text) = 0;
};

// The run tabs of a tab strip with closable tabs.
class IRunTabStrip : public IEditableRunTitleList {
public:
    // Deletes the tab with its page.
    virtual void DeleteItem(int index) = 0;
    // Inserts a closable tab.
    virtual void InsertItem(int index, const std::string& text) = 0;
    virtual void SetCurSel(int index) = 0;
    // Selected tab, -1 when none.
    virtual int GetCurSel() const = 0;
};

class CPelmoraDoc {
public:
    static constexpr int kSlotCount = 4;
    // The latest moment any window may show.
    static constexpr std::int64_t kLatestTime = 120000;

    using HintListener = std::function<void(int hint, const void* sender)>;

    // Takes the connections and settings from the application context; the
    // host may be set later.
    explicit CPelmoraDoc(IPelmoraDocHost* host = nullptr);
    // Unloads every slot, writing changed tests back.
    ~CPelmoraDoc();
    CPelmoraDoc(const CPelmoraDoc&) = delete;
    CPelmoraDoc& operator=(const CPelmoraDoc&) = delete;

    void SetHost(IPelmoraDocHost* host) { m_host = host; }
    IPelmoraDocHost* GetHost() const { return m_host; }

    // --- update hints
    // Registers a view's listener; the id removes it again. A listener is not
    // called for the hints its own view sends.
    int AddHintListener(const void* view, HintListener listener);
    void RemoveHintListener(int id);
    // Delivers the hint to every registered listener except the sender's, in
    // registration order, before returning.
    void NotifyViews(const void* sender, int hint);

    // --- open and close (called by the application and the main frame)
    int OnNewDocument();
    int OnOpenDocument(const std::string& path);
    // Detaches the panels and windows, writes the graph type and unloads
    // every slot; the host then closes the remaining windows and deletes the
    // document.
    void OnCloseDocument();

    // --- slots
    // Gives a test the application's configuration database.
    static void BindConfigDatabase(CQELGestioneTestDRK& test);
    int GetFirstFreeSlot() const;
    int GetLoadedTestCount() const;
    int GetLoadedRunCount() const;
    // The slot of the test whose folder (with its trailing '/') and file name
    // are these, letter case included, both as the disk names them (UTF-8),
    // as the tests table's rows hold them.
    bool FindLoadedTest(const std::string& folder, const std::string& fileName, int& slot, int runNumber) const;
    // The slot that holds the test of a file on disk (UTF-8 path, its folder
    // up to the last '/'), matched as FindLoadedTest matches, else the slot
    // whose file is that same file on disk; false when none is.
    // Neither asks a slot set apart from its file (IsSetApart).
    bool FindLoadedTestFile(const std::string& path, int& slot) const;
    // The slot found as FindLoadedTestFile finds it whose test the file at
    // path holds (its fingerprint). A slot found there whose test the file
    // does not hold (another test put in its place, a file that cannot be
    // read as a test) is set apart from it on the way; false when no slot
    // holds the file's test.
    bool FindLoadedTestOfFile(const std::string& path, int& slot);
    // Whether the slot's test was found not to be the test its file holds:
    // the rows of that file are not its own, no command finds it by that
    // file, and its writes go beside the file (SaveTest).
    bool IsSetApart(int slot) const { return slot >= 0 && slot < kSlotCount && m_setApart[slot]; }
    // The slot's test, or null for a slot outside 0..3.
    CQELGestioneDRKdragster* GetTest(int slot);
    const CQELGestioneDRKdragster* GetTest(int slot) const;
    bool IsSlotLoaded(int slot) const;
    // Run count of a loaded slot, else 0.
    int GetRunCount(int slot) const;
    bool IsRunShown(int slot, int runIndex) const;

    // --- window, cursor and current run
    void SetWindowStart(std::int64_t start, const void* sender, int selector);
    std::int64_t GetWindowStart(int selector) const;
    void SetCursor(std::int64_t time, int selector, int notify);
    std::int64_t GetCursor(int selector) const;
    // The cursor of every run the plot shows: the current run's, or while
    // comparing compare run 1's at `time` and compare run 2's at the same
    // place of its own window, so that both stand at the one cursor line.
    // Only the last move tells the views (when notify is 1).
    void SetCursorOfShownRuns(std::int64_t time, int notify);
    void SetTimeWindow(std::int64_t length);
    std::int64_t GetTimeWindow() const { return m_timeWindow; }
    void SetCurrentRun(int slot, int runIndex, int runNumber);
    void SetCompareRuns(int slotA, int runIndexA, int slotB, int runIndexB);
    void LimitShownChannels();
    // The axes ticked in overlapped (1) or mixed (2) graphs become those of
    // the other of the two, for every channel of every loaded test; the next
    // LimitShownChannels keeps what that graph type can show. Tiled graphs
    // carry no axes.
    void CarryAxisChoices(int fromGraphType);

    int GetCurrentSlot() const { return m_currentSlot; }
    int GetCurrentRunIndex() const { return m_currentRunIndex; }
    int GetCurrentRunNumber() const { return m_currentRunNumber; }
    void GetCompareRuns(int& slotA, int& runIndexA, int& slotB, int& runIndexB) const;

    // --- loading, unloading, write-back
    // 1 when the run (runNumber) or the whole test (-1) is shown.
    int LoadRun(const std::string& path, int runNumber, int newTest);
    // A loaded test asked for again as a whole: every run of it is shown, its
    // first run becomes the current run and the time plot comes forward, as
    // after a load; the file is not read again. 0 when the slot holds no test.
    int ShowLoadedTest(int slot);
    // Hides the run, or with -1 frees the test. A changed test is written
    // back first. When its file cannot be written: hiding one of several
    // shown runs hides it, and the test stays loaded and changed; an unload
    // that would free it asks (KeepChangesQuestion) whether to keep it so, or
    // to unload it and lose the changes.
    void UnloadRun(int slot, int runNumber);
    // Writes the test to its file and then its run rows in one transaction.
    // 1 when the file was written; 0 when it was not (the rows are then left
    // alone) or the slot is invalid. Rows the test database does not take
    // are told; the test, which stays loaded, stays changed, so that its
    // unload writes them again. A file that cannot be written is told with
    // retry (kUnloadAgain when none is given) as the step that saves it again.
    // The file at the test's path is written over only when it holds this
    // test; with nothing there it is made again. Any other file there (a file
    // of another test, one that cannot be read as a test) stays as it is: the
    // test is kept whole beside it in a new file of its own name and
    // ".unsaved" (a number follows when that is taken), no row is written,
    // one box says where the test is and how it comes back, and the result
    // is kKeptBeside.
    static constexpr int kKeptBeside = 2;
    int SaveTest(int slot, const char* retry = nullptr);
    // Before the document closes (programEnds: with the program): writes back
    // every changed test. For a test whose file cannot be written, one box
    // gives the save's reason and asks whether to close anyway and lose its
    // changes: false when the user keeps them, and the close is called off
    // with every test as it was; true when every test was saved or given up.
    bool SaveChangedTestsBeforeClose(bool programEnds);
    // The choice that follows the reason in that box: only Yes lets the
    // changes go.
    static std::string KeepChangesQuestion(bool programEnds);
    // The choice when a folder has taken the place of the test's file: no
    // file of the test is left where it was saved, and Yes loses the whole test.
    // backup names the copy of the test as it was before the program first
    // saved over it, when there is one; changedRuns the runs whose changed
    // values the test database keeps ("run 2"), which Yes leaves there.
    // racerChanged false: the racer changed nothing of the test, and the box
    // speaks of no changes of theirs.
    static std::string LoseTestQuestion(bool programEnds, const std::string& backup, const std::string& changedRuns,
                                        bool racerChanged = true);
    // The choice when the folder of the test's file is gone, moved or
    // deleted, which the program cannot tell apart: Yes surely loses what is
    // not saved (the racer's changes, or with racerChanged false only the
    // load's own update), and the whole test only if the folder was deleted.
    // changedRuns: as for LoseTestQuestion.
    static std::string FolderGoneQuestion(bool programEnds, const std::string& changedRuns, bool racerChanged = true);
    // The choice when the file at the test's path is another test's, or one
    // that cannot be read as a test (fileHoldsAnotherTest false), and the test
    // could not be kept beside it: that file stays as it is, and Yes loses
    // the whole test as it is loaded. backup names the test's backup when it
    // holds this test.
    static std::string FileOfAnotherTestQuestion(bool programEnds, bool fileHoldsAnotherTest,
                                                 const std::string& backup, bool racerChanged = true);
    // The choice in place of KeepChangesQuestion for a test the racer did not
    // change whose file the load updated (points it computed, lap flags,
    // plot ranges): Yes loses only that update, which the next load makes
    // again unless the load was a whole new test's (remade false).
    static std::string OwnUpdateQuestion(bool programEnds, bool remade);
    // The helper wrote a change of the run into its row: the test database
    // holds that value now.
    void NoteRowTook(int slot, int runIndex, const std::function<void(CRSDbRunDragster::tagRUN_DB&)>& change);

    // --- windows
    // Ensures the view (and its frame) exists; true when it does afterwards.
    bool GetTimePlotView(int* existed = nullptr);
    bool GetRunReportView(int* existed = nullptr);
    void CloseRunWindows();
    void ToggleMeasureInfoBar();
    void OnTimePlot();
    void OnRunLoaded();
    // Command states: enabled and checked.
    void OnUpdateTimePlot(bool& enabled, bool& checked) const;
    void OnUpdateRunLoaded(bool& enabled, bool& checked) const;
    void OnEtPredictionSettings();
    void OnUpdateEtPredictionSettings(bool& enabled) const;

    // --- run dialogs: 1 after OK, 2 after cancel (or a run that is not loaded)
    int EditRunPerformance(int slot, int runIndex, int focus);
    int EditWeatherCondition(int slot, int runIndex, int focus);
    int EditSettingsTachReadings(int slot, int runIndex, int focus);
    int EditGeneralInfo(int slot, int runIndex, int focus);
    // 2 when the gear chart ends with result 0, else 1.
    int ShowGearChart(int slot, int runIndex);
    int ShowPlotSettings();

    // --- run titles
    // "%d-%d - %s" for a run of a loaded slot (UTF-8).
    std::string GetRunTitle(int slot, int runIndex) const;
    int UpdateRunTabs(IRunTabStrip& tabs, int firstRunTab, int hint);
    // Gives each title that names a loaded run the title the run has now (its
    // test renamed); no title is added or removed and the selection stays.
    void RetitleRunTabs(IEditableRunTitleList& tabs) const;
    // 1 with slot and run number; -1 index before the run tabs, -2 negative
    // index, -3 not a run title.
    int ParseRunTab(const IRunTabStrip& tabs, int index, int& slot, int& runNumber, int firstRunTab) const;
    int ParseCurrentRunTab(const IRunTabStrip& tabs, int& slot, int& runNumber, int firstRunTab) const;
    // 1 with slot, run number and run index (-1 when not loaded); -2, -3 as above.
    int ParseRunComboItem(const IRunTitleList& items, int index, int& slot, int& runNumber, int& runIndex) const;

    // --- state the views read and write directly
    // Cursor read-out written by the plot window before hint 60: seconds from
    // the current run's start to its cursor; distance at the cursor of the
    // current run or of compare pair A; distance at the cursor of pair B.
    float m_cursorReadout[3] = {0.0f, 0.0f, 0.0f};
    // Set by the plot window when it draws no cursor (the cursor lies beyond
    // its run): the views then show no values at the cursor.
    bool m_noCursor = false;
    // Channel shown by the measure-information panel (written by the channel list).
    int m_infoSlot = -1;
    int m_infoChannel = -1;
    // Read by the time plot when it first opens; never changed.
    int m_initialRunTab = -1;
    // Views in print preview; the main frame refuses to close while above 0.
    int m_printPreviewCount = 0;

private:
    struct RunRef {
        int slot = -1;
        int runIndex = -1;
    };
    // The run that window and cursor operations address.
    RunRef AddressedRun(int selector) const;
    std::int64_t& WindowStartOf(const RunRef& run);
    std::int64_t& CursorOf(const RunRef& run);
    std::int64_t ValueOf(const std::vector<std::int64_t>* values, const RunRef& run) const;
    std::int64_t RunStartOf(int slot, int runIndex) const;
    void StartComparedRuns();
    // A test whose file was saved but whose run rows the test database did
    // not take: what it keeps of the test's runs and why.
    struct RowsNotTaken {
        std::string path;
        std::string oldRuns;  // runs whose rows keep old values ("runs 1 and 2"); empty: none
        std::string failure;
    };
    void UnloadRunImpl(int slot, int runNumber, bool mayKeepLoaded, std::vector<RowsNotTaken>* rowsNotTaken = nullptr);
    // What lies at the path of a slot's test file.
    enum class AtItsPath {
        kNothing,      // no file: a write makes it again
        kItsTest,      // a file that holds the slot's test
        kAnotherTest,  // a file that holds another test
        kNoTest,       // a file that holds no test that can be read, or may not be read
        kLeftToWrite,  // a folder, or a path the system cannot follow: the write fails and says why
    };
    struct FileThere {
        AtItsPath what = AtItsPath::kNothing;
        int error = 0;  // why a file that may not be read could not be
    };
    // Looks at the file at the slot's path (it reads it whole), and sets the
    // slot apart from it, or back, as it finds it.
    FileThere LookAtItsFile(int slot);
    // The slot's test kept beside the file at its path, which is not its
    // own (there): kKeptBeside and one box that says where; 0 when it could
    // not be written, told as WriteBack tells a failed save.
    int KeepBesideItsFile(int slot, const FileThere& there, std::string* fileFailure, const char* retry);
    // "its test file '<path>' now holds another test" and the like: why the
    // file at the slot's path is not written over.
    std::string WhyNotWrittenOver(int slot, const FileThere& there) const;
    // Frees every slot, writing changed tests back; rows that the test
    // database does not take are told once for all of them.
    void UnloadAll();
    // SaveTest; a file that cannot be written gives its message in
    // fileFailure (when given) instead of showing it. testGoes: the test is
    // freed right after (an unload or a close), which the message of rows
    // that were not written takes into account; rowsNotTaken (when given)
    // collects them instead of telling them. retry: as for SaveTest.
    // there (when given) gets what the write found at the test's path.
    int WriteBack(int slot, std::string* fileFailure, bool testGoes, std::vector<RowsNotTaken>* rowsNotTaken = nullptr,
                  const char* retry = nullptr, FileThere* there = nullptr);
    // Tells the rows the test database did not take, one box for each cause
    // with every test it hit.
    static void TellRowsNotTaken(const std::vector<RowsNotTaken>& rows, bool testsGo);
    // Writes the test back; when its file cannot be written, asks whether to
    // keep the changes. True when saved, or given up by the user.
    bool SavedOrGivenUp(int slot, bool programEnds, std::vector<RowsNotTaken>* rowsNotTaken = nullptr);
    // What a write-back leaves of a run row: given the row as the table holds
    // it, it sets back in the row to write (the row with the run record's
    // values) what the row keeps of its own.
    using RowKeeps =
        std::function<void(const CRSDbRunDragster::tagRUN_DB& stored, CRSDbRunDragster::tagRUN_DB& wanted)>;
    // Writes the test's run records to its run rows in one transaction: true
    // when done (or there is no test database), else false with the reason.
    // written: the indexes of the runs whose rows differed from their records
    // and were written (or, on failure, were to be written).
    static bool WriteRunRows(CQELGestioneDRKdragster& test, std::string& failure, std::vector<int>* written = nullptr,
                             const RowKeeps& keep = {});
    // The values a row of the slot's test keeps at a write-back: those it
    // held of its own at the load, unless the loaded test changed them since.
    RowKeeps OwnValuesKept(int slot) const;
    // The slot's runs as rows, as the test holds them now.
    std::vector<CRSDbRunDragster::tagRUN_DB> RowsOfRuns(int slot) const;
    // Of the given runs, those whose values in the test differ from what
    // the test database is known to hold of them ("run 2", "runs 1 and 3");
    // empty when none does.
    std::string RunsAheadOfTheirRows(int slot, const std::vector<int>& runIndexes) const;
    // The runs whose rows took changed values since the load ("run 2").
    std::string RunsWhoseRowsTookChanges(int slot) const;
    // Whether what the slot's test would save is only what its load made of
    // its file: the racer changed nothing since.
    bool OnlyTheLoadsOwnUpdate(int slot) const;
    // The test just opened into the slot meets its run rows. A file with run
    // records: names the values the racer changes in which the rows differ
    // from it, and that the loaded test keeps the file's (nothing when they
    // agree, the test has no row or the database cannot be read); the other
    // values a row holds of its own stay its own. A file without: its runs
    // take the values of their rows, which are all the test has of them.
    void MatchRowsWithFile(int slot);
    // Tells, at the load of a test, that the rows of its file record only
    // other tests (another test was put where their file was): those rows
    // keep their runs, and the loaded test writes none of them.
    void TellRowsOfAnotherTest(int slot);
    // The rows of a test whose changes were given up take the values of its
    // file again (a file without run records: the values they had at the
    // load). A failure is told only when rows keep values the file lacks,
    // naming their runs; rows that took none of the changes say nothing.
    void RestoreRunRowsFromFile(int slot);
    // The end of a run dialog's OK: a run record that differs from before
    // marks the test changed, and when the test database did not take its
    // new values (failure says why; empty: it took them), says once that
    // they stay in the loaded test only. A record the OK left as it was
    // changed nothing: nothing is marked or told.
    // rowsApart (when not empty) says why the rows were left alone
    // (RowsOfAnotherTestLeftAlone): the new values are said to be in the
    // loaded test alone.
    void EndRunEdit(int slot, int runIndex, const RUNINFO& before, const std::string& failure,
                    const std::string& rowsApart = {});
    // Before a run dialog's values go to the rows: when the file at the
    // slot's path is not its test's, the helper leaves the rows alone (they
    // are not this test's) and the return says why; empty otherwise.
    std::string RowsOfAnotherTestLeftAlone(int slot, CQELUtilityRunInfo& helper);
    // How many runs of the slot stay shown once runNumber is hidden.
    int ShownRunsBesides(int slot, int runNumber) const;
    void PrepareLoadedTest(int slot, int newTest);
    // Shows the run at runIndex, or with -1 every run, of a loaded slot and
    // makes it (the first run) the current run.
    void ShowRunsOf(int slot, int runIndex);
    void SetDefaultRunTexts(CQELGestioneDRKdragster& test);
    void BeginWait();
    void EndWait();

    IPelmoraDocHost* m_host = nullptr;
    int m_compareSlotA = -1;
    int m_compareSlotB = -1;
    int m_compareRunA = -1;
    int m_compareRunB = -1;
    // Window start and cursor of every run, per slot by run index; grown as
    // runs are loaded and kept for whatever run later takes the same place.
    std::vector<std::int64_t> m_windowStart[kSlotCount];
    std::vector<std::int64_t> m_cursor[kSlotCount];
    std::int64_t m_timeWindow = 10000;
    int m_loadedCount = 0;
    int m_currentRunIndex = -1;
    int m_currentRunNumber = -1;
    int m_currentSlot = -1;
    CQELGestioneDRKdragster m_tests[kSlotCount];
    // Per slot and run index: the run's values as rows when the test was
    // loaded, and what the test database is known to hold of them since
    // (what the helper wrote into a row, what a write-back wrote). A value
    // the test holds beyond the second is not in the database; one where
    // the second differs from the first is a change the database took.
    std::vector<CRSDbRunDragster::tagRUN_DB> m_rowsAtLoad[kSlotCount];
    std::vector<CRSDbRunDragster::tagRUN_DB> m_rowsTaken[kSlotCount];
    // Per slot and run index: the values the run's row held of its own at
    // the load, which its file does not hold or the racer does not change
    // (a logbook's computed points, every value of a file without run
    // records): a write-back leaves them in the row.
    std::vector<RunValueSet> m_rowsOwnValues[kSlotCount];
    // Per slot: the test as its file last held it or its load left it (the
    // digest of what a save writes), whether that load changed it (updated),
    // and whether the next load of its file makes that change again (remade).
    struct StateAtLoad {
        std::uint64_t digest = 0;
        bool updated = false;
        bool remade = true;
    };
    StateAtLoad m_stateAtLoad[kSlotCount];
    // Per slot: the fingerprint of the test as it was loaded (none when it
    // has none), and whether its file was found to hold another test.
    std::optional<pelmora::TestFingerprint> m_fingerprint[kSlotCount];
    bool m_setApart[kSlotCount] = {};

    struct Listener {
        int id;
        const void* view;
        HintListener callback;
    };
    std::vector<Listener> m_listeners;
    int m_nextListenerId = 1;
    int m_waitDepth = 0;
};
