#include "analysis/gearing/gearchartstate.h"

#include <algorithm>
#include <cmath>

#include "_common_code/gestione_utilita/floatutils.h"
#include "platform/number_text.h"

namespace {

template <typename T>
int IndexOf(const std::vector<T>& list, T value)
{
    const auto it = std::find(list.begin(), list.end(), value);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

bool Inside(int index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

bool SameCombination(const CINIGearSettings::tagRAPPORTO& a, const CINIGearSettings::tagRAPPORTO& b)
{
    return CINIGearSettings::CompareFloat(a.wheel, b.wheel) == 0 && a.drive == b.drive && a.driven == b.driven;
}

// wheel x (drive / driven): the quotient in double precision, the product a float.
float RatioValue(float wheel, double drive, double driven)
{
    return static_cast<float>(wheel * (drive / driven));
}

}  // namespace

void CGearChartState::SetUsedRatio(const GearChartLists& store, float wheel, std::uint16_t drive,
                                   std::uint16_t driven, int usedDriveIndex, int usedDrivenIndex)
{
    runWheel_ = wheel;
    runDrive_ = drive;
    runDriven_ = driven;
    usedWheel = -1;
    for (std::size_t i = 0; i < store.tires.size(); ++i)
        if (FloatEqualTol(&store.tires[i], &wheel, CINIGearSettings::kTireTolerance))
            usedWheel = static_cast<int>(i);
    usedDrive = Inside(usedDriveIndex, store.driveTeeth.size()) ? usedDriveIndex : -1;
    usedDriven = Inside(usedDrivenIndex, store.drivenTeeth.size()) ? usedDrivenIndex : -1;

    selWheel = usedWheel;
    selDrive = usedDrive;
    selDriven = usedDriven;
    prevWheel = prevDrive = prevDriven = -1;
    stepCount = 0;
    // The table holds the used ratio on the listed wheel, which can differ
    // from the run's own wheel within the wheels' tolerance (a wheel stored
    // in millimetres comes back from the list rounded to 2 decimals).
    usedRatio_ = CINIGearSettings::tagRAPPORTO();
    usedRatio_.Set(Inside(usedWheel, store.tires.size()) ? store.tires[static_cast<std::size_t>(usedWheel)] : wheel,
                   drive, driven);
    const std::vector<CINIGearSettings::tagRAPPORTO>& table = store.ratioTable;
    const auto place = std::lower_bound(table.begin(), table.end(), usedRatio_,
                                        [](const CINIGearSettings::tagRAPPORTO& a,
                                           const CINIGearSettings::tagRAPPORTO& b) {
                                            return CINIGearSettings::CompareRapporto(a, b) < 0;
                                        });
    // Among equal values, the used combination itself.
    auto found = place;
    while (found != table.end() && CINIGearSettings::CompareRapporto(*found, usedRatio_) == 0 &&
           !SameCombination(*found, usedRatio_))
        ++found;
    usedMissing_ = found == table.end() || !SameCombination(*found, usedRatio_);
    usedPos_ = usedMissing_ ? static_cast<int>(place - table.begin()) - 1 : static_cast<int>(found - table.begin());
    StepToUsed();
    stepIsNewer_ = false;
    explained_ = false;
}

bool CGearChartState::SelectionDiffersFromUsed() const
{
    return selWheel != usedWheel || selDrive != usedDrive || selDriven != usedDriven;
}

bool CGearChartState::StepDiffersFromUsed() const
{
    return stepWheel != usedWheel || stepDrive != usedDrive || stepDriven != usedDriven;
}

std::string CGearChartState::ExplainRatio(const GearChartLists& store, int wheel, int drive, int driven,
                                          bool* wheelChanged)
{
    const int oldWheel = selWheel;
    if (wheel != -1)
        selWheel = wheel;
    if (drive != -1)
        selDrive = drive;
    if (driven != -1)
        selDriven = driven;
    if (wheelChanged)
        *wheelChanged = selWheel != oldWheel;
    prevWheel = selWheel;
    prevDrive = selDrive;
    prevDriven = selDriven;
    stepIsNewer_ = false;
    explained_ = true;

    const std::vector<float>& tires = store.tires;
    const std::vector<std::uint16_t>& drives = store.driveTeeth;
    const std::vector<std::uint16_t>& drivens = store.drivenTeeth;

    // The used ratio from the lists, or the run's own values when the lists
    // lack it (gears outside the lists' ranges).
    const float uWheel = Inside(usedWheel, tires.size()) ? tires[static_cast<std::size_t>(usedWheel)] : runWheel_;
    const int uDrive = Inside(usedDrive, drives.size()) ? drives[static_cast<std::size_t>(usedDrive)] : runDrive_;
    const int uDriven = Inside(usedDriven, drivens.size()) ? drivens[static_cast<std::size_t>(usedDriven)] : runDriven_;
    std::string text = pelmora::FormatC(" Used ratio: wheel %.2f - drive %d - driven %d\n",
                                        static_cast<double>(uWheel), uDrive, uDriven);
    if (!Inside(selWheel, tires.size()) || !Inside(selDrive, drives.size()) || !Inside(selDriven, drivens.size()))
        return text;
    const float sWheel = tires[static_cast<std::size_t>(selWheel)];
    const int sDrive = drives[static_cast<std::size_t>(selDrive)];
    const int sDriven = drivens[static_cast<std::size_t>(selDriven)];
    text += pelmora::FormatC(" Selected ratio: wheel %.2f - drive %d - driven %d\n", static_cast<double>(sWheel),
                             sDrive, sDriven);
    // Without a driven count there is no used ratio to compare with.
    if (uDriven == 0)
        return text;
    const float u = RatioValue(uWheel, uDrive, uDriven);
    const float s = RatioValue(sWheel, sDrive, sDriven);
    if (!(u > 0.0f) || !std::isfinite(u))
        return text;
    if (u < s)
        text += pelmora::FormatC("\t- %.2f %% faster than used ratio\n", static_cast<double>((s - u) / u * 100.0f));
    else if (u > s)
        text += pelmora::FormatC("\t- %.2f %% slower than used ratio\n", static_cast<double>((u - s) / u * 100.0f));
    else
        text += "\t- the ratios are equally fast\n";

    auto distance = [u](float value) { return std::fabs(static_cast<double>(value) - static_cast<double>(u)); };

    // Keeping the selected wheel.
    {
        double best = 1e10;
        int bd = -1, bn = -1;
        for (std::size_t d = 0; d < drives.size(); ++d) {
            if (static_cast<int>(d) == selDrive)
                continue;
            for (std::size_t n = 0; n < drivens.size(); ++n) {
                if (static_cast<int>(n) == selDriven || drivens[n] == 0)
                    continue;
                const double dist = distance(RatioValue(sWheel, drives[d], drivens[n]));
                if (dist < best) {
                    best = dist;
                    bd = static_cast<int>(d);
                    bn = static_cast<int>(n);
                }
            }
        }
        if (bd >= 0)
            text += pelmora::FormatC("\t- keeping wheel the ratio closest to used is: drive %d - driven %d\n",
                                     drives[static_cast<std::size_t>(bd)], drivens[static_cast<std::size_t>(bn)]);
    }
    // Keeping the selected drive gear.
    {
        double best = 1e10;
        int bw = -1, bn = -1;
        for (std::size_t w = 0; w < tires.size(); ++w) {
            if (static_cast<int>(w) == selWheel)
                continue;
            for (std::size_t n = 0; n < drivens.size(); ++n) {
                if (static_cast<int>(n) == selDriven || drivens[n] == 0)
                    continue;
                const double dist = distance(RatioValue(tires[w], sDrive, drivens[n]));
                if (dist < best) {
                    best = dist;
                    bw = static_cast<int>(w);
                    bn = static_cast<int>(n);
                }
            }
        }
        if (bw >= 0)
            text += pelmora::FormatC("\t- keeping drive gear the ratio closest to used is: wheel %.2f - driven %d\n",
                                     static_cast<double>(tires[static_cast<std::size_t>(bw)]),
                                     drivens[static_cast<std::size_t>(bn)]);
    }
    // Keeping the selected driven gear.
    if (sDriven != 0) {
        double best = 1e10;
        int bw = -1, bd = -1;
        for (std::size_t w = 0; w < tires.size(); ++w) {
            if (static_cast<int>(w) == selWheel)
                continue;
            for (std::size_t d = 0; d < drives.size(); ++d) {
                if (static_cast<int>(d) == selDrive)
                    continue;
                const double dist = distance(RatioValue(tires[w], drives[d], sDriven));
                if (dist < best) {
                    best = dist;
                    bw = static_cast<int>(w);
                    bd = static_cast<int>(d);
                }
            }
        }
        if (bw >= 0)
            text += pelmora::FormatC("\t- keeping driven gear the ratio closest to used is: wheel %.2f - drive %d",
                                     static_cast<double>(tires[static_cast<std::size_t>(bw)]),
                                     drives[static_cast<std::size_t>(bd)]);
    }
    return text;
}

void CGearChartState::StepToUsed()
{
    stepRatio = usedRatio_;
    stepWheel = usedWheel;
    stepDrive = usedDrive;
    stepDriven = usedDriven;
    stepPos = usedPos_;
    atMissingUsed_ = usedMissing_;
}

bool CGearChartState::Step(const GearChartLists& store, int direction)
{
    const int size = static_cast<int>(store.ratioTable.size());
    int target = stepPos + direction;
    if (atMissingUsed_) {
        // The used ratio's place lies between stepPos and the next position.
        target = direction > 0 ? stepPos + 1 : stepPos;
    } else if (usedMissing_ && (direction > 0 ? stepPos : stepPos - 1) == usedPos_) {
        stepCount += direction;
        StepToUsed();
        stepIsNewer_ = true;
        return true;
    }
    if (target < 0 || target > size - 1)
        return false;
    atMissingUsed_ = false;
    stepPos = target;
    stepCount += direction;
    stepRatio = store.ratioTable[static_cast<std::size_t>(stepPos)];
    stepWheel = IndexOf(store.tires, stepRatio.wheel);
    stepDrive = IndexOf(store.driveTeeth, stepRatio.drive);
    stepDriven = IndexOf(store.drivenTeeth, stepRatio.driven);
    stepIsNewer_ = true;
    return true;
}

bool CGearChartState::Faster(const GearChartLists& store)
{
    return Step(store, 1);
}

bool CGearChartState::Slower(const GearChartLists& store)
{
    return Step(store, -1);
}

std::string CGearChartState::StepText() const
{
    if (stepCount == 0)
        return "You selected used ratio";
    return pelmora::FormatC(stepCount > 0 ? "faster [%d] wheel %.2f - drive %d - driven %d"
                                          : "slower [%d] wheel %.2f - drive %d - driven %d",
                            stepCount, static_cast<double>(stepRatio.wheel), stepRatio.drive, stepRatio.driven);
}

CGearChartState::Mark CGearChartState::CellMark(int drivenRow, int driveIndex) const
{
    const bool isUsed = HasUsedCell() && drivenRow == usedDriven && driveIndex == usedDrive;
    const bool isSelected = explained_ && selDrive >= 0 && selDriven >= 0 && drivenRow == selDriven &&
                            driveIndex == selDrive && SelectionDiffersFromUsed();
    const bool isStepped = stepDrive >= 0 && stepDriven >= 0 && drivenRow == stepDriven && driveIndex == stepDrive &&
                           StepDiffersFromUsed();
    if (isStepped && (stepIsNewer_ || !isSelected))
        return Mark::Stepped;
    if (isSelected)
        return Mark::Selected;
    // The used cell is red while the selected wheel is the used one.
    if (isUsed && selWheel == usedWheel)
        return Mark::Used;
    return Mark::Plain;
}

CGearChartState::Mark CGearChartState::TabMark(int wheel) const
{
    if (wheel < 0)
        return Mark::Plain;
    if (wheel == usedWheel)
        return Mark::Used;
    if (wheel == stepWheel)
        return Mark::Stepped;
    if (wheel == selWheel)
        return Mark::Selected;
    return Mark::Plain;
}
