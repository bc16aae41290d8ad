#pragma once
// What the gear chart shows, computed without a window: which ratio the run
// used, which one the user picked (and how it compares with the used one),
// where stepping through all ratios in ascending order has arrived, and the
// colour of every matrix cell and every wheel tab.
//
// Indices name a ratio: wheel (tab), drive (matrix column - 2) and driven
// (matrix row) into the lists given to each call.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/gearing/inigearsettings.h"

// The lists a chart works on: the wheels and the ratio table of the tab's
// settings copy, the gears of the matrix's copy (read back from the file,
// so within their ranges).
struct GearChartLists {
    const std::vector<float>& tires;
    const std::vector<std::uint16_t>& driveTeeth;
    const std::vector<std::uint16_t>& drivenTeeth;
    const std::vector<CINIGearSettings::tagRAPPORTO>& ratioTable;
};

class CGearChartState {
public:
    enum class Mark { Plain, Used, Selected, Stepped };

    // Rebuilds the state around the run's ratio. usedDrive and usedDriven are
    // the matrix indices of the run's gears (-1 when the matrix lacks them);
    // the used wheel is the last wheel within the store's tolerance.
    void SetUsedRatio(const GearChartLists& store, float wheel, std::uint16_t drive, std::uint16_t driven,
                      int usedDrive, int usedDriven);

    // Selects a ratio (-1 keeps that index) and returns the explanation.
    // wheelChanged tells whether the selected wheel changed.
    std::string ExplainRatio(const GearChartLists& store, int wheel, int drive, int driven,
                             bool* wheelChanged = nullptr);

    // One step towards a larger (faster) or smaller ratio in the store's
    // ratio table, starting from the used ratio's place in it; false when
    // already at the end.
    bool Faster(const GearChartLists& store);
    bool Slower(const GearChartLists& store);
    std::string StepText() const;

    // Colour of the matrix cell (driven row, drive index) and of a tab.
    Mark CellMark(int drivenRow, int driveIndex) const;
    Mark TabMark(int wheel) const;

    bool HasUsedCell() const { return usedWheel >= 0 && usedDrive >= 0 && usedDriven >= 0; }

    int usedWheel = -1, usedDrive = -1, usedDriven = -1;
    int selWheel = -1, selDrive = -1, selDriven = -1;
    int prevWheel = -1, prevDrive = -1, prevDriven = -1;
    CINIGearSettings::tagRAPPORTO stepRatio;
    int stepWheel = -1, stepDrive = -1, stepDriven = -1;
    int stepCount = 0;
    // Position of stepRatio in the ratio table; while stepRatio is a used
    // ratio that the table lacks, the position just before its place.
    int stepPos = -1;

private:
    bool Step(const GearChartLists& store, int direction);
    void StepToUsed();
    bool SelectionDiffersFromUsed() const;
    bool StepDiffersFromUsed() const;

    // The run's own values: the ratio compared against when the lists lack it.
    float runWheel_ = 0.0f;
    std::uint16_t runDrive_ = 0;
    std::uint16_t runDriven_ = 0;
    // The used ratio on its listed wheel and its position in the ratio table.
    // When the table lacks it (a full list, a refused driven count) usedPos_
    // is the position just before its place, and stepping passes through it
    // between usedPos_ and the next position.
    CINIGearSettings::tagRAPPORTO usedRatio_;
    bool usedMissing_ = false;
    int usedPos_ = -1;
    bool atMissingUsed_ = false;
    // Whether the last action was a step (its cell then lies over a selection
    // in the same place).
    bool stepIsNewer_ = false;
    bool explained_ = false;
};
