// GPS positions: fixes decoded from 32-byte records built byte by byte, the
// track built from fixes and from a text log, its box, distance and geometry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"

namespace {

using Point = CQELGestioneTestDRK::tagGPS_POINT;

// One raw fix as the logger writes it: eight little-endian 32-bit words.
std::vector<std::uint8_t> FixBytes(const std::int32_t (&w)[8])
{
    std::vector<std::uint8_t> b;
    for (std::int32_t word : w) {
        const auto u = static_cast<std::uint32_t>(word);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    }
    return b;
}

// A test with one logged GPS channel holding the given fixes (rate code 2: 10 Hz).
struct GpsTest {
    CQELGestioneTestDRK t;
    unsigned char units[3] = {0, 0, 0};

    explicit GpsTest(const std::vector<std::vector<std::uint8_t>>& fixes, unsigned char imperial = 0,
                     std::int16_t rateCode = 2)
    {
        units[0] = imperial;
        t.m_unitFlags = units;
        t.m_descProva.version = 600;
        t.m_descProva.channelCount = 1;
        t.m_descProva.loggedCount = 1;
        t.m_descMisure.assign(1, DESCMISURE{});
        t.m_descMisure[0].sensorType = DRK_SENSOR_GPS;
        t.m_descMisure[0].rateCode = rateCode;
        t.m_descMisure[0].sampleCount = static_cast<std::uint32_t>(fixes.size());
        t.m_measureState.assign(1, tagMEASURE_STATE{});
        std::vector<std::uint8_t> bytes;
        for (const auto& f : fixes) bytes.insert(bytes.end(), f.begin(), f.end());
        std::vector<std::uint16_t> words(bytes.size() / 2);
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        t.m_rawSamples.assign(1, words);
        EXPECT_EQ(t.AllocateGpsRecords(0), 1);
    }
};

std::vector<Point> Track(std::initializer_list<std::array<double, 6>> rows)
{
    std::vector<Point> v;
    for (const auto& r : rows) {
        Point p;
        p.x = r[0]; p.y = r[1]; p.z = r[2]; p.vx = r[3]; p.vy = r[4]; p.vz = r[5];
        v.push_back(p);
    }
    return v;
}

void AddLap(CQELGestioneTestDRK& t, std::uint32_t start, std::uint32_t length, bool compared, bool enabled)
{
    DATIGIRO g{};
    g.startMs = start;
    g.lapTimeMs = length;
    g.compared = compared ? 1u : 0u;
    g.enabled = enabled ? 1 : 0;
    t.m_datiGiro.push_back(g);
    t.m_descProva.lapCount = static_cast<std::int16_t>(t.m_datiGiro.size());
}

}  // namespace

// ---------------------------------------------------------------- decoding

TEST(DecodeGpsFixes, CartesianFixesScaleByTheUnitFlag)
{
    const std::int32_t w[8] = {100000, -200000, 300, 1000, -500, 0, 2000, 77};
    for (unsigned char imperial : {0, 1}) {
        GpsTest g({FixBytes(w)}, imperial);
        ASSERT_EQ(g.t.DecodeGpsFixes(0), 1);
        const double* v = g.t.m_gpsFix[0].v;
        if (imperial) {
            EXPECT_NEAR(v[0], 3280.84, 1e-3);       // cm to feet
            EXPECT_NEAR(v[1], -6561.68, 1e-3);
            EXPECT_NEAR(v[3], 22.3694, 1e-3);       // cm/s to mph
            EXPECT_NEAR(v[6], 44.7387, 1e-3);
        } else {
            EXPECT_NEAR(v[0], 1000.0, 1e-4);        // cm to m
            EXPECT_NEAR(v[2], 3.0, 1e-6);
            EXPECT_NEAR(v[3], 36.0, 1e-5);          // cm/s to km/h
            EXPECT_NEAR(v[4], -18.0, 1e-5);
        }
        EXPECT_EQ(v[7], 77.0);
        EXPECT_EQ(g.t.m_gpsChannel, 0);
        EXPECT_EQ(g.t.m_measureState[0].periodMs, 100);
        EXPECT_EQ(g.t.m_measureState[0].rateHz, 10);
    }
}

TEST(DecodeGpsFixes, GeodeticFixesTakeTheirSignsFromWordOne)
{
    // lat 0.5 and lon 1.0 in 1/600000 units, height 1000 over 6 371 000.
    const std::int32_t north[8] = {0x7FFFFFFD, 3, 0, 300000, 600000, 1000, 1000, 5};
    const std::int32_t south[8] = {0x7FFFFFFD, 0, 0, 300000, 600000, 1000, 0, 0};
    GpsTest g({FixBytes(north), FixBytes(south)});
    ASSERT_EQ(g.t.DecodeGpsFixes(0), 1);
    // R cos(lat) cos(lon), R cos(lat) sin(lon), R sin(lat) with R = 6 372 000.
    const double* n = g.t.m_gpsFix[0].v;
    EXPECT_NEAR(n[0], 3021346.8, 1.0);
    EXPECT_NEAR(n[1], 4705468.8, 1.0);
    EXPECT_NEAR(n[2], 3054899.5, 1.0);
    EXPECT_EQ(n[3], 0.0);
    EXPECT_NEAR(n[6], 36.0, 1e-5);
    const double* s = g.t.m_gpsFix[1].v;
    EXPECT_NEAR(s[0], 3021346.8, 1.0);     // cos is even
    EXPECT_NEAR(s[1], -4705468.8, 1.0);    // negative longitude
    EXPECT_NEAR(s[2], -3054899.5, 1.0);    // negative latitude
}

TEST(DecodeGpsFixes, NoFixRecordsLeaveTheirSampleUnchanged)
{
    const std::int32_t none1[8] = {0x7FFFFFFE, 1, 2, 3, 4, 5, 6, 7};
    const std::int32_t none2[8] = {0x7FFFFFFF, 1, 2, 3, 4, 5, 6, 7};
    GpsTest g({FixBytes(none1), FixBytes(none2)});
    g.t.m_gpsFix[1].v[0] = 42.0;
    ASSERT_EQ(g.t.DecodeGpsFixes(0), 1);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g.t.m_gpsFix[0].v[k], 0.0);
    EXPECT_EQ(g.t.m_gpsFix[1].v[0], 42.0);
    EXPECT_EQ(g.t.m_gpsRawFix[1].w[0], 0x7FFFFFFF);
}

TEST(DecodeGpsFixes, RefusesBadChannelsAndStaysInsideShortBuffers)
{
    const std::int32_t w[8] = {100, 100, 100, 0, 0, 0, 0, 0};
    GpsTest g({FixBytes(w), FixBytes(w)});
    EXPECT_EQ(g.t.DecodeGpsFixes(-1), 0);
    EXPECT_EQ(g.t.DecodeGpsFixes(1), 0);
    EXPECT_EQ(g.t.m_gpsChannel, -1);
    // The descriptor claims more fixes than the raw buffer holds: only whole
    // fixes that exist are decoded.
    g.t.m_rawSamples[0].resize(16 + 5);
    ASSERT_EQ(g.t.DecodeGpsFixes(0), 1);
    EXPECT_NEAR(g.t.m_gpsFix[0].v[0], 1.0, 1e-6);
    EXPECT_EQ(g.t.m_gpsFix[1].v[0], 0.0);
    g.t.FreeGpsRecords();
    EXPECT_EQ(g.t.DecodeGpsFixes(0), 0);
}

TEST(DecodeGpsFixes, ChannelLoadingDecodesTheGpsChannel)
{
    const std::int32_t w[8] = {500, 0, 0, 0, 0, 0, 0, 0};
    GpsTest g({FixBytes(w)});
    EXPECT_EQ(g.t.LoadChannelSamples(0, nullptr, 0), 1);
    EXPECT_NEAR(g.t.m_gpsFix[0].v[0], 5.0, 1e-6);
    g.t.FreeGpsRecords();
    EXPECT_EQ(g.t.LoadChannelSamples(0, nullptr, 0), 0);
}

// ---------------------------------------------------------------- geometry

TEST(GpsGeometry, NearestTwoPointsPreferTheFirstOfEqualCandidates)
{
    const auto pts = Track({{1, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}});
    Point p, nearest, second;
    int ni = 9, si = 9;
    CQELGestioneTestDRK::FindNearestTwoPoints(pts.data(), 3, p, &nearest, &ni, &second, &si);
    EXPECT_EQ(ni, 0);
    EXPECT_EQ(si, 1);
    EXPECT_EQ(second.x, -1.0);

    Point untouched;
    untouched.x = 99;
    second = untouched;
    CQELGestioneTestDRK::FindNearestTwoPoints(pts.data(), 1, p, &nearest, &ni, &second, &si);
    EXPECT_EQ(ni, 0);
    EXPECT_EQ(si, -1);
    EXPECT_EQ(second.x, 99.0);
    CQELGestioneTestDRK::FindNearestTwoPoints(pts.data(), 0, p, &nearest, &ni, &second, &si);
    EXPECT_EQ(ni, -1);
    EXPECT_EQ(si, -1);
}

TEST(GpsGeometry, ProjectOnSegmentGivesTheFootOfThePerpendicular)
{
    struct Case { std::array<double, 3> a, b, c; float want; };
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 0}, {2, 0, 0}, 0.0f},
        {{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 1.0f},
        {{3, 4, 0}, {0, 0, 0}, {10, 0, 0}, 3.0f},
        {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, 0.0f},   // a on b
        {{1, 1, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f},   // no segment: no division by zero
        {{2, 0, 0}, {0, 0, 0}, {4, 0, 0}, 2.0f},   // a on the line
    };
    for (const Case& c : cases) {
        Point a, b, d;
        a.x = c.a[0]; a.y = c.a[1]; a.z = c.a[2];
        b.x = c.b[0]; b.y = c.b[1]; b.z = c.b[2];
        d.x = c.c[0]; d.y = c.c[1]; d.z = c.c[2];
        const float got = CQELGestioneTestDRK::ProjectOnSegment(a, b, d);
        EXPECT_FALSE(std::isnan(got));
        EXPECT_NEAR(got, c.want, 1e-3) << c.a[0] << "," << c.a[1];
    }
}

TEST(GpsGeometry, SphericalConversionsAndRotations)
{
    double lat, lon, r;
    CQELGestioneTestDRK::CartesianToSpherical(0, 3, 4, &lat, &lon, &r);
    EXPECT_NEAR(lat, std::atan(4.0 / 3.0), 1e-12);
    EXPECT_NEAR(lon, std::atan2(3.0, 0.0), 1e-12);
    EXPECT_NEAR(r, 5.0, 1e-12);
    double x, y, z;
    CQELGestioneTestDRK::SphericalToCartesian(lat, lon, r, &x, &y, &z);
    EXPECT_NEAR(x, 0.0, 1e-12);
    EXPECT_NEAR(y, 3.0, 1e-12);
    EXPECT_NEAR(z, 4.0, 1e-12);
    CQELGestioneTestDRK::CartesianToSpherical(0, 0, 0, &lat, &lon, &r);
    EXPECT_EQ(lat, 0.0);
    EXPECT_FALSE(std::isnan(r));

    CQELGestioneTestDRK t;
    t.m_gpsTrack = Track({{1, 0, 0, 7, 0, 0}});
    const double halfPi = 2.0 * std::atan(1.0);
    t.RotateGpsTrackZ(halfPi);   // x -> y
    EXPECT_NEAR(t.m_gpsTrack[0].x, 0.0, 1e-7);
    EXPECT_NEAR(t.m_gpsTrack[0].y, 1.0, 1e-7);
    EXPECT_EQ(t.m_gpsTrack[0].vx, 7.0);   // velocities stay
    t.RotateGpsTrackX(halfPi);   // y -> z
    EXPECT_NEAR(t.m_gpsTrack[0].z, 1.0, 1e-7);
    t.RotateGpsTrackY(halfPi);   // z -> x
    EXPECT_NEAR(t.m_gpsTrack[0].x, 1.0, 1e-7);
    EXPECT_NEAR(t.m_gpsTrack[0].z, 0.0, 1e-7);
}

// ---------------------------------------------------------------- box and distance

TEST(GpsBoundingBox, FallbackEmptyAndComparedLaps)
{
    CQELGestioneTestDRK t;
    t.ComputeGpsBoundingBox();
    const double fallback[6] = {-100, -100, -10, 100, 100, 10};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t.m_gpsReference[k], fallback[k]);

    t.m_gpsPeriod = 100;
    t.m_gpsTrack = Track({{5, 5, 1, 0, 0, 0}, {0, 9, 9, 0, 0, 0}, {-3, 2, 4, 0, 0, 0}, {8, -8, 2, 0, 0, 0}});
    AddLap(t, 0, 400, false, true);
    t.ComputeGpsBoundingBox();
    EXPECT_EQ(t.m_gpsReference[0], 1e300);
    EXPECT_EQ(t.m_gpsReference[3], -1e300);
    t.CenterGpsTrack();
    EXPECT_EQ(t.m_gpsTrack[0].x, 5.0);   // nothing moves

    // Lap from 100 ms for 200 ms: points 1 and 2; point 1 has x = 0 and is skipped.
    AddLap(t, 100, 200, true, true);
    AddLap(t, 300, 900, true, false);   // not enabled
    t.ComputeGpsBoundingBox();
    EXPECT_EQ(t.m_gpsReference[0], -3.0);
    EXPECT_EQ(t.m_gpsReference[3], -3.0);
    EXPECT_EQ(t.m_gpsReference[1], 2.0);
    EXPECT_EQ(t.m_gpsReference[5], 4.0);
    // A lap reaching past the track stops at its last point.
    t.m_datiGiro[1].lapTimeMs = 100000;
    t.ComputeGpsBoundingBox();
    EXPECT_EQ(t.m_gpsReference[3], 8.0);
    EXPECT_EQ(t.m_gpsReference[4], 2.0);
}

TEST(GpsDistance, StoresOneValuePerTenthOfASecond)
{
    struct Case { std::int16_t rate; std::int16_t period; std::vector<float> head; };
    // Every point at 36 (speed units); duration 1000 ms; 10 points.
    const Case cases[] = {
        {10, 100, {0.0f, 3.6f, 7.2f, 10.8f}},
        {20, 50, {0.0f, 3.6f, 7.2f, 10.8f}},    // one value every second point
        {5, 200, {0.0f, 0.0f, 0.001f, 0.002f}}, // only the rising tail
    };
    for (const Case& c : cases) {
        CQELGestioneTestDRK t;
        t.m_descProva.durationMs = 1000;
        t.m_gpsRate = c.rate;
        t.m_gpsPeriod = c.period;
        for (int i = 0; i < 10; ++i) t.m_gpsTrack.push_back(Track({{0, 0, 0, 36, 0, 0}})[0]);
        ASSERT_EQ(t.ComputeGpsDistance(), 1);
        ASSERT_EQ(t.m_distanceCount, 260u);
        for (std::size_t k = 0; k < c.head.size(); ++k) EXPECT_NEAR(t.m_distance[k], c.head[k], 1e-4) << c.rate << " " << k;
    }
    // Rate 10: n = 10, values D[1..9], the last 32.4 followed by +0.001 steps.
    CQELGestioneTestDRK t;
    t.m_descProva.durationMs = 1000;
    t.m_gpsRate = 10;
    t.m_gpsPeriod = 100;
    t.m_gpsTrack.assign(10, Track({{0, 0, 0, 0, 36, 0}})[0]);
    t.ComputeGpsDistance();
    EXPECT_NEAR(t.m_distance[9], 32.4f, 1e-4);
    EXPECT_NEAR(t.m_distance[10], 32.401f, 1e-4);
    EXPECT_NEAR(t.m_distance[259], 32.4f + 0.25f, 1e-3);
}

// ---------------------------------------------------------------- building the track

TEST(BuildGpsTrack, FromDecodedFixes)
{
    // Five fixes on the earth's surface 1 m apart along y (across the radius),
    // moving at 1000 cm/s (36 km/h), 10 Hz.
    std::vector<std::vector<std::uint8_t>> fixes;
    for (int i = 0; i < 5; ++i) {
        const std::int32_t w[8] = {637100000, 100 + 100 * i, 100, 1000, 0, 0, 0, 0};
        fixes.push_back(FixBytes(w));
    }
    GpsTest g(fixes);
    ASSERT_EQ(g.t.DecodeGpsFixes(0), 1);
    g.t.m_descProva.durationMs = 500;
    AddLap(g.t, 0, 500, true, true);
    g.t.BuildGpsTrack("/nonexistent/test.drk");
    ASSERT_EQ(g.t.m_gpsTrack.size(), 5u);
    EXPECT_EQ(g.t.m_gpsValue, 1);
    EXPECT_EQ(g.t.m_gpsRate, 10);
    EXPECT_EQ(g.t.m_gpsPeriod, 100);
    EXPECT_EQ(g.t.m_gpsTrack[4].loggerTime, 400u);
    for (const Point& p : g.t.m_gpsTrack) EXPECT_EQ(p.z, 0.0);
    // Projected onto the local plane the spacing of 1 m stays (smoothing keeps
    // a straight, even line); centring makes the box symmetric.
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_NEAR(std::hypot(g.t.m_gpsTrack[i].x - g.t.m_gpsTrack[i - 1].x,
                               g.t.m_gpsTrack[i].y - g.t.m_gpsTrack[i - 1].y),
                    1.0, 1e-2) << i;
    EXPECT_NEAR(g.t.m_gpsReference[0], -g.t.m_gpsReference[3], 1e-6);
    EXPECT_NEAR(g.t.m_gpsReference[1], -g.t.m_gpsReference[4], 1e-6);
    // 36 km/h at 10 Hz: 3.6 per tenth of a second.
    EXPECT_NEAR(g.t.m_distance[1], 3.6f, 1e-4);
    EXPECT_NEAR(g.t.m_distance[4], 14.4f, 1e-4);
}

TEST(BuildGpsTrack, FromTheTextLogResampledTo100ms)
{
    const auto dir = std::filesystem::temp_directory_path() / "pelmora_gps_log_test";
    std::filesystem::create_directories(dir);
    const std::string drk = (dir / "run.drk").string();
    {
        std::ofstream out(dir / "run.txt", std::ios::binary);
        out << "header log_ck\r\n";
        out << "0\t 2000\t 1000.000000\t 1.0\t 2.0\t 3.0\t 10.0\t 20.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\r\n";
        out << "250\t 2000\t 1250.000000\t 1.0\t 2.0\t 3.0\t 35.0\t 20.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\r\n";
        out << "250\t 2000\t 1250.000000\t 1.0\t 2.0\t 3.0\t 35.0\t 20.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\r\n";
    }
    CQELGestioneTestDRK t;
    t.m_descProva.durationMs = 300;
    t.BuildGpsTrack(drk);
    EXPECT_EQ(t.m_gpsChannel, -1);
    ASSERT_EQ(t.m_gpsTrack.size(), 3u);   // 250 div 100 + 1
    // Output 100 ms: the pair is the first point at or after it (250) and the
    // next, which was logged at the same time: no slope, no NaN.
    for (const Point& p : t.m_gpsTrack) {
        EXPECT_FALSE(std::isnan(p.x));
        EXPECT_EQ(p.z, 0.0);
    }
    EXPECT_EQ(t.m_gpsTrack[1].loggerTime, 100u);
    EXPECT_EQ(t.m_gpsValue, 1);

    // Two distinct times: linear interpolation with the integer fields truncated.
    {
        std::ofstream out(dir / "run.txt", std::ios::binary);
        out << "log_ck\n";
        out << "0\t 2000\t 1000.000000\t 1.0\t 2.0\t 3.0\t 10.0\t 20.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\n";
        out << "300\t 2001\t 1300.000000\t 1.0\t 2.0\t 3.0\t 40.0\t 50.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\n";
    }
    CQELGestioneTestDRK u;
    u.m_descProva.durationMs = 300;
    u.BuildGpsTrack(drk);
    ASSERT_EQ(u.m_gpsTrack.size(), 4u);
    // No compared lap: the box stays open and centring moves nothing.
    EXPECT_NEAR(u.m_gpsTrack[1].x, 20.0, 1e-9);
    EXPECT_NEAR(u.m_gpsTrack[2].y, 40.0, 1e-9);
    EXPECT_EQ(u.m_gpsTrack[1].week, 2000);
    EXPECT_EQ(u.m_gpsTrack[1].msOfWeek, 1100);

    // A log without "log_ck" or no log at all leaves the track as it was.
    {
        std::ofstream out(dir / "run.txt", std::ios::binary);
        out << "something else\n0\t 1\t 1.000000\t 0\t 0\t 0\t 1\t 1\t 1\t 0\t 0\t 0\tx\n";
    }
    u.BuildGpsTrack(drk);
    EXPECT_EQ(u.m_gpsTrack.size(), 4u);
    std::filesystem::remove_all(dir);
    u.BuildGpsTrack(drk);
    EXPECT_EQ(u.m_gpsTrack.size(), 4u);
}

TEST(BuildGpsTrack, LogTimeGoingBackIsLeftOut)
{
    const auto dir = std::filesystem::temp_directory_path() / "pelmora_gps_log_back_test";
    std::filesystem::create_directories(dir);
    const std::string drk = (dir / "run.drk").string();
    struct Case {
        const char* what;
        const char* badTime;
    };
    // Read as they stand, "-1" would span 2^32 ms and 250 would step back:
    // both lines are left out and the track ends at the last good point.
    for (const Case c : {Case{"negative", "-1"}, Case{"before the previous point", "250"}}) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(dir / "run.txt", std::ios::binary);
            out << "log_ck\n";
            out << "0\t 2000\t 1000.000000\t 1.0\t 2.0\t 3.0\t 10.0\t 20.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\n";
            out << "300\t 2000\t 1300.000000\t 1.0\t 2.0\t 3.0\t 40.0\t 50.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\n";
            out << c.badTime << "\t 2000\t 1000.000000\t 1.0\t 2.0\t 3.0\t 99.0\t 99.0\t 5.0\t 1.0\t 0.0\t 0.0\tok\n";
        }
        CQELGestioneTestDRK t;
        t.m_descProva.durationMs = 300;
        t.BuildGpsTrack(drk);
        ASSERT_EQ(t.m_gpsTrack.size(), 4u);   // 300 div 100 + 1
        EXPECT_NEAR(t.m_gpsTrack[3].x, 40.0, 1e-9);
        EXPECT_NEAR(t.m_gpsTrack[3].y, 50.0, 1e-9);
    }
    std::filesystem::remove_all(dir);
}
