#pragma once
// The gearing data of the gearing tools, kept in "INIGearSettings.ini" in the
// program folder: wheel sizes (circumferences in inches), drive and driven
// gear tooth counts, a gearbox description and the gear chart's window
// rectangle. From the lists it builds the tables of every combination with
// its ratio value (wheel x drive / driven: the inches the wheel travels per
// turn of the drive gear), sorted ascending.
//
// Each window of the gearing tools carries its own copy and loads it from the
// file; the copies meet only through the file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::profile {
class ProfileFile;
}

class CINIGearSettings {
public:
    // One ratio of the single-speed drive.
    struct tagRAPPORTO {
        std::uint16_t drive = 1;
        std::uint16_t driven = 1;
        float wheel = 1.0f;
        float value = 1.0f;
        // FALSE (record unchanged) when driven is 0.
        int Set(float wheelSize, std::uint16_t driveTeeth, std::uint16_t drivenTeeth);
    };

    // One ratio through a gearbox.
    struct tagRAPPORTOCOMPLESSO {
        std::uint16_t drive = 1;
        std::uint16_t driven = 1;
        std::uint16_t finalDrive = 1;
        std::uint16_t finalDriven = 1;
        float ratio = 1.0f;
        float finalRatio = 1.0f;
        float wheel = 1.0f;
        float value = 1.0f;
        // wheel x drive / driven x finalDrive / finalDriven; FALSE when a
        // driven count is 0.
        int SetTeeth(float wheelSize, std::uint16_t driveTeeth, std::uint16_t drivenTeeth,
                     std::uint16_t finalDriveTeeth, std::uint16_t finalDrivenTeeth);
        // wheel / ratio / finalRatio; FALSE when a ratio is 0.
        int SetRatios(float wheelSize, float gearRatio, float finalGearRatio);
    };

    struct ClientSize {
        int width = 0;
        int height = 0;
    };

    static constexpr int kGears = 10;
    static constexpr float TireMin = 40.0f;
    static constexpr float TireDefault = 60.0f;
    static constexpr float TireMax = 130.0f;
    // Tolerance under which two wheel sizes are the same wheel.
    static constexpr float kTireTolerance = 0.009999f;
    // A list longer than this is read only up to here, and adds to a full list
    // are refused: the tables are products of the lists.
    static constexpr int kMaxListEntries = 100;
    // A gearbox table (a product of five lists) larger than this is not built.
    static constexpr std::size_t kMaxGearTableRecords = 65536;

    CINIGearSettings();
    // Loads from another file (tests, tools).
    explicit CINIGearSettings(std::filesystem::path file);
    ~CINIGearSettings();

    static std::filesystem::path DefaultFilePath();
    const std::filesystem::path& FilePath() const { return iniPath; }

    // LoadAll, BuildRatioTables, then the gear count.
    void Reload();
    // TRUE when every list's count was present and positive.
    int LoadAll();
    void BuildRatioTables();

    // TRUE when added and saved; FALSE when already there (wheel sizes within
    // kTireTolerance), when the list is full or when the save failed.
    int AddTire(float wheel);
    int AddDriveGear(std::uint16_t teeth);
    int AddDrivenGear(std::uint16_t teeth);
    int AddGearDriveTeeth(std::uint16_t gear, std::uint16_t teeth);
    int AddGearDrivenTeeth(std::uint16_t gear, std::uint16_t teeth);
    int AddGearRatio(std::uint16_t gear, float ratio);
    int AddFinalDriveTeeth(std::uint16_t teeth);
    int AddFinalDrivenTeeth(std::uint16_t teeth);
    int AddFinalRatio(float ratio);

    // Sort, drop duplicates and rewrite the list's section; TRUE when every
    // write succeeded.
    int SaveTires();
    int SaveDriveGears();
    int SaveDrivenGears();
    int SaveGearRatios();
    int SaveFinalRatios();

    int SaveDialogRect(int left, int top, int width, int height);
    // FALSE when the defaults had to be written. The left and top edges are
    // kept within the main window's client area less 50 pixels when given.
    int LoadDialogRect(int& left, int& top, int& width, int& height,
                       std::optional<ClientSize> mainClient = std::nullopt);

    // Entry parsers: the leading number of the text (blanks and a sign
    // allowed); an unreadable text stores the fallback, a number outside the
    // range the nearer limit, both with FALSE. ParseWordInRange compares as
    // an unsigned 32-bit value, so a negative number counts as above the maximum.
    static int ParseWordInRange(std::string_view text, std::uint16_t& out, std::uint16_t min,
                                std::uint16_t max, std::uint16_t fallback);
    static int ParseFloatInRange(std::string_view text, float& out, float min, float max, float fallback);
    static int ParseIntInRange(std::string_view text, std::int32_t& out, std::int32_t min, std::int32_t max,
                               std::int32_t fallback);

    static int CompareFloat(const float& a, const float& b);
    static int CompareTeeth(const std::uint16_t& a, const std::uint16_t& b);
    static int CompareRapporto(const tagRAPPORTO& a, const tagRAPPORTO& b);
    static int CompareRapportoComplesso(const tagRAPPORTOCOMPLESSO& a, const tagRAPPORTOCOMPLESSO& b);

    // Index of an element equal under the list's compare (first of equals),
    // or -1; meaningful on a sorted list.
    static int FindTeeth(const std::vector<std::uint16_t>& list, std::uint16_t teeth);
    static int FindFloat(const std::vector<float>& list, float value);

    std::filesystem::path iniPath;
    std::vector<float> tires;
    std::vector<std::uint16_t> driveTeeth;
    std::vector<std::uint16_t> drivenTeeth;
    std::vector<tagRAPPORTO> ratioTable;
    std::array<std::vector<std::uint16_t>, kGears> gearDriveTeeth;
    std::array<std::vector<std::uint16_t>, kGears> gearDrivenTeeth;
    std::vector<std::uint16_t> finalDriveTeeth;
    std::vector<std::uint16_t> finalDrivenTeeth;
    std::array<std::vector<float>, kGears> gearRatios;
    std::vector<float> finalRatios;
    std::array<std::vector<tagRAPPORTOCOMPLESSO>, kGears> gearTeethTables;
    std::array<std::vector<tagRAPPORTOCOMPLESSO>, kGears> gearRatioTables;
    std::uint16_t gearCount = 4;

private:
    int LoadTeethList(pelmora::profile::ProfileFile& file, bool& written, const std::string& section,
                      std::vector<std::uint16_t>& list, std::uint16_t min, std::uint16_t max,
                      std::uint16_t fallback, const std::vector<std::uint16_t>& defaults);
    int LoadFloatList(pelmora::profile::ProfileFile& file, bool& written, const std::string& section,
                      const char* countKey, const char* entryFormat, std::vector<float>& list, float min,
                      float max, float fallback, const std::vector<float>& defaults, bool wheelSizes);
    void LoadGearCount(pelmora::profile::ProfileFile& file, bool& written);
    static void WriteTeethList(pelmora::profile::ProfileFile& file, const std::string& section,
                               std::vector<std::uint16_t>& list);
    static void WriteFloatList(pelmora::profile::ProfileFile& file, const std::string& section,
                               const char* countKey, const char* entryFormat, std::vector<float>& list,
                               bool wheelSizes);
    int AddTeeth(std::vector<std::uint16_t>& list, std::uint16_t teeth);
    int AddFloat(std::vector<float>& list, float value);
};
