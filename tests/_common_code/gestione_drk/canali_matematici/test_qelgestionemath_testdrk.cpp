// The formula engine over a loaded test: channels, periods and laps come
// from the test, and the test's hooks prepare and read the definition files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "_common_code/gestione_drk/canali_matematici/qelgestionemath.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace {

// Two logged channels at 10 ms and one math channel, in memory; one lap.
void Fill(CQELGestioneTestDRK& test, const char* formula, std::uint32_t lapStart = 0) {
    // This order fixes the indices used below: 0 and 1 are the inputs, 2 is the result. "Speed #1"
    // holds a space and a #, so a formula has to take it as one name.
    const char* names[] = {"Engine", "Speed #1", "Ratio"};
    test.m_descMisure.assign(3, DESCMISURE{});
    test.m_floatSamples.assign(3, std::vector<float>(8, 0.0f));
    for (std::size_t c = 0; c < 3; ++c) {
        pelmora::CopyToField(test.m_descMisure[c].name, names[c]);
        test.m_descMisure[c].sampleCount = 8;
        test.m_descMisure[c].rateCode = 0;
    }
    pelmora::CopyToField(test.m_descMisure[2].formula, formula);
    for (std::size_t i = 0; i < 8; ++i) {
        test.m_floatSamples[0][i] = 1000.0f * static_cast<float>(i + 1);
        test.m_floatSamples[1][i] = 10.0f;
        // No formula below yields -1, so a sample that still holds it was not written.
        test.m_floatSamples[2][i] = -1.0f;
    }
    test.m_descProva.channelCount = 3;
    test.m_descProva.loggedCount = 2;
    test.m_datiGiro.assign(1, DATIGIRO{});
    test.m_datiGiro[0].startMs = lapStart;
    test.m_datiGiro[0].lapTimeMs = 100000;
    test.m_descProva.lapCount = 1;
}

// Sample i is 1000 * (i + 1) / 10, so the results run from 100 to 800.
TEST(MathOverLoadedTest, ComputesAMathChannelFromTheTestsChannels) {
    CQELGestioneTestDRK test;
    Fill(test, "Engine / Speed #1");
    CQELGestioneMath math;
    ASSERT_EQ(math.ComputeMathChannel(&test, 2), 1);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(test.m_floatSamples[2][i], 100.0f * static_cast<float>(i + 1));
    // Index 3 is one past the last of the three channels and must be refused with 0.
    EXPECT_EQ(math.ComputeMathChannel(&test, 2 + 1), 0);
}

TEST(MathOverLoadedTest, LateFirstLapKeepsResultsInsideTheChannel) {
    CQELGestioneTestDRK test;
    Fill(test, "Speed #1 + 1", 1000000);  // the lap starts far past the samples
    CQELGestioneMath math;
    ASSERT_EQ(math.ComputeMathChannel(&test, 2), 1);
    // The call still reports 1, but no sample may be touched: a written one would hold 10 + 1 =
    // 11.
    for (float v : test.m_floatSamples[2]) EXPECT_EQ(v, -1.0f);
}

TEST(MathOverLoadedTest, OpenHooksPrepareTheDefinitionFiles) {
    const auto folder = std::filesystem::temp_directory_path() / "pelmora_math_testdrk";
    // A folder left by an earlier run could satisfy the exists check below, so it is cleared
    // before anything is loaded.
    std::filesystem::remove_all(folder);
    pelmora::SetProgramFolderOverride(folder);
    {
        // The inner scope destroys the test object before the override is dropped and the folder
        // removed.
        CQELGestioneTestDRK test;
        const unsigned char flags[3] = {1, 1, 1};
        test.AttachMathUnitFlags(flags);
        test.LoadMathDefinitions();
        EXPECT_EQ(test.MathEngine().ChannelDefs().size(), 12u);
        EXPECT_TRUE(std::filesystem::exists(folder / "MATHCHANNELS" / "QEL_MVMATH_2.QMC"));
        Fill(test, "QEL_Time + 2");  // a definition that is no channel reads 0
        ASSERT_EQ(test.RunMathEngine(2), 1);
        // The unknown value counts as 0, so 0 + 2 = 2 at sample 3, distinct from the -1 that Fill
        // put there.
        EXPECT_EQ(test.m_floatSamples[2][3], 2.0f);
    }
    pelmora::SetProgramFolderOverride("");
    std::filesystem::remove_all(folder);
}

}  // namespace
