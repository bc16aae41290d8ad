// Fills a program folder with a few demonstration tests: version-600 test
// files of plausible junior-dragster runs (written by the program's own test
// file writer), the list that registers them at the first start, and a logo.
//
//   pelmora_make_demo <program folder>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRateCode = 5;       // 100 Hz
constexpr int kRateHz = 100;
constexpr double kStaging = 2.0;   // seconds before the launch
constexpr double kAfter = 2.5;     // seconds of coasting after the finish line
constexpr double kFeet = 0.3048;

struct RunModel {
    double topSpeed;   // m/s the car tends to
    double tau;        // s, how fast it gets there
    double reaction;   // s
};

// Distance covered t seconds after the launch.
double Distance(const RunModel& m, double t)
{
    return t <= 0 ? 0 : m.topSpeed * (t - m.tau * (1 - std::exp(-t / m.tau)));
}
double Speed(const RunModel& m, double t) { return t <= 0 ? 0 : m.topSpeed * (1 - std::exp(-t / m.tau)); }

double TimeAt(const RunModel& m, double metres)
{
    double lo = 0, hi = 60;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (Distance(m, mid) < metres ? lo : hi) = mid;
    }
    return hi;
}

// Sensor kinds of the channels: engine and driveshaft speed, and a
// thermocouple whose raw count is 8 per degree from -10 °C at 2173.
constexpr std::int16_t kEngineRpm = 0;
constexpr std::int16_t kDriveshaftRpm = 77;
constexpr std::int16_t kThermocouple = 45;

std::uint16_t TemperatureRaw(double celsius) { return static_cast<std::uint16_t>(std::lround((celsius + 10) * 8 + 2173)); }

struct Channel {
    const char* name;
    const char* unit;
    std::int16_t sensorType;
    std::vector<std::uint16_t> samples;
};

// One test of two runs of the same car, one lap per run.
bool WriteTest(const fs::path& path, const std::string& caption, const std::string& date, const RunModel models[2],
               const std::string& track)
{
    Channel shaft{"Shaft", "rpm", kDriveshaftRpm, {}}, egt{"EGT", "C", kThermocouple, {}},
        rpm{"RPM", "rpm", kEngineRpm, {}}, cht{"CHT", "C", kThermocouple, {}};
    const double wheelCirc = 1.32;   // m
    const double axleRatio = 60.0 / 15.0;
    std::vector<std::uint32_t> lapTimes;
    std::vector<double> finish;
    for (int r = 0; r < 2; ++r) {
        const RunModel& m = models[r];
        const double et = TimeAt(m, 660 * kFeet);
        finish.push_back(et);
        const double length = kStaging + et + kAfter;
        const int count = static_cast<int>(length * kRateHz);
        lapTimes.push_back(static_cast<std::uint32_t>(count * 1000 / kRateHz));
        for (int i = 0; i < count; ++i) {
            const double t = i / double(kRateHz) - kStaging;
            double v = Speed(m, t);
            if (t > et)
                v = std::max(0.0, Speed(m, et) - 6.0 * (t - et));  // off the throttle, braking
            const double wheelRpm = v / wheelCirc * 60.0;
            const double shaftRpm = wheelRpm * axleRatio;
            // Clutch: the engine flares at the launch, then locks to the shaft.
            double engine = t < 0 ? 1800 + 40 * std::sin(i * 0.7) : std::max(4200.0 - 1200 * std::exp(-t * 3), shaftRpm * 1.05);
            if (t > et)
                engine = std::max(1800.0, engine - 1500 * (t - et));
            engine = std::min(engine, 6400.0);
            const double load = t < 0 ? 0 : std::min(1.0, t / 3);
            shaft.samples.push_back(static_cast<std::uint16_t>(shaftRpm));
            rpm.samples.push_back(static_cast<std::uint16_t>(engine));
            egt.samples.push_back(TemperatureRaw(420 + 230 * load + 5 * std::sin(i * 0.05)));
            cht.samples.push_back(TemperatureRaw(140 + 45 * load));
        }
    }

    CQELGestioneDRKdragster test;
    Channel* channels[] = {&shaft, &egt, &rpm, &cht};
    const std::uint32_t perChannel = static_cast<std::uint32_t>(shaft.samples.size());
    DESCPROVA& h = test.m_descProva;
    h.signature = DRK_SIGNATURE;
    h.version = 600;
    pelmora::CopyToField(h.fileName, path.filename().string());
    pelmora::CopyToField(h.dateText, date);
    h.channelCount = 4;
    h.loggedCount = 4;
    h.mathCount = 0;
    h.lapCount = 2;
    h.distanceChannel = -1;
    h.loggerType = 8;
    h.rawBytes = perChannel * 2 * 4;
    h.durationMs = perChannel * 1000 / kRateHz;
    h.floatBytes = perChannel * 4 * 4;
    h.memoryFormatLevel = 0x10601;
    test.m_descProva2.runCount = 2;
    pelmora::CopyToField(test.m_parGar.vehicle, "Junior 7");
    pelmora::CopyToField(test.m_parGar.track, track);
    pelmora::CopyToField(test.m_parGar.driver, "Demo Driver");
    pelmora::CopyToField(test.m_parGar.testName, caption);
    pelmora::CopyToField(test.m_parGar.comments, "Demonstration test made by the program's own generator.");
    pelmora::CopyToField(test.m_parGar2.championship, "Demo Series");

    test.m_descMisure.resize(4);
    test.m_descMisure2.resize(4);
    test.m_rawSamples.resize(4);
    for (int c = 0; c < 4; ++c) {
        DESCMISURE& d = test.m_descMisure[c];
        d = DESCMISURE{};
        pelmora::CopyToField(d.name, channels[c]->name);
        pelmora::CopyToField(d.unit, channels[c]->unit);
        d.flag34 = 1;
        d.origin = 1;
        d.sensorType = channels[c]->sensorType;
        d.kind = 7;
        d.rateCode = kRateCode;
        d.sampleCount = perChannel;
        d.plotMin = 0;
        d.plotMax = c == 0 ? 9000.0f : (c == 2 ? 7000.0f : 800.0f);
        d.gain = 1.0f;
        d.offset = 0.0f;
        d.loggerChannelId = static_cast<std::uint8_t>(c + 1);
        test.m_descMisure2[c] = DESCMISURE2{};
        test.m_rawSamples[c] = channels[c]->samples;
    }
    test.m_hasRawData = true;

    test.m_datiGiro.resize(2);
    test.m_datiGiro2.resize(2);
    test.m_runInfo.resize(2);
    std::uint32_t start = 0;
    for (int r = 0; r < 2; ++r) {
        DATIGIRO& g = test.m_datiGiro[r];
        g = DATIGIRO{};
        g.startMs = start;
        g.lapTimeMs = lapTimes[r];
        g.lapNumber = 1;
        g.lapType = 1;
        g.runNumber = static_cast<std::uint16_t>(r + 1);
        g.enabled = 1;
        test.m_datiGiro2[r] = DATIGIRO2{};
        start += lapTimes[r];

        const RunModel& m = models[r];
        RUNINFO& run = test.m_runInfo[r];
        run = RUNINFO{};
        run.NUMERO_RUN = static_cast<std::uint16_t>(r + 1);
        run.DRIVE_NUMBER = 15;
        run.DRIVEN_NUMBER = 60;
        run.WHEEL_CIRC = static_cast<float>(wheelCirc * 1000);
        run.WHEEL_PULSE_NUMBER = 1;
        pelmora::CopyToField(run.NOME_RUN, r == 0 ? "Qualifying" : "Elimination 1");
        const auto tenths = [](double s) { return static_cast<std::int32_t>(std::lround(s * 10000)); };
        const auto set = [&](void (RUNINFO::*setter)(std::int32_t, std::int32_t), double s) {
            (run.*setter)(tenths(s) / 10, tenths(s));
        };
        set(&RUNINFO::SetTimeReaction, m.reaction);
        set(&RUNINFO::SetTime0060, TimeAt(m, 60 * kFeet));
        set(&RUNINFO::SetTime0330, TimeAt(m, 330 * kFeet));
        set(&RUNINFO::SetTime0660, finish[r]);
        set(&RUNINFO::SetTimeDialIn, finish[r] + 0.05);
        const double mph = 2.2369362920544;
        run.SPEED_0330 = static_cast<float>(Speed(m, TimeAt(m, 330 * kFeet)) * mph);
        run.SPEED_0660 = static_cast<float>(Speed(m, finish[r]) * mph);
        run.LANE = static_cast<std::uint8_t>(r % 2);
        run.TEMP_AIR = 72.0f;
        run.HUMIDITY = 48.0f;
        run.PRESSURE = 29.8f;
        run.DATE_TIME = 1170000000 + r * 3600;
    }
    int err = 0;
    if (!test.WriteDRK600(path.string(), &err)) {
        std::fprintf(stderr, "cannot write %s (code %d)\n", path.c_str(), err);
        return false;
    }
    // Read it back the way the program will.
    CQELGestioneDRKdragster check;
    const unsigned char units[3] = {1, 1, 1};
    if (!check.OpenDRKFile(path.string().c_str(), 1, &err, units)) {
        std::string text, key, table;
        check.GetMessageText(err, text, key, table);
        std::fprintf(stderr, "%s does not open: %s\n", path.c_str(), text.c_str());
        return false;
    }
    // The check's own safety copy is not part of the demo.
    std::error_code ec;
    fs::remove(fs::path(path).replace_extension(".bak"), ec);
    return true;
}

void WriteLogo(const fs::path& path)
{
    QImage image(200, 64, QImage::Format_RGB32);
    image.fill(QColor(0x16, 0x32, 0x4f));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xff, 0x52, 0x52), 4));
    p.drawLine(8, 50, 192, 40);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0xf5, 0xb4, 0x00));
    p.drawText(image.rect().adjusted(0, -8, 0, 0), Qt::AlignCenter, QStringLiteral("DragPelmora"));
    p.end();
    image.save(QString::fromStdString(path.string()), "BMP");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const fs::path folder = fs::absolute(argv[1]);
    fs::create_directories(folder / "DATA" / "Demo");
    pelmora::SetProgramFolderOverride(folder);

    const RunModel a[2] = {{37.5, 3.1, 0.512}, {38.2, 3.0, 0.498}};
    const RunModel b[2] = {{36.8, 3.3, 0.545}, {38.9, 2.9, 0.507}};
    const RunModel c[2] = {{39.4, 2.8, 0.489}, {39.1, 2.85, 0.521}};
    struct Item {
        const char* name;
        const char* caption;
        const char* date;
        const RunModel* runs;
        const char* track;
    } items[] = {{"spring_meet.drk", "Spring meet", "12-04-10 10:15:00", a, "Valley strip"},
                 {"summer_cup.drk", "Summer cup", "03-07-10 16:40:00", b, "Lakeside raceway"},
                 {"finals.drk", "Season finals", "28-08-10 13:05:00", c, "Valley strip"}};
    const fs::path list = folder / "FileToAdd.kjs";
    int n = 0;
    for (const Item& item : items) {
        if (!WriteTest(folder / "DATA" / "Demo" / item.name, item.caption, item.date, item.runs, item.track))
            return 1;
        ++n;
        pelmora::profile::WriteString(list, "GENERAL", pelmora::FormatC("PATH_%04d", n), "Demo/");
        pelmora::profile::WriteString(list, "GENERAL", pelmora::FormatC("NAME_%04d", n), item.name);
    }
    pelmora::profile::WriteString(list, "GENERAL", "NFILES", pelmora::FormatC("%d", n));
    WriteLogo(folder / "Logo_03.bmp");
    std::printf("demo program folder ready: %s (%d tests)\n", folder.c_str(), n);
    return 0;
}
