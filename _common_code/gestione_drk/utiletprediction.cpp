/*
 * Predicts a drag run's elapsed time by laying the speed shape of a stored reference run over the
 * measured speeds. References are text files in the ETpred folder, and the settings file keeps the
 * name of the chosen one. A prediction loads that reference, copies and smooths the run,
 * normalises the reference to shares of its speed gain between distance landmarks, builds a
 * predicted speed and distance curve, and times that curve between two landmarks. These steps
 * share the member curves, their counts and the landmark indices, so they must run in that order.
 * Saving a run as a reference uses the same smoothing and landmark search, and reasons why a
 * reference cannot be used are kept as text in referenceFault_.
 */
#include "_common_code/gestione_drk/utiletprediction.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <system_error>

#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "platform/profile.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

namespace {

constexpr const char* kSection = "ETprediction";
constexpr const char* kKey = "Reference";
constexpr const char* kDefaultName = "Default";
constexpr const char* kExtension = ".etp";
// The lower limit on lines, counted after blank lines at the end of the file are dropped.
constexpr std::size_t kMinReferenceLines = 20;

// Three distances along the track in rising order. Speed shares are measured from start to end,
// and the run is matched to the reference at middle.
struct Landmarks {
    float start;
    float middle;
    float end;
};

// An unlisted race length gets the landmarks of a 660 race. For 1320 the start lies at 660, so
// only the second half of the track shapes and times such a prediction.
Landmarks LandmarksFor(int raceLength)
{
    switch (raceLength) {
    case 330: return {60.0f, 150.0f, 330.0f};
    case 500: return {60.0f, 100.0f, 500.0f};
    case 1320: return {660.0f, 1000.0f, 1320.0f};
    default: return {60.0f, 330.0f, 660.0f};
    }
}

// Landmark indices of a curve; 0 means "not found yet". The start index is
// the point before the first one beyond the start landmark (never below 0).
void FindLandmarkIndices(const std::vector<tagETP_POINT>& curve, std::uint32_t count,
                         const Landmarks& lm, std::uint32_t& start, std::uint32_t& middle,
                         std::uint32_t& end)
{
    // The indices are reset first, so a curve that never passes a landmark reports 0 for it and
    // callers can turn it away. With distances 50, 55, 58, 61 and a start landmark of 60, start
    // becomes 2, the point at 58.
    start = middle = end = 0;
    // The count is capped at the vector's size, so a count larger than the curve cannot read past
    // its end.
    const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(curve.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        const float d = curve[i].distance;
        // The comparison is strict: a point lying exactly on a landmark does not pass it, which is
        // why short curves are stretched a little beyond the race length before this search.
        if (start == 0 && d > lm.start)
            start = i > 0 ? i - 1 : 0;
        if (middle == 0 && d > lm.middle)
            middle = i;
        if (end == 0 && d > lm.end)
            end = i;
    }
}

// In-place moving average of the speeds over `width` points; the points
// nearer than half the width to either end keep their speed.
void SmoothSpeeds(std::vector<tagETP_POINT>& curve, std::uint32_t count, std::uint32_t width)
{
    // The width has to be odd. Width 5 gives h = 2 and sums five points, while width 4 would give
    // h = 1 and sum three points but still divide by 4.
    const std::uint32_t h = (width - 1) / 2;
    const std::uint32_t n = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(curve.size()));
    // A curve shorter than one window stays as it is.
    if (n < 2 * h + 1)
        return;
    // Points to the left of i already hold their averaged speed when they enter the sum, so the
    // result depends on going upwards. Writing i + h < n instead of i < n - h keeps the unsigned
    // arithmetic from wrapping.
    for (std::uint32_t i = h; i + h < n; ++i) {
        float sum = 0.0f;
        for (std::uint32_t k = i - h; k <= i + h; ++k)
            sum += curve[k].speed;
        curve[i].speed = sum / static_cast<float>(width);
    }
}

// A reference name as a plain file name: no folder separators, no control
// characters, so that the file always lies inside the ETpred folder.
std::string PlainFileName(std::string_view name)
{
    // Replacement is one character for one, so "A/B" becomes "A_B". Two names that differ only in
    // replaced characters therefore lead to the same file.
    std::string out(name);
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '/' || ch == '\\' || c < 0x20 || c == 0x7F)
            ch = '_';
    }
    return out;
}

// The extension is compared in lower case, so "RUN.ETP" is accepted as well.
bool IsEtpFile(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == kExtension;
}

// Splits a reference line "<number>\t<distance>\t<speed>\t<fraction>".
bool ParseReferenceLine(const std::string& line, tagETP_POINT& point)
{
    // Runs of tabs and blanks count as one separator, and fields after the fourth are ignored.
    std::vector<std::string> fields;
    std::string field;
    for (char ch : line) {
        if (ch == '\t' || ch == ' ') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
        } else {
            field.push_back(ch);
        }
    }
    if (!field.empty())
        fields.push_back(field);
    if (fields.size() < 4)
        return false;
    // The point number has to read as an integer, but its value is dropped: the order of the lines
    // gives a point its index.
    long long number = 0;
    double values[3] = {};
    if (!pelmora::ParseInt(fields[0], number))
        return false;
    // The bound of 3.0e38 lies below the largest float, so the conversions below stay in range.
    // The point is written only after all three values pass, so a bad line leaves it unchanged.
    for (int k = 0; k < 3; ++k) {
        if (!pelmora::ParseDouble(fields[static_cast<std::size_t>(k) + 1], values[k]) ||
            !std::isfinite(values[k]) || std::fabs(values[k]) > 3.0e38)
            return false;
    }
    point.distance = static_cast<float>(values[0]);
    point.speed = static_cast<float>(values[1]);
    point.fraction = static_cast<float>(values[2]);
    return true;
}

// The built-in reference: a quarter-mile car's speed over distance from just
// before 60 ft to just past 660 ft, one point about every 50 ms.
struct DefaultLine {
    // The values are kept as text because they go into the default reference file exactly as
    // written here, with no number formatting in between.
    const char* distance;
    const char* speed;
    const char* fraction;
};
const DefaultLine kDefaultReference[] = {
    {"58.750", "23.604", "0.000"},
    {"60.536", "24.025", "0.017"},
    {"62.293", "24.272", "0.027"},
    {"64.057", "24.531", "0.037"},
    {"65.840", "24.800", "0.048"},
    {"67.642", "25.074", "0.058"},
    {"69.464", "25.347", "0.069"},
    {"71.306", "25.616", "0.080"},
    {"73.167", "25.876", "0.090"},
    {"75.047", "26.123", "0.100"},
    {"76.943", "26.351", "0.109"},
    {"78.862", "26.568", "0.118"},
    {"80.797", "26.784", "0.126"},
    {"82.747", "26.998", "0.135"},
    {"84.713", "27.211", "0.143"},
    {"86.694", "27.423", "0.152"},
    {"88.690", "27.633", "0.160"},
    {"90.702", "27.842", "0.168"},
    {"92.729", "28.050", "0.177"},
    {"94.771", "28.256", "0.185"},
    {"96.827", "28.460", "0.193"},
    {"98.899", "28.664", "0.201"},
    {"100.985", "28.865", "0.209"},
    {"103.086", "29.066", "0.217"},
    {"105.201", "29.264", "0.225"},
    {"107.330", "29.461", "0.233"},
    {"109.474", "29.657", "0.241"},
    {"111.632", "29.851", "0.248"},
    {"113.804", "30.044", "0.256"},
    {"115.990", "30.235", "0.264"},
    {"118.189", "30.424", "0.271"},
    {"120.403", "30.611", "0.278"},
    {"122.630", "30.797", "0.286"},
    {"124.870", "30.982", "0.293"},
    {"127.123", "31.164", "0.300"},
    {"129.390", "31.345", "0.308"},
    {"131.670", "31.524", "0.315"},
    {"133.963", "31.702", "0.322"},
    {"136.268", "31.877", "0.329"},
    {"138.586", "32.051", "0.336"},
    {"140.917", "32.223", "0.343"},
    {"143.260", "32.393", "0.349"},
    {"145.616", "32.562", "0.356"},
    {"147.983", "32.728", "0.363"},
    {"150.363", "32.893", "0.369"},
    {"152.754", "33.056", "0.376"},
    {"155.158", "33.217", "0.382"},
    {"157.572", "33.376", "0.388"},
    {"159.999", "33.533", "0.395"},
    {"162.436", "33.688", "0.401"},
    {"164.885", "33.841", "0.407"},
    {"167.345", "33.993", "0.413"},
    {"169.816", "34.143", "0.419"},
    {"172.298", "34.293", "0.425"},
    {"174.791", "34.441", "0.431"},
    {"177.295", "34.589", "0.437"},
    {"179.809", "34.735", "0.442"},
    {"182.334", "34.880", "0.448"},
    {"184.869", "35.025", "0.454"},
    {"187.415", "35.168", "0.460"},
    {"189.971", "35.310", "0.465"},
    {"192.537", "35.452", "0.471"},
    {"195.114", "35.592", "0.476"},
    {"197.701", "35.732", "0.482"},
    {"200.298", "35.870", "0.487"},
    {"202.905", "36.008", "0.493"},
    {"205.521", "36.144", "0.498"},
    {"208.148", "36.279", "0.504"},
    {"210.784", "36.414", "0.509"},
    {"213.431", "36.548", "0.514"},
    {"216.086", "36.680", "0.520"},
    {"218.752", "36.812", "0.525"},
    {"221.427", "36.943", "0.530"},
    {"224.111", "37.073", "0.535"},
    {"226.805", "37.201", "0.540"},
    {"229.508", "37.329", "0.545"},
    {"232.220", "37.457", "0.551"},
    {"234.942", "37.583", "0.556"},
    {"237.673", "37.708", "0.560"},
    {"240.412", "37.832", "0.565"},
    {"243.161", "37.956", "0.570"},
    {"245.919", "38.078", "0.575"},
    {"248.685", "38.200", "0.580"},
    {"251.460", "38.321", "0.585"},
    {"254.244", "38.441", "0.590"},
    {"257.037", "38.560", "0.594"},
    {"259.838", "38.678", "0.599"},
    {"262.648", "38.795", "0.604"},
    {"265.466", "38.912", "0.608"},
    {"268.293", "39.027", "0.613"},
    {"271.128", "39.142", "0.617"},
    {"273.971", "39.256", "0.622"},
    {"276.823", "39.369", "0.626"},
    {"279.683", "39.482", "0.631"},
    {"282.551", "39.593", "0.635"},
    {"285.426", "39.704", "0.640"},
    {"288.310", "39.814", "0.644"},
    {"291.202", "39.923", "0.649"},
    {"294.102", "40.031", "0.653"},
    {"297.010", "40.138", "0.657"},
    {"299.925", "40.245", "0.661"},
    {"302.823", "40.351", "0.666"},
    {"305.728", "40.456", "0.670"},
    {"308.640", "40.561", "0.674"},
    {"311.561", "40.665", "0.678"},
    {"314.488", "40.768", "0.682"},
    {"317.423", "40.871", "0.686"},
    {"320.366", "40.973", "0.690"},
    {"323.315", "41.074", "0.694"},
    {"326.272", "41.175", "0.698"},
    {"329.236", "41.275", "0.702"},
    {"332.208", "41.374", "0.706"},
    {"335.186", "41.473", "0.710"},
    {"338.172", "41.571", "0.714"},
    {"341.164", "41.668", "0.718"},
    {"344.164", "41.765", "0.722"},
    {"347.170", "41.862", "0.726"},
    {"350.184", "41.957", "0.729"},
    {"353.204", "42.052", "0.733"},
    {"356.231", "42.147", "0.737"},
    {"359.265", "42.240", "0.741"},
    {"362.306", "42.334", "0.744"},
    {"365.353", "42.426", "0.748"},
    {"368.407", "42.518", "0.752"},
    {"371.467", "42.610", "0.755"},
    {"374.534", "42.700", "0.759"},
    {"377.608", "42.790", "0.762"},
    {"380.688", "42.880", "0.766"},
    {"383.774", "42.969", "0.770"},
    {"386.867", "43.058", "0.773"},
    {"389.966", "43.145", "0.777"},
    {"393.071", "43.233", "0.780"},
    {"396.183", "43.319", "0.783"},
    {"399.301", "43.405", "0.787"},
    {"402.425", "43.491", "0.790"},
    {"405.555", "43.576", "0.794"},
    {"408.691", "43.661", "0.797"},
    {"411.834", "43.744", "0.800"},
    {"414.982", "43.828", "0.804"},
    {"418.136", "43.911", "0.807"},
    {"421.297", "43.993", "0.810"},
    {"424.463", "44.075", "0.814"},
    {"427.635", "44.156", "0.817"},
    {"430.813", "44.236", "0.820"},
    {"433.996", "44.316", "0.823"},
    {"437.185", "44.396", "0.826"},
    {"440.381", "44.475", "0.829"},
    {"443.581", "44.554", "0.833"},
    {"446.788", "44.632", "0.836"},
    {"450.000", "44.709", "0.839"},
    {"453.217", "44.786", "0.842"},
    {"456.435", "44.863", "0.845"},
    {"459.659", "44.939", "0.848"},
    {"462.889", "45.014", "0.851"},
    {"466.123", "45.090", "0.854"},
    {"469.363", "45.165", "0.857"},
    {"472.609", "45.240", "0.860"},
    {"475.860", "45.314", "0.863"},
    {"479.116", "45.388", "0.866"},
    {"482.378", "45.461", "0.869"},
    {"485.644", "45.534", "0.871"},
    {"488.916", "45.607", "0.874"},
    {"492.193", "45.679", "0.877"},
    {"495.476", "45.751", "0.880"},
    {"498.763", "45.823", "0.883"},
    {"502.056", "45.894", "0.886"},
    {"505.354", "45.964", "0.889"},
    {"508.656", "46.035", "0.891"},
    {"511.964", "46.105", "0.894"},
    {"515.277", "46.174", "0.897"},
    {"518.595", "46.243", "0.900"},
    {"521.917", "46.312", "0.902"},
    {"525.245", "46.380", "0.905"},
    {"528.578", "46.448", "0.908"},
    {"531.915", "46.515", "0.910"},
    {"535.257", "46.582", "0.913"},
    {"538.604", "46.648", "0.916"},
    {"541.956", "46.714", "0.918"},
    {"545.312", "46.780", "0.921"},
    {"548.673", "46.845", "0.924"},
    {"552.039", "46.910", "0.926"},
    {"555.410", "46.974", "0.929"},
    {"558.785", "47.038", "0.931"},
    {"562.164", "47.101", "0.934"},
    {"565.548", "47.164", "0.936"},
    {"568.937", "47.226", "0.939"},
    {"572.330", "47.288", "0.941"},
    {"575.727", "47.350", "0.944"},
    {"579.129", "47.411", "0.946"},
    {"582.536", "47.472", "0.948"},
    {"585.946", "47.532", "0.951"},
    {"589.361", "47.591", "0.953"},
    {"592.780", "47.650", "0.956"},
    {"596.204", "47.709", "0.958"},
    {"599.631", "47.767", "0.960"},
    {"603.063", "47.825", "0.963"},
    {"606.499", "47.882", "0.965"},
    {"609.939", "47.939", "0.967"},
    {"613.383", "47.995", "0.969"},
    {"616.831", "48.051", "0.972"},
    {"620.283", "48.106", "0.974"},
    {"623.738", "48.158", "0.976"},
    {"627.196", "48.205", "0.978"},
    {"630.658", "48.249", "0.979"},
    {"634.122", "48.290", "0.981"},
    {"637.590", "48.331", "0.983"},
    {"641.061", "48.373", "0.984"},
    {"644.534", "48.416", "0.986"},
    {"648.011", "48.464", "0.988"},
    {"651.492", "48.516", "0.990"},
    {"654.976", "48.575", "0.992"},
    {"658.475", "48.669", "0.996"},
    {"661.963", "48.768", "1.000"},
};
// A row lost or added while the table is edited stops the build.
static_assert(sizeof(kDefaultReference) / sizeof(kDefaultReference[0]) == 213);

}  // namespace

// Delegates, so that the folder and the default reference are prepared in one place whichever
// constructor is used.
CUtilETprediction::CUtilETprediction() : CUtilETprediction(DefaultSettingsFile()) {}

CUtilETprediction::CUtilETprediction(std::filesystem::path settingsFile)
    : settingsFile_(std::move(settingsFile))
{
    // Errors are collected in ec instead of thrown, so a folder that cannot be made does not stop
    // construction; loading a reference then finds no file.
    std::error_code ec;
    std::filesystem::create_directory(FolderPath(), ec);  // an existing folder is fine
    const std::filesystem::path def = ReferenceFile(kDefaultName);
    // A default file that exists is never rewritten here, so changes a user made to it survive. A
    // folder standing under that name counts as no file, and the write is attempted.
    if (!std::filesystem::exists(def, ec) || std::filesystem::is_directory(def, ec))
        WriteDefaultReference();
}

CUtilETprediction::~CUtilETprediction() = default;

std::filesystem::path CUtilETprediction::DefaultSettingsFile()
{
    return std::filesystem::path(CQELGestioneUtility::GetProgramFilePath("DragPelmoraMain.ini"));
}

std::filesystem::path CUtilETprediction::FolderPath() const
{
    return std::filesystem::path(CQELGestioneUtility::GetProgramSubPath("ETpred"));
}

std::filesystem::path CUtilETprediction::ReferenceFile(std::string_view name) const
{
    // Names are Windows-1252 like every text of the program; the file system
    // names are UTF-8.
    return FolderPath() / pelmora::Cp1252ToUtf8(PlainFileName(name) + kExtension);
}

std::string CUtilETprediction::GetReferencePath(std::string_view name) const
{
    // The same file the engine reads and writes, so that a caller deleting a
    // reference by this path finds names with accented letters too.
    return ReferenceFile(name).generic_string();
}

int CUtilETprediction::GetReferenceName(std::string& out) const
{
    // Without a stored name the answer is the default one. The return value tells the two cases
    // apart: 1 for a reference other than the default, 0 for the default.
    out = pelmora::profile::GetString(settingsFile_, kSection, kKey, kDefaultName);
    return out != kDefaultName ? 1 : 0;
}

int CUtilETprediction::SetReferenceName(std::string_view name)
{
    // The profile keeps a name with a blank at an end ("Valley_Run 3 " of a
    // run named so) or in quotes as it stands.
    pelmora::profile::WriteString(settingsFile_, kSection, kKey, name);
    // Success is judged by reading the setting back, so a name that was not stored as given is
    // reported as 0.
    std::string back;
    GetReferenceName(back);
    return back == name ? 1 : 0;
}

int CUtilETprediction::ListReferences(std::vector<std::string>* list) const
{
    // A null list and a folder without references both return 0. A list that is given is emptied
    // first, so no old names remain in it.
    if (list == nullptr)
        return 0;
    list->clear();
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing; the loop simply ends
    // with the names found so far.
    for (std::filesystem::directory_iterator it(FolderPath(), ec), endIt; !ec && it != endIt;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || !IsEtpFile(it->path()))
            continue;
        const std::string file = pelmora::Utf8ToCp1252(it->path().filename().string());
        // The last four bytes are the extension that IsEtpFile has just confirmed, so
        // "Default.etp" is listed as "Default", the form GetReferencePath and SetReferenceName
        // take.
        list->push_back(file.substr(0, file.size() - 4));
    }
    // Directory order differs between file systems; the user sees a sorted list.
    std::sort(list->begin(), list->end());
    return list->empty() ? 0 : 1;
}

// Keeps the count and the vector's size equal, which the index loops over the reference rely on.
void CUtilETprediction::AllocateReference(std::uint32_t n)
{
    FreeReference();
    reference.assign(n, tagETP_POINT());
    referenceCount = n;
}

void CUtilETprediction::AllocateRunCurve(std::uint32_t n)
{
    FreeRunCurve();
    runCurve.assign(n, tagETP_POINT());
    runCount = n;
}

// Sets no count of its own: runCount serves both curves, so this one must be allocated with the
// same n as the run curve.
void CUtilETprediction::AllocatePredictedCurve(std::uint32_t n)
{
    FreePredictedCurve();
    predicted.assign(n, tagETP_POINT());
}

void CUtilETprediction::FreeReference()
{
    reference.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back as well.
    reference.shrink_to_fit();
    referenceCount = 0;
}

void CUtilETprediction::FreeRunCurve()
{
    runCurve.clear();
    runCurve.shrink_to_fit();
    runCount = 0;
}

void CUtilETprediction::FreePredictedCurve()
{
    predicted.clear();
    predicted.shrink_to_fit();
}

// Returns true only when every remaining line is a point. Otherwise the reference stays as the
// caller left it and referenceFault_ holds the reason, except for a file that does not exist,
// which returns false without a text.
bool CUtilETprediction::ReadReferenceFile(const std::filesystem::path& file, std::string_view name)
{
    // The file is left as it is whatever is wrong with it: the user may
    // repair it, and choosing another reference needs nothing of it.
    const std::string what = "The ET prediction reference '" + pelmora::Cp1252ToUtf8(std::string(name)) + "' ('" +
                             file.generic_string() + "')";
    const std::string advice =
        "\nNo ET is predicted with it. Choose another reference in ET prediction settings, or save a good "
        "run as a new one.";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    if (!std::filesystem::exists(status))
        return false;
    const bool folder = std::filesystem::is_directory(status);
    // Cleared so that an older error is not reported as the reason this open failed.
    errno = 0;
    std::ifstream in;
    // A folder is not opened at all, because some platforms let that open succeed and fail only on
    // reading. EISDIR is reported for it below.
    if (!folder)
        in.open(file, std::ios::binary);
    if (!in.is_open()) {
        const int error = folder ? EISDIR : errno;
        referenceFault_ = what + " cannot be read" +
                          (error != 0 ? ": " + pelmora::SystemErrorReason(error) : std::string()) + "." + advice;
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // The file is read in binary mode, so the carriage return of a Windows line ending is
        // still there and has to be removed.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Only blank lines at the end are dropped. A blank line between points stays in the list and
    // is reported as damage, which also keeps the reported line numbers equal to those in the
    // file.
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos)
        lines.pop_back();
    std::vector<tagETP_POINT> points(lines.size());
    std::size_t good = 0;
    std::size_t firstDamaged = 0;  // its line number; 0 while none is
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (ParseReferenceLine(lines[i], points[i]))
            ++good;
        else if (firstDamaged == 0)
            firstDamaged = i + 1;
    }
    if (lines.size() < kMinReferenceLines) {
        // The points it holds are the lines that read as points.
        referenceFault_ = what + " holds " + std::to_string(good) + (good == 1 ? " point" : " points") +
                          "; a reference needs at least " + std::to_string(kMinReferenceLines) + "." + advice;
        return false;
    }
    if (firstDamaged != 0) {
        // A damaged reference predicts nothing.
        referenceFault_ = what + " is damaged: line " + std::to_string(firstDamaged) +
                          " is not a point number, a distance, a speed and a fraction." + advice;
        return false;
    }
    // Sets referenceCount for the new size; the parsed points, of the same number, then replace
    // the allocated ones.
    AllocateReference(static_cast<std::uint32_t>(points.size()));
    reference = std::move(points);
    return true;
}

// Reads the file again at each call. That is needed because a prediction stretches and smooths the
// loaded reference in place, and a second prediction over the same points would distort it
// further.
int CUtilETprediction::LoadReference()
{
    FreeReference();
    referenceFault_.clear();
    std::string name;
    GetReferenceName(name);
    std::filesystem::path file = ReferenceFile(name);
    std::error_code ec;
    std::ifstream probe(file, std::ios::binary);
    if (!probe || !std::filesystem::is_regular_file(file, ec)) {
        // A chosen file that is missing or cannot be opened is replaced by the default in the
        // settings too, so the fallback lasts beyond this call. A file that opens but is damaged
        // is not replaced: ReadReferenceFile reports it and the choice stays.
        SetReferenceName(kDefaultName);
        name = kDefaultName;
        file = ReferenceFile(kDefaultName);
    }
    probe.close();
    return ReadReferenceFile(file, name) ? 1 : 0;
}

// Turns a run into a reference file and makes it the chosen one. Any return of 0 before the write
// leaves both the files and the setting unchanged.
int CUtilETprediction::SaveReferenceFromRun(tagETP_PARAM run, std::string first, std::string second)
{
    if (run.distance == nullptr || run.speed == nullptr || run.count == 0)
        return 0;
    const std::uint32_t n = run.count;
    const int raceLength = run.raceLength;
    // The cleaned name is used for the file and for the setting, so both always agree.
    const std::string name = PlainFileName(first + "_" + second);

    std::vector<tagETP_POINT> points(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        points[i].distance = run.distance[i];
        points[i].speed = run.speed[i];
    }
    // Three passes of growing width smooth the speeds before shares are taken from them; the
    // distances stay as measured.
    SmoothSpeeds(points, n, 3);
    SmoothSpeeds(points, n, 5);
    SmoothSpeeds(points, n, 7);

    const float last = points[n - 1].distance;
    // The end landmark must be passed by a point, so a run that stops at or short of the race
    // length is stretched to end 1% beyond it. With a last distance of 650 and a race of 660 the
    // factor is 666.6 / 650, about 1.0255, applied to all points.
    if (last > 0.0f && static_cast<float>(raceLength) >= last) {
        const float stretch = static_cast<float>(raceLength) * 1.01f / last;
        for (tagETP_POINT& p : points)
            p.distance *= stretch;
    }
    std::uint32_t s = 0, m = 0, e = 0;
    FindLandmarkIndices(points, n, LandmarksFor(raceLength), s, m, e);
    // An index of 0 means the landmark was not found, and without all three there is no stretch to
    // take shares from.
    if (s == 0 || m == 0 || e == 0)
        return 0;
    const float span = points[e].speed - points[s].speed;
    // The two tests together turn away zero, infinity and NaN; a NaN passes the first, since it
    // differs from 0, and is caught by the second.
    if (!(span != 0.0f) || !std::isfinite(span))
        return 0;  // no speed gained: no shape to lay over another run
    // Shares run from 0 at the start landmark to 1 at the end landmark. With speeds of 24 at s and
    // 48 at e, a point at 36 gets 0.5.
    for (std::uint32_t i = s; i <= e; ++i)
        points[i].fraction = (points[i].speed - points[s].speed) / span;

    // A file that cannot be written fails the save: writing the run over the
    // built-in reference instead would destroy it without the user asking.
    // Written beside the file and put in its place whole: a failed write keeps
    // the reference of that name that was there before.
    std::string text;
    // One line per point, in the four-field form ParseReferenceLine reads, numbered from 0 like
    // the default reference.
    for (std::uint32_t i = 0; i < n; ++i)
        text += pelmora::FormatC("%d\t%f\t%f\t%f\n", static_cast<int>(i),
                                 static_cast<double>(points[i].distance),
                                 static_cast<double>(points[i].speed),
                                 static_cast<double>(points[i].fraction));
    if (!pelmora::WriteFileAtomically(ReferenceFile(name), text))
        return 0;
    // The choice is changed only after the file is in place, so the setting is not moved to a
    // reference that failed to be written.
    SetReferenceName(name);
    return 1;
}

// Both input arrays must hold runCount values, and both curves must already be allocated to that
// size.
void CUtilETprediction::PrepareRunCurve(const float* distance, const float* speed)
{
    for (std::uint32_t i = 0; i < runCount; ++i) {
        // The predicted curve starts as a copy of the raw run. Points before the start landmark
        // are not recalculated later and so keep these measured values.
        runCurve[i].distance = predicted[i].distance = distance[i];
        runCurve[i].speed = predicted[i].speed = speed[i];
    }
    SmoothSpeeds(runCurve, runCount, 3);
    SmoothSpeeds(runCurve, runCount, 5);
    SmoothSpeeds(runCurve, runCount, 7);
    SmoothSpeeds(runCurve, runCount, 9);
}

void CUtilETprediction::ScaleReference(float raceLength)
{
    if (referenceCount == 0)
        return;
    const float last = reference[referenceCount - 1].distance;
    // Stretches the reference as saving does, here for the length of the race being predicted: a
    // reference ending at 661.963 is left alone for 660, but for 1320 all its distances are
    // multiplied by 1333.2 / 661.963.
    if (last > 0.0f && raceLength >= last) {
        const float stretch = raceLength * 1.01f / last;
        for (tagETP_POINT& p : reference)
            p.distance *= stretch;
    }
}

// Needs a freshly loaded reference and a prepared run curve. It sets the six landmark indices that
// BuildPredictedCurve works from, and false means the two curves cannot be compared.
bool CUtilETprediction::NormalizeReference(int raceLength)
{
    // Must come before the landmark search, which would otherwise find no end point in a reference
    // shorter than the race.
    ScaleReference(static_cast<float>(raceLength));
    const Landmarks lm = LandmarksFor(raceLength);
    FindLandmarkIndices(reference, referenceCount, lm, refStart, refMiddle, refEnd);
    FindLandmarkIndices(runCurve, runCount, lm, runStart, runMiddle, runEnd);
    // The run needs no end landmark, so a run that was cut short can still be predicted. The
    // reference needs its whole stretch, because its speed gain is measured over it.
    if (refMiddle == 0 || refEnd == 0 || refEnd <= refStart || runMiddle == 0 ||
        runMiddle <= runStart)
        return false;
    // The run's speeds are smoothed over up to nine samples: a log with fewer
    // from the start landmark on (to the end landmark, or its last sample
    // short of it) has lost the run's shape, and a prediction laid over it
    // would be shown as right while seconds off.
    const std::uint32_t runLast = runEnd != 0 ? runEnd : runCount - 1;
    // With runStart at 100, the last usable index must be at least 109. A run without an end
    // landmark and with 109 points ends at index 108 and is refused.
    if (runLast < runStart + 9)
        return false;
    // The gain is taken before the reference is smoothed, while the shares below use smoothed
    // speeds, so the share at the end landmark need not be exactly 1.
    const float span = reference[refEnd].speed - reference[refStart].speed;
    if (!(span != 0.0f) || !std::isfinite(span))
        return false;
    SmoothSpeeds(reference, referenceCount, 3);
    SmoothSpeeds(reference, referenceCount, 5);
    // Shares are worked out anew from the speeds, so inside the landmarks the fractions read from
    // the file do not matter. The start landmark itself gets 0.
    const float startSpeed = reference[refStart].speed;
    for (std::uint32_t i = refStart; i <= refEnd; ++i)
        reference[i].fraction = reference[i].speed / span - startSpeed / span;
    return true;
}

bool CUtilETprediction::BuildPredictedCurve()
{
    // The next step divides by this share, so zero, NaN and infinity are refused.
    const float middleFraction = reference[refMiddle].fraction;
    if (!(middleFraction != 0.0f) || !std::isfinite(middleFraction))
        return false;
    const float baseSpeed = runCurve[runStart].speed;
    // Scales the reference's shape to this run: starting at speed 20 and reaching 30 where the
    // reference has gained a share of 0.5, the full gain is 20, and a share of 0.8 predicts 36.
    const float gain = (runCurve[runMiddle].speed - baseSpeed) / middleFraction;
    float lift = 0.0f;

    // Run distances normally rise, so the reference point found for one run
    // point is where the search for the next one may begin.
    std::uint32_t j = refStart;
    // Minus infinity lets the first point pass the falling-distance test below.
    float previous = -std::numeric_limits<float>::infinity();
    for (std::uint32_t i = runStart; i < runCount; ++i) {
        const float x = runCurve[i].distance;
        // When the distance falls back, the search restarts at the start landmark, since the
        // wanted reference point may now lie behind j.
        if (x < previous)
            j = refStart;
        previous = x;
        // Stops at the first reference point beyond x, so x lies between points j - 1 and j.
        while (j < referenceCount && !(reference[j].distance > x))
            ++j;
        float fraction;
        if (j == refStart) {
            // Before the reference's start landmark: the shape begins there,
            // and the share before it belongs to no normalised stretch.
            fraction = reference[refStart].fraction;
        } else if (j >= referenceCount) {
            // Beyond the reference's last point: keep its last share.
            fraction = reference[referenceCount - 1].fraction;
        } else if (j == 0) {
            fraction = reference[0].fraction;
        } else {
            const tagETP_POINT& a = reference[j - 1];
            const tagETP_POINT& b = reference[j];
            // Two reference points at the same distance have no slope between them; the later
            // one's share is used instead of dividing by zero.
            const float step = b.distance - a.distance;
            fraction = step > 0.0f ? a.fraction + (b.fraction - a.fraction) * (x - a.distance) / step
                                   : b.fraction;
        }
        const float speed = fraction * gain + baseSpeed + lift;
        predicted[i].fraction = fraction;
        predicted[i].speed = speed;
        // Past the middle landmark a prediction below the measured speed raises the points after
        // it by the shortfall. If 36 is predicted where 37 was measured, this point keeps 36 and
        // the following ones gain 1. The lift adds up and never goes down.
        if (i > runMiddle && speed < runCurve[i].speed)
            lift += runCurve[i].speed - speed;
    }

    // The predicted distance is summed up from the speeds, starting where the run passes the start
    // landmark.
    predicted[runStart].distance = runCurve[runStart].distance;
    for (std::uint32_t k = runStart + 1; k < runCount; ++k) {
        // A step's measured distance divided by the measured speed gives its duration, and the
        // predicted speed turns that into predicted distance. A step of 4 at speed 40, predicted
        // at 36, counts as 3.6. The test keeps a standing car from causing a division by zero.
        const float actual = runCurve[k - 1].speed;
        if (actual > 0.0f)
            predicted[k].distance = predicted[k - 1].speed *
                                        (runCurve[k].distance - runCurve[k - 1].distance) / actual +
                                    predicted[k - 1].distance;
        else
            predicted[k].distance = 0.0f;
    }
    return true;
}

// Gives the predicted time through predictedTime and, if output is given, count predicted speeds
// through it. Both are left untouched when no prediction can be made, and referenceFault_ may then
// say why.
int CUtilETprediction::PredictET(const float* distance, const float* speed, std::uint32_t count,
                                 int raceLength, std::uint32_t period, float* output,
                                 int* predictedTime)
{
    referenceFault_.clear();
    if (distance == nullptr || speed == nullptr || predictedTime == nullptr || count < 2)
        return 0;
    if (!LoadReference())
        return 0;
    // Both curves need their memory before PrepareRunCurve, which writes into both up to runCount.
    AllocateRunCurve(count);
    AllocatePredictedCurve(count);
    PrepareRunCurve(distance, speed);
    if (!NormalizeReference(raceLength) || !BuildPredictedCurve())
        return 0;

    // The time runs between these two distances, so it counts from 60, or from 660 for a 1320
    // race, and not from the start of the log.
    const double g = raceLength == 1320 ? 660.0 : 60.0;
    const double f = raceLength == 330 ? 330.0 : raceLength == 500 ? 500.0 : raceLength == 1320 ? 1320.0 : 660.0;
    // The middle landmark is not needed here; it repeats the end only to fill the structure.
    const Landmarks lm{static_cast<float>(g), static_cast<float>(f), static_cast<float>(f)};
    std::uint32_t e = 0, unused = 0, d = 0;
    FindLandmarkIndices(predicted, runCount, lm, e, unused, d);
    // Besides the landmarks themselves, the point after e has to exist, because the start time is
    // interpolated between e and e + 1.
    if (e == 0 || d == 0 || e + 1 >= runCount)
        return 0;  // the predicted curve never passes one of the landmarks

    const double t = static_cast<double>(period);
    // The part of a period spent before the target distance, cut to a whole number. With a period
    // of 10 and points at 59.4 and 61.0, the target 60 lies 3.75 in, which counts as 3. Equal
    // distances give 0.
    auto partial = [t](double target, double from, double to) {
        const double step = to - from;
        return step != 0.0 ? std::trunc((target - from) * t / step) : 0.0;
    };
    // Index times period is the time of the sample, to which the part up to the landmark is added:
    // with e = 100 and a period of 10 the example above gives 1003.
    const double tStart = static_cast<double>(e) * t +
                          partial(g, predicted[e].distance, predicted[e + 1].distance);
    // Here d is the first point beyond the landmark, so the crossing lies between d - 1 and d.
    const double tEnd = static_cast<double>(d - 1) * t +
                        partial(f, predicted[d - 1].distance, predicted[d].distance);
    const double result = tEnd - tStart;
    // Keeps the conversion to int below within its range and stops NaN, for which that conversion
    // is undefined.
    if (!std::isfinite(result) || std::fabs(result) > 1.0e9)
        return 0;
    *predictedTime = static_cast<int>(result);
    if (output != nullptr)
        for (std::uint32_t i = 0; i < count; ++i)
            output[i] = predicted[i].speed;
    return 0;
}

// Writes the built-in table in the same format as a saved run, so it is loaded and checked like
// any other reference.
void CUtilETprediction::WriteDefaultReference()
{
    std::ostringstream out;
    int number = 0;
    for (const DefaultLine& line : kDefaultReference)
        out << number++ << '\t' << line.distance << '\t' << line.speed << '\t' << line.fraction
            << '\n';
    // No reference on failure: predictions are skipped until it can be written.
    pelmora::WriteFileAtomically(ReferenceFile(kDefaultName), out.str());
}
