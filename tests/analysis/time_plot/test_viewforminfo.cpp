// The "Measure information" panel on the offscreen platform: clamps, the
// speed and engine-speed parameter rules, hints, refused bad numbers, the
// test identity behind the shown channel and recompute equal to an open.
#include "analysis/time_plot/viewforminfo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "_common_code/database_prove/qelfwgestionedbconf.h"
#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "_common_code/xtabctrl/xtabctrl.h"
#include "analysis/core/pelmoraappcontext.h"
#include "analysis/core/pelmoradoc.h"
#include "analysis/core/pelmorasettings.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"
#include "scripts/demo/demo_tests.h"
#include "tests/analysis/plot/plot_run_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/event_turns.h"
#include "tests/support/key_typing.h"
#include "tests/support/tool_tip.h"

using namespace pelmora::plot::testing;

namespace {

void SetParams(DESCMISURE& d, float p1, float p2, float p3, float p4, float p5) {
    const float p[5] = {p1, p2, p3, p4, p5};
    std::memcpy(d.sensorData, p, sizeof p);
}
float Param(const DESCMISURE& d, int i) {
    float p[5];
    std::memcpy(p, d.sensorData, sizeof p);
    return p[i];
}

struct Panel : ::testing::Test {
    pelmora::testing::TempFolder folder;
    CPelmoraSettings settings;
    unsigned char units[3] = {0, 0, 0};
    std::unique_ptr<CPelmoraDoc> doc;
    std::unique_ptr<CViewFormInfo> panel;
    int otherView = 0;
    int listener = -1;
    std::vector<int> hints;
    pelmora::MessageCapture messages;

    void SetUp() override {
        pelmora::SetProgramFolderOverride(folder.Path());
        SetPelmoraAppContext({nullptr, nullptr, &settings, units});
        doc = std::make_unique<CPelmoraDoc>();
        // Channel 0 engine speed, 1 speed, 2 a plain channel, 3 a two-point linear sensor.
        std::vector<ChannelSpec> channels = {
            {"RPM", 0, 8000, [](std::int64_t ms) { return static_cast<float>(ms); }, true, 10},
            {"Speed", 0, 200, [](std::int64_t) { return 50.0f; }, true, 10},
            {"Oil", 0, 100, [](std::int64_t) { return 55.0f; }, true, 10},
            {"Lin", 0, 100, [](std::int64_t) { return 1.0f; }, true, 10},
        };
        FillTest(doc->GetTest(0), channels, {{1000, 1}}, {MakeRun(1, 0)}, -1);
        std::strncpy(doc->GetTest(0)->m_parGar.testName, "First", 8);
        Test().m_descMisure[0].sensorType = 0;
        SetParams(Test().m_descMisure[0], 1, 0, 0, 0, 0);
        Test().m_descMisure[1].sensorType = 1;
        SetParams(Test().m_descMisure[1], 1524, 4, 0, 0, 0);
        Test().m_descMisure[2].sensorType = 500;
        Test().m_descMisure[3].sensorType = 17;
        listener = doc->AddHintListener(&otherView, [this](int hint, const void*) { hints.push_back(hint); });
        panel = std::make_unique<CViewFormInfo>(&settings, doc.get());
        panel->resize(700, 420);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        doc->RemoveHintListener(listener);
        doc.reset();
        SetPelmoraAppContext({});
        pelmora::SetProgramFolderOverride({});
    }
    CQELGestioneDRKdragster& Test() { return *doc->GetTest(0); }
    template <typename T>
    T* Control(int id) { return panel->findChild<T*>(QString::number(id)); }
    void Select(int channel) {
        auto* tree = Control<QTreeWidget>(CViewFormInfo::IDC_CHANNEL_TREE);
        tree->setCurrentItem(tree->topLevelItem(channel));
    }
    void Type(int id, const QString& text) {
        auto* e = Control<QLineEdit>(id);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    void Apply() { QTest::mouseClick(Control<QPushButton>(CViewFormInfo::IDC_APPLY), Qt::LeftButton); }
};

TEST_F(Panel, OpensOnTheFirstChannelOfTheLoadedTest) {
    ASSERT_EQ(Control<CXTabCtrl>(CViewFormInfo::IDC_RUN_TAB)->count(), 1);
    EXPECT_EQ(panel->ShownSlot(), 0);
    EXPECT_EQ(panel->ShownChannel(), 0);
    EXPECT_EQ(Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME)->text(), "RPM");
    EXPECT_EQ(Control<QLabel>(CViewFormInfo::IDC_SAMPLE_RATE)->text(), "100");
    EXPECT_FALSE(panel->ApplyEnabled());
}

TEST_F(Panel, GainOffsetAndScaleAreClamped) {
    Select(2);
    struct Case {
        int id;
        const char* text;
        float DESCMISURE::*field;
        float expected;
    } cases[] = {
        {CViewFormInfo::IDC_FACTOR_A, "2000", &DESCMISURE::gain, 1000.0f},
        {CViewFormInfo::IDC_OFFSET_B, "-600000", &DESCMISURE::offset, -500000.0f},
        {CViewFormInfo::IDC_SCALE_MAX, "2e6", &DESCMISURE::plotMax, 1000000.0f},
        {CViewFormInfo::IDC_SCALE_MIN, "1e300", &DESCMISURE::plotMin, 1000000.0f},
    };
    for (const Case& c : cases) {
        Type(c.id, c.text);
        Apply();
        EXPECT_EQ(Test().m_descMisure[2].*c.field, c.expected) << c.text;
    }
    EXPECT_TRUE(messages.Messages().empty());
}

TEST_F(Panel, UnitOnlyChangeSendsHint32AndMarksTheTestModified) {
    Select(2);
    hints.clear();
    const std::vector<float> before = Test().m_floatSamples[2];
    Type(CViewFormInfo::IDC_UNIT, "bar");
    Apply();
    EXPECT_EQ(hints, std::vector<int>{HINT_CHANNEL_UNIT_CHANGED});
    EXPECT_EQ(pelmora::FieldToString(Test().m_descMisure[2].unit), "bar");
    EXPECT_EQ(Test().IsModified(), 1);
    EXPECT_EQ(Test().m_floatSamples[2], before);
    EXPECT_FALSE(panel->ApplyEnabled());
}

TEST_F(Panel, ApplyAlsoWritesTheGeneralSection) {
    std::filesystem::remove(folder.Path() / CPelmoraSettings::kMainIniName);
    Select(2);
    Type(CViewFormInfo::IDC_SCALE_MAX, "90");
    Apply();
    std::ifstream in(folder.Path() / CPelmoraSettings::kMainIniName);
    const std::string ini{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(ini.find("[General]"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / CPelmoraSettings::kAutoscaleIniName));
}

TEST_F(Panel, ImperialWheelShowsInchesAndStoresMillimetres) {
    units[0] = 1;
    Select(1);
    EXPECT_EQ(Control<QLabel>(CViewFormInfo::IDC_P1_LABEL)->text(), "Wheel circumference (inches):");
    EXPECT_EQ(Control<QLineEdit>(CViewFormInfo::IDC_P1)->text(), "60");
    Type(CViewFormInfo::IDC_P1, "20");
    Apply();
    const DESCMISURE& d = Test().m_descMisure[1];
    EXPECT_FLOAT_EQ(Param(d, 3), 508.0f);
    EXPECT_EQ(Param(d, 4), 4.0f);  // the shown magnet count
    EXPECT_EQ(Param(d, 2), CViewFormInfo::kCorrectedMarker);
    EXPECT_EQ(Param(d, 0), 1524.0f);  // the logger's value stays
    Type(CViewFormInfo::IDC_P1, "5");
    Apply();
    EXPECT_FLOAT_EQ(Param(Test().m_descMisure[1], 3), 254.0f);
    // Editing the magnets afterwards keeps the corrected circumference.
    Type(CViewFormInfo::IDC_P2, "2.7");
    Apply();
    EXPECT_FLOAT_EQ(Param(Test().m_descMisure[1], 3), 254.0f);
    EXPECT_EQ(Param(Test().m_descMisure[1], 4), 2.0f);
    EXPECT_EQ(hints.back(), HINT_CHANNEL_PARAMS_CHANGED);
}

TEST_F(Panel, EngineDividerByFiveStoresSixAndTheRecordedOneResets) {
    auto* divider = Control<QComboBox>(CViewFormInfo::IDC_DIVIDER);
    ASSERT_TRUE(divider->isVisible());
    EXPECT_EQ(divider->currentIndex(), 1);
    divider->setCurrentIndex(6);
    emit divider->activated(6);
    Apply();
    EXPECT_EQ(Param(Test().m_descMisure[0], 3), 6.0f);
    EXPECT_EQ(Param(Test().m_descMisure[0], 2), CViewFormInfo::kCorrectedMarker);
    EXPECT_EQ(divider->currentIndex(), 6);
    divider->setCurrentIndex(1);
    emit divider->activated(1);
    Apply();
    EXPECT_EQ(Param(Test().m_descMisure[0], 2), 0.0f);
}

TEST_F(Panel, BadNumberRefusesTheWholeApplyAndKeepsTheEdits) {
    Select(2);
    hints.clear();
    const char* bad[] = {"12x", "nan", "inf", "-infinity", ""};
    for (const char* text : bad) {
        pelmora::MessageCapture messages;
        Type(CViewFormInfo::IDC_FACTOR_A, "3");
        Type(CViewFormInfo::IDC_OFFSET_B, text);
        Apply();
        ASSERT_EQ(messages.Messages().size(), 1u) << text;
        EXPECT_EQ(messages.Messages()[0].text, "Please enter a number.");
        EXPECT_EQ(Test().m_descMisure[2].gain, 1.0f) << text;
        EXPECT_TRUE(panel->ApplyEnabled());
        EXPECT_TRUE(hints.empty());
    }
    // Mending the number applies both edits.
    Type(CViewFormInfo::IDC_OFFSET_B, "1");
    Apply();
    EXPECT_EQ(Test().m_descMisure[2].gain, 3.0f);
    EXPECT_EQ(Test().m_descMisure[2].offset, 1.0f);
}

TEST_F(Panel, EditForAnUnloadedOrReplacedTestIsDropped) {
    Select(2);
    Type(CViewFormInfo::IDC_FACTOR_A, "7");
    // Another test takes slot 0 before Apply.
    std::strncpy(Test().m_parGar.testName, "Other", 8);
    hints.clear();
    Apply();
    EXPECT_EQ(Test().m_descMisure[2].gain, 1.0f);
    EXPECT_TRUE(hints.empty());
    EXPECT_EQ(Test().IsModified(), 0);
}

TEST_F(Panel, RecomputeEqualsReopening) {
    // Raw data for the plain channel so it can be rebuilt from the log.
    CQELGestioneDRKdragster& t = Test();
    t.m_rawSamples.assign(4, {});
    t.m_rawSamples[2].assign(t.m_descMisure[2].sampleCount, 0);
    for (std::size_t i = 0; i < t.m_rawSamples[2].size(); ++i) t.m_rawSamples[2][i] = static_cast<std::uint16_t>(i * 7 % 300);
    t.m_hasRawData = true;
    Select(2);
    Type(CViewFormInfo::IDC_FACTOR_A, "2");
    Apply();
    Type(CViewFormInfo::IDC_OFFSET_B, "3");
    Control<QComboBox>(CViewFormInfo::IDC_FILTER_STEPS)->setCurrentIndex(2);
    emit Control<QComboBox>(CViewFormInfo::IDC_FILTER_STEPS)->activated(2);
    Apply();
    const std::vector<float> applied = t.m_floatSamples[2];
    // What an open does with the stored descriptor.
    t.LoadChannelSamples(2, nullptr, 0);
    EXPECT_EQ(t.m_floatSamples[2], applied);
    EXPECT_EQ(t.m_descMisure[2].smoothing, 2);
}

TEST_F(Panel, NameLosesSpecialCharactersAndNeverEmpties) {
    auto* name = Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME);
    name->setFocus();
    name->setCursorPosition(1);
    QTest::keyClicks(name, "/");
    EXPECT_EQ(name->text(), "RPM");
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), "RPM");
    name->end(false);
    QTest::keyClicks(name, "2");
    EXPECT_EQ(Control<QTreeWidget>(CViewFormInfo::IDC_CHANNEL_TREE)->topLevelItem(0)->text(0), "RPM2");
    Apply();
    EXPECT_EQ(pelmora::FieldToString(Test().m_descMisure[0].name), "RPM2");
    EXPECT_EQ(hints.back(), HINT_CHANNEL_NAME_CHANGED);
}

// The test file keeps a channel's name and unit in Windows-1252, on one line:
// a letter it lacks, or a line break, is refused where it is typed or pasted,
// with the reason, and the field keeps what it held; the letters it has
// (é, °) stay.
TEST_F(Panel, LettersTheTestFileCannotHoldAreRefusedWithTheReason) {
    Select(2);
    auto* name = Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME);
    name->setFocus();
    name->end(false);
    keytyping::TypeText(name, QString::fromUtf8(" \xC3\xA9\xC5\x82"));
    EXPECT_EQ(name->text(), QString::fromUtf8("Oil \xC3\xA9"));
    EXPECT_EQ(Control<QTreeWidget>(CViewFormInfo::IDC_CHANNEL_TREE)->topLevelItem(2)->text(0), name->text());
    auto* unit = Control<QLineEdit>(CViewFormInfo::IDC_UNIT);
    unit->setFocus();
    unit->selectAll();
    keytyping::TypeText(unit, QString::fromUtf8("\xC2\xB0" "C\xC5\x82"));
    EXPECT_EQ(unit->text(), QString::fromUtf8("\xC2\xB0" "C"));
    QApplication::clipboard()->setText(QStringLiteral("\nF"));
    unit->paste();
    EXPECT_EQ(unit->text(), QString::fromUtf8("\xC2\xB0" "C"));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    ASSERT_EQ(messages.Messages().size(), 3u);
    EXPECT_EQ(messages.Messages()[0].text,
              pelmora::NameNotStorableText("channel name", "\xC5\x82") + "\nThe name was left as it was.");
    EXPECT_EQ(messages.Messages()[1].text,
              pelmora::NameNotStorableText("unit of measure", "\xC5\x82") + "\nThe unit was left as it was.");
    EXPECT_EQ(messages.Messages()[2].text,
              "The unit of measure cannot contain a line break: the field holds one line.\n"
              "The unit was left as it was.");
    Apply();
    EXPECT_EQ(pelmora::FieldToString(Test().m_descMisure[2].name), "Oil \xE9");
    EXPECT_EQ(pelmora::FieldToString(Test().m_descMisure[2].unit), "\xB0" "C");
}

// A number field refuses a pasted or typed control character as the name
// does, naming it by its code: Apply would have said only "Please enter a
// number." later, without saying which field or why.
TEST_F(Panel, ANumberFieldRefusesAControlCharacterNamedByItsCode) {
    Select(2);
    const std::pair<int, std::string> fields[] = {{CViewFormInfo::IDC_SCALE_MIN, "plotting scale's minimum"},
                                                  {CViewFormInfo::IDC_SCALE_MAX, "plotting scale's maximum"},
                                                  {CViewFormInfo::IDC_FACTOR_A, "factor A"},
                                                  {CViewFormInfo::IDC_OFFSET_B, "offset B"}};
    for (const auto& [id, what] : fields) {
        SCOPED_TRACE(what);
        pelmora::MessageCapture boxes;
        auto* e = Control<QLineEdit>(id);
        const QString before = e->text();
        QApplication::clipboard()->setText(QStringLiteral("1\x1B" "2"));
        e->setFocus();
        e->selectAll();
        e->paste();
        EXPECT_EQ(e->text(), before);
        ASSERT_TRUE(eventturns::PostedEventsDelivered());
        ASSERT_EQ(boxes.Messages().size(), 1u);
        EXPECT_EQ(boxes.Messages()[0].text,
                  "The " + what + " cannot contain the control character U+001B: test files, settings files and "
                  "the lists of tests would not keep it as typed.\nThe " + what + " was left as it was.");
    }
    EXPECT_FALSE(panel->ApplyEnabled());
}

// The unit takes what its field in the test file holds, nine characters:
// typing stops there and says why, and Apply stores what the field shows.
TEST_F(Panel, TheUnitStopsAtWhatTheTestFileHoldsAndSaysWhy) {
    Select(2);
    auto* unit = Control<QLineEdit>(CViewFormInfo::IDC_UNIT);
    unit->setFocus();
    unit->selectAll();
    QApplication::clipboard()->setText(QString::fromUtf8("Ma\xC3\xB1" "ana \xE2\x80\x93 \xE2\x82\xAC\xE2\x80\x99"));
    unit->paste();
    EXPECT_EQ(unit->text(), QString::fromUtf8("Ma\xC3\xB1" "ana \xE2\x80\x93 "));
    ASSERT_TRUE(eventturns::PostedEventsDelivered());
    EXPECT_EQ(tooltip::ReasonBelow(unit),
              QStringLiteral("A unit of measure has at most 9 characters: a test file holds no more of it."));
    EXPECT_TRUE(messages.Messages().empty());
    Apply();
    EXPECT_EQ(pelmora::FieldToString(Test().m_descMisure[2].unit), "Ma\xF1" "ana \x96 ");
}

// A name that fills its whole field in the test file (twenty characters, no
// terminator) shows whole, and comes back whole when the user empties the
// box; the nineteen-character limit is for typing only.
TEST_F(Panel, ANameThatFillsItsFieldShowsWholeAndComesBackWhole) {
    const std::string full = "ABCDEFGHIJKLMNOPQRST";
    std::memcpy(Test().m_descMisure[2].name, full.data(), sizeof Test().m_descMisure[2].name);
    Select(2);
    auto* name = Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME);
    EXPECT_EQ(name->text().toStdString(), full);
    name->setFocus();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text().toStdString(), full);
    name->end(false);
    QTest::keyClicks(name, "U");
    EXPECT_EQ(name->text().toStdString(), full);
}

// A unit that fills its whole field in the test file (ten characters, no
// terminator: "Kilopascal") shows whole, as such a name does; the
// nine-character limit is for typing only, and an Apply of another field
// leaves the unit's field as it was.
TEST_F(Panel, AUnitThatFillsItsFieldShowsWholeAndStaysWhole) {
    const std::string full = "Kilopascal";
    ASSERT_EQ(full.size(), sizeof Test().m_descMisure[2].unit);
    std::memcpy(Test().m_descMisure[2].unit, full.data(), full.size());
    Select(2);
    auto* unit = Control<QLineEdit>(CViewFormInfo::IDC_UNIT);
    ASSERT_TRUE(unit->isEnabled());
    EXPECT_EQ(unit->text().toStdString(), full);
    unit->setFocus();
    unit->end(false);
    QTest::keyClicks(unit, "s");
    EXPECT_EQ(unit->text().toStdString(), full);
    Type(CViewFormInfo::IDC_SCALE_MAX, "90");
    Apply();
    EXPECT_EQ(std::string(Test().m_descMisure[2].unit, sizeof Test().m_descMisure[2].unit), full);
    Select(3);
    Select(2);
    EXPECT_EQ(unit->text().toStdString(), full);
}

// Typing a forbidden character anywhere in the name drops it and puts the
// caret at the end of the name: what is typed next follows the name.
TEST_F(Panel, NameCleanedWhileTypingPutsTheCaretAtTheEnd) {
    auto* name = Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME);
    name->setFocus();
    name->setCursorPosition(1);
    QTest::keyClicks(name, "/2");
    EXPECT_EQ(name->text(), "RPM2");
    EXPECT_EQ(name->cursorPosition(), 4);
}

// The unit shown is the one the channel's values are in, as the channel list
// shows it: a sensor the configuration database knows, whose unit text names
// its display unit, keeps that unit whatever the pressure choice; a sensor
// the database does not know follows the unit choices.
TEST_F(Panel, UnitIsTheOneTheValuesAreIn) {
    std::filesystem::create_directories(folder.Path() / "DATABASE");
    CQELFWGestioneDBConf config;
    std::string error;
    ASSERT_EQ(config.OpenConfigDB((folder.Path() / "DATABASE").generic_string() + "/", &error), 1) << error;
    units[0] = units[1] = units[2] = 1;
    SetPelmoraAppContext({nullptr, &config, &settings, units});
    Test().m_unitFlags = units;  // as every open gives them
    struct Case {
        int channel;
        std::int16_t sensorType;
        const char* stored;
        QString shown;
    } cases[] = {
        {2, 52, "bar\t30112", "bar"},  // converted into bar by the sensor tables
        {3, 45, "C", QString::fromUtf8("\u00B0F")},  // unknown to the database: by its kind
    };
    for (const Case& c : cases) {
        DESCMISURE& d = Test().m_descMisure[static_cast<std::size_t>(c.channel)];
        std::memset(d.unit, 0, sizeof d.unit);
        std::strncpy(d.unit, c.stored, sizeof d.unit - 1);
        d.sensorType = c.sensorType;
    }
    panel = std::make_unique<CViewFormInfo>(&settings, doc.get());
    panel->show();
    for (const Case& c : cases) {
        Select(c.channel);
        EXPECT_EQ(Control<QLineEdit>(CViewFormInfo::IDC_UNIT)->text(), c.shown) << c.stored;
    }
    panel.reset();
    config.CloseConfigDB();
}

// A test may keep more smoothing passes than the list offers: no entry is
// selected for them, and Apply of another field keeps them.
TEST_F(Panel, FilterStepsTheListDoesNotOfferSelectNoEntry) {
    Test().m_descMisure[2].smoothing = 7;
    Select(2);
    EXPECT_EQ(Control<QComboBox>(CViewFormInfo::IDC_FILTER_STEPS)->currentIndex(), -1);
    Type(CViewFormInfo::IDC_SCALE_MAX, "90");
    Apply();
    EXPECT_EQ(Test().m_descMisure[2].smoothing, 7);
    Test().m_descMisure[3].smoothing = 3;
    Select(3);
    EXPECT_EQ(Control<QComboBox>(CViewFormInfo::IDC_FILTER_STEPS)->currentIndex(), 3);
}

TEST_F(Panel, SwitchingChannelAppliesToThePreviousOne) {
    Select(2);
    Type(CViewFormInfo::IDC_SCALE_MAX, "77");
    Select(3);
    EXPECT_EQ(Test().m_descMisure[2].plotMax, 77.0f);
    EXPECT_EQ(Control<QLabel>(CViewFormInfo::IDC_P1_LABEL)->text(), "X (0)");
    if (const char* dir = std::getenv("PELMORA_SCREENSHOT_DIR"))
        panel->grab().save(QString(dir) + "/viewforminfo.png");
}

// Three tests loaded (the last one loaded is the tab the hints select): the
// panel opens on the test of the run the plot shows, the first run of a
// compare, so an edit never lands in a test that is not on screen.
TEST_F(Panel, OpensOnTheTestOfThePlottedRun) {
    FillGeneratedRun(*doc, 1);
    FillGeneratedRun(*doc, 2);
    std::strncpy(doc->GetTest(2)->m_parGar.testName, "Spring", 8);
    doc->NotifyViews(nullptr, HINT_RUN_LOADED);
    auto* tabs = Control<CXTabCtrl>(CViewFormInfo::IDC_RUN_TAB);
    ASSERT_EQ(tabs->count(), 5);
    struct Case {
        int currentSlot, currentRun;  // -1: two runs compared
        int compareSlotA, compareRunA, compareSlotB, compareRunB;
        int wantSlot, wantRun;
    };
    const Case cases[] = {
        {-1, -1, 1, 0, 0, 0, 1, 0},  // compare of tests 2 and 1: test 2
        {-1, -1, 0, 0, 1, 1, 0, 0},  // compare of tests 1 and 2: test 1
        {2, 1, -1, -1, -1, -1, 2, 1},
        {1, 1, -1, -1, -1, -1, 1, 1},
    };
    for (const Case& c : cases) {
        panel->hide();
        if (c.currentSlot < 0) {
            doc->SetCompareRuns(c.compareSlotA, c.compareRunA, c.compareSlotB, c.compareRunB);
            doc->SetCurrentRun(-1, -1, -1);
        } else {
            doc->SetCurrentRun(c.currentSlot, c.currentRun, c.currentRun + 1);
        }
        panel->show();
        EXPECT_EQ(tabs->ItemLabel(tabs->currentIndex()).toStdString(), doc->GetRunTitle(c.wantSlot, c.wantRun));
        EXPECT_EQ(panel->ShownSlot(), c.wantSlot);
        EXPECT_EQ(panel->ShownChannel(), 0);
    }
}

// The tree's pictures follow the displayed flags when the channel list
// announces a change (hint 29), also for channels not shown in the form.
TEST_F(Panel, ChannelPicturesFollowTheDisplayedState) {
    auto* tree = Control<QTreeWidget>(CViewFormInfo::IDC_CHANNEL_TREE);
    for (int c = 0; c < 4; ++c) Test().m_descMisure[static_cast<std::size_t>(c)].selected = 1;
    doc->NotifyViews(nullptr, HINT_CHANNEL_LIST_CHANGED);
    const QImage displayed = tree->topLevelItem(0)->icon(0).pixmap(16, 16).toImage();
    Test().m_descMisure[1].selected = 0;
    Test().m_descMisure[3].selected = 0;
    doc->NotifyViews(nullptr, HINT_CHANNEL_LIST_CHANGED);
    for (int c = 0; c < 4; ++c) {
        const QImage now = tree->topLevelItem(c)->icon(0).pixmap(16, 16).toImage();
        EXPECT_EQ(now == displayed, c == 0 || c == 2) << c;
    }
}

// The form's fields stay where they are whatever channel is picked: the
// parameter labels of the speed kind are the longest texts.
TEST_F(Panel, FieldsKeepTheirPlacesWhenAnotherChannelIsPicked) {
    const int ids[] = {CViewFormInfo::IDC_FACTOR_A, CViewFormInfo::IDC_OFFSET_B, CViewFormInfo::IDC_SCALE_MIN,
                       CViewFormInfo::IDC_CHANNEL_NAME, CViewFormInfo::IDC_P2, CViewFormInfo::IDC_APPLY};
    const auto places = [&] {
        QApplication::processEvents();
        std::vector<QRect> out;
        out.push_back(Control<QTreeWidget>(CViewFormInfo::IDC_CHANNEL_TREE)->geometry());
        for (int id : ids) {
            QWidget* w = panel->findChild<QWidget*>(QString::number(id));
            out.emplace_back(w->mapTo(panel.get(), QPoint(0, 0)), w->size());
        }
        return out;
    };
    // As narrow as a panel docked beside the plot: no room to spare.
    panel->resize(420, 420);
    Select(2);
    const std::vector<QRect> first = places();
    for (int channel : {1, 0, 3, 2}) {
        Select(channel);
        EXPECT_EQ(places(), first) << "channel " << channel;
    }
}

TEST(PanelNoDocument, EveryControlIsDisabled) {
    CViewFormInfo panel(nullptr, nullptr);
    EXPECT_FALSE(panel.findChild<QTreeWidget*>(QString::number(CViewFormInfo::IDC_CHANNEL_TREE))->isEnabled());
    EXPECT_FALSE(panel.findChild<QLineEdit*>(QString::number(CViewFormInfo::IDC_CHANNEL_NAME))->isEnabled());
    EXPECT_EQ(panel.findChild<CXTabCtrl*>(QString::number(CViewFormInfo::IDC_RUN_TAB))->count(), 0);
    EXPECT_TRUE(panel.OnApply());
}

// Demo tests written as the logger records them, loaded as the program
// loads them, under the panel.
class PanelOnLoadedTests : public ::testing::Test {
protected:
    void SetUp() override {
        pelmora::SetProgramFolderOverride(folder.Path());
        SetPelmoraAppContext({nullptr, nullptr, &settings, units});
        doc = std::make_unique<CPelmoraDoc>();
    }
    void TearDown() override {
        panel.reset();
        doc.reset();
        SetPelmoraAppContext({});
        pelmora::SetProgramFolderOverride({});
    }
    // Writes the demo folder's test `index` and loads it whole in the next slot.
    void Load(std::size_t index) {
        const auto& spec = pelmora::demo::DemoFolderTests()[index];
        const auto path = folder.Path() / spec.fileName;
        std::string error;
        ASSERT_TRUE(pelmora::demo::WriteDemoTest(path, spec, &error)) << error;
        ASSERT_EQ(doc->LoadRun(path.string(), -1, 0), 1);
    }
    void ShowPanel() {
        panel = std::make_unique<CViewFormInfo>(&settings, doc.get());
        panel->resize(700, 420);
        panel->show();
    }
    // The channel list picks the channel of the test in slot 0.
    void PickChannel(int channel) {
        doc->m_infoSlot = 0;
        doc->m_infoChannel = channel;
        doc->NotifyViews(nullptr, HINT_CHANNEL_SELECTED);
    }
    template <typename T>
    T* Control(int id) { return panel->findChild<T*>(QString::number(id)); }
    // The gain made 2, applied, put back to 1 and applied.
    void PutGainBack() {
        auto* gain = Control<QLineEdit>(CViewFormInfo::IDC_FACTOR_A);
        for (const char* text : {"2", "1"}) {
            gain->selectAll();
            QTest::keyClicks(gain, text);
            QTest::mouseClick(Control<QPushButton>(CViewFormInfo::IDC_APPLY), Qt::LeftButton);
        }
    }
    // Every channel of the test in slot 0 holds the samples it held when
    // `loaded` was taken; a difference names the channel, its largest
    // difference and where it lies, followed by `after`.
    void ExpectSamplesAsLoaded(const std::vector<std::vector<float>>& loaded, const std::string& after = {}) {
        const CQELGestioneDRKdragster& t = *doc->GetTest(0);
        for (std::size_t c = 0; c < loaded.size(); ++c) {
            const std::string name = pelmora::FieldToString(t.m_descMisure[c].name);
            ASSERT_EQ(t.m_floatSamples[c].size(), loaded[c].size()) << name << after;
            float worst = 0.0f;
            std::size_t at = 0;
            for (std::size_t i = 0; i < loaded[c].size(); ++i)
                if (std::fabs(t.m_floatSamples[c][i] - loaded[c][i]) > worst) {
                    worst = std::fabs(t.m_floatSamples[c][i] - loaded[c][i]);
                    at = i;
                }
            EXPECT_LE(worst, 1e-3f) << name << " sample " << at << ": " << t.m_floatSamples[c][at] << " instead of "
                                    << loaded[c][at] << after;
        }
    }

    pelmora::testing::TempFolder folder;
    CPelmoraSettings settings;
    unsigned char units[3] = {1, 0, 0};
    pelmora::MessageCapture messages;
    std::unique_ptr<CPelmoraDoc> doc;
    std::unique_ptr<CViewFormInfo> panel;
};

// Two tests of two runs each, loaded as the program loads them: a gain
// changed and put back on one test's driveshaft leaves its drag speed and
// acceleration as the open made them, and the other test untouched.
TEST_F(PanelOnLoadedTests, GainPutBackLeavesTheDragChannelsAndTheOtherTestAsTheyWere) {
    ASSERT_NO_FATAL_FAILURE(Load(1));
    ASSERT_NO_FATAL_FAILURE(Load(0));
    const std::vector<std::vector<float>> edited = doc->GetTest(0)->m_floatSamples;
    const std::vector<std::vector<float>> other = doc->GetTest(1)->m_floatSamples;
    ShowPanel();
    // The channel list picks the driveshaft of the test in slot 0.
    PickChannel(2);
    PutGainBack();
    ASSERT_EQ(doc->GetTest(0)->m_descMisure[2].gain, 1.0f);
    ASSERT_NO_FATAL_FAILURE(ExpectSamplesAsLoaded(edited));
    EXPECT_EQ(doc->GetTest(1)->m_floatSamples, other);
}

// The formulas of a loaded test name the channels as they were called at the
// load: after the engine speed channel is renamed, the next recompute cannot
// read them, and the panel's Apply says so once.
TEST_F(PanelOnLoadedTests, RenamedSourceChannelTellsTheRefusedFormulasOnce) {
    ASSERT_NO_FATAL_FAILURE(Load(0));
    ASSERT_TRUE(messages.Messages().empty());
    ShowPanel();
    PickChannel(0);
    ASSERT_EQ(pelmora::FieldToString(doc->GetTest(0)->m_descMisure[0].name), "RPM");
    auto* name = Control<QLineEdit>(CViewFormInfo::IDC_CHANNEL_NAME);
    name->selectAll();
    QTest::keyClicks(name, "Engine");
    QTest::mouseClick(Control<QPushButton>(CViewFormInfo::IDC_APPLY), Qt::LeftButton);
    EXPECT_TRUE(messages.Messages().empty());  // nothing computed yet
    PutGainBack();
    ASSERT_EQ(messages.Messages().size(), 1u);
    const std::string& told = messages.Messages()[0].text;
    EXPECT_NE(told.find("\n- 'CVT' = \"RPM / SHAFT\": code 102 at position 1 (\"RPM\")"), std::string::npos)
        << told;
    EXPECT_NE(told.find("\n- 'Drive' = "), std::string::npos) << told;
}

// The drag speed and acceleration are made run by run from the driveshaft
// when a test is loaded: a gain changed and put back on one of them leaves
// it, and every other channel, as the load made them.
TEST_F(PanelOnLoadedTests, GainPutBackOnADragChannelLeavesItAsTheLoadMadeIt) {
    ASSERT_NO_FATAL_FAILURE(Load(1));
    const CQELGestioneDRKdragster& t = *doc->GetTest(0);
    const std::vector<std::vector<float>> loaded = t.m_floatSamples;
    ShowPanel();
    int edited = 0;
    for (std::size_t c = 0; c < t.m_descMisure.size(); ++c) {
        const int kind = t.m_descMisure[c].dragComputation;
        if (kind != 1 && kind != 4)
            continue;
        ++edited;
        PickChannel(static_cast<int>(c));
        ASSERT_EQ(panel->ShownChannel(), static_cast<int>(c));
        PutGainBack();
        ASSERT_NO_FATAL_FAILURE(
            ExpectSamplesAsLoaded(loaded, " after the gain of " + pelmora::FieldToString(t.m_descMisure[c].name)));
    }
    EXPECT_EQ(edited, 2);
}

}  // namespace
