#pragma once
// The "Measure information" panel: one channel of a loaded test, with its
// name, unit, plotting scale, gain A and offset B, smoothing passes and the
// sensor parameters its sensor kind uses. "Apply" writes the edits into the
// test, recomputes the channel and announces each change with a hint.
//
// The main frame hosts it in a docked bar: construct it with the settings
// and the document (either may be null), put it in a QDockWidget, call
// SetDocument whenever the document opens, starts or closes (null on close),
// and let the document's ShowMeasureInfoBar toggle the bar ("OK" calls
// ToggleMeasureInfoBar).
#include <QWidget>

#include <array>
#include <memory>
#include <string>

struct DESCMISURE;
class CPelmoraDoc;
class CPelmoraSettings;
class CQELGestioneSensori;
class CXTabCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// What the five parameter rows show for one channel; pure, so the rules by
// sensor kind can be checked without a window.
struct tagINFO_ROWS {
    std::array<std::string, 5> label;
    std::array<float, 5> value{};
    std::array<bool, 5> editEnabled{};
    std::array<bool, 5> labelEnabled{};
    bool unitEnabled = true;
    bool divider = false;      // row 1 is the engine-speed divider list
    int dividerIndex = -1;     // its selection
};

class CViewFormInfo : public QWidget {
    Q_OBJECT
public:
    // Control ids, kept as the controls' object names.
    enum : int {
        IDC_RUN_TAB = 1523,
        IDC_CHANNEL_TREE = 1217,
        IDC_CHANNEL_NAME = 1238,
        IDC_SAMPLE_RATE = 1188,
        IDC_UNIT = 1023,
        IDC_SCALE_MIN = 1027,
        IDC_SCALE_MAX = 1028,
        IDC_FACTOR_A = 1232,
        IDC_OFFSET_B = 1233,
        IDC_FILTER_STEPS = 1514,
        IDC_P1 = 1225,
        IDC_P2 = 1035,
        IDC_P3 = 1037,
        IDC_P4 = 1038,
        IDC_P5 = 1039,
        IDC_P1_LABEL = 1081,
        IDC_P2_LABEL = 1046,
        IDC_P3_LABEL = 1080,
        IDC_P4_LABEL = 1082,
        IDC_P5_LABEL = 1083,
        IDC_DIVIDER = 1047,
        IDC_APPLY = 1250,
        IDC_OK = 1593,
    };
    static constexpr float kCorrectedMarker = -666.0f;

    CViewFormInfo(CPelmoraSettings* settings, CPelmoraDoc* document, QWidget* parent = nullptr);
    ~CViewFormInfo() override;

    // Attaches the panel to the document's hints (null detaches); the shown
    // channel is forgotten and the tabs and tree are rebuilt.
    void SetDocument(CPelmoraDoc* document);
    CPelmoraDoc* GetDocument() const { return m_document; }

    // The rows of a channel under the speed unit flag (1 = inches).
    static tagINFO_ROWS ParameterRows(const DESCMISURE& channel, int speedUnitFlag);

    // Hints of the document (29, 39, 53, 54; others are ignored).
    void OnUpdate(int hint);
    // Writes the edits into the shown channel. False when a field holds no
    // usable number: nothing is written and every edit stays pending.
    bool OnApply();
    void OnOK();

    // The channel shown: slot and index, -1 when none.
    int ShownSlot() const { return m_shownSlot; }
    int ShownChannel() const { return m_shownChannel; }
    bool ApplyEnabled() const;

protected:
    // Opening the panel shows the test of the run the plot shows.
    void showEvent(QShowEvent* event) override;

private:
    void ShowPlottedRun();
    // The tree's pictures from each channel's displayed flag.
    void RefreshChannelPictures();
    void ShowChannel();
    void FillChannelTree(int slot);
    // The channel tree takes the keys, while the panel is shown.
    void FocusTree();
    void FillTreeForCurrentTab();
    void ShowInfoSelection();
    void EnableControls();
    void RecomputeChannel(int slot, int channel);
    void RebuildTabs(int hint);
    // The run tabs name each test as it is named now; the shown channel stays.
    void RetitleTabs();
    int CurrentTabSlot() const;
    void WriteForm();
    void OnChangeChannelName();
    void OnSelchangedChannelTree();
    void OnSelchangeTab(int index);
    void MarkChanged(int flag);
    // The loaded test the shown channel belongs to, or null when that test
    // has gone since (unloaded or replaced by another in the slot).
    class CQELGestioneDRKdragster* ShownTest() const;

    enum ChangeFlag { kName, kUnit, kMin, kMax, kA, kB, kFilter, kP1, kP2, kP3, kP4, kP5, kFlagCount };

    CPelmoraSettings* m_settings;
    CPelmoraDoc* m_document = nullptr;
    int m_listener = -1;
    // The unit of a channel as the sensor tables show its values.
    std::unique_ptr<CQELGestioneSensori> m_sensors;

    CXTabCtrl* m_tabs = nullptr;
    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_sampleRate = nullptr;
    QLineEdit* m_unit = nullptr;
    QLineEdit* m_min = nullptr;
    QLineEdit* m_max = nullptr;
    QLineEdit* m_a = nullptr;
    QLineEdit* m_b = nullptr;
    QComboBox* m_filter = nullptr;
    QComboBox* m_divider = nullptr;
    std::array<QLineEdit*, 5> m_param{};
    std::array<QLabel*, 5> m_paramLabel{};
    QPushButton* m_apply = nullptr;

    // Values the form shows (UTF-8 texts).
    QString m_nameText, m_unitText, m_rateText;
    float m_minValue = 0, m_maxValue = 0, m_aValue = 0, m_bValue = 0;
    int m_filterIndex = -1;
    tagINFO_ROWS m_rows;

    // The shown channel and the identity of its test, so an edit never lands
    // in a different test loaded later into the same slot.
    int m_shownSlot = -1;
    int m_shownChannel = -1;
    std::string m_shownTestPath, m_shownTestCaption;
    int m_shownTestChannels = 0;

    int m_tabIndex = -1;         // selected tab before the current change
    bool m_treeEvents = true;
    bool m_writingForm = false;
    std::array<bool, kFlagCount> m_changed{};
};
