#pragma once
// The analysis program's settings that are not private to one window: plot
// colours and switches, the time-window length, the autoscale ranges of the
// logged channels, run length, vehicle type, graph type, the default track
// folder and the racing team's texts.
//
// The application object owns one instance and exposes it; nothing here knows
// about windows. Files live in the program folder ("DragPelmoraMain.ini",
// "DragPelmoraAutoscale.ini") and in its COLORS folder ("Dragster.aic", a raw
// byte image of the colour block). Accessors follow the program's convention:
// 1 (TRUE) for success, 0 (FALSE) for failure.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

// A colour as stored everywhere: 0x00BBGGRR.
using PelmoraColor = std::uint32_t;

#pragma pack(push, 1)
// The colour block, identical in memory and in the colour file (little-endian).
struct tagCOLOR_BLOCK {
    static constexpr int kRows = 80;
    static constexpr int kColumns = 128;
    std::int32_t format;                          // 0      written and read, not otherwise used
    PelmoraColor trace[kRows][kColumns];          // 4      row after row
    PelmoraColor plotBackground;                  // 40964
    PelmoraColor plotBackground2;                 // 40968
    PelmoraColor plotGrid;                        // 40972
    PelmoraColor plotCursor;                      // 40976
};
#pragma pack(pop)
static_assert(sizeof(tagCOLOR_BLOCK) == 40980);
static_assert(offsetof(tagCOLOR_BLOCK, trace) == 4);
static_assert(offsetof(tagCOLOR_BLOCK, plotBackground) == 40964);
static_assert(offsetof(tagCOLOR_BLOCK, plotBackground2) == 40968);
static_assert(offsetof(tagCOLOR_BLOCK, plotGrid) == 40972);
static_assert(offsetof(tagCOLOR_BLOCK, plotCursor) == 40976);

// The default colour block: base colours and lighter shades per column.
void FillDefaultColorBlock(tagCOLOR_BLOCK& block);

class CPelmoraSettings {
public:
    static constexpr const char* kMainIniName = "DragPelmoraMain.ini";
    static constexpr const char* kAutoscaleIniName = "DragPelmoraAutoscale.ini";
    static constexpr const char* kUnitsIniName = "DragPelmoraUnits.ini";
    static constexpr const char* kColorFileName = "Dragster.aic";
    static constexpr const char* kDefaultLogoName = "tv3660_logo.jpg";
    static constexpr std::size_t kColorFileSize = sizeof(tagCOLOR_BLOCK);

    // Run length codes.
    enum : int { kRunLength660 = 0, kRunLength1320 = 1, kRunLength330 = 2, kRunLength500 = 3 };

    struct tagAUTOSCALE {
        float minimum = 0.0f;
        float maximum = 100.0f;
    };

    // The construction defaults of every setting.
    CPelmoraSettings();

    // Paths in the program folder (resolved on every call).
    static std::filesystem::path MainIniPath();
    static std::filesystem::path AutoscaleIniPath();
    static std::filesystem::path UnitsIniPath();
    // COLORS/Dragster.aic; the COLORS folder is created when missing.
    static std::filesystem::path ColorFilePath();

    // --- plain accessors: memory only; the setters return 1
    int GetLineWidth() const { return m_lineWidth; }
    int SetLineWidth(int width);
    int GetCursorType() const { return m_cursorType; }
    int SetCursorType(int kind);
    int GetSegmentBolding() const { return m_segmentBolding; }
    int SetSegmentBolding(int on);
    int GetShowShiftRpm() const { return m_showShiftRpm; }
    int SetShowShiftRpm(int on);
    int GetShowRpmShaft() const { return m_showRpmShaft; }
    int SetShowRpmShaft(int on);
    int GetShowCarReaction() const { return m_showCarReaction; }
    int SetShowCarReaction(int on);
    // Length of the visible time window in milliseconds.
    int GetTimeWindow() const { return m_timeWindow; }
    int SetTimeWindow(int milliseconds);

    PelmoraColor GetPlotBackgroundColor() const { return m_colors.plotBackground; }
    int SetPlotBackgroundColor(PelmoraColor color);
    PelmoraColor GetPlotBackgroundColor2() const { return m_colors.plotBackground2; }
    int SetPlotBackgroundColor2(PelmoraColor color);
    PelmoraColor GetPlotGridColor() const { return m_colors.plotGrid; }
    int SetPlotGridColor(PelmoraColor color);
    PelmoraColor GetPlotCursorColor() const { return m_colors.plotCursor; }
    int SetPlotCursorColor(PelmoraColor color);
    // Trace colour of (slot, channel, run number): row (run x (slot + 1)) mod 80,
    // column channel mod 128. Negative arguments wrap around like positive
    // ones, so the cell is always inside the table.
    PelmoraColor GetTraceColor(int slot, int channel, int runNumber) const;
    int SetTraceColor(int slot, int channel, int runNumber, PelmoraColor color);
    const tagCOLOR_BLOCK& ColorBlock() const { return m_colors; }
    tagCOLOR_BLOCK& ColorBlock() { return m_colors; }

    // --- colour file
    // With a stream: reads up to 40980 bytes from its position (the stream
    // stays open). Without: COLORS/Dragster.aic, written first from the block
    // when missing. A shorter file replaces only the bytes it holds; a file
    // that cannot be opened or read is reported and the block keeps what was
    // read before the failure. Returns 1 when the whole block was read.
    int LoadDefaultColorsNew(std::istream* file = nullptr);
    // With a stream: writes the 40980 bytes at its position. Without: writes
    // them at the start of COLORS/Dragster.aic, creating it when missing and
    // keeping any bytes beyond 40980. Failures are reported; 1 on success.
    int WriteDefaultColorsNew(std::ostream* file = nullptr);

    // --- autoscale ranges (entry index modulo 4; indices are 0 or more)
    void GetAutoscale(int index, float* minimum, float* maximum) const;
    void SetAutoscale(int index, const float* minimum, const float* maximum);
    // The four ranges from / to "DragPelmoraAutoscale.ini". Write: the
    // platform's result (1 written, 0 failed).
    int ReadAutoscaleIni();
    int WriteAutoscaleIni() const;

    // --- "General" section of the main INI file
    int ReadGeneralSettings();
    int WriteGeneralSettings() const;

    // --- values read from / written to the main INI file on every call
    // TRUE and the folder when the stored folder exists, else FALSE and "".
    // The folder is a path on disk (UTF-8).
    int GetDefaultTrackFolder(std::string& folder) const;
    int SetDefaultTrackFolder(const std::string& folder);
    // "Document" / "GraphType" clamped to 0..2; an unreadable text leaves the
    // caller's value (then clamped). TRUE when a number was read.
    int ReadGraphType(int& graphType) const;
    int WriteGraphType(int graphType);

    // --- run length (takes effect at once) and vehicle type (at the next start)
    int ReadRunLength();
    int SetRunLength(int code);
    // code = the member; FALSE (code 0, feet untouched) when the member is
    // outside 0..3; otherwise TRUE and, when asked, feet = 660/1320/330/500.
    int GetRunLength(int& code, int* feet = nullptr) const;
    int ReadVehicleType();
    // Writes the INI file only; the member changes at the next start.
    int SetVehicleType(int type);
    int GetVehicleType(int& type) const;

    // --- texts (Windows-1252 as stored in the INI file)
    int GetChampionship(std::string& text) const;
    int SetChampionship(const std::string& text);
    int GetTrack(std::string& text) const;
    int SetTrack(const std::string& text);
    // The stored text or its default; TRUE when it is not empty. The logo is
    // a path as the disk names it (UTF-8), kept whole whatever its letters.
    int GetTeamLogo(std::string& text) const;
    int SetTeamLogo(const std::string& text);
    int GetTeamInfo(std::string& text) const;
    int SetTeamInfo(const std::string& text);
    int GetTeamName(std::string& text) const;
    int SetTeamName(const std::string& text);
    // Program folder, "/" and the default logo picture of the run length code.
    int GetDefaultLogoFile(std::string& path) const;

    // Writes nothing: the units file is only ever tested for existence.
    void WriteDefaultUnits() const {}

private:
    tagCOLOR_BLOCK m_colors{};
    int m_lineWidth = 3;
    int m_cursorType = 1;
    int m_segmentBolding = 1;
    int m_showShiftRpm = 1;
    int m_showRpmShaft = 1;
    int m_showCarReaction = 1;
    int m_runLength = 0;
    int m_vehicleType = 0;
    int m_timeWindow = 10000;
    tagAUTOSCALE m_autoscale[4];
};
