#pragma once
// The channel list of the time plot: a caption row per shown test and a row
// per channel with its axis check, mixed group, displayed check, trace colour,
// value at the cursor, unit and a button for the measure-information panel.
// Every choice goes straight into the loaded test, the colour table or the
// document; the list then tells its view through its signals.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "_common_code/xlistctrl/xcombolist.h"
#include "_common_code/xlistctrl/xlistctrl.h"
#include "analysis/time_plot/time_plot_logic.h"

class CPelmoraDoc;
class CPelmoraSettings;
class CQELGestioneSensori;

// What a change of the channel list touched: test slot, channel, a field
// kept at -1 and the new check state; -1 where a reason has nothing to say.
struct tagMISURE_CHANGE {
    std::int32_t slot = -1;
    std::int32_t channel = -1;
    std::int32_t spare = -1;
    std::int32_t state = -1;
};

class CXListCtrlMisure : public CXListCtrl {
    Q_OBJECT
public:
    enum Column { kColGap, kColAxis, kColGroup, kColName, kColColour, kColValue, kColUnit, kColInfo, kColumns };
    // Reasons of the notifications.
    enum Reason { kReasonAxis = 25, kReasonGroup = 26, kReasonShown = 27, kReasonColour = 29, kReasonInfo = 39 };

    // Picks a colour starting from `colour`; false when cancelled.
    using ColourChooser = std::function<bool(QColor& colour, QWidget* parent)>;

    explicit CXListCtrlMisure(CPelmoraSettings& settings, QWidget* parent = nullptr);
    ~CXListCtrlMisure() override;

    void SetDocument(CPelmoraDoc* document) { m_document = document; }
    void SetColourChooser(ColourChooser chooser) { m_chooseColour = std::move(chooser); }

    void Refill();
    void BuildColumns(bool force);
    void ShowColumnsForGraphType(int graphType);
    void SyncShowChecks();
    void UpdateChannelRows(int slot, int channel, int kind, int state);
    void UpdateCursorValues();
    void Rebuild();

    // The row's key; a caption row has channel -1; slot -1 past the rows.
    pelmora::timeplot::ChannelRowKey RowKey(int row) const;

    // What a press on a cell does once the base list has handled it.
    void OnCellClicked(int row, int column);
    void OnRightClick(int row, int column);

signals:
    void axisChanged();
    void mixedGroupChanged();
    // state: the channel's new displayed state.
    void channelShownChanged(int state);
    void channelColourChanged();
    void selectionInfoChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    // Column widths; with the hidden ones left out they fill the left
    // column of each graph type inside the list's one-pixel frame.
    // The axis column holds a check box as high as a row.
    static constexpr int kWidths[kColumns] = {4, 20, 15, 75, 15, 65, 40, 20};
    static constexpr int kUnitMargin = 6;      // blanks either side of a unit text
    static constexpr int kMinValueWidth = 50;  // room for a value like "12345.6"

    void FitUnitColumn();
    void FillRow(int slot, int runNumber);
    // The list's own step for a reason code, then the signal of that reason.
    void LanciaMessaggioAggiornaViste(int reason, const tagMISURE_CHANGE& change = {});
    std::string UnitText(int slot, int channel) const;

    CPelmoraSettings& m_settings;
    CPelmoraDoc* m_document = nullptr;
    bool m_columnsBuilt = false;
    std::vector<pelmora::timeplot::ChannelRowKey> m_keys;  // one per row
    ColourChooser m_chooseColour;
    std::unique_ptr<CQELGestioneSensori> m_sensors;
};
