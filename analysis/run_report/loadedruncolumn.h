/*
 * Presents one run of a loaded test as a run report column. It keeps no data of its own: the
 * interface calls read the test anew, so a column shows the test as it is at that moment.
 */
#pragma once
// One run column of the run report, read from a loaded test.
#include <algorithm>
#include <cstdint>
#include <string>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "analysis/run_report/runreportmodel.h"
#include "platform/text_codec.h"

class LoadedRunColumn : public IRunReportColumn {
public:
    LoadedRunColumn(const CQELGestioneDRKdragster& test, int run) : test_(test), run_(run) {}
    const RUNINFO& Run() const override { return test_.m_runInfo[static_cast<std::size_t>(run_)]; }
    int ChannelCount() const override
    {
        std::int16_t n = 0;
        test_.GetChannelCount(&n);
        // The smaller count wins, so a channel below it can also index m_descMisure: 12 channels
        // with 10 descriptions give 10.
        return std::min<int>(n, static_cast<int>(test_.m_descMisure.size()));
    }
    std::string ChannelName(int channel) const override
    {
        return pelmora::Cp1252ToUtf8(pelmora::FieldToString(test_.m_descMisure[static_cast<std::size_t>(channel)].name));
    }
    int SpeedUnitFlag() const override { return drkcounts::Imperial(test_) ? 1 : 0; }
    bool SplitValue(int channel, int feet, float& value) const override
    {
        return test_.GetValueAtSplit(channel, static_cast<std::uint16_t>(run_), feet, &value) == 1;
    }
    // The log must hold the windows too.
    CQELUtilityRunInfo::ReadingWindows ReadingWindowsAt(int raceLength) const override
    {
        return CQELUtilityRunInfo::WindowsOfReadings(test_, run_, raceLength);
    }

private:
    // Held by reference: the test must outlive the column.
    const CQELGestioneDRKdragster& test_;
    int run_;
};
