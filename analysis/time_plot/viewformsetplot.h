#pragma once
// The "Plot settings" panel: trace line width, cursor tags, time-interval
// bolding, the three tag switches and the plot colours. Every change is
// stored in the settings at once and announced to the views with an update
// hint; the colours also reach the colour file at once, the rest reaches the
// main INI file (section "General") when the panel goes.
//
// The main frame hosts it in a docked bar: construct it with the settings
// and the document (either may be null), put it in a QDockWidget, call
// SetDocument when the document changes and connect toggleBarRequested to
// the bar's visibility toggle.
#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

class CPelmoraDoc;
class CPelmoraSettings;
class CXListCtrl;
class QCheckBox;
class QComboBox;

class CViewFormSetPlot : public QWidget {
    Q_OBJECT
public:
    // Control ids, kept as the controls' object names.
    enum : int {
        IDC_LINE_WIDTH = 1175,
        IDC_CURSOR_TAGS = 1265,
        IDC_SEGMENT_BOLDING = 1006,
        IDC_SHOW_SHIFT_RPM = 1679,
        IDC_SHOW_RPM_SHAFT = 1680,
        IDC_SHOW_CAR_REACTION = 1681,
        IDC_COLOUR_LIST = 1451,
        IDC_OK = 1593,
    };
    // Asks for a colour starting from `colour`; false when cancelled.
    using ColourChooser = std::function<bool(QColor& colour, QWidget* parent)>;

    CViewFormSetPlot(CPelmoraSettings* settings, CPelmoraDoc* document, QWidget* parent = nullptr);
    ~CViewFormSetPlot() override;

    // The document the hints go to; null while none is open.
    void SetDocument(CPelmoraDoc* document) { m_document = document; }
    CPelmoraDoc* GetDocument() const { return m_document; }
    // Tests install a scripted chooser; an empty one restores the dialog.
    void SetColourChooser(ColourChooser chooser) { m_chooseColour = std::move(chooser); }

    // Line-width list index <-> width; a width not in the list shows "3".
    static int LineWidthFromIndex(int index);
    static int IndexFromLineWidth(int width);

    void FillColourList();
    // Opens the colour dialog for colour row 0, 1 or 2 and applies the choice.
    void PickColour(int row);

signals:
    // The "OK" button: the host shows or hides the panel's bar.
    void toggleBarRequested();

protected:
    // A right click on a colour cell does what a left click does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Notify(int hint);
    void OnSelchangeLineWidth(int index);
    void OnSelchangeCursorTags(int index);
    void OnCheck(QCheckBox* box, int (CPelmoraSettings::*setter)(int), int hint);
    // A click on a colour cell: the dialog opens once, after the last of the
    // notifications one click may bring.
    void ScheduleColourPick(int row, int column);

    CPelmoraSettings* m_settings;
    CPelmoraDoc* m_document;
    CXListCtrl* m_colourList = nullptr;
    QComboBox* m_lineWidth = nullptr;
    QComboBox* m_cursorTags = nullptr;
    QCheckBox* m_segmentBolding = nullptr;
    QCheckBox* m_showShiftRpm = nullptr;
    QCheckBox* m_showRpmShaft = nullptr;
    QCheckBox* m_showCarReaction = nullptr;
    int m_pendingColourRow = -1;
    QTimer m_colourTimer;
    ColourChooser m_chooseColour;
};
