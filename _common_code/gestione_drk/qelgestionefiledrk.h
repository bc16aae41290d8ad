#pragma once
// The test file (".drk") and one test loaded in memory.
//
// The records below mirror the blocks of a test file byte for byte (packed,
// little-endian). The loaded test keeps them in the same layouts, one table
// per record kind, and one float buffer per channel so that no operation on a
// channel can reach another channel's values.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_order.h"

class CQELGestioneSensori;
class CQELFWGestioneDBConf;
class DrkInputFile;

#pragma pack(push, 1)

// Signature of every test file ("RD").
constexpr std::uint16_t DRK_SIGNATURE = 0x4452;

// Test header (150 bytes).
struct DESCPROVA {
    std::uint16_t signature;           // 0   0x4452
    std::uint16_t version;             // 2   format version
    char fileName[40];                 // 4   file name with extension
    char dateText[40];                 // 44  "%d-%m-%y %H:%M:%S"
    std::uint32_t fileLength;          // 84  stored file length
    std::uint32_t durationMs;          // 88  test duration
    std::uint32_t floatBytes;          // 92  bytes of every channel's samples as floats
    std::int16_t channelCount;         // 96  logged and math channels
    std::int16_t lapCount;             // 98
    std::int16_t loggedCount;          // 100 logged channels come first
    std::int16_t mathCount;            // 102
    std::uint32_t durationCopy1;       // 104 not read
    std::uint32_t durationCopy2;       // 108 not read
    std::uint32_t unused112;           // 112
    std::int16_t unused116;            // 116
    std::int16_t distanceChannel;      // 118 distance-reference channel, -1 none
    std::uint8_t loggerType;           // 120
    std::uint32_t rawBytes;            // 121 length of the sample data area
    std::uint16_t bestLap;             // 125 fastest valid lap (lap number)
    std::uint32_t bestLapTime;         // 127 its time in ms
    std::uint8_t lapsType3;            // 131
    std::uint8_t lapsType4;            // 132
    std::uint8_t loggerByte133;        // 133
    std::uint8_t loggerFlags;          // 134 bit 7: header flag
    std::uint8_t loggerByte135;        // 135
    std::uint16_t softwareLevel;       // 136 logger software level
    std::uint32_t memoryFormatLevel;   // 138
    std::uint8_t reserved142;          // 142
    std::uint32_t loggerInfo143;       // 143
    std::int16_t bestLapRun;           // 147 run of the fastest valid lap
    std::uint8_t reserved149;          // 149
};

// Second part of the test header (874 bytes, from version 500).
struct DESCPROVA2 {
    std::uint32_t dataOffset;          // 0   versions 500/550: offset of the raw logger image
    std::uint8_t zero4[8];             // 4
    std::uint32_t loggerValue12;       // 12
    std::int16_t loggerByte16;         // 16
    std::uint16_t runCount;            // 18  RUNINFO records (version 600)
    std::int16_t loggerWord20;         // 20
    std::uint16_t mathConstCount;      // 22  MATHCONST records (version 600)
    std::uint16_t previousVersion;     // 24  version before the conversion to 600
    std::uint16_t bestLap2;            // 26  fastest valid lap by second time
    std::uint16_t bestLap2Run;         // 28
    std::uint32_t bestLap2Time;        // 30
    std::uint8_t reserved34[840];      // 34
};

// Race parameters (360 bytes).
struct PARGAR {
    char vehicle[40];                  // 0
    char track[40];                    // 40
    char driver[40];                   // 80
    char testName[40];                 // 120 caption of the test
    char comments[200];                // 160
};

// Second race parameter block (664 bytes, from version 500).
struct PARGAR2 {
    char championship[40];             // 0
    char text40[256];                  // 40
    char text296[300];                 // 296
    std::uint32_t reserved596;         // 596
    std::uint8_t reserved600[64];      // 600
};

// Logger identification block (128 bytes, version 600); carried unchanged.
struct INFOIDENT {
    std::uint8_t bytes[128];
};

// Channel descriptor (668 bytes).
struct DESCMISURE {
    char name[20];                     // 0
    char unit[10];                     // 20  may end in a tab and a unit code
    std::uint32_t flag30;              // 30
    std::uint32_t flag34;              // 34
    std::uint32_t origin;              // 38  0 = math channel computed from its formula
    float value42;                     // 42
    std::uint8_t reserved46[16];       // 46
    std::int16_t smoothing;            // 62  smoothing passes 0..10
    std::int16_t sensorType;           // 64  2000 GPS, 77 driveshaft, 71 math, 999 imported
    std::int16_t value66;              // 66
    std::int16_t kind;                 // 68  3 = speed channel
    std::int16_t rateCode;             // 70  sample-rate code
    std::uint32_t sampleCount;         // 72
    float plotMin;                     // 76
    float plotMax;                     // 80
    float value84;                     // 84
    float value88;                     // 88
    std::uint8_t sensorData[20];       // 92  calibration record
    std::uint8_t data112[20];          // 112
    float gain;                        // 132
    float offset;                      // 136
    char formula[256];                 // 140
    char text2[256];                   // 396
    std::uint32_t value652;            // 652
    std::uint32_t mathMarker;          // 656 1 in math channels of the current engine
    std::uint8_t loggerChannelId;      // 660
    std::uint8_t byte661;              // 661
    std::int16_t dragComputation;      // 662 1 drag speed, 4 drag acceleration, 0 formula
    std::uint32_t selected;            // 664
};

// Second part of the channel descriptor (356 bytes, from version 500).
struct DESCMISURE2 {
    std::uint8_t bytes[356];
};

// Lap record (134 bytes).
struct DATIGIRO {
    std::uint32_t startMs;             // 0   recomputed at every open
    std::uint32_t lapTimeMs;           // 4
    float value1;                      // 8
    float value2;                      // 12
    std::int16_t lapNumber;            // 16  within its run
    float peaks[4];                    // 18
    std::uint32_t sampleCount;         // 34  over all logged channels
    std::uint8_t lapType;              // 38  1, 129, 130: valid
    std::uint16_t flags;               // 39
    std::uint16_t badSegments;         // 41
    std::int32_t splits[10];           // 43
    std::uint16_t runNumber;           // 83
    std::uint8_t splitTypes[10];       // 85
    std::uint8_t reserved95[17];       // 95
    std::int16_t enabled;              // 112
    std::uint32_t compared;            // 114
    std::uint32_t secondTimeMs;        // 118 0 in a file = lap time
    std::uint8_t reserved122[12];      // 122
};

// Second part of the lap record (122 bytes, from version 500).
struct DATIGIRO2 {
    std::uint8_t bytes[122];
};

// Math-constant record (64 bytes, version 600); carried unchanged.
struct MATHCONST {
    std::uint8_t bytes[64];
};

// Run record (4096 bytes, version 600): mirrors one row of TAB_RUN.
struct RUNINFO {
    std::uint16_t NUMERO_RUN{};                 // 0
    std::int32_t DRIVE_NUMBER{};                // 2
    std::int32_t DRIVEN_NUMBER{};               // 6
    float WHEEL_CIRC{};                         // 10
    std::uint8_t WHEEL_PULSE_NUMBER{};          // 14
    std::uint8_t reserved15[49]{};              // 15
    char NOME_RUN[40]{};                        // 64
    char NOTE_RUN[250]{};                       // 104
    std::uint8_t reserved354[150]{};            // 354
    std::uint16_t LUNGHEZZA_GARA{};             // 504
    std::uint8_t CODICE_TIPO_RUN{};             // 506
    std::int32_t TIME_DIAL_IN{};                // 507
    std::int32_t TIME_REACTION{};               // 511
    std::int32_t TIME_0060{};                   // 515
    std::int32_t TIME_0330{};                   // 519
    std::int32_t TIME_0660{};                   // 523
    std::int32_t TIME_1000{};                   // 527
    std::int32_t TIME_1320{};                   // 531
    float SPEED_0330{};                         // 535
    float SPEED_0660{};                         // 539
    float SPEED_1320{};                         // 543
    std::int32_t TIME_COMPETITOR_DIAL_IN{};     // 547
    std::uint8_t LANE{};                        // 551
    std::uint8_t VICTORY{};                     // 552
    std::int32_t MARGIN_OF_VICTORY{};           // 553
    std::int64_t DATE_TIME{};                   // 557 seconds since 1970 UTC
    float MAX_RPM{};                            // 565
    float MAX_SPD{};                            // 569
    float MAX_TEMP1{};                          // 573
    float MAX_TEMP2{};                          // 577
    float LAUNCH_RPM{};                         // 581
    float LAUNCH_TEMP1{};                       // 585
    float LAUNCH_TEMP2{};                       // 589
    float VEHICLE_WEIGHT{};                     // 593
    float PRESS_FRONT_TIRE{};                   // 597
    float PRESS_REAR_TIRE{};                    // 601
    std::uint8_t LIGHT_CONDITION{};             // 605
    std::uint8_t WEATHER_CONDITION{};           // 606
    float WIND_SPEED{};                         // 607
    std::int16_t WIND_DIRECTION{};              // 611
    float BALLAST{};                            // 613
    float TEMP_ASPHALT{};                       // 617
    float TEMP_AIR{};                           // 621
    float HUMIDITY{};                           // 625
    float PRESSURE{};                           // 629
    float CORRECTED_AIR{};                      // 633
    float CORRECTED_ALTITUDE{};                 // 637
    float RATIO_AIR_DENSITY{};                  // 641
    float DEW_POINT{};                          // 645
    std::int32_t RUN_START{};                   // 649 ms from the run's first lap to the launch
    char NOTE_TIMESLIP[150]{};                  // 653
    char NOTE_WEATHER[150]{};                   // 803
    char NOTE_READINGS[150]{};                  // 953
    char NOTE_SETTINGS[150]{};                  // 1103
    std::int32_t ET_PREDICTION_FLAG{};          // 1253
    std::int32_t ET_PREDICTED{};                // 1257
    float ET_REFERENCE_SPEED{};                 // 1261
    float SHIFT_RPM_VALUE{};                    // 1265
    float SHIFT_RPM_DISTANCE{};                 // 1269
    float RPM_121_VALUE{};                      // 1273
    float RPM_121_DISTANCE{};                   // 1277
    std::int32_t TIME_CAR_REACTION{};           // 1281
    std::int32_t SHIFT_RPM_TIME{};              // 1285
    std::int32_t RPM_121_TIME{};                // 1289
    std::int32_t TIMENEW_DIAL_IN{};             // 1293
    std::int32_t TIMENEW_REACTION{};            // 1297
    std::int32_t TIMENEW_0060{};                // 1301
    std::int32_t TIMENEW_0330{};                // 1305
    std::int32_t TIMENEW_0660{};                // 1309
    std::int32_t TIMENEW_1000{};                // 1313
    std::int32_t TIMENEW_1320{};                // 1317
    std::int32_t TIMENEW_COMPETITOR_DIAL_IN{};  // 1321
    std::int32_t TIMENEW_CAR_REACTION{};        // 1325
    std::int32_t TIMENEW_MARGIN_OF_VICTORY{};   // 1329
    std::int32_t TIMENEW_SHIFT_RPM_TIME{};      // 1333
    std::int32_t TIMENEW_RPM_121_TIME{};        // 1337
    std::uint8_t reserved1341[2755]{};          // 1341

    // Every field zero except the date, which receives the current time.
    RUNINFO();

    // A time of the time slip is stored twice: in ms and in ten-thousandths of
    // a second; each pair operation stores both values as given.
    void SetTimeDialIn(std::int32_t ms, std::int32_t tenths) { TIME_DIAL_IN = ms; TIMENEW_DIAL_IN = tenths; }
    void SetTimeReaction(std::int32_t ms, std::int32_t tenths) { TIME_REACTION = ms; TIMENEW_REACTION = tenths; }
    void SetTime0060(std::int32_t ms, std::int32_t tenths) { TIME_0060 = ms; TIMENEW_0060 = tenths; }
    void SetTime0330(std::int32_t ms, std::int32_t tenths) { TIME_0330 = ms; TIMENEW_0330 = tenths; }
    void SetTime0660(std::int32_t ms, std::int32_t tenths) { TIME_0660 = ms; TIMENEW_0660 = tenths; }
    void SetTime1000(std::int32_t ms, std::int32_t tenths) { TIME_1000 = ms; TIMENEW_1000 = tenths; }
    void SetTime1320(std::int32_t ms, std::int32_t tenths) { TIME_1320 = ms; TIMENEW_1320 = tenths; }
    void SetTimeCarReaction(std::int32_t ms, std::int32_t tenths) { TIME_CAR_REACTION = ms; TIMENEW_CAR_REACTION = tenths; }
    void SetTimeCompetitorDialIn(std::int32_t ms, std::int32_t tenths)
    {
        TIME_COMPETITOR_DIAL_IN = ms;
        TIMENEW_COMPETITOR_DIAL_IN = tenths;
    }
    void SetMarginOfVictory(std::int32_t ms, std::int32_t tenths)
    {
        MARGIN_OF_VICTORY = ms;
        TIMENEW_MARGIN_OF_VICTORY = tenths;
    }

    // A computed time is stored twice: in ms and in ten-thousandths of a second.
    void SetShiftRpmTime(std::int32_t ms, std::int32_t tenths) { SHIFT_RPM_TIME = ms; TIMENEW_SHIFT_RPM_TIME = tenths; }
    void SetRpm121Time(std::int32_t ms, std::int32_t tenths) { RPM_121_TIME = ms; TIMENEW_RPM_121_TIME = tenths; }
};

// Block header of version 600 (32 bytes).
struct DRKBLOCKHEADER {
    std::uint16_t magic;               // 0
    std::uint16_t version;             // 2
    std::uint32_t byteSum;             // 4  byte sum of the payload
    std::uint8_t reserved[24];         // 8
};

// Raw GPS fix: one 32-byte sample of the GPS channel.
struct tagGPS_RAW_FIX {
    std::int32_t w[8];
};

#pragma pack(pop)

// Block magics of version 600.
constexpr std::uint16_t DRK_BLOCK_TEST = 0x4452;        // "RD"
constexpr std::uint16_t DRK_BLOCK_RACE = 0x5050;        // "PP"
constexpr std::uint16_t DRK_BLOCK_IDENT = 0x4949;       // "II"
constexpr std::uint16_t DRK_BLOCK_CHANNEL = 0x4D4D;     // "MM"
constexpr std::uint16_t DRK_BLOCK_LAP = 0x4747;         // "GG"
constexpr std::uint16_t DRK_BLOCK_RUN = 0x5252;         // "RR"
constexpr std::uint16_t DRK_BLOCK_CONSTANT = 0x4343;    // "CC"

// Sensor type code of the GPS channel (32 bytes per sample).
constexpr std::int16_t DRK_SENSOR_GPS = 2000;

static_assert(sizeof(DESCPROVA) == 150);
static_assert(offsetof(DESCPROVA, fileLength) == 84);
static_assert(offsetof(DESCPROVA, channelCount) == 96);
static_assert(offsetof(DESCPROVA, distanceChannel) == 118);
static_assert(offsetof(DESCPROVA, loggerType) == 120);
static_assert(offsetof(DESCPROVA, rawBytes) == 121);
static_assert(offsetof(DESCPROVA, bestLap) == 125);
static_assert(offsetof(DESCPROVA, bestLapTime) == 127);
static_assert(offsetof(DESCPROVA, loggerFlags) == 134);
static_assert(offsetof(DESCPROVA, softwareLevel) == 136);
static_assert(offsetof(DESCPROVA, memoryFormatLevel) == 138);
static_assert(offsetof(DESCPROVA, loggerInfo143) == 143);
static_assert(offsetof(DESCPROVA, bestLapRun) == 147);
static_assert(sizeof(DESCPROVA2) == 874);
static_assert(offsetof(DESCPROVA2, runCount) == 18);
static_assert(offsetof(DESCPROVA2, mathConstCount) == 22);
static_assert(offsetof(DESCPROVA2, previousVersion) == 24);
static_assert(offsetof(DESCPROVA2, bestLap2Time) == 30);
static_assert(offsetof(DESCPROVA2, reserved34) == 34);
static_assert(sizeof(PARGAR) == 360);
static_assert(offsetof(PARGAR, testName) == 120);
static_assert(sizeof(PARGAR2) == 664);
static_assert(offsetof(PARGAR2, reserved596) == 596);
static_assert(sizeof(INFOIDENT) == 128);
static_assert(sizeof(DESCMISURE) == 668);
static_assert(offsetof(DESCMISURE, flag30) == 30);
static_assert(offsetof(DESCMISURE, value42) == 42);
static_assert(offsetof(DESCMISURE, smoothing) == 62);
static_assert(offsetof(DESCMISURE, sensorType) == 64);
static_assert(offsetof(DESCMISURE, rateCode) == 70);
static_assert(offsetof(DESCMISURE, sampleCount) == 72);
static_assert(offsetof(DESCMISURE, sensorData) == 92);
static_assert(offsetof(DESCMISURE, gain) == 132);
static_assert(offsetof(DESCMISURE, formula) == 140);
static_assert(offsetof(DESCMISURE, text2) == 396);
static_assert(offsetof(DESCMISURE, mathMarker) == 656);
static_assert(offsetof(DESCMISURE, loggerChannelId) == 660);
static_assert(offsetof(DESCMISURE, dragComputation) == 662);
static_assert(offsetof(DESCMISURE, selected) == 664);
static_assert(sizeof(DESCMISURE2) == 356);
static_assert(sizeof(DATIGIRO) == 134);
static_assert(offsetof(DATIGIRO, lapNumber) == 16);
static_assert(offsetof(DATIGIRO, peaks) == 18);
static_assert(offsetof(DATIGIRO, sampleCount) == 34);
static_assert(offsetof(DATIGIRO, lapType) == 38);
static_assert(offsetof(DATIGIRO, flags) == 39);
static_assert(offsetof(DATIGIRO, badSegments) == 41);
static_assert(offsetof(DATIGIRO, splits) == 43);
static_assert(offsetof(DATIGIRO, runNumber) == 83);
static_assert(offsetof(DATIGIRO, splitTypes) == 85);
static_assert(offsetof(DATIGIRO, reserved95) == 95);
static_assert(offsetof(DATIGIRO, enabled) == 112);
static_assert(offsetof(DATIGIRO, compared) == 114);
static_assert(offsetof(DATIGIRO, secondTimeMs) == 118);
static_assert(sizeof(DATIGIRO2) == 122);
static_assert(sizeof(MATHCONST) == 64);
static_assert(sizeof(RUNINFO) == 4096);
static_assert(offsetof(RUNINFO, DRIVE_NUMBER) == 2);
static_assert(offsetof(RUNINFO, WHEEL_PULSE_NUMBER) == 14);
static_assert(offsetof(RUNINFO, NOME_RUN) == 64);
static_assert(offsetof(RUNINFO, LUNGHEZZA_GARA) == 504);
static_assert(offsetof(RUNINFO, CODICE_TIPO_RUN) == 506);
static_assert(offsetof(RUNINFO, TIME_DIAL_IN) == 507);
static_assert(offsetof(RUNINFO, TIME_0060) == 515);
static_assert(offsetof(RUNINFO, TIME_1320) == 531);
static_assert(offsetof(RUNINFO, SPEED_0330) == 535);
static_assert(offsetof(RUNINFO, TIME_COMPETITOR_DIAL_IN) == 547);
static_assert(offsetof(RUNINFO, LANE) == 551);
static_assert(offsetof(RUNINFO, MARGIN_OF_VICTORY) == 553);
static_assert(offsetof(RUNINFO, DATE_TIME) == 557);
static_assert(offsetof(RUNINFO, MAX_RPM) == 565);
static_assert(offsetof(RUNINFO, LIGHT_CONDITION) == 605);
static_assert(offsetof(RUNINFO, WIND_SPEED) == 607);
static_assert(offsetof(RUNINFO, WIND_DIRECTION) == 611);
static_assert(offsetof(RUNINFO, BALLAST) == 613);
static_assert(offsetof(RUNINFO, DEW_POINT) == 645);
static_assert(offsetof(RUNINFO, RUN_START) == 649);
static_assert(offsetof(RUNINFO, NOTE_TIMESLIP) == 653);
static_assert(offsetof(RUNINFO, NOTE_SETTINGS) == 1103);
static_assert(offsetof(RUNINFO, ET_PREDICTION_FLAG) == 1253);
static_assert(offsetof(RUNINFO, SHIFT_RPM_VALUE) == 1265);
static_assert(offsetof(RUNINFO, TIME_CAR_REACTION) == 1281);
static_assert(offsetof(RUNINFO, RPM_121_TIME) == 1289);
static_assert(offsetof(RUNINFO, TIMENEW_DIAL_IN) == 1293);
static_assert(offsetof(RUNINFO, TIMENEW_1320) == 1317);
static_assert(offsetof(RUNINFO, TIMENEW_MARGIN_OF_VICTORY) == 1329);
static_assert(offsetof(RUNINFO, TIMENEW_RPM_121_TIME) == 1337);
static_assert(offsetof(RUNINFO, reserved1341) == 1341);
static_assert(sizeof(DRKBLOCKHEADER) == 32);
static_assert(sizeof(tagGPS_RAW_FIX) == 32);

// Decoded GPS fix, one per sample of the GPS channel (components 0..7).
struct tagGPS_FIX {
    double v[8] = {};
};
static_assert(sizeof(tagGPS_FIX) == 64);

// One entry of a message table.
struct tagMSG_ENTRY {
    std::int32_t code = 0;
    std::string text;
    std::string table;
    std::string key;
    tagMSG_ENTRY() = default;
    tagMSG_ENTRY(std::int32_t entryCode, std::string entryText, std::string entryTable, std::string entryKey);
};

// Per-run state, parallel to the run table; filled by the reference-lap search.
struct tagRUN_STATE {
    std::int32_t flag = 0;
    std::int16_t bestLap = -1;
    std::int32_t bestLapTime = -1;
    std::int16_t bestLap2 = -1;
    std::int32_t bestLap2Time = -1;
    std::uint8_t reserved[12] = {};
};

// One lap-comparison slot.
struct tagLAP_COMPARE {
    std::int32_t inUse = 0;
    std::int16_t lap = -1;
};

// Per-channel display state; this class writes only the period and the rate.
struct tagMEASURE_STATE {
    std::uint8_t display[196] = {};    // owned by the time plot
    std::int16_t periodMs = 0;
    std::int16_t rateHz = 0;
};

// Defaults of the channel work buffers.
struct tagDRK_SETTINGS {
    std::int32_t word0 = -1;
    std::int32_t sizingChannel = 0;    // its sample count sizes the channel work buffers
    std::int32_t word2 = -1;
    std::int32_t word3 = -1;
    float values[6] = {10.0f, 90.0f, 0.83f, 150.0f, 1.0f, 0.6f};
    std::uint8_t zero[16] = {};
    float limits[3] = {25.0f, 1000.0f, 85.0f};
};

// Result codes of the test operations (index into MSG_TABLE).
enum DrkResultCode : int {
    DRK_OK = 0,
    DRK_ERR_OPENING = 1,
    DRK_ERR_UNKNOWN_VERSION = 2,
    DRK_ERR_CHECKSUM = 3,
    DRK_ERR_SIGNATURE = 4,
    DRK_ERR_WRONG_LENGTH = 5,
    DRK_ERR_READONLY = 6,
    DRK_ERR_NAME_TOO_LONG = 7,
    DRK_ERR_NO_LAPS = 8,
    DRK_ERR_NO_CHANNELS = 9,
    DRK_ERR_NO_RUNS = 10,
    DRK_ERR_WRITING = 11,
    DRK_ERR_MODIFYING_LAPS = 12,
    DRK_ERR_BAD_PARAM = 18,
    DRK_ERR_IMPORT_FORMAT = 26,
};

// Empty base of the loaded test.
class CFileDRK {
public:
    CFileDRK() = default;
    ~CFileDRK() = default;
};

// Deletes the sensor manager where its type is complete.
struct SensorManagerDeleter {
    void operator()(CQELGestioneSensori* manager) const;
};

// The request of CQELGestioneTestDRK::FindRunReferenceLaps: run index, lap
// types (0 valid types only, 1 any), and the lap range; a first or last lap
// of 0xFFFF means the run's whole range.
struct tagREFLAP_REQUEST {
    std::uint16_t run;
    std::uint16_t anyType;
    std::uint16_t firstLap;
    std::uint16_t lastLap;
};

class CQELGestioneTestDRK : public CFileDRK {
public:
    CQELGestioneTestDRK();
    virtual ~CQELGestioneTestDRK();
    CQELGestioneTestDRK(const CQELGestioneTestDRK&) = delete;
    CQELGestioneTestDRK& operator=(const CQELGestioneTestDRK&) = delete;

    static constexpr int MSG_COUNT = 27;

    // --- test file, tables and life cycle
    // Table life cycle.
    int AllocateTables(int withRaw, int withFloat);
    void FreeAll();

    // Queries.
    int IsLoaded() const { return m_loaded; }
    int GetChannelCount(std::int16_t* out) const;
    int GetLapCount(std::int16_t* out) const;
    std::time_t GetTestDate() const;              // local time of the header's date text
    std::string GetTestCaption() const;
    // The text of a code, in UTF-8; for the code of the last failure that
    // said more (the file, the line and what was wrong), that text, which
    // names a file as the disk names it.
    void GetMessageText(int code, std::string& text, std::string& key, std::string& table) const;
    // True when the text of `code` is the one the last failure noted (for a
    // failed save it names the file and the system's reason).
    bool HasNotedFailure(int code) const { return code != 0 && code == m_failureCode && !m_failureText.empty(); }
    // GetMessageText's text of `code`, with the advice that the failure
    // noted for it (what to do, in the program's own words) given to
    // `change`, and the rest as it is: the file's name, its folder and the
    // reason are never read as advice.
    std::string MessageTextWithAdvice(int code, const std::function<std::string(std::string)>& change) const;
    int CreateSensorManager(CQELFWGestioneDBConf* database);
    const std::uint8_t* GetSensorData(int channel) const;
    const std::uint16_t* GetRawSamples(int channel) const;
    int GetLapStart(int lap, std::uint32_t* out) const;
    void GetChannelUnitText(std::string& out, int channel, int* noCode, int* imperial) const;
    int GetLapMinimum(int lap, int channel, float* value, float* time, float* distance) const;
    int GetLapMean(int lap, int channel, float* value) const;
    int GetLapMaximum(int lap, int channel, float* value, float* time, float* distance) const;

    // Buffers of other areas allocated here.
    int AllocateGpsRecords(int channel);
    void FreeGpsRecords();
    int AllocateChannelWorkBuffers();
    void FreeChannelWorkBuffers();

    // Opening (the base-class twin; the drag test has the open that commands use).
    int OpenDRKFile(const char* path, int loadSamples, int reload, const void* rawSamples, int* err,
                    const unsigned char* unitFlags);
    int ReadDRK600(const char* path, int* converted, int headerOnly, int* err);
    // The version-600 reader up to the samples: the header blocks, the
    // channel, lap, run and constant records, with every check of the open;
    // the file is left at the start of the sample data area. The header takes
    // the name of path unless it is null. 1, or 0 with the open's code.
    int ReadTables600(DrkInputFile& file, const char* path, int* err);
    int RepairHeaderSizes();
    int NormalizeChannels();
    int NormalizeLaps();
    int RebuildRunTables();
    int GetExpectedFileSize() const;

    // Direct record readers: one record straight from the file on disk; the
    // record's offset, or -1 when the file's version has no such record or the
    // file cannot be read.
    std::int32_t GetDESCPROVAFile(DESCPROVA* header, DESCPROVA2* second, std::int32_t* position,
                                  std::int32_t* secondPosition) const;
    std::int32_t GetPARGARFile(PARGAR* out) const;
    std::int32_t GetPARGAR2File(PARGAR2* out) const;
    std::int32_t GetINFOIDENTFile(INFOIDENT* out) const;
    std::int32_t GetDESCMISUREFile(DESCMISURE* out, int channel) const;
    std::int32_t GetDESCMISURE2File(DESCMISURE2* out, int channel) const;
    std::int32_t GetDATIGIROFile(DATIGIRO* out, int lap) const;
    std::int32_t GetDATIGIRO2File(DATIGIRO2* out, int lap) const;
    std::int32_t GetRUNINFOFile(RUNINFO* out, int run) const;
    std::int32_t GetMATHCONSTFile(MATHCONST* out, int constant) const;

    // Saving and conversion.
    int SaveDRKFile(int* err, int target);
    // Writes the test whole, in its own version, to a new file beside its
    // test file under the first of "<test file>.unsaved", "<test file>.unsaved2",
    // ... that nothing holds: the test file, its backups and whatever lies
    // under such a name (a link too) stay as they are. For a test whose file
    // may hold another test now. The name it took (UTF-8), the test then
    // counting as saved; empty when it was not written (*err 11 with its
    // message noted, the test as it was). A test of version 500 or 550 never
    // is: its save takes its logger image from its test file.
    std::string SaveDRKFileBeside(int* err);
    int RewriteHeader(int* err);
    int WriteDRK600(const std::string& path, int* err);
    int WriteDRK550(const std::string& path, int* err);
    int WriteDRK500(const std::string& path, int* err);
    int WriteDRK400(const std::string& path, int* err);
    int ConvertTo600(const std::string& path);
    int ConvertTo450(const std::string& path);
    // The file's own backup beside it, made the first time a save writes
    // over the file: the path with its last three characters replaced by
    // "bak" (test.drk gets test.bak); empty for a path shorter than that.
    static std::string OriginalCopyPath(const std::string& path);
    // A digest of everything a save writes of the test (header blocks,
    // channel, lap, run and constant records, logged samples): two states
    // of the test with the same digest write the same file.
    std::uint64_t SavedContentDigest() const;
    // The copy a save makes of the test file in its folder before it writes,
    // deleted once the save is through.
    static constexpr const char* kSaveBackupName = "QEL_AnalysisDrk.bak";
    // What the name of a test kept beside its test file adds to that file's
    // name (a number follows when the name is taken): "<test file>.unsaved".
    static constexpr const char* kKeptTestSuffix = ".unsaved";
    // Whether the file at path holds a whole test as a save writes it: its
    // header reads (with matching sums) and the file is as long as the header
    // says. Nothing is written.
    static bool IsWholeTestFile(const std::string& path);

    // Full path of the test file: folder followed by the header's file name.
    std::string GetFilePath() const;
    int IsModified() const { return m_modified; }
    void SetModified(int modified) { m_modified = modified; }

    // Steps of the open built by other areas (stand-ins until they are).
    int ReadDRK100(const char* path, int* converted, int headerOnly, int* err);
    int ReadDRK400(const char* path, int* converted, int headerOnly, int* err);
    int ReadDRK500(const char* path, int* converted, int headerOnly, int* err);
    int ReadDRK550(const char* path, int* converted, int headerOnly, int* err);
    int ReloadHeaderByVersion(const std::string& path, int* err);
    int LoadChannelSamples(int channel, const void* rawOnly, int perRun);
    void ApplyGainOffset(int channel);
    std::int16_t AssignSampleBuffers(int withRaw, int withFloat);
    int FindDistanceReference(int keep);
    void FreeDistance();
    std::uint16_t FindReferenceLaps();
    int SetLapCompared(int lap, int on);
    void RebuildComparedLaps();
    void BuildGpsTrack(const std::string& path);
    // Math engine hooks of the open: hand it the unit flags; prepare and read
    // the math-channel definition files.
    void AttachMathUnitFlags(const unsigned char* unitFlags);
    void LoadMathDefinitions();
    // Message text of the raw-logger decoder for codes from 1001 up.
    static void GetDecoderMessageText(int code, std::string& text, std::string& key, std::string& table);

    // Loaded test state. Counts are always the header's fields.
    tagMSG_ENTRY MSG_TABLE[MSG_COUNT];
    // What the last failure found, shown for its code instead of the table's text.
    int m_failureCode = 0;
    std::string m_failureText;
    // Where the advice of the noted failure (what to do about a failed
    // save or open) lies in m_failureText; its size 0 when the text holds
    // none.
    std::size_t m_failureAdviceAt = 0;
    std::size_t m_failureAdviceSize = 0;
    void NoteFailure(int code, std::string text);
    // The text of a failure that ends in advice the program gives: the text
    // is statement + advice + after, and the advice alone is ever changed.
    void NoteFailure(int code, const std::string& statement, const std::string& advice, const std::string& after);
    // The system's error number of the last failed write of a save (0 when
    // none is known), and the message that names the file and the reason.
    int m_writeError = 0;
    // Why the last save failed where the error number does not say it (the
    // text of an exception it threw), UTF-8; empty otherwise.
    std::string m_writeReason;
    void NoteSaveFailure(const std::string& path);
    // While SaveDRKFileBeside writes, the suffix of the kept test's name
    // (empty for a save in the test file's place); the writers leave the name
    // the new file took in m_keptBesideAs.
    std::string m_keepBesideSuffix;
    std::string m_keptBesideAs;
    // Inside a catch block: the exception as the reason of the failed write.
    void NoteWriteException();
    std::int16_t m_loaded = 0;                       // 1 after a complete open with samples
    DESCPROVA m_descProva{};
    DESCPROVA2 m_descProva2{};
    INFOIDENT m_infoIdent{};
    PARGAR m_parGar{};
    PARGAR2 m_parGar2{};
    std::vector<DESCMISURE> m_descMisure;            // channel count
    std::vector<DESCMISURE2> m_descMisure2;          // channel count
    std::vector<DATIGIRO> m_datiGiro;                // lap count
    std::vector<DATIGIRO2> m_datiGiro2;              // lap count
    std::vector<RUNINFO> m_runInfo;                  // run count (version 600)
    std::vector<MATHCONST> m_mathConst;              // constant count (version 600)
    std::vector<tagRUN_STATE> m_runState;            // run count (version 600)
    std::vector<tagMEASURE_STATE> m_measureState;    // channel count
    // Three words per lap, held with the lap tables; nothing reads them.
    std::vector<std::uint32_t> m_lapWords[2];         // lap count each
    std::vector<std::uint32_t> m_thirdLapWord;        // lap count
    // Raw samples of each logged channel as read (16-bit words; a GPS channel
    // holds 16 words per sample).
    std::vector<std::vector<std::uint16_t>> m_rawSamples;
    // Bytes of the sample data area behind the logged channels: not read, but
    // written back as they were.
    std::vector<std::uint8_t> m_rawTrailing;
    bool m_hasRawData = false;                       // the sample area was read (or built)
    // Physical samples, one buffer per channel (the GPS channel's stays empty).
    std::vector<std::vector<float>> m_floatSamples;
    std::uint32_t m_samplesRead = 0;                 // load-samples argument of the open
    std::uint32_t m_rawTailLength = 0;               // raw logger image of versions 500/550
    std::uint32_t m_distanceCount = 0;
    std::vector<float> m_distance;                   // one value per 100 ms
    std::string m_parentFolder;                      // name of the folder holding the file
    std::string m_folder;                            // folder of the file with trailing '/'
    std::int32_t m_modified = 0;                     // written back at unload when 1
    std::int32_t m_headerFlag = 0;                   // bit 7 of the logger flags (from 450)
    tagLAP_COMPARE m_lapCompare[8];
    tagDRK_SETTINGS m_settings;
    std::vector<float> m_channelWork[3];
    const unsigned char* m_unitFlags = nullptr;      // application's unit flags, not owned
    std::unique_ptr<CQELGestioneSensori, SensorManagerDeleter> m_sensorManager;
    CQELFWGestioneDBConf* m_configDatabase = nullptr; // not owned
    std::uint32_t m_windowStartMs = 0;
    std::uint32_t m_windowEndMs = 0;
    float m_windowStartDistance = 0.0f;
    float m_windowEndDistance = 0.0f;
    float m_windowEndLimit = 0.0f;
    float m_speedFactor = 0.0f;                      // m/s per unit of the speed channel
    std::vector<tagGPS_RAW_FIX> m_gpsRawFix;         // one per GPS sample
    std::vector<tagGPS_FIX> m_gpsFix;                // one per GPS sample
    std::int32_t m_gpsChannel = -1;
    std::int32_t m_gpsValue = 0;
    double m_gpsReference[6] = {};

    // --- channel loading and management
    // Smoothing of a float array in place: mode 0 Savitzky-Golay (9 points),
    // mode 1 moving average of param->width samples; fewer than 10 samples,
    // another mode or mode 1 without param change nothing.
    static void SmoothSamples(float* samples, unsigned count, int mode, const struct tagSMOOTH_PARAM* param);
    static void SavitzkyGolayFilter(const float* in, unsigned count, std::int16_t window, std::int16_t order,
                                    float* out);
    // Reserved per-lap tables: allocated by no command, released with the object.
    int AllocateLapValueTables(unsigned count);
    void FreeLapValueTables();
    int AllocateLapSixTables();
    void FreeLapSixTables();
#pragma pack(push, 1)
    struct tagBEST_VALUE {
        std::int16_t index = 0;
        float value = 1e15f;
    };
#pragma pack(pop)
    std::vector<float> m_lapValues1, m_lapValues2;      // count x laps each
    std::vector<tagBEST_VALUE> m_lapValueBest;          // count entries
    std::vector<std::int16_t> m_lapValueShorts;         // one per lap
    std::vector<float> m_lapSix1, m_lapSix2;            // laps x 6 each
    std::vector<tagBEST_VALUE> m_lapSixBest;            // 6 entries
    std::vector<std::int16_t> m_lapSixShorts;           // one per lap

    int ConvertLoggedChannel(int channel, const void* rawOnly, int perRun);
    int ComputeMathChannelSamples(int channel, int unused);
    static void FillRepeatedValues(float* values, unsigned count, std::int16_t period);
    std::int16_t FindColdJunctionChannel() const;
    void AddColdJunction(int channel);
    void ConvertAllToRaw();
    int SetDistanceReference(int channel);
    std::int16_t GetDistanceReference() const;
    int IntegrateDistance();
    int AllocateDistance(unsigned count);
    int RemoveMathChannels();
    int AddMathChannel(struct tagMATH_CHANNEL definition, int speedFlag, std::int16_t dragKind);
    int ModifyChannel(struct tagMATH_CHANNEL* definition, int channel);
    int ReplaceMathChannel(struct tagMATH_CHANNEL definition, std::int16_t* index, int* done);
    int DeleteChannel(int channel);
    std::int16_t DropOldMathChannels(DrkInputFile& file);
    // Work record of the reader of versions 100 to 320.
    struct tagOLD_FORMAT_WORK {
        std::uint8_t oldHeader[150] = {};               // DESCPROVA of the old file
        std::uint8_t parGar[360] = {};                  // PARGAR
        std::vector<std::uint8_t> channels;             // 98 bytes per channel
        std::vector<DATIGIRO> laps;
        std::vector<std::uint8_t> data;                 // the samples as floats, with slack
        std::vector<float*> pointers;                   // one per channel, into data
    };
    int AllocateOldFormatBuffers(tagOLD_FORMAT_WORK* work);
    static void FreeOldFormatBuffers(tagOLD_FORMAT_WORK* work);
    // Sample period (ms) of a channel: its state's period, else the one of its
    // rate code; 0 for an invalid channel.
    int ChannelPeriodMs(int channel) const;
    // Sample rate (Hz) of a channel, found the same way; 0 for an invalid channel.
    int ChannelRateHz(int channel) const;
    // Samples that a channel really holds: its sample count, limited to its buffer.
    std::size_t ChannelSampleCount(int channel) const;
    // Stand-in seams of the sensor conversion (see the pending file).
    int ConvertWithSensorManager(int channel, unsigned first, unsigned count);
    // 1 when the sensor manager converts the channel through the
    // configuration database rather than by its type alone.
    int ConvertsThroughConfiguration(int channel);
    // Seam of the formula engine: computes one math channel's samples. A
    // formula the engine refuses is added to m_refusedFormulas.
    int RunMathEngine(int channel);
    // Math channels whose formula the engine refused, since the list was last
    // emptied: the channel's name and formula as the test holds them
    // (Windows-1252), the engine's code, the character of the formula (from
    // 0) where the fault lies and the text found there.
    struct RefusedFormula {
        std::string channel;
        std::string formula;
        int code = 0;
        int offset = 0;
        std::string atFault;
    };
    std::vector<RefusedFormula> m_refusedFormulas;

    // --- lap, run and sample queries
    // 1 when the test has a distance channel computed.
    int HasDistance() const { return m_distanceCount != 0 ? 1 : 0; }
    // Run keys are run numbers, or run-record indices when byIndex is set.
    // First lap of the run and (when asked) its last contiguous lap; 1 or 0
    // (no run records, or no lap of that run: first and last 0).
    int GetRunLapRange(std::uint16_t key, int byIndex, std::uint16_t* first, std::uint16_t* last) const;
    int GetRunLapCount(std::uint16_t key, int byIndex) const;
    // Longest time among the run's enabled laps, 0 without laps.
    std::uint32_t GetRunMaxLapTime(std::uint16_t key, int byIndex) const;
    // Writes the run's fastest lap and fastest second time into its run state.
    void FindRunReferenceLaps(const tagREFLAP_REQUEST& request);
    // Arrays filled by the channel post-processing, read by the sample kinds
    // 1 to 10 and the per-lap value family.
    struct tagQUERY_ARRAY {
        std::vector<float> values;
        std::int16_t periodMs = 0;
    };
    std::vector<std::vector<float>> m_procArrays[4];    // kinds 1..4, one buffer per channel
    tagQUERY_ARRAY m_sampleKindArrays[6];               // kinds 5..10
    tagQUERY_ARRAY m_workArea2[6];
    tagQUERY_ARRAY m_workArea3[2];
    tagQUERY_ARRAY m_workArea4[2];
    tagQUERY_ARRAY m_workArea5[4];

    float GetValueAt(int channel, int lap, std::uint32_t offset, unsigned kind) const;
    float* GetSamplePointer(int channel, int lap, std::uint32_t offset, unsigned kind);
    int ResampleChannel(int channel, std::int16_t period, float* out, unsigned count) const;
    int FindRun(unsigned key, int* index) const;
    std::uint32_t GetLapTimeAtDistance(float distance, int lap) const;
    float GetLapDistanceAtTime(std::uint32_t offset, int lap) const;
    float GetDistanceInLap(int lap, std::uint32_t offset) const;
    float GetDistanceAtLapStart(int lap) const;
    float GetLapDistance(int lap) const;
    float GetSecondTimeAtDistance(float distance, int lap, float limit) const;
    float GetSecondTimeBetween(float a, float b, int lap) const;
    const float* GetDistancePointer(int lap, std::uint32_t offset) const;
    std::uint32_t GetLapDistanceCount(int lap) const;
    std::string FormatLapTime(std::uint16_t lap) const;
    std::uint32_t SetWindowStartDistance(float distance);
    int SetWindowStartTime(std::uint32_t time);
    std::uint32_t SetWindowEndDistance(float distance);
    int SetWindowEndTime(std::uint32_t time);
    float GetMinWindowStartDistance() const;
    float GetMinWindowEndDistance() const;
    std::uint32_t GetMinWindowStartTime() const;
    std::uint32_t GetMinWindowEndTime() const;
    float GetValueAtDistance(int channel, int lap, float distance, unsigned kind) const;
    float GetPairValue(int lap, std::uint32_t offset, unsigned kind) const;
    float GetPairValueAtDistance(int lap, float distance, unsigned kind) const;
    float GetSecondPairValue(int lap, std::uint32_t offset, unsigned kind) const;
    float GetSecondPairValueAtDistance(int lap, float distance, unsigned kind) const;
    float GetThirdPairValue(int lap, std::uint32_t offset, unsigned kind) const;
    float GetThirdPairValueAtDistance(int lap, float distance, unsigned kind) const;
    float GetUndersteerValue(int lap, std::uint32_t offset, unsigned kind) const;
    float GetUndersteerValueAtDistance(int lap, float distance, unsigned kind) const;
    double GetGpsValueAt(int lap, std::uint32_t offset, unsigned kind) const;
    float GetScaledSample(int channel, int lap, std::uint32_t offset, int step) const;
    const std::uint16_t* GetRawSamplePointer(int channel, int lap, std::uint32_t offset) const;
    std::uint32_t GetLapSampleCount(int channel, int lap) const;
    int CountLapsOfRun(unsigned runNumber, int* count) const;
    int GetLapPositionInRun(unsigned runNumber, int lap, int* position) const;
    int IsLapTypeCounted(unsigned lap) const;
    int HasTwoPairedSensors() const;
    void SwapPairedSensorTypes();

    // --- lap selection and editing
    int CountComparedLaps() const;
    int GetLapCompared(int lap, int* flag) const;
    int AddComparedLap(int lap);
    int RemoveComparedLap(int mode, int value);
    void SyncCompareFlags();
    int SetComparedLap(int slot, int lap);
    int GetComparedLap(int slot) const;
    int SetLapEnabled(int lap, int enable);
    int GetLapEnabled(int lap, int* flag) const;
    int SplitLap(int lap, std::uint32_t offset, int* code);
    int MergeLaps(int lap, int* code);
    int ShiftLapBoundaries(float distance, int* err);
    int DistanceToTime(std::int16_t lap, float distance);
    // Speed factor from the unit flags (metres per second per speed unit);
    // also stored in the test so that every open leaves it right.
    float UpdateSpeedFactor();


    // --- math channels
    // The test's math-channel engine, made on first use and kept for the
    // test's life (its definitions stay as the last open read them).
    struct MathEngineDeleter {
        void operator()(class CQELGestioneMath* engine) const;
    };
    std::unique_ptr<class CQELGestioneMath, MathEngineDeleter> m_mathEngine;
    class CQELGestioneMath& MathEngine();

    // --- import of foreign data files
    // Builds a new test from a data file of another maker's analysis software
    // and stores it as a version-600 test file named name + ".drk" beside that
    // file; 1 when the test was built and saved. code receives 0, or a code of
    // MSG_TABLE or of the save.
    int ImportDataFile(const char* path, const char* name, int* code);
    // Line source over the open data file (any line end, lines of any length).
    class ImportLineReader;
    // The readers: each reads the file from its start and builds the whole test.
    int ImportPiToolboxFile(ImportLineReader& file, const char* name, int* code);
    int ImportTextFile(ImportLineReader& file, const char* name, int* code);
    int ImportMoTeCFile(ImportLineReader& file, const char* name, int* code);

    // --- older versions and raw decoder
    // Decoder of the raw logger memory that version-500 files carry
    // (gestione_zyn3analisi/qelgestionezyn3.h).
    class CQELGestioneZYN3;
    // Header blocks, channel and lap records of versions 500 and 550, the
    // steps their readers share; 1, or 0 with the open's code in *err.
    int ReadTables500(DrkInputFile& file, int* err);

    // --- GPS, post-processing and spectrum
    // GPS positions. The decoded fixes (m_gpsFix) are filled by DecodeGpsFixes;
    // the track below only by BuildGpsTrack (declared with the open's steps).
    // m_gpsValue is the track-ready flag and m_gpsReference the track's
    // bounding box (min x, min y, min z, max x, max y, max z).
    struct tagGPS_POINT {
        double x = 0.0, y = 0.0, z = 0.0;
        double vx = 0.0, vy = 0.0, vz = 0.0;
        std::int32_t week = 0;
        std::int32_t msOfWeek = 0;
        std::uint32_t loggerTime = 0;            // ms
    };
    int DecodeGpsFixes(int channel);
    int ComputeGpsDistance();
    static void FindNearestTwoPoints(const tagGPS_POINT* points, unsigned count, const tagGPS_POINT& p,
                                     tagGPS_POINT* nearest, int* nearestIndex, tagGPS_POINT* second,
                                     int* secondIndex);
    static float ProjectOnSegment(const tagGPS_POINT& a, const tagGPS_POINT& b, const tagGPS_POINT& c);
    void ProjectGpsTrack();
    void FlattenGpsTrack();
    void ComputeGpsBoundingBox();
    void CenterGpsTrack();
    static void CartesianToSpherical(double x, double y, double z, double* lat, double* lon, double* radius);
    static void SphericalToCartesian(double lat, double lon, double radius, double* x, double* y, double* z);
    void RotateGpsTrackX(double angle);
    void RotateGpsTrackY(double angle);
    void RotateGpsTrackZ(double angle);
    std::vector<tagGPS_POINT> m_gpsTrack;             // point count = size
    std::int16_t m_gpsRate = 0;                       // Hz
    std::int16_t m_gpsPeriod = 0;                     // ms

    // Channel post-processing. The arrays of sample kinds 1 to 4 (rate,
    // curve, band, sum) live in m_procArrays; the record keeps the parameters,
    // a copy of the samples and the spectra of the compared laps.
    struct tagCURVE_POINT {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct tagHISTOGRAM {
        float bins[30] = {};                          // percent of the window's samples
        float mean = 0.0f;
        float standardDeviation = 0.0f;
        float normal[30] = {};                        // normal-curve values, percent
    };
    struct tagMEASURE_PROC {
        std::vector<float> samples;                   // n
        std::vector<float> spectrumRe[8];             // b each, one per comparison slot
        std::vector<float> spectrumIm[8];
        std::uint32_t spectrumLength[8] = {};         // bins kept (N/2), 0 for a slot not in use
        std::uint32_t n = 0;
        std::uint32_t b = 0;                          // NextPowerOfTwo(n)
        std::int32_t parameterWord = 0;
        float parameterValue = 100.0f;
        float histogramLow = -100.0f;
        float histogramHigh = 100.0f;
        float ranges[6] = {-1000.0f, 1000.0f, -1000.0f, 1000.0f, -1000.0f, 1000.0f};
        float spectrumMax = 0.0f;                     // dB over all slots
        float spectrumMin = 0.0f;
        float spectrumLengthF[8] = {};
        float histogramMax = 0.0f;
        float parameterValues[2] = {20.0f, 20.0f};
        std::uint8_t display[32] = {};                // bytes 12..43 of the channel's state
        tagHISTOGRAM histograms[8];
        std::int32_t smoothing = 0;                   // histogram bins smoothed when not 0
        tagCURVE_POINT curves[5][13];                 // curves 4 and 5 are derived
        float thresholds[2] = {};                     // T1 (above 0), T2 (below 0)
        float bandLaws[4][2] = {};                    // gain, offset per band
        std::int32_t rateSign = 0;                    // rate negated when not 0
        // 1, or 0 with no arrays (n below 2, failed allocation).
        int AllocateArrays(unsigned count);
        int HasArrays() const;
        void Reset();
    };
    std::vector<tagMEASURE_PROC> m_measureProc;       // one per channel, made with the channel table
    static unsigned NextPowerOfTwo(unsigned n);
    void PostProcessChannel(std::int16_t channel, const tagMEASURE_PROC& templ);
    void ComputeRateArray(std::int16_t channel);
    void ComputeBandArray(std::int16_t channel);
    void ComputeCurveArray(std::int16_t channel);
    void ComputeSumArray(std::int16_t channel);
    void ComputeSpectra(std::int16_t channel);
    void ComputeRateHistograms(std::int16_t channel);
    static float InterpolateCurve(float x, const tagCURVE_POINT* curve);
    static float NormalIntervalProbability(float x, float mean, float sd);

    // A 248-byte record of a work area, zeroed.
    struct tagAREA_RECORD {
        std::uint8_t bytes[248] = {};
    };
    static_assert(sizeof(tagAREA_RECORD) == 248);
    // Corrected power (sample kinds 5 to 10 in m_sampleKindArrays: engine
    // speed, speed, acceleration, gate, power, torque). Units for the
    // template's author: temperature T in kelvin (reference 298 K), pressure
    // p in hPa with the humidity value e weighted by 50 (p - 50 e against the
    // reference 990 hPa), altitude h in metres, mass m in kg, wheel
    // circumference c in metres; power comes out in watts, torque in N m.
    struct tagPOWER_AREA {
        std::int16_t periodMs = 0;
        std::uint32_t count = 0;
        float plotMin[4] = {};
        float plotMax[4] = {};
        std::uint8_t display[4][32] = {};
        float powerMin = 0.0f, powerMax = 0.0f, torqueMin = 0.0f, torqueMax = 0.0f;
        std::int32_t engineChannel = -1, speedChannel = -1, accelerationChannel = -1, gateChannel = -1;
        std::int32_t useSpeed = 0, useAcceleration = 0, useGate = 0;
        float temperature = 0.0f, humidity = 0.0f, pressure = 0.0f, altitude = 0.0f;
        float ratioNumerator = 0.0f, ratioDenominator = 0.0f, wheelCircumference = 0.0f, mass = 0.0f;
        float aeroE = 0.0f, aeroD = 0.0f, rollingG = 0.0f, rollingF = 0.0f;
        // Kept with the area from its construction; nothing here fills them.
        std::string texts[2];
        tagAREA_RECORD records[2][8];
    };
    // Work areas 2 to 4: channel B aligned with channel A. The values after
    // the two channels are copied from the template and not used here.
    struct tagPAIR_AREA2 {
        std::int16_t periodMs = 0;
        std::uint32_t count = 0;
        std::int32_t channelA = -1, channelB = -1;
        std::int32_t indices[4] = {-1, -1, -1, -1};
        float values[12] = {};
    };
    struct tagPAIR_AREA3 {
        std::int16_t periodMs = 0;
        std::uint32_t count = 0;
        std::int32_t channelA = -1, channelB = -1;
        float values[4] = {};
    };
    struct tagPAIR_AREA4 {
        std::int16_t periodMs = 0;
        std::uint32_t count = 0;
        std::int32_t channelA = -1, channelB = -1;
        float values[4] = {};
        float factors[2] = {1.0f, 1.0f};
    };
    // Work area 5: understeer from speed, lateral acceleration and steering.
    struct tagUNDERSTEER_AREA {
        std::int16_t periodMs = 0;
        std::uint32_t count = 0;
        std::int32_t speedChannel = -1, lateralChannel = -1, steeringChannel = -1;
        float further[8] = {};                        // copied, not used
        float wheelbase = 0.0f;                       // L
        float steeringFactor = 0.0f;                  // k
    };
    tagPOWER_AREA m_powerArea;
    tagPAIR_AREA2 m_pairArea2;
    tagPAIR_AREA3 m_pairArea3;
    tagPAIR_AREA4 m_pairArea4;
    tagUNDERSTEER_AREA m_understeerArea;
    int ComputeCorrectedPower(const tagPOWER_AREA& templ);
    static float AirDensity(const float* altitude);
    void PowerFromEngineSpeed();
    void PowerFromSpeed();
    void PowerFromAcceleration();
    void PowerWithGate();
    int FillWorkArea2(const tagPAIR_AREA2& templ);
    int FillWorkArea3(const tagPAIR_AREA3& templ);
    int FillWorkArea4(const tagPAIR_AREA4& templ);
    void ComputeUndersteer(const tagUNDERSTEER_AREA& templ);
    // 1, 0 on allocation failure (area emptied), -1 for a count below 2.
    int AllocatePowerArrays(unsigned count);
    int AllocateWorkArea2(unsigned count);
    int AllocateWorkArea3(unsigned count);
    int AllocateWorkArea4(unsigned count);
    int AllocateWorkArea5(unsigned count);

protected:
    // Reads the three header blocks of a version-600 file positioned at
    // offset 0; *bad = 1 on a byte-sum mismatch. Lower versions read nothing.
    int CheckHeader600(DrkInputFile& file, int* bad);
    // Steps 3 to 11 of the opens (backup, checks, folder texts); 1 when the
    // reader may follow.
    int OpenPrepare(const char* path, int loadSamples, int* err, bool baseTwin);
    // Channel descriptors of version 600 with their sums, and the other tables.
    bool ReadChannelBlocks600(DrkInputFile& file, bool withGps, int* err);
    // Splits the sample data area into the logged channels' raw buffers.
    bool ReadSampleArea(DrkInputFile& file, int* err);
    // The tables of another version's writer.
    void ResizeSecondParts();
};

// Byte sum of a block payload: unsigned bytes added modulo 2^32.
std::uint32_t DrkByteSum(const void* data, std::size_t size);

// Sample-rate table of the logger: rate in Hz and period in ms of a code
// (0 Hz and 32000 ms for a code outside 0..12).
std::uint16_t DrkRateHz(std::int16_t code);
std::uint16_t DrkPeriodMs(std::int16_t code);
