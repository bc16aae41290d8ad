// GPS positions of the loaded test: decoding the 32-byte fixes of the GPS
// channel, and the GPS track (resampled to 100 ms, projected onto a local
// plane) with its bounding box, its distance channel and the geometric
// helpers that match a position to the track.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/drk_counts.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/byte_order.h"
#include "platform/notifier.h"
#include "platform/number_text.h"

namespace {

using GpsPoint = CQELGestioneTestDRK::tagGPS_POINT;

constexpr std::int32_t kGeodeticFix = 0x7FFFFFFD;
constexpr std::int32_t kNoFix1 = 0x7FFFFFFE;
constexpr std::int32_t kNoFix2 = 0x7FFFFFFF;
constexpr double kEarthRadius = 6371000.0;
constexpr std::size_t kWordsPerFix = sizeof(tagGPS_RAW_FIX) / sizeof(std::uint16_t);

using drkcounts::LoggedTotal;
using drkcounts::Imperial;

// A double truncated into a 32-bit field; out-of-range values (an
// extrapolation far beyond the track) saturate instead of overflowing.
std::int32_t TruncateToInt32(double v)
{
    if (!(v == v))
        return 0;
    const double lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

// Path of the GPS text log: the test file's path with its last three
// characters replaced by "txt".
std::string GpsLogPath(const std::string& path)
{
    if (path.size() < 3)
        return path + "txt";
    return path.substr(0, path.size() - 3) + "txt";
}

// One line of the GPS text log: logger time, week, ms of week, three values
// not kept, x, y, z, vx, vy, vz and a trailing word. Like a formatted read,
// the fields from the first that does not parse on keep their zeros. False
// when the logger time is negative or beyond 32 bits.
bool ParseLogLine(const std::string& line, GpsPoint& point)
{
    std::istringstream in(line);
    std::string field;
    long long whole = 0;
    auto nextInt = [&](long long& out) {
        if (!(in >> field))
            return false;
        // "%d" reads the leading digits ("123.000000" gives 123).
        const std::size_t end = field.find_first_not_of("+-0123456789");
        return pelmora::ParseInt(field.substr(0, end), out);
    };
    auto nextDouble = [&](double& out) { return (in >> field) && pelmora::ParseDouble(field, out); };
    if (!nextInt(whole))
        return true;
    if (whole < 0 || whole > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        return false;
    point.loggerTime = static_cast<std::uint32_t>(whole);
    if (!nextInt(whole))
        return true;
    point.week = static_cast<std::int32_t>(whole);
    if (!nextInt(whole))
        return true;
    point.msOfWeek = static_cast<std::int32_t>(whole);
    double skipped = 0.0;
    for (int i = 0; i < 3; ++i)
        if (!nextDouble(skipped))
            return true;
    double* targets[6] = {&point.x, &point.y, &point.z, &point.vx, &point.vy, &point.vz};
    for (double* target : targets)
        if (!nextDouble(*target))
            return true;
    return true;
}

// Reads the track from the GPS text log; false when it is missing or does
// not start with the "log_ck" line.
bool ReadGpsLog(const std::string& path, std::vector<GpsPoint>& track)
{
    std::ifstream in(GpsLogPath(path), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    if (!std::getline(in, line) || line.find("log_ck") == std::string::npos)
        return false;
    std::vector<GpsPoint> points;
    bool noted = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        GpsPoint p;
        // The resampled track spans the times up to the last point's: a time
        // that goes back (or reads as negative) would make it span the whole
        // 32-bit range, gigabytes of points. Such a line is left out.
        if (!ParseLogLine(line, p) || (!points.empty() && p.loggerTime < points.back().loggerTime)) {
            if (!noted)
                pelmora::Trace("BuildGpsTrack: GPS log time going back, line left out\n");
            noted = true;
            continue;
        }
        points.push_back(p);
    }
    track = std::move(points);
    return true;
}

// Resamples the track to one point every 100 ms.
std::vector<GpsPoint> ResampleTrack(const std::vector<GpsPoint>& in)
{
    const std::size_t count = in.size();
    const std::size_t m = static_cast<std::size_t>(in.back().loggerTime / 100) + 1;
    std::vector<GpsPoint> out(m);
    if (count == 1) {
        std::fill(out.begin(), out.end(), in[0]);
        return out;
    }
    std::size_t e = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double time = 100.0 * static_cast<double>(j);
        while (e < count && in[e].loggerTime < time)
            ++e;
        std::size_t f = e + 1;
        if (e + 1 >= count - 1) {
            e = count - 2;
            f = count - 1;
        }
        const GpsPoint& a = in[e];
        const GpsPoint& b = in[f];
        const double span = static_cast<double>(b.loggerTime) - static_cast<double>(a.loggerTime);
        // Two points logged at the same time give no slope: take point e.
        const double k = span != 0.0 ? (time - static_cast<double>(a.loggerTime)) / span : 0.0;
        GpsPoint& o = out[j];
        o.x = a.x + k * (b.x - a.x);
        o.y = a.y + k * (b.y - a.y);
        o.z = a.z + k * (b.z - a.z);
        o.vx = a.vx + k * (b.vx - a.vx);
        o.vy = a.vy + k * (b.vy - a.vy);
        o.vz = a.vz + k * (b.vz - a.vz);
        o.week = TruncateToInt32(a.week + k * (static_cast<double>(b.week) - a.week));
        o.msOfWeek = TruncateToInt32(a.msOfWeek + k * (static_cast<double>(b.msOfWeek) - a.msOfWeek));
        o.loggerTime = static_cast<std::uint32_t>(100 * j);
    }
    return out;
}

// Turns every track point in the plane of two of its coordinates, from a
// towards b, by the angle whose cosine and sine are c and s.
using GpsPoint = CQELGestioneTestDRK::tagGPS_POINT;

void RotateTrack(std::vector<GpsPoint>& track, double GpsPoint::*a, double GpsPoint::*b, double c, double s)
{
    for (GpsPoint& p : track) {
        const double u = p.*a;
        const double v = p.*b;
        p.*a = c * u - s * v;
        p.*b = c * v + s * u;
    }
}

}  // namespace

// ---------------------------------------------------------------- decoding

int CQELGestioneTestDRK::DecodeGpsFixes(int channel)
{
    if (channel < 0 || channel >= LoggedTotal(*this) || m_gpsRawFix.empty() || m_gpsFix.empty())
        return 0;
    const auto c = static_cast<std::size_t>(channel);
    if (c < m_measureState.size()) {
        const std::int16_t code = m_descMisure[c].rateCode;
        m_measureState[c].periodMs = static_cast<std::int16_t>(DrkPeriodMs(code));
        m_measureState[c].rateHz = static_cast<std::int16_t>(DrkRateHz(code));
    }
    m_gpsChannel = channel;

    // The raw samples hold 16 words per fix; never read past them nor write
    // past the fix tables, whatever the descriptor's sample count says.
    const std::vector<std::uint16_t> empty;
    const std::vector<std::uint16_t>& raw = c < m_rawSamples.size() ? m_rawSamples[c] : empty;
    std::size_t fixes = std::min<std::size_t>(m_descMisure[c].sampleCount, raw.size() / kWordsPerFix);
    fixes = std::min({fixes, m_gpsRawFix.size(), m_gpsFix.size()});
    if (fixes > 0)
        std::memcpy(m_gpsRawFix.data(), raw.data(), fixes * sizeof(tagGPS_RAW_FIX));

    const bool imperial = Imperial(*this);
    const float distanceFactor = imperial ? 0.0328084f : 0.01f;
    const float speedFactor = imperial ? static_cast<float>(0.036 / 1.609344) : 0.036f;
    for (std::size_t i = 0; i < fixes; ++i) {
        const std::int32_t* w = m_gpsRawFix[i].w;
        double* v = m_gpsFix[i].v;
        if (w[0] == kNoFix1 || w[0] == kNoFix2)
            continue;
        if (w[0] == kGeodeticFix) {
            const double latSign = (w[1] & 1) ? 1.0 : -1.0;
            const double lonSign = (w[1] & 2) ? 1.0 : -1.0;
            const double lat = latSign * w[3] / 600000.0;
            const double lon = lonSign * w[4] / 600000.0;
            const double r = w[5] + kEarthRadius;
            v[0] = static_cast<float>(r * std::cos(lat) * std::cos(lon));
            v[1] = static_cast<float>(r * std::cos(lat) * std::sin(lon));
            v[2] = static_cast<float>(r * std::sin(lat));
            v[3] = v[4] = v[5] = 0.0;
        } else {
            for (int k = 0; k < 3; ++k) {
                v[k] = static_cast<double>(w[k]) * distanceFactor;
                v[k + 3] = static_cast<double>(w[k + 3]) * speedFactor;
            }
        }
        v[6] = static_cast<double>(w[6]) * speedFactor;
        v[7] = static_cast<double>(w[7]);
    }
    return 1;
}

// ---------------------------------------------------------------- track

void CQELGestioneTestDRK::BuildGpsTrack(const std::string& path)
{
    m_gpsRate = 32000;
    m_gpsPeriod = 0;
    const int channels = static_cast<int>(m_descMisure.size());
    try {
        std::vector<GpsPoint> track;
        if (!m_gpsFix.empty() && m_gpsChannel >= 0 && m_gpsChannel < channels) {
            const auto c = static_cast<std::size_t>(m_gpsChannel);
            const std::size_t count = std::min<std::size_t>(m_descMisure[c].sampleCount, m_gpsFix.size());
            if (c < m_measureState.size()) {
                m_gpsRate = m_measureState[c].rateHz;
                m_gpsPeriod = m_measureState[c].periodMs;
            }
            track.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                const double* v = m_gpsFix[i].v;
                GpsPoint& p = track[i];
                p.x = v[0];
                p.y = v[1];
                p.z = v[2];
                p.vx = v[3];
                p.vy = v[4];
                p.vz = v[5];
                p.loggerTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::max<int>(m_gpsPeriod, 0)) * i);
            }
            for (std::size_t i = 1; i + 1 < count; ++i) {
                GpsPoint& p = track[i];
                const GpsPoint& a = track[i - 1];
                const GpsPoint& b = track[i + 1];
                p.x = (a.x + p.x + b.x) / 3.0;
                p.y = (a.y + p.y + b.y) / 3.0;
                p.z = (a.z + p.z + b.z) / 3.0;
                p.vx = (a.vx + p.vx + b.vx) / 3.0;
                p.vy = (a.vy + p.vy + b.vy) / 3.0;
                p.vz = (a.vz + p.vz + b.vz) / 3.0;
            }
            m_gpsTrack = std::move(track);
            ProjectGpsTrack();
            for (GpsPoint& p : m_gpsTrack)
                p.z = 0.0;
            m_gpsValue = 1;
        } else {
            m_gpsChannel = -1;
            if (!ReadGpsLog(path, track))
                return;
            m_gpsTrack = std::move(track);
        }
        m_gpsRate = 10;
        m_gpsPeriod = 100;
        if (m_gpsTrack.empty()) {
            // Nothing logged: an empty track, and the distance array of the
            // channels stays as it was.
            m_gpsValue = 0;
            return;
        }
        m_gpsTrack = ResampleTrack(m_gpsTrack);
    } catch (const std::bad_alloc&) {
        std::vector<GpsPoint>().swap(m_gpsTrack);
        m_gpsValue = 0;
        return;
    }
    for (GpsPoint& p : m_gpsTrack)
        p.z = 0.0;
    ComputeGpsBoundingBox();
    CenterGpsTrack();
    ComputeGpsBoundingBox();
    ComputeGpsDistance();
    m_gpsValue = 1;
}

int CQELGestioneTestDRK::ComputeGpsDistance()
{
    const std::size_t points = m_gpsTrack.size();
    if (AllocateDistance(static_cast<unsigned>(points + 250)) == 0)
        return 0;
    const std::size_t total = std::min<std::size_t>(m_distanceCount, m_distance.size());
    const float u = Imperial(*this) ? 3.28084f : 1.0f;
    float sum = 0.0f;
    std::size_t stored = 0;
    if (total > 0)
        m_distance[0] = 0.0f;
    if (m_gpsRate < 10) {
        stored = 1;
    } else {
        const std::size_t byTime = m_gpsPeriod > 0 ? m_descProva.durationMs / static_cast<std::uint32_t>(m_gpsPeriod) : 0;
        const std::size_t n = std::min(byTime, points);
        const int every = m_gpsRate / 10;
        int counter = 1;
        for (std::size_t i = 1; i < n; ++i) {
            const GpsPoint& p = m_gpsTrack[i - 1];
            const double speed = std::sqrt(p.vx * p.vx + p.vy * p.vy + p.vz * p.vz);
            const float v = static_cast<float>(std::clamp(speed, 0.001, 1000.0));
            sum += v / static_cast<float>(m_gpsRate);
            if (counter == every) {
                if (stored + 1 < total)
                    m_distance[stored + 1] = sum * u;
                ++stored;
                counter = 1;
            } else {
                ++counter;
            }
        }
    }
    sum *= u;
    for (std::size_t k = stored; k < total; ++k)
        m_distance[k] = sum + 0.001f * static_cast<float>(k - stored);
    return 1;
}

// ---------------------------------------------------------------- geometry

void CQELGestioneTestDRK::FindNearestTwoPoints(const tagGPS_POINT* points, unsigned count, const tagGPS_POINT& p,
                                               tagGPS_POINT* nearest, int* nearestIndex, tagGPS_POINT* second,
                                               int* secondIndex)
{
    auto distance = [&](const tagGPS_POINT& q) {
        const double dx = q.x - p.x;
        const double dy = q.y - p.y;
        const double dz = q.z - p.z;
        return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    };
    auto search = [&](int skip) {
        float best = 1e30f;
        int index = -1;
        for (unsigned i = 0; points && i < count; ++i) {
            if (static_cast<int>(i) == skip)
                continue;
            const float d = distance(points[i]);
            if (d < best) {
                best = d;
                index = static_cast<int>(i);
            }
        }
        return index;
    };
    const int first = search(-1);
    if (nearestIndex)
        *nearestIndex = first;
    if (first >= 0 && nearest)
        *nearest = points[first];
    const int next = first >= 0 ? search(first) : -1;
    if (secondIndex)
        *secondIndex = next;
    if (next >= 0 && second)
        *second = points[next];
}

float CQELGestioneTestDRK::ProjectOnSegment(const tagGPS_POINT& a, const tagGPS_POINT& b, const tagGPS_POINT& c)
{
    auto length = [](const tagGPS_POINT& p, const tagGPS_POINT& q) {
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    };
    const double lc = length(c, b);
    const double la = length(c, a);
    const double lb = length(a, b);
    // A point on b, or a segment of no length, has its foot at b.
    if (lb == 0.0 || lc == 0.0)
        return 0.0f;
    const double s = (lc + la + lb) / 2.0;
    // Rounding can make the product of a flat triangle slightly negative.
    const double area = std::sqrt(std::max(0.0, s * (s - lc) * (s - la) * (s - lb)));
    const double h = 2.0 * area / lc;
    return static_cast<float>(lb * std::cos(std::asin(std::min(1.0, h / lb))));
}

void CQELGestioneTestDRK::ProjectGpsTrack()
{
    ComputeGpsBoundingBox();
    const double* box = m_gpsReference;
    double lat = 0.0;
    double lon = 0.0;
    double radius = 0.0;
    CartesianToSpherical((box[0] + box[3]) / 2.0, (box[1] + box[4]) / 2.0, (box[2] + box[5]) / 2.0, &lat, &lon,
                         &radius);
    CenterGpsTrack();
    const double halfPi = static_cast<double>(3.1415927f) / 2.0;
    RotateGpsTrackZ(lon);
    RotateGpsTrackY(lat - halfPi);
    RotateGpsTrackZ(-halfPi);
    ComputeGpsBoundingBox();
}

void CQELGestioneTestDRK::FlattenGpsTrack()
{
    ProjectGpsTrack();
    for (tagGPS_POINT& p : m_gpsTrack)
        p.z = 0.0;
}

void CQELGestioneTestDRK::ComputeGpsBoundingBox()
{
    double* box = m_gpsReference;
    if (m_gpsTrack.empty()) {
        const double fallback[6] = {-100.0, -100.0, -10.0, 100.0, 100.0, 10.0};
        std::copy(fallback, fallback + 6, box);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        box[k] = 1e300;
        box[k + 3] = -1e300;
    }
    if (m_gpsPeriod <= 0)
        return;
    const std::uint32_t p = static_cast<std::uint32_t>(m_gpsPeriod);
    const std::size_t points = m_gpsTrack.size();
    const int laps = std::clamp<int>(m_descProva.lapCount, 0, static_cast<int>(m_datiGiro.size()));
    for (int lap = 0; lap < laps; ++lap) {
        const DATIGIRO& g = m_datiGiro[static_cast<std::size_t>(lap)];
        if (g.compared == 0 || g.enabled == 0)
            continue;
        const std::size_t first = g.startMs / p;
        const std::size_t last = std::min<std::size_t>(first + g.lapTimeMs / p, points);
        for (std::size_t i = first; i < last; ++i) {
            const tagGPS_POINT& q = m_gpsTrack[i];
            if (q.x == 0.0 || q.y == 0.0)
                continue;
            const double xyz[3] = {q.x, q.y, q.z};
            for (int k = 0; k < 3; ++k) {
                if (xyz[k] < box[k])
                    box[k] = xyz[k];
                if (xyz[k] > box[k + 3])
                    box[k + 3] = xyz[k];
            }
        }
    }
}

void CQELGestioneTestDRK::CenterGpsTrack()
{
    const double* box = m_gpsReference;
    const double cx = (box[0] + box[3]) / 2.0;
    const double cy = (box[1] + box[4]) / 2.0;
    const double cz = (box[2] + box[5]) / 2.0;
    for (tagGPS_POINT& p : m_gpsTrack) {
        p.x -= cx;
        p.y -= cy;
        p.z -= cz;
    }
}

void CQELGestioneTestDRK::CartesianToSpherical(double x, double y, double z, double* lat, double* lon, double* radius)
{
    const double r = std::sqrt(x * x + y * y);
    // At the origin z / r is 0 / 0: take the equator instead of a NaN that
    // would spread through every rotation of the track.
    const double latitude = (r == 0.0 && z == 0.0) ? 0.0 : std::atan(z / r);
    if (lat)
        *lat = latitude;
    if (lon)
        *lon = std::atan2(y, x);
    if (radius)
        *radius = r / std::cos(latitude);
}

void CQELGestioneTestDRK::SphericalToCartesian(double lat, double lon, double radius, double* x, double* y, double* z)
{
    if (x)
        *x = std::cos(lon) * std::cos(lat) * radius;
    if (y)
        *y = std::sin(lon) * radius * std::cos(lat);
    if (z)
        *z = radius * std::sin(lat);
}

void CQELGestioneTestDRK::RotateGpsTrackX(double angle)
{
    RotateTrack(m_gpsTrack, &tagGPS_POINT::y, &tagGPS_POINT::z, static_cast<float>(std::cos(angle)),
                static_cast<float>(std::sin(angle)));
}

void CQELGestioneTestDRK::RotateGpsTrackY(double angle)
{
    RotateTrack(m_gpsTrack, &tagGPS_POINT::z, &tagGPS_POINT::x, static_cast<float>(std::cos(angle)),
                static_cast<float>(std::sin(angle)));
}

void CQELGestioneTestDRK::RotateGpsTrackZ(double angle)
{
    RotateTrack(m_gpsTrack, &tagGPS_POINT::x, &tagGPS_POINT::y, static_cast<float>(std::cos(angle)),
                static_cast<float>(std::sin(angle)));
}
