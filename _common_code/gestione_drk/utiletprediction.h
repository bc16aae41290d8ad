#pragma once
// ET prediction: estimates the elapsed time a drag run would have reached by
// laying the shape of a stored reference run (speed over distance) over the
// speed the run built up between two landmarks of the track.
//
// References are text files "<name>.etp" in the ETpred folder of the program
// folder; the current one is named by key "Reference" of section
// "ETprediction" in the program's main settings file. A built-in reference
// "Default" is written whenever it is missing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One point of a curve.
struct tagETP_POINT {
    float distance;  // feet from the start of the run
    float speed;     // unit of the run's speed channel
    float fraction;  // share of the speed gained between start and end landmark
    tagETP_POINT() : distance(0.0f), speed(0.0f), fraction(0.0f) {}
};

// A run handed to the engine (by value).
struct tagETP_PARAM {
    float* distance = nullptr;    // distance array from the run's first sample
    float* speed = nullptr;       // reference speed channel from the run's first sample
    std::uint32_t count = 0;      // samples the engine may use
    std::int32_t raceLength = 660;
    std::int32_t period = 50;     // ms between two samples
    float* output = nullptr;      // prediction output from the run's first sample, or null
};

class CUtilETprediction {
public:
    // settingsFile: the main settings file that holds the current reference
    // (by default the program folder's "DragPelmoraMain.ini").
    CUtilETprediction();
    explicit CUtilETprediction(std::filesystem::path settingsFile);
    ~CUtilETprediction();
    CUtilETprediction(const CUtilETprediction&) = delete;
    CUtilETprediction& operator=(const CUtilETprediction&) = delete;

    // The main settings file of the analysis program.
    static std::filesystem::path DefaultSettingsFile();

    // ETpred folder path + name + ".etp"; "*" gives the pattern of all
    // references. Separators and control characters of the name are replaced
    // by '_', so the path never leaves the ETpred folder.
    std::string GetReferencePath(std::string_view name) const;
    // Current reference name into out; 1 when it is not exactly "Default".
    int GetReferenceName(std::string& out) const;
    // Stores the current reference and reads it back; 1 when it reads back
    // equal. A name with a blank at an end is stored inside quotes.
    int SetReferenceName(std::string_view name);
    // Names of every ".etp" file of the folder, sorted; 1 when there is one.
    int ListReferences(std::vector<std::string>* list) const;
    // Loads the current reference (falling back to "Default"); 1 on success.
    int LoadReference();
    // Why the last LoadReference could not use the reference file it read: a
    // whole message in UTF-8 that names the reference, its file, what is
    // wrong and what to do. Empty after a successful load, and when there was
    // no file to read (a folder that could not be written, told at start).
    const std::string& ReferenceFault() const { return referenceFault_; }
    // Saves a run as the reference "<first>_<second>" and makes it current;
    // 1 when written.
    int SaveReferenceFromRun(tagETP_PARAM run, std::string first, std::string second);
    // Predicts the time (ms) from the start landmark to the end landmark into
    // *predicted and the predicted speeds into output (count values). Nothing
    // is written when no sound prediction can be made. Always returns 0.
    int PredictET(const float* distance, const float* speed, std::uint32_t count, int raceLength,
                  std::uint32_t period, float* output, int* predicted);
    // Writes the built-in reference to the path of "Default".
    void WriteDefaultReference();

    // The loaded curves (read-only views for callers and tests).
    const std::vector<tagETP_POINT>& Reference() const { return reference; }
    const std::vector<tagETP_POINT>& Predicted() const { return predicted; }

protected:
    void AllocateReference(std::uint32_t n);
    void AllocateRunCurve(std::uint32_t n);
    void AllocatePredictedCurve(std::uint32_t n);
    void FreeReference();
    void FreeRunCurve();
    void FreePredictedCurve();

    void PrepareRunCurve(const float* distance, const float* speed);
    // False when the reference cannot be laid over the run (no landmarks, a
    // zero speed span).
    bool NormalizeReference(int raceLength);
    void ScaleReference(float raceLength);
    // False when the run's gain cannot be formed (zero reference fraction).
    bool BuildPredictedCurve();

    std::vector<tagETP_POINT> reference;
    std::uint32_t referenceCount = 0;
    std::uint32_t refStart = 0, refMiddle = 0, refEnd = 0;
    std::vector<tagETP_POINT> runCurve;
    std::uint32_t runCount = 0;
    std::uint32_t runStart = 0, runMiddle = 0, runEnd = 0;
    std::vector<tagETP_POINT> predicted;

private:
    std::filesystem::path FolderPath() const;
    std::filesystem::path ReferenceFile(std::string_view name) const;
    bool ReadReferenceFile(const std::filesystem::path& file, std::string_view name);

    std::filesystem::path settingsFile_;
    std::string referenceFault_;
};
