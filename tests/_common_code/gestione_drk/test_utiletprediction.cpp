/*
 * Runs CUtilETprediction on small reference tables and synthetic runs and checks what it loads,
 * saves, lists and predicts. The fixture gives each test an empty program folder; constructing the
 * engine there writes ETpred/Default.etp, which several tests read back as their source of truth.
 * The choice of reference lives in the settings file, so a test writes the name there first and
 * then calls LoadReference or PredictET. Prediction tests integrate a run from the reference
 * itself, so its exact times are known and can be compared with the engine's answer. Outputs are
 * preset to impossible values, because an engine that predicts nothing leaves them alone.
 */
#include "_common_code/gestione_drk/utiletprediction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/program_folder.h"
#include "tests/platform/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Line {
    int number;
    double distance, speed, fraction;
};

// Keeps just the lines on which all four tab-separated fields parse. A damaged line is dropped
// silently, so a size check on the result counts readable points, not lines of text.
std::vector<Line> ReadLines(const fs::path& file)
{
    std::vector<Line> out;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        Line l{};
        if (std::sscanf(text.c_str(), "%d\t%lf\t%lf\t%lf", &l.number, &l.distance, &l.speed,
                        &l.fraction) == 4)
            out.push_back(l);
    }
    return out;
}

// Point i lies at 40 + 5i ft with speed 20 + speedStep * i, so point 3 reads 55 ft and 20.3. The
// fraction column is always zero, and the tests that load such a table still expect success.
void WriteReference(const fs::path& file, int lines, double speedStep = 0.1)
{
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < lines; ++i)
        out << i << '\t' << 40.0 + 5.0 * i << '\t' << 20.0 + speedStep * i << "\t0.000000\n";
}

// A run of 81 points to 800 ft, its speed rising steadily.
struct SteadyRun {
    std::vector<float> distance, speed;
    SteadyRun()
    {
        for (int i = 0; i <= 80; ++i) {
            distance.push_back(10.0f * static_cast<float>(i));
            speed.push_back(20.0f + 0.5f * static_cast<float>(i));
        }
    }
    // The returned struct points into this object's vectors, so the SteadyRun must outlive it and
    // its vectors must not grow meanwhile. The race length is not set here.
    tagETP_PARAM Param()
    {
        tagETP_PARAM run;
        run.distance = distance.data();
        run.speed = speed.data();
        run.count = static_cast<std::uint32_t>(distance.size());
        return run;
    }
};

class ETPrediction : public ::testing::Test {
protected:
    // The test name and process id keep parallel runs apart, and the first removal clears what an
    // aborted run left behind. The override must be in place before a test constructs its engine,
    // since the engine writes below the program folder. ETpred is not created here; the engine's
    // constructor does that.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() /
                 (std::string("pelmora_etp_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        pelmora::SetProgramFolderOverride(folder);
        ini = folder / "DragPelmoraMain.ini";
        etpred = folder / "ETpred";
    }
    void TearDown() override
    {
        pelmora::SetProgramFolderOverride("");
        fs::remove_all(folder);
    }
    void SetCurrent(const std::string& name)
    {
        pelmora::profile::WriteString(ini, "ETprediction", "Reference", name);
    }
    // Reads the stored choice straight from the settings file, past the engine. The answer "?"
    // means that the key was never written, which tells a missing choice from a stored "Default".
    std::string Current() const
    {
        return pelmora::profile::GetString(ini, "ETprediction", "Reference", "?");
    }
    fs::path folder, ini, etpred;
};

// A run that follows the built-in reference's speed-over-distance shape:
// uniform acceleration up to the reference's first point, then the
// reference's speed at every distance. Sampled every `period` ms.
struct SyntheticRun {
    std::vector<float> distance, speed;
    std::vector<double> exactTime;  // ms at each sample
};

// Up to the first point the speed follows v = v0 * sqrt(x / d0), the shape of uniform
// acceleration: a quarter of the way to 58.750 ft it is half of 23.604, or 11.802. Beyond that it
// is linear between neighbours, and past the last point it stays at the last speed.
double InterpolateSpeed(const std::vector<Line>& ref, double x)
{
    if (x <= ref.front().distance)
        return ref.front().speed * std::sqrt(std::max(0.0, x) / ref.front().distance);
    // The first point strictly beyond x is taken, and its predecessor lies at or before x. The two
    // distances therefore differ and the division cannot be by zero, even if the table repeats a
    // distance.
    for (std::size_t j = 1; j < ref.size(); ++j)
        if (ref[j].distance > x) {
            const Line& a = ref[j - 1];
            const Line& b = ref[j];
            return a.speed + (b.speed - a.speed) * (x - a.distance) / (b.distance - a.distance);
        }
    return ref.back().speed;
}

// Moves x along the unscaled reference in 0.1 ms steps and records a sample each period. Only the
// recorded distance is multiplied by distanceScale; the speed stays the table's. The limit `until`
// is in scaled feet.
SyntheticRun MakeRun(const std::vector<Line>& ref, int period, double distanceScale, double until)
{
    SyntheticRun run;
    double x = 0.0, t = 0.0;
    const double ftps = 1.466667;
    const double dt = 0.1;  // ms
    // Uniform acceleration from rest so that the speed at the first reference
    // point matches: v^2 = 2 a x.
    const double v0 = ref.front().speed * ftps / 1000.0;  // ft per ms
    // For the built-in table v0 is 23.604 * 1.466667 / 1000, about 0.0346 ft per ms, which gives
    // an acceleration near 1.02e-5 ft per ms squared and puts the first point at about 3394 ms.
    const double a = v0 * v0 / (2.0 * ref.front().distance);
    int next = 0;
    while (x * distanceScale < until) {
        // The time is a running sum of 0.1, which has no exact binary form, so it can end up a
        // hair under a multiple of the period. The small allowance keeps such a sample from
        // slipping to the next step.
        if (t >= next * period - 1e-9) {
            run.distance.push_back(static_cast<float>(x * distanceScale));
            run.speed.push_back(static_cast<float>(InterpolateSpeed(ref, x)));
            run.exactTime.push_back(t);
            ++next;
        }
        // The start needs the closed formula x = a t^2 / 2. Stepping by speed would never leave
        // the line, because the interpolated speed at 0 ft is 0 and the loop would not end.
        if (x < ref.front().distance)
            x = 0.5 * a * (t + dt) * (t + dt);
        else
            x += InterpolateSpeed(ref, x) * ftps / 1000.0 * dt;
        t += dt;
    }
    return run;
}

// Interpolates the time at which the run passes a distance, and gives -1 if no sample lies beyond
// it. Callers therefore generate runs to a foot past the finish: at 660 ft a sample every 10 ms is
// about 0.7 ft apart, so a run to 661 ft still has one beyond 660.
double TimeAt(const SyntheticRun& run, double feet)
{
    for (std::size_t i = 1; i < run.distance.size(); ++i)
        if (run.distance[i] > feet) {
            const double d0 = run.distance[i - 1], d1 = run.distance[i];
            return run.exactTime[i - 1] + (run.exactTime[i] - run.exactTime[i - 1]) * (feet - d0) / (d1 - d0);
        }
    return -1.0;
}

}  // namespace

TEST_F(ETPrediction, ConstructionWritesTheBuiltInReference)
{
    CUtilETprediction engine(ini);
    const auto lines = ReadLines(etpred / "Default.etp");
    ASSERT_EQ(lines.size(), 213u);
    // Sample rows from the start, the middle and the end of the table. They pin the absolute
    // values, while the loop further down checks the relations between neighbouring rows.
    const Line telling[] = {
        {0, 58.750, 23.604, 0.000},    {1, 60.536, 24.025, 0.017},    {2, 62.293, 24.272, 0.027},
        {10, 76.943, 26.351, 0.109},   {50, 164.885, 33.841, 0.407},  {100, 299.925, 40.245, 0.661},
        {150, 453.217, 44.786, 0.842}, {200, 620.283, 48.106, 0.974}, {210, 654.976, 48.575, 0.992},
        {211, 658.475, 48.669, 0.996}, {212, 661.963, 48.768, 1.000},
    };
    for (const Line& t : telling) {
        const Line& l = lines[static_cast<std::size_t>(t.number)];
        EXPECT_EQ(l.number, t.number);
        EXPECT_DOUBLE_EQ(l.distance, t.distance) << t.number;
        EXPECT_DOUBLE_EQ(l.speed, t.speed) << t.number;
        EXPECT_DOUBLE_EQ(l.fraction, t.fraction) << t.number;
    }
    double minStep = 1e9, maxStep = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].number, static_cast<int>(i));
        // The fraction is the share of the speed gained between the first and the last row,
        // rounded to three decimals. Row 10 gives (26.351 - 23.604) / 25.164 = 0.10916, stored as
        // 0.109.
        const double expectedFraction =
            std::round((lines[i].speed - 23.604) / (48.768 - 23.604) * 1000.0) / 1000.0;
        EXPECT_NEAR(lines[i].fraction, expectedFraction, 1e-9) << i;
        if (i > 0) {
            EXPECT_GE(lines[i].speed, lines[i - 1].speed) << i;
            // Rounding to three decimals removes the noise of the subtraction, so that the
            // extremes can be compared exactly. The smallest step, 1.757, is for example 62.293 -
            // 60.536. A positive minimum also proves that the distances rise throughout.
            const double step = std::round((lines[i].distance - lines[i - 1].distance) * 1000.0) / 1000.0;
            minStep = std::min(minStep, step);
            maxStep = std::max(maxStep, step);
        }
    }
    EXPECT_DOUBLE_EQ(minStep, 1.757);
    EXPECT_DOUBLE_EQ(maxStep, 3.499);
    // Every line is written with three decimals.
    std::ifstream text(etpred / "Default.etp");
    std::string line;
    int written = 0;
    // Formatting the parsed values again and comparing whole lines also catches what sscanf
    // forgives, such as extra blanks, more decimals or a trailing carriage return.
    while (std::getline(text, line)) {
        char expected[64];
        const Line& l = lines[static_cast<std::size_t>(written)];
        std::snprintf(expected, sizeof expected, "%d\t%.3f\t%.3f\t%.3f", l.number, l.distance, l.speed,
                      l.fraction);
        EXPECT_EQ(line, expected);
        ++written;
    }
    EXPECT_EQ(written, 213);

    // An existing Default is left as it is.
    WriteReference(etpred / "Default.etp", 25);
    // The replacement has 25 lines instead of 213, so a second constructor that rewrote the file
    // would show in the count.
    CUtilETprediction again(ini);
    EXPECT_EQ(ReadLines(etpred / "Default.etp").size(), 25u);
}

TEST_F(ETPrediction, ReferenceOfFewerThanTwentyLinesIsRefused)
{
    CUtilETprediction engine(ini);
    // The two files sit on either side of the limit: 19 points are refused and leave the loaded
    // reference empty, 20 are accepted.
    WriteReference(etpred / "Short.etp", 19);
    WriteReference(etpred / "Enough.etp", 20);
    SetCurrent("Short");
    EXPECT_EQ(engine.LoadReference(), 0);
    EXPECT_TRUE(engine.Reference().empty());
    SetCurrent("Enough");
    ASSERT_EQ(engine.LoadReference(), 1);
    ASSERT_EQ(engine.Reference().size(), 20u);
    EXPECT_FLOAT_EQ(engine.Reference()[3].distance, 55.0f);
    EXPECT_FLOAT_EQ(engine.Reference()[3].speed, 20.3f);
}

TEST_F(ETPrediction, DamagedReferenceIsRefused)
{
    CUtilETprediction engine(ini);
    WriteReference(etpred / "Damaged.etp", 30);
    {
        std::ofstream out(etpred / "Damaged.etp", std::ios::app);
        // The 30 good lines before it already satisfy the minimum, so it is this line that causes
        // the refusal. Its distance parses but exceeds the range of a float, and its speed is no
        // number.
        out << "30\t1e39\tabc\t0\n";
    }
    SetCurrent("Damaged");
    EXPECT_EQ(engine.LoadReference(), 0);
}

TEST_F(ETPrediction, UnusableReferenceSaysWhyAndIsLeftAsItIs)
{
    struct Case {
        const char* what;
        const char* name;
        std::string content;  // empty: a folder stands in the file's place
        std::string reason;
    };
    std::string twentyFive;
    for (int i = 0; i < 25; ++i)
        twentyFive += std::to_string(i) + (i == 6 ? "\t55,5\t21\t0\n" : "\t" + std::to_string(50 + i) + "\t21\t0\n");
    // These lines end in a carriage return and a line feed, yet all 12 must count as points. The
    // expected complaint is about the number of points, not about damage.
    std::string twelve;
    for (int i = 0; i < 12; ++i)
        twelve += std::to_string(i) + "\t" + std::to_string(50 + i) + "\t21\t0\r\n";
    // Five good lines and a damaged one hold five points.
    std::string sixLines;
    for (int i = 0; i < 6; ++i)
        sixLines += std::to_string(i) + (i == 3 ? "\tabc\t21\t0\n" : "\t" + std::to_string(50 + i) + "\t21\t0\n");
    // When a table is both short and damaged, the shortage is the reason expected, with only the
    // good points counted. One point is spelled in the singular.
    const Case cases[] = {
        {"a decimal comma", "Comma", twentyFive, "is damaged: line 7 is not a point number, a distance, a speed"},
        {"too few points", "Short", twelve, "holds 12 points; a reference needs at least 20"},
        {"too few points, one damaged", "Six", sixLines, "holds 5 points; a reference needs at least 20"},
        {"one good line", "One", "0\t50\t21\t0\n", "holds 1 point; a reference needs at least 20"},
        {"one good line and a damaged one", "OneOfTwo", "0\t50\t21\t0\nx\t51\t21\t0\n",
         "holds 1 point; a reference needs at least 20"},
        {"a folder in the built-in's place", "Default", "", "cannot be read: is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the whole folder also removes the settings file, so no choice carries over from
        // the previous case. The file must stand before the engine is built: in the last case the
        // constructor already finds a folder where Default.etp belongs.
        fs::remove_all(folder);
        fs::create_directories(etpred);
        const fs::path file = etpred / (std::string(c.name) + ".etp");
        if (c.content.empty())
            fs::create_directories(file);
        else
            std::ofstream(file, std::ios::binary) << c.content;
        CUtilETprediction engine(ini);
        SetCurrent(c.name);
        EXPECT_EQ(engine.LoadReference(), 0);
        const std::string& fault = engine.ReferenceFault();
        EXPECT_NE(fault.find("The ET prediction reference '" + std::string(c.name) + "' ('" + file.generic_string() +
                             "')"),
                  std::string::npos)
            << fault;
        EXPECT_NE(fault.find(c.reason), std::string::npos) << fault;
        EXPECT_NE(fault.find("Choose another reference in ET prediction settings"), std::string::npos) << fault;

        // Nothing is predicted, the file and the choice stay as they were.
        std::vector<float> distance(100), speed(100);
        // The run reaches 792 ft with rising speed, well past the 660 ft finish, so a missing
        // prediction can be put down to the reference and not to the run.
        for (int i = 0; i < 100; ++i) {
            distance[static_cast<std::size_t>(i)] = 8.0f * static_cast<float>(i);
            speed[static_cast<std::size_t>(i)] = 20.0f + 0.3f * static_cast<float>(i);
        }
        int predicted = -7;
        // PredictET also returns 0 when it does predict, as PredictsARunThatFollowsTheReference
        // shows. The proof that nothing was predicted is therefore the value -7 still standing.
        EXPECT_EQ(engine.PredictET(distance.data(), speed.data(), 100, 660, 50, nullptr, &predicted), 0);
        EXPECT_EQ(predicted, -7);
        EXPECT_FALSE(engine.ReferenceFault().empty());
        EXPECT_EQ(Current(), c.name);
        if (!c.content.empty()) {
            EXPECT_EQ(pelmora::testing::ReadText(file), c.content);
        }
    }

    // A reference that loads, and a missing one with no built-in to fall
    // back on (a folder that cannot be written, told at start), say nothing.
    fs::remove_all(folder);
    fs::create_directories(etpred);
    CUtilETprediction engine(ini);
    SetCurrent("Default");
    EXPECT_EQ(engine.LoadReference(), 1);
    EXPECT_EQ(engine.ReferenceFault(), "");
    // The file goes while the engine lives, so its constructor cannot write it again. A reference
    // that is absent gives 0 with no fault text, unlike one that is present but unusable.
    fs::remove(etpred / "Default.etp");
    EXPECT_EQ(engine.LoadReference(), 0);
    EXPECT_EQ(engine.ReferenceFault(), "");
}

TEST_F(ETPrediction, MissingCurrentReferenceFallsBackToDefault)
{
    CUtilETprediction engine(ini);
    SetCurrent("Gone");
    // The fallback loads the 213 built-in points and also rewrites the stored choice to "Default",
    // so the settings agree with what is in use.
    ASSERT_EQ(engine.LoadReference(), 1);
    EXPECT_EQ(engine.Reference().size(), 213u);
    EXPECT_EQ(Current(), "Default");

    // Without Default either there is nothing to load.
    fs::remove(etpred / "Default.etp");
    // LoadReference does not recreate the built-in table; only constructing an engine does. With
    // both files gone it has to fail.
    SetCurrent("Gone");
    EXPECT_EQ(engine.LoadReference(), 0);
}

TEST_F(ETPrediction, ReferenceNameComparesExactly)
{
    CUtilETprediction engine(ini);
    std::string name;
    // The return value tells whether the key exists, while the name is filled in either way. A
    // caller that needs only a usable name can ignore the result.
    EXPECT_EQ(engine.GetReferenceName(name), 0);  // missing key: "Default"
    EXPECT_EQ(name, "Default");
    SetCurrent("default");
    EXPECT_EQ(engine.GetReferenceName(name), 1);
    EXPECT_EQ(name, "default");
    // No file called "Best run" exists at this point: storing a name does not check that its
    // reference can be loaded.
    EXPECT_EQ(engine.SetReferenceName("Best run"), 1);
    EXPECT_EQ(Current(), "Best run");
}

// A name with a blank at an end (a run named "Run 3 ") or in quotes is the
// reference in use after a restart too, never "Default" in its place; other
// names are stored as they stand.
TEST_F(ETPrediction, AReferenceNameReadsBackAsItWasStored)
{
    const struct {
        std::string name, stored;  // the name, and its line in the settings file
    } cases[] = {
        {"Valley_Run 3 ", "Reference=\"Valley_Run 3 \""},
        {" Valley_Run 3", "Reference=\" Valley_Run 3\""},
        {"'Best'", "Reference=\"'Best'\""},
        {"\"Best\"", "Reference=\"\"Best\"\""},
        {"Best run", "Reference=Best run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CUtilETprediction engine(ini);
        // Asking the engine for the path puts the file where it will look for this name, whatever
        // it does with blanks and quotes.
        WriteReference(engine.GetReferencePath(c.name), 20);
        EXPECT_EQ(engine.SetReferenceName(c.name), 1);
        std::ifstream in(ini);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(c.stored + "\r\n"), std::string::npos) << text;
        CUtilETprediction restarted(ini);
        ASSERT_EQ(restarted.LoadReference(), 1);
        // The count tells which file was loaded: 20 points are the named reference, whereas a
        // silent fallback to Default would give 213.
        EXPECT_EQ(restarted.Reference().size(), 20u);
        std::string name;
        restarted.GetReferenceName(name);
        EXPECT_EQ(name, c.name);
    }

    // Saved from a run whose name ends with a blank.
    SteadyRun steady;
    const tagETP_PARAM run = steady.Param();
    CUtilETprediction engine(ini);
    // The stored name is the caption, an underscore and the run name with its final blank kept.
    // The saved table has one point for each of the 81 in the run.
    ASSERT_EQ(engine.SaveReferenceFromRun(run, "Hill", "Run 4 "), 1);
    ASSERT_EQ(engine.LoadReference(), 1);
    EXPECT_EQ(engine.Reference().size(), 81u);
    EXPECT_EQ(Current(), "Hill_Run 4 ");
}

TEST_F(ETPrediction, ListsReferencesSorted)
{
    CUtilETprediction engine(ini);
    // Without a list to fill the answer is 0, although Default.etp exists by now.
    EXPECT_EQ(engine.ListReferences(nullptr), 0);
    WriteReference(etpred / "zeta.etp", 20);
    WriteReference(etpred / "Alpha.etp", 20);
    WriteReference(etpred / "mid run.etp", 20);
    // Neither entry may be listed: one has another extension, the other has the right extension
    // but is a folder. The "stale" entry shows that the list is cleared before it is filled.
    std::ofstream(etpred / "notes.txt") << "x";
    fs::create_directory(etpred / "folder.etp");
    std::vector<std::string> list{"stale"};
    EXPECT_EQ(engine.ListReferences(&list), 1);
    EXPECT_EQ(list, (std::vector<std::string>{"Alpha", "Default", "mid run", "zeta"}));

    for (const char* f : {"zeta.etp", "Alpha.etp", "mid run.etp", "Default.etp"})
        fs::remove(etpred / f);
    EXPECT_EQ(engine.ListReferences(&list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(ETPrediction, ReferencePathStaysInsideTheFolder)
{
    CUtilETprediction engine(ini);
    const std::string path = engine.GetReferencePath("../../etc/evil");
    EXPECT_EQ(fs::path(path).parent_path(), etpred);
    // Slashes turn into underscores while the dots stay, so the name can no longer climb out of
    // the folder and is a single file name. The asterisk below passes unchanged, which lets a
    // caller obtain a search pattern.
    EXPECT_EQ(fs::path(path).filename(), ".._.._etc_evil.etp");
    EXPECT_EQ(engine.GetReferencePath("*"), (etpred / "*.etp").generic_string());

    // A Windows-1252 name: the path given out is the file the save writes.
    SteadyRun steady;
    const tagETP_PARAM run = steady.Param();
    ASSERT_EQ(engine.SaveReferenceFromRun(run, "Caf\xE9", "1"), 1);
    EXPECT_TRUE(fs::is_regular_file(engine.GetReferencePath("Caf\xE9_1")));
}

TEST_F(ETPrediction, SaveStretchesAShortRunAndMakesItCurrent)
{
    CUtilETprediction engine(ini);
    // 61 points from 0 to 600 ft, speed rising with distance.
    std::vector<float> distance, speed;
    for (int i = 0; i <= 60; ++i) {
        distance.push_back(10.0f * static_cast<float>(i));
        speed.push_back(20.0f + 0.5f * static_cast<float>(i));
    }
    tagETP_PARAM run;
    run.distance = distance.data();
    run.speed = speed.data();
    run.count = static_cast<std::uint32_t>(distance.size());
    run.raceLength = 660;
    ASSERT_EQ(engine.SaveReferenceFromRun(run, "Test/caption", "Run 1"), 1);
    EXPECT_EQ(Current(), "Test_caption_Run 1");
    const auto lines = ReadLines(etpred / "Test_caption_Run 1.etp");
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_NEAR(lines[60].distance, 666.6, 1e-3);  // 600 x 660 x 1.01 / 600
    EXPECT_NEAR(lines[30].distance, 300.0 * 1.111, 1e-3);
    // Fractions: 0 at the start landmark's index, 1 at the end landmark's, 0 outside.
    // Stretched distances pass 60 ft at index 6 (66.66 ft) -> start index 5;
    // 660 ft at index 60 -> end index 60.
    EXPECT_DOUBLE_EQ(lines[4].fraction, 0.0);
    EXPECT_NEAR(lines[5].fraction, 0.0, 1e-6);
    EXPECT_NEAR(lines[60].fraction, 1.0, 1e-6);
    // Speed and distance both rise linearly here, so either measure gives the same share at index
    // 30: (35.0 - 22.5) / (50.0 - 22.5) = 0.455.
    EXPECT_GT(lines[30].fraction, 0.4);
    EXPECT_LT(lines[30].fraction, 0.6);
}

TEST_F(ETPrediction, SaveRefusesARunThatMissesALandmark)
{
    CUtilETprediction engine(ini);
    // A marker value. A refused save must neither create a file nor make its own name the current
    // one.
    SetCurrent("Keep");
    // Two points: stretched to 0 and 666.6 ft, the start landmark's index
    // would lie before the first point.
    std::vector<float> distance{0, 10}, speed{1, 2};
    tagETP_PARAM run;
    run.distance = distance.data();
    run.speed = speed.data();
    run.count = 2;
    run.raceLength = 660;
    EXPECT_EQ(engine.SaveReferenceFromRun(run, "A", "B"), 0);
    EXPECT_FALSE(fs::exists(etpred / "A_B.etp"));
    EXPECT_EQ(Current(), "Keep");
}

TEST_F(ETPrediction, SaveThatCannotWriteFailsAndKeepsDefault)
{
    CUtilETprediction engine(ini);
    const auto before = ReadLines(etpred / "Default.etp");
    // The folder bears the exact name that the save builds from caption and run, so opening it for
    // writing fails even for a user with full rights.
    fs::create_directory(etpred / "Blocked_Run.etp");  // a folder where the file should go
    SteadyRun steady;
    const tagETP_PARAM run = steady.Param();
    EXPECT_EQ(engine.SaveReferenceFromRun(run, "Blocked", "Run"), 0);
    const auto after = ReadLines(etpred / "Default.etp");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_DOUBLE_EQ(after[100].distance, before[100].distance);
    EXPECT_EQ(Current(), "?");  // never set
}

TEST_F(ETPrediction, PredictsARunThatFollowsTheReference)
{
    CUtilETprediction engine(ini);
    const auto ref = ReadLines(etpred / "Default.etp");
    const int period = 10;
    SyntheticRun run = MakeRun(ref, period, 1.0, 661.0);
    const auto count = static_cast<std::uint32_t>(run.distance.size());
    std::vector<float> output(count, -1.0f);
    int predicted = -777;
    // The result is 0 even though a time is delivered, so success is read from `predicted`, which
    // must have lost its preset value. The time is in milliseconds and covers 60 ft to 660 ft, not
    // the stretch before 60 ft.
    EXPECT_EQ(engine.PredictET(run.distance.data(), run.speed.data(), count, 660,
                               static_cast<std::uint32_t>(period), output.data(), &predicted), 0);
    const double actual = TimeAt(run, 660.0) - TimeAt(run, 60.0);
    ASSERT_NE(predicted, -777);
    EXPECT_NEAR(predicted, actual, actual * 0.01);
    // Before the start landmark the output holds the run's own speeds.
    EXPECT_FLOAT_EQ(output[5], run.speed[5]);
    EXPECT_NEAR(output[count - 1], run.speed[count - 1], 1.0);
}

TEST_F(ETPrediction, QuarterMileIsMeasuredFrom660Feet)
{
    CUtilETprediction engine(ini);
    const auto ref = ReadLines(etpred / "Default.etp");
    // The reference stretched to the quarter mile is 2.014 times longer.
    const double scale = 1320.0 * 1.01 / 661.963;
    const int period = 10;
    SyntheticRun run = MakeRun(ref, period, scale, 1321.0);
    const auto count = static_cast<std::uint32_t>(run.distance.size());
    int predicted = -777;
    engine.PredictET(run.distance.data(), run.speed.data(), count, 1320,
                     static_cast<std::uint32_t>(period), nullptr, &predicted);
    const double actual = TimeAt(run, 1320.0) - TimeAt(run, 660.0);
    ASSERT_NE(predicted, -777);
    EXPECT_NEAR(predicted, actual, actual * 0.01);
}

TEST_F(ETPrediction, UnsoundInputsPredictNothing)
{
    CUtilETprediction engine(ini);
    const auto ref = ReadLines(etpred / "Default.etp");
    SyntheticRun run = MakeRun(ref, 10, 1.0, 661.0);
    const auto count = static_cast<std::uint32_t>(run.distance.size());
    std::vector<float> output(count, -1.0f);
    // The cases below share this value and the output buffer and do not reset them, so each relies
    // on the earlier ones having written nothing.
    int predicted = -777;

    // A reference without any speed gained (span 0).
    {
        std::ofstream out(etpred / "Flat.etp", std::ios::binary);
        for (int i = 0; i < 40; ++i)
            out << i << '\t' << 20.0 * i << "\t30.000000\t0.000000\n";
    }
    SetCurrent("Flat");
    engine.PredictET(run.distance.data(), run.speed.data(), count, 660, 10, output.data(), &predicted);
    EXPECT_EQ(predicted, -777);
    // Sample 100 lies only about 5 ft from the start, where a successful prediction would have
    // copied the run's own speed. A remaining -1 shows that the output was not begun at all.
    EXPECT_FLOAT_EQ(output[100], -1.0f);

    // Speeds flat until well past the middle landmark: reference fraction 0 there.
    {
        std::ofstream out(etpred / "LateRise.etp", std::ios::binary);
        for (int i = 0; i < 40; ++i)
            out << i << '\t' << 20.0 * i << '\t' << (i < 25 ? 30.0 : 30.0 + i) << "\t0.000000\n";
    }
    SetCurrent("LateRise");
    engine.PredictET(run.distance.data(), run.speed.data(), count, 660, 10, output.data(), &predicted);
    EXPECT_EQ(predicted, -777);
    EXPECT_FLOAT_EQ(output[100], -1.0f);

    // A run that stops short of the middle landmark.
    SetCurrent("Default");
    std::uint32_t shortCount = 0;
    // Counts the samples below 300 ft. Passing a smaller count cuts the run short without copying
    // it.
    while (shortCount < count && run.distance[shortCount] < 300.0f)
        ++shortCount;
    engine.PredictET(run.distance.data(), run.speed.data(), shortCount, 660, 10, output.data(), &predicted);
    EXPECT_EQ(predicted, -777);

    // A run standing still: every distance equal.
    std::vector<float> still(200, 0.0f), stillSpeed(200, 0.0f);
    engine.PredictET(still.data(), stillSpeed.data(), 200, 660, 10, output.data(), &predicted);
    EXPECT_EQ(predicted, -777);
    EXPECT_FLOAT_EQ(output[100], -1.0f);
}
