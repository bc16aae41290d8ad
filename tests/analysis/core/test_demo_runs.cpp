// Tests recorded as the logger records them (converted download's channel
// order, staging before the launch, a time slip taken from the car's own
// samples) go through the document as the program loads them: the run start,
// the calibrated distance and the speed at every split, the car reaction and
// the ET prediction against the run's own reference.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "doc_fixture.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"
#include "scripts/demo/demo_tests.h"

namespace {

using doctest::DocumentWithDatabase;
namespace demo = pelmora::demo;
namespace fs = std::filesystem;

constexpr double kPeriodMs = 1000.0 / demo::kRateHz;

int ChannelNamed(const CQELGestioneDRKdragster& test, const std::string& name)
{
    for (std::size_t c = 0; c < test.m_descMisure.size() && c < static_cast<std::size_t>(test.m_descProva.channelCount);
         ++c)
        if (pelmora::FieldToString(test.m_descMisure[c].name) == name)
            return static_cast<int>(c);
    return -1;
}

int FirstLapOf(const CQELGestioneDRKdragster& test, const RUNINFO& run)
{
    for (std::size_t i = 0; i < test.m_datiGiro.size(); ++i)
        if (test.m_datiGiro[i].runNumber == run.NUMERO_RUN)
            return static_cast<int>(i);
    return -1;
}

class DemoRuns : public DocumentWithDatabase {
protected:
    // Loads a demo test into the document as the run manager does; its slot.
    int Load(const fs::path& path)
    {
        pelmora::MessageCapture messages;
        const int slot = Doc().GetFirstFreeSlot();
        EXPECT_EQ(Doc().LoadRun(path.string(), -1, 0), 1) << path;
        for (const auto& m : messages.Messages())
            ADD_FAILURE() << m.text;
        return slot;
    }

    // Every check of one loaded run against the generated car.
    void CheckRun(int slot, int runIndex, const demo::DemoCar& car)
    {
        SCOPED_TRACE("run " + std::to_string(runIndex));
        const CQELGestioneDRKdragster& test = *Doc().GetTest(slot);
        const RUNINFO& r = test.m_runInfo[static_cast<std::size_t>(runIndex)];
        const int lap = FirstLapOf(test, r);
        ASSERT_GE(lap, 0);
        // The launch is staging seconds into the run's first lap.
        EXPECT_NEAR(r.RUN_START, demo::kStagingSeconds * 1000.0, kPeriodMs);

        const int speed = ChannelNamed(test, "Speed");
        ASSERT_GE(speed, 0);
        std::string unit;
        test.GetChannelUnitText(unit, speed, nullptr, nullptr);
        const double toUnit = unit.rfind("mph", 0) == 0 ? demo::kMphPerMetreSecond : 3.6;
        // Run record fields are packed: copied, never bound to references.
        const std::int32_t t60 = r.TIME_0060, t330 = r.TIME_0330, t660 = r.TIME_0660;
        const std::pair<int, std::int32_t> splits[] = {{60, t60}, {330, t330}, {660, t660}};
        for (const auto& [feet, ms] : splits) {
            SCOPED_TRACE(std::to_string(feet) + " ft");
            ASSERT_GT(ms, 0);
            const auto at = static_cast<std::uint32_t>(r.RUN_START + ms);
            EXPECT_NEAR(test.GetDistanceAt(lap, at), feet, 0.01);
            const double expected = demo::Speed(car, demo::TimeAt(car, feet * demo::kMetresPerFoot)) * toUnit;
            EXPECT_NEAR(test.GetValueAt(speed, lap, at, 0), expected, expected * 0.01);
        }
        const std::int32_t carReaction = r.TIME_CAR_REACTION;
        const float launchRpm = r.LAUNCH_RPM;
        EXPECT_GT(carReaction, 0);
        EXPECT_GT(launchRpm, 1700.0f);
    }
};

TEST_F(DemoRuns, GeneratedTestInTheLoggersOrderGivesTheCarsValuesAtEverySplit)
{
    const demo::DemoTest& spec = demo::DemoFolderTests().front();
    const fs::path path = folder_.Path() / "DATA" / spec.fileName;
    std::string error;
    ASSERT_TRUE(demo::WriteDemoTest(path, spec, &error)) << error;
    const int slot = Load(path);
    ASSERT_TRUE(Doc().IsSlotLoaded(slot));
    {
        const CQELGestioneDRKdragster& test = *Doc().GetTest(slot);
        // The channel order and sensor types of a converted download.
        const char* names[] = {"RPM", "EGT", "SHAFT", "CHT"};
        const std::int16_t types[] = {0, 91, 77, 91};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(pelmora::FieldToString(test.m_descMisure[static_cast<std::size_t>(c)].name), names[c]);
            EXPECT_EQ(test.m_descMisure[static_cast<std::size_t>(c)].sensorType, types[c]);
        }
        EXPECT_EQ(test.ChannelPeriodMs(2), 50);
    }
    for (std::size_t run = 0; run < spec.runs.size(); ++run)
        CheckRun(slot, static_cast<int>(run), spec.runs[run].car);
}

TEST_F(DemoRuns, RunPredictedAgainstItsOwnReferencePredictsItsOwnElapsedTime)
{
    const demo::DemoTest& spec = demo::DemoFolderTests().front();
    const fs::path path = folder_.Path() / "DATA" / spec.fileName;
    std::string error;
    ASSERT_TRUE(demo::WriteDemoTest(path, spec, &error)) << error;
    for (int run = 0; run < static_cast<int>(spec.runs.size()); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        int slot = Load(path);
        CQELGestioneDRKdragster* test = Doc().GetTest(slot);
        ASSERT_EQ(test->SaveETReference(static_cast<std::uint16_t>(run), 660), 1);
        // The reference dialog asks for the runs to be loaded again.
        Doc().UnloadRun(slot, -1);
        slot = Load(path);
        test = Doc().GetTest(slot);
        const RUNINFO& r = test->m_runInfo[static_cast<std::size_t>(run)];
        EXPECT_NEAR(r.ET_PREDICTED, r.TIME_0660, 20);
        Doc().UnloadRun(slot, -1);
    }
}

// The demonstration folder that scripts/run makes: every run of every test
// has its marks where the car is.
TEST_F(DemoRuns, DemoFolderRunsHaveTheirMarksWhereTheCarIs)
{
    std::string error;
    ASSERT_EQ(demo::WriteDemoFolder(folder_.Path(), &error), 3) << error;
    for (const demo::DemoTest& spec : demo::DemoFolderTests()) {
        SCOPED_TRACE(spec.fileName);
        const int slot = Load(folder_.Path() / "DATA" / "Demo" / spec.fileName);
        for (std::size_t run = 0; run < spec.runs.size(); ++run)
            CheckRun(slot, static_cast<int>(run), spec.runs[run].car);
    }
}

// A run is typed as its name says and dated on its test's day, where it
// starts in the test's log.
TEST_F(DemoRuns, DemoRunsAreTypedAsNamedAndDatedWithinTheirTest)
{
    std::string error;
    ASSERT_EQ(demo::WriteDemoFolder(folder_.Path(), &error), 3) << error;
    const std::pair<const char*, int> typeByName[] = {{"Qualifying", 1}, {"Elimination", 2}};
    for (const demo::DemoTest& spec : demo::DemoFolderTests()) {
        SCOPED_TRACE(spec.fileName);
        const int slot = Load(folder_.Path() / "DATA" / "Demo" / spec.fileName);
        const CQELGestioneDRKdragster& test = *Doc().GetTest(slot);
        const std::time_t testStart = test.GetTestDate();
        std::uint32_t logMs = 0;
        for (const DATIGIRO& lap : test.m_datiGiro)
            logMs += lap.lapTimeMs;
        ASSERT_EQ(test.m_runInfo.size(), spec.runs.size());
        for (std::size_t run = 0; run < spec.runs.size(); ++run) {
            const RUNINFO& r = test.m_runInfo[run];
            const std::string name = pelmora::FieldToString(r.NOME_RUN);
            SCOPED_TRACE(name);
            int expected = -1;
            for (const auto& [prefix, type] : typeByName)
                if (name.rfind(prefix, 0) == 0)
                    expected = type;
            EXPECT_EQ(+r.CODICE_TIPO_RUN, expected);
            const std::int64_t when = r.DATE_TIME;
            EXPECT_GE(when, static_cast<std::int64_t>(testStart));
            EXPECT_LE(when, static_cast<std::int64_t>(testStart) + logMs / 1000);
        }
        Doc().UnloadRun(slot, -1);
    }
}

}  // namespace
