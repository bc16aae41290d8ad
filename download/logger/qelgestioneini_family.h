#pragma once
// The program family's settings that the download program's settings class
// carries without using them: the default logger configuration file with its
// record reads and writes, and the family's colour block with its default
// colour file. The settings class (CQELGestioneINI) takes these operations
// over as its own.
//
// Texts in the files are Windows-1252 bytes; numbers are written and read
// independently of the locale.
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace qeldownload {

// General record of a logger configuration file.
struct tagCONFIG_GENERAL {
    std::int32_t memoLogger = 0;
    std::int32_t memoPC = 0;
    std::int32_t misSogliaPC = 0;
    float sogliaPC = 0.0f;
    std::int32_t seriale = 0;
    std::uint32_t baudRate = 0;
    std::int32_t displayType = 0;
    std::int32_t displaySpeed = 0;
    std::int32_t tipoDrack = 0;
    std::int32_t tipoMarker = 0;
    std::int32_t loggerMemory = 0;
    std::int32_t azzeraMem = 0;
    std::int32_t distCode = 0;
    std::int32_t temperatureUnit = 0;   // 0 or 1
    std::int32_t distanceUnit = 0;      // 0 or 1
    std::int32_t pressureUnit = 0;      // 0 or 1
    std::int32_t tBuioBeacon = 0;
    std::uint16_t modelloZy3 = 0;
    std::uint16_t codiceZy3 = 0;
};

// Measure channel record.
struct tagCONFIG_CHANNEL {
    std::string name;   // at most 19 characters (18 read back)
    std::string unit;   // at most 9 characters (8 read back)
    std::int32_t enabled = 0;
    std::int32_t configurable = 0;
    std::int32_t sensor = 0;
    std::int32_t sensorKind = 0;
    std::int32_t sensorCategory = 0;
    float zero = 0.0f;
    float span = 0.0f;
    std::int32_t frequency = 0;
    std::int32_t filter = 0;
    float alarmHigh = 0.0f;
    float alarmLow = 0.0f;
    std::array<float, 5> param{};
};

struct tagCONFIG_DISPLAY {
    std::int32_t dispcan = 0;
    std::int32_t ledmin = 0;
    std::int32_t ledmax = 0;
    std::int32_t allmin = 0;
    std::int32_t allmax = 0;
};

struct tagCONFIG_GEARFLASH {
    std::array<std::int32_t, 5> flash{};
};

// One window of the family's analysis program.
struct tagFRAME_RECORD {
    std::int32_t field1 = 0;
    std::int32_t shown = 0;
    std::uint8_t reserved2[2]{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t reserved20[20]{};
};
constexpr int kFrameCount = 26;

// The colour block: also the exact content of the default colour file.
constexpr std::size_t kColorBlockSize = 18596;
constexpr std::size_t kOldColorFileSize = 16544;

class CQELGestioneINIFamily {
public:
    static constexpr const char* kDefaultColorsName = "MVCOLORS_DEFAULT.AIC";
    static constexpr const char* kOldColorsName = "QEL_MVCOLORSBIN.INI";

    // The colour block holds its defaults.
    CQELGestioneINIFamily();

    // --- default logger configuration file (every operation returns 1 but
    // the two unit and beacon reads)
    int WriteDefaultLoggerConfig(const std::filesystem::path& file, int type);
    int ReadConfigGeneral(const std::filesystem::path& file, tagCONFIG_GENERAL& record, int defaultTemperature,
                          int defaultDistance, int defaultPressure, int defaultBeacon);
    int WriteConfigGeneral(const std::filesystem::path& file, const tagCONFIG_GENERAL& record);
    // 1 when all three units were stored as 0 or 1.
    int ReadConfigUnits(const std::filesystem::path& file, std::int32_t& temperature, std::int32_t& distance,
                        std::int32_t& pressure, int defaultTemperature, int defaultDistance, int defaultPressure);
    int WriteConfigUnits(const std::filesystem::path& file, std::int32_t temperature, std::int32_t distance,
                         std::int32_t pressure);
    // 1 when a value was stored.
    int ReadConfigTBuioBeacon(const std::filesystem::path& file, std::int32_t& beacon, int defaultBeacon);
    int WriteConfigTBuioBeacon(const std::filesystem::path& file, std::int32_t beacon);
    int ReadConfigChannel(const std::filesystem::path& file, tagCONFIG_CHANNEL& record, int channel);
    int WriteConfigChannel(const std::filesystem::path& file, const tagCONFIG_CHANNEL& record, int channel);
    int ReadConfigDisplay(const std::filesystem::path& file, tagCONFIG_DISPLAY& record, int display);
    int WriteConfigDisplay(const std::filesystem::path& file, const tagCONFIG_DISPLAY& record, int display);
    int ReadConfigGearFlash(const std::filesystem::path& file, tagCONFIG_GEARFLASH& record);
    int WriteConfigGearFlash(const std::filesystem::path& file, const tagCONFIG_GEARFLASH& record);

    // --- family settings files (in the user's settings folder; the version
    // file in a folder the caller names)
    static constexpr const char* kLanguageFile = "QEL_LANGUAGE.INI";
    static constexpr const char* kAnalysisFile = "QEL_MVANALYSIS.INI";
    static constexpr const char* kUnitsFile = "QEL_UNITS.INI";
    static constexpr const char* kNTimesFile = "QEL_NTIMES.INI";
    static constexpr const char* kFamilyFile = "QEL_MOLVANE.INI";
    static constexpr const char* kDbVersionFile = "QEL_DBV.INI";
    static std::filesystem::path SettingsPath(const char* name);

    // Text getters: 1 when a non-empty value was stored, else the default and 0.
    int GetUsbDriverRegistration(std::string& text, const std::string& defaultText);
    int GetCar(std::string& text, const std::string& defaultText);
    int GetTrack(std::string& text, const std::string& defaultText);
    int GetDriver(std::string& text, const std::string& defaultText);
    int GetConfigDrack(std::string& text, const std::string& defaultText);
    int GetConfigDrackZy3(std::string& text, const std::string& defaultText);
    int GetDefCircuito(std::string& text, const std::string& defaultText);
    // Number getters: 1 when a non-empty value was stored, else the default and 0.
    int GetUsbDriverVersion(std::int32_t& value, std::int32_t defaultValue);
    int GetSW(std::int32_t& value, std::int32_t defaultValue);
    int GetTipomezzo(std::int32_t& value, std::int32_t defaultValue);
    int GetTipoDataLogger(std::int32_t& value, std::int32_t defaultValue);
    int GetTBuioBeacon(std::int32_t& value, std::int32_t defaultValue);
    int GetDbConfVersion(std::uint32_t& value, std::uint32_t defaultValue);
    // Folders and picture paths go in and out as the file system names them
    // (UTF-8); the files keep them as the profile layer's texts: in
    // Windows-1252, as the family's other programs read them, where it holds
    // them. The default track folder below is kept the same way.
    int GetBackground(std::string& folder, std::string& picture, const std::string& defaultFolder,
                      const std::string& defaultPicture);
    int GetUMisura(std::int32_t& temperature, std::int32_t& distance, std::int32_t& pressure, int defaultTemperature,
                   int defaultDistance, int defaultPressure);
    int IsDbConfVersionDifferent(std::uint32_t version);

    int SetUsbDriverRegistration(const std::string& text);
    int SetUsbDriverVersion(std::int32_t value);
    int SetBackground(const std::string& folder, const std::string& picture);
    int SetCar(const std::string& text);
    int SetTrack(const std::string& text);
    int SetDriver(const std::string& text);
    int SetNote(const std::string& text);
    int SetComment(const std::string& text);
    int SetPreviewPages(const std::string& text);
    int SetConfigDrack(const std::string& text);
    int SetConfigDrackZy3(const std::string& text);
    int SetDefCircuito(const std::string& text);
    int SetSW(std::int32_t value);
    int SetTipomezzo(std::int32_t value);
    int SetTipoDataLogger(std::int32_t value);
    int SetFamilyLanguage(std::int32_t value);
    int SetUMisura(std::int32_t temperature, std::int32_t distance, std::int32_t pressure);
    int SetTBuioBeacon(std::int32_t value);
    int SetDbConfVersion(std::uint32_t version);

    int GetLanguage(std::int32_t& language);
    int SetLanguage(std::int32_t language);
    int GetDefaultTrackFolder(std::string& folder);
    int SetDefaultTrackFolder(const std::string& folder);

    void ReadVehicleType();
    int WriteVehicleType();
    void ReadLineWidthCursor();
    int WriteLineWidthCursor();
    void ReadUnits();
    int WriteUnits();
    void ReadMasterFrame();
    int WriteMasterFrame();
    // -1 or above 25: all frames.
    void ReadFrames(int frame);
    int WriteFrames(int frame);
    int ReadColumns(std::int32_t* values, int count, const std::string& section);
    int WriteColumns(const std::int32_t* values, int count, const std::string& section);
    int GetSeparatorPos(std::int32_t& position);
    int SetSeparatorPos(std::int32_t position);
    int GetToolbarValue(std::int32_t& value, const std::string& key, bool yesNo);
    int SetToolbarValue(std::int32_t value, const std::string& key);
    int GetNTimesAnalysis(std::int32_t& count);
    int SetNTimesAnalysis(std::int32_t count);
    // kind 0 "MV2 Analysis", 1 "MV2 Conf" of VERSION.AIV in the folder.
    int GetFamilyVersion(const std::filesystem::path& folder, int kind, std::int32_t& version);

    int WriteDefaultLanguage();
    int WriteDefaultUnits();
    int WriteDefaultNTimes();
    int WriteDefaultAnalysisSettings();
    int WriteDefaultFamilySettings();
    // Creates every missing file with its defaults: 1 when it created one.
    int CreateIniFiles();

    // In-memory settings.
    std::int32_t GetMaximized() const { return maximized_ == 0 || maximized_ == 1 ? 1 : 0; }
    std::int32_t MaximizedValue() const { return maximized_; }
    int SetMaximized(std::int32_t value)
    {
        maximized_ = value != 0 ? 1 : 0;
        return 1;
    }
    std::int32_t GetLineWidth() const { return lineWidth_; }
    int SetLineWidth(std::int32_t value) { lineWidth_ = value; return 1; }
    std::int32_t GetCursorType() const { return cursorType_; }
    int SetCursorType(std::int32_t value) { cursorType_ = value; return 1; }
    std::uint8_t GetDistanceUnit() const { return distanceUnit_; }
    int SetDistanceUnit(std::uint8_t value) { distanceUnit_ = value; return 1; }
    std::uint8_t GetTemperatureUnit() const { return temperatureUnit_; }
    int SetTemperatureUnit(std::uint8_t value) { temperatureUnit_ = value; return 1; }
    std::uint8_t GetPressureUnit() const { return pressureUnit_; }
    int SetPressureUnit(std::uint8_t value) { pressureUnit_ = value; return 1; }
    std::int32_t GetVehicleType() const { return vehicleType_; }
    int SetVehicleType(std::int32_t value) { vehicleType_ = value; return 1; }
    // The master frame: its shown flag, its rectangle (x, y, width, height)
    // and the whole record. Every setter returns 1.
    std::int32_t GetMasterFrameShown() const { return masterFrame_.shown; }
    int SetMasterFrameShown(std::int32_t shown);
    void GetMasterFrameRect(std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const;
    int SetMasterFrameRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    tagFRAME_RECORD GetMasterFrame() const { return masterFrame_; }
    int SetMasterFrame(const tagFRAME_RECORD& frame);
    // Frame i (0 to 25): the same and its field 1. An index outside 0..25
    // names no frame: a getter gives zeros, a setter changes nothing and
    // returns 0.
    std::int32_t GetFrameShown(int i) const { return GetFrame(i).shown; }
    int SetFrameShown(int i, std::int32_t shown);
    void GetFrameRect(int i, std::int32_t& x, std::int32_t& y, std::int32_t& width, std::int32_t& height) const;
    int SetFrameRect(int i, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    tagFRAME_RECORD GetFrame(int i) const;
    int SetFrame(int i, const tagFRAME_RECORD& frame);
    std::int32_t GetFrameField1(int i) const { return GetFrame(i).field1; }
    int SetFrameField1(int i, std::int32_t value);

    // --- colours
    // The default colour file in the colour folder (program folder, COLORS)
    // and the old binary colour file in the user's settings folder.
    static std::filesystem::path DefaultColorsPath();
    static std::filesystem::path OldColorsPath();
    // Writes the block at the stream's position (a stream given stays open);
    // true when written. A failure is reported to the user.
    bool WriteDefaultColorsNew(std::fstream* file = nullptr);
    bool LoadDefaultColorsNew(std::fstream* file = nullptr);
    // Takes over the colours of the old file; errors are ignored.
    void ReadOldColorsFile(std::fstream* file = nullptr);
    // The colour step of the family's file creation: the old file's colours
    // move into a new default file, the old file is deleted once the new one
    // is written; with neither file the block is written as it stands.
    void MigrateColorFiles();

    std::uint32_t GetColor2D(int a, int b) const;
    int SetColor2D(int a, int b, std::uint32_t color);
    std::uint32_t GetColor3D(int a, int b, int c) const;
    int SetColor3D(int a, int b, int c, std::uint32_t color);
    // Indexes are taken modulo the table's size (from its end below zero).
    std::uint32_t GetClosingValue(int index) const;
    int SetClosingValue(int index, std::uint32_t value);
    std::uint32_t GetSingleColor(int index) const;

    // The block as it is written (little-endian).
    std::array<std::uint8_t, kColorBlockSize> ColorBlockBytes() const;
    void SetColorBlockBytes(const std::uint8_t* bytes, std::size_t length);

private:
    std::int32_t maximized_ = 0;
    std::int32_t lineWidth_ = 3;
    std::int32_t cursorType_ = 0;
    std::uint8_t distanceUnit_ = 0;
    std::uint8_t temperatureUnit_ = 0;
    std::uint8_t pressureUnit_ = 0;
    std::int32_t vehicleType_ = 1;
    // Frame i, or none for an index outside 0..25.
    tagFRAME_RECORD* Frame(int i);

    tagFRAME_RECORD masterFrame_{0, 0, {}, 300, 200, 20, 20, {}};
    std::array<tagFRAME_RECORD, kFrameCount> frames_{};

    std::int32_t marker_ = 1;
    std::array<std::uint32_t, 4> single_{};
    std::array<std::uint32_t, 4 * 8> tableA_{};
    std::array<std::uint32_t, 4 * 128 * 8> tableB_{};
    std::array<std::uint32_t, 4 * 128> tableC_{};
    std::array<std::uint32_t, 4> closing_{};
};

}  // namespace qeldownload
