#pragma once
// Decoder of the raw memory image of a third-generation Zyn logger.
//
// The version-500 reader copies the image that such a file carries into
// "ANALYSIS.DAA" in the program folder; ConvertRawFile parses its
// configuration area and its stream of 16-bit words twice (counting, then
// writing) and writes "ANALYSIS.DRA" beside it: a complete version-500 test
// file whose channel area holds the decoded samples, followed by the image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "platform/byte_order.h"

class CQELFWGestioneDBConf;

#pragma pack(push, 1)
// One entry of the decoder's message table.
struct tagZYN3_MSG_ENTRY {
    std::int32_t code;
    char key[30];
    char text[250];
};

// Where the configuration blocks of one memory layout lie: the layout group,
// then (offset, length) of the header block, the sequence list, the standard
// and extended channel records, the extended channel table and a further
// block; -1 marks a block the layout lacks.
struct tagZYN3_LAYOUT {
    std::int32_t group;
    std::int32_t block[6][2];
};

// Channel configuration record of the logger (ids 0 to 23 and 32 to 95).
struct tagZYN3_CHANNEL_CFG {
    char name[20];
    char unit[10];
    std::uint16_t sensorType;
    float plotMin;
    float plotMax;
    float calibration[5];
};
#pragma pack(pop)

static_assert(sizeof(tagZYN3_MSG_ENTRY) == 284);
static_assert(sizeof(tagZYN3_LAYOUT) == 52);
static_assert(sizeof(tagZYN3_CHANNEL_CFG) == 60);
static_assert(offsetof(tagZYN3_CHANNEL_CFG, sensorType) == 30);
static_assert(offsetof(tagZYN3_CHANNEL_CFG, calibration) == 40);

class CQELGestioneTestDRK::CQELGestioneZYN3 {
public:
    // Result codes of the conversion (texts in the message table).
    static constexpr int kNoChannel = 1001;
    static constexpr int kNoMemory = 1002;
    static constexpr int kCannotOpen = 1003;
    static constexpr int kEndOfTable = 1004;

    CQELGestioneZYN3();
    virtual ~CQELGestioneZYN3();
    CQELGestioneZYN3(const CQELGestioneZYN3&) = delete;
    CQELGestioneZYN3& operator=(const CQELGestioneZYN3&) = delete;

    // Converts the program folder's ANALYSIS.DAA into ANALYSIS.DRA. 1 with
    // *code 0, or 0 with *code 1001 (no channel), 1002 (no memory) or 1003
    // (a file cannot be opened or created, or the image holds no data area).
    // Both files are closed and every buffer freed before it returns.
    int ConvertRawFile(CQELFWGestioneDBConf* configDatabase, int loggerType, int* code);
    // Text and key of a code; an unknown code gives the text of 1004.
    void GetMessageText(int code, std::string& text, std::string& key, std::string& table) const;

private:
    static constexpr std::size_t kBlock = 0x10000;          // 64 KB
    static constexpr std::size_t kChunk = 0x100000;         // 1 MB parsed per chunk
    static constexpr std::size_t kChunkBuffer = kChunk + kBlock;
    static constexpr std::size_t kSampleBuffer = 0x20000;   // 128 KB per channel
    static constexpr std::uint64_t kMaxBlocks = 512;        // 32 MB of data at most
    static constexpr int kIds = 250;
    static constexpr int kMaxLaps = 1024;
    static constexpr int kBadListSize = 2000;

    // Steps of the conversion.
    int OpenRawFile(int loggerType, int* code);
    void LoadMemoryLayout(int loggerType);
    void LoadConfiguration();
    static int GetLayoutGroup(std::int32_t modelCode);
    const tagZYN3_LAYOUT& GetLayoutRow(int group) const;
    void ReadEndAddress();
    void ResetCounters();
    // The record parse from the start of the memory: sums, sequence, cut
    // records, segment 1.
    void ResetParseState();
    bool LoadChunk(std::uint64_t index);
    std::int64_t ParseChunk();
    bool NextWord(std::uint8_t& a, std::uint8_t& b);
    std::int64_t HandleDataWord(std::uint8_t a, std::uint8_t b);
    // Position of the first word of a run of 256 erased words among the 4096
    // words from the position, or -1. With overwrite every erased word before
    // that run (all of them when there is none) becomes a sample of 0.
    std::int64_t FindEndMark(std::size_t position, bool overwrite);
    int NextChannel();
    void SkipNonChannelEntries();
    void OnMarkerRecord(std::uint8_t a);
    void OnChecksumRecord(std::uint8_t a);
    void OnSkipRecord();
    void ResumeSkipRecord();
    void OnLapRecord(std::uint8_t a);
    void ParseLapPayload();
    bool ReadPayloadWord(std::uint16_t& word, std::uint8_t& first);
    void CheckSegmentEnd(std::uint8_t a);
    void MarkBadSegment(std::uint32_t segment);
    void CheckSegmentValid();
    void CloseLap();
    float EstimateTimeMs(std::uint32_t samples) const;
    void AddFinalLap();
    // Puts the lap on the time line after the ones before it and starts the
    // counts of the next; nextSlot moves to the next lap slot (the last slot
    // is reused for every lap beyond it).
    void FinishLap(DATIGIRO& lap, bool nextSlot);
    void CopyChannelConfig(int loggerType);
    void BuildChannelTable(int loggerType);
    void FindBestLap(std::uint16_t* number, std::uint32_t* time, std::uint16_t* run) const;
    void EnableLaps();
    void BuildHeader(int loggerType);
    void PlanOutput();
    void StoreSample(int id, std::uint8_t a, std::uint8_t b);
    bool FlushChannels();
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    void CloseAll();

    DATIGIRO& CurrentLap() { return m_laps[static_cast<std::size_t>(m_lapIndex)]; }
    int LapCount() const { return m_lapIndex + (m_lastSlotUsed ? 1 : 0); }
    static bool IsExtendedId(int id) { return id >= 32 && id < 96; }

    std::vector<tagZYN3_MSG_ENTRY> m_messages;   // 1005 entries
    tagZYN3_LAYOUT m_layouts[5];
    std::string m_inputPath;                     // ANALYSIS.DAA
    std::string m_outputPath;                    // ANALYSIS.DRA
    int m_input = -1;                            // file descriptors
    int m_output = -1;
    std::uint64_t m_inputLength = 0;

    std::vector<std::uint8_t> m_chunk;           // words being parsed + one look-ahead block
    // One flag per word of m_chunk: 1 where an erased word (0xFFFF) was
    // turned into a sample of 0; its bytes still count in the running sum.
    std::vector<std::uint8_t> m_erased;
    std::vector<std::uint8_t> m_headerArea;      // header area of ANALYSIS.DRA
    std::vector<std::vector<std::uint8_t>> m_sampleBuffers;
    DESCPROVA m_descProva{};
    DESCPROVA2 m_descProva2{};
    std::vector<DESCMISURE> m_channels;          // the test's channel table
    std::vector<DESCMISURE> m_prepared;          // by channel id (0 to 95)
    std::vector<DATIGIRO> m_laps;                // kMaxLaps

    // Configuration as read from the memory.
    std::uint8_t m_header[200] = {};
    std::uint8_t m_sequence[5000] = {};
    tagZYN3_CHANNEL_CFG m_standard[24] = {};
    tagZYN3_CHANNEL_CFG m_extended[64] = {};
    std::uint8_t m_extendedTable[192] = {};
    std::uint8_t m_furtherBlock[192] = {};
    std::uint8_t m_info[128] = {};
    std::uint8_t m_endAddressBytes[4] = {};
    std::uint32_t m_endAddress = 0;
    std::uint64_t m_dataStart = 0;
    int m_roundLength = 4000;
    std::uint32_t m_slotsPerSecond = 0;
    int m_channelCount = 0;                      // channels the header logs

    // Per-channel tables: by id, and by output ordinal.
    std::uint32_t m_sampleCount[kIds] = {};
    std::int16_t m_ordinal[kIds] = {};
    std::vector<std::uint32_t> m_bufferFill;
    std::vector<std::uint64_t> m_firstByte;
    std::vector<std::uint64_t> m_written;
    std::vector<std::uint64_t> m_capacity;       // bytes planned for the ordinal
    std::uint64_t m_channelAreaEnd = 0;

    // Parse state.
    std::size_t m_position = 0;
    std::uint8_t m_sum = 0;
    std::uint8_t m_sumBefore = 0;
    int m_sequencePosition = 0;
    int m_pass = 1;
    int m_skipDue = 0;                           // words of a cut skip record
    int m_payloadDue = 0;                        // words of a cut lap record
    bool m_payloadParse = false;                 // parse (not skip) the payload
    std::uint16_t m_payload[5] = {};
    std::uint8_t m_payloadType = 0;
    int m_splitIndex = -1;                       // split slot of a split record, -1 none
    std::uint32_t m_endedSegment = 0;            // segment closed by the last check
    bool m_writeFailed = false;
    std::uint32_t m_segment = 1;
    std::uint32_t m_badList[kBadListSize] = {};
    int m_badFill = 0;
    std::uint16_t m_lapBad = 0;
    std::uint32_t m_totalBad = 0;
    std::uint32_t m_lapSamples = 0;
    std::uint32_t m_totalSamples = 0;
    std::uint32_t m_cumulativeMs = 0;
    int m_lapIndex = 0;
    bool m_lastSlotUsed = false;                 // a lap was closed at index 1023
    std::uint8_t m_lapsType3 = 0;
    std::uint8_t m_lapsType4 = 0;
    bool m_lastWasLap = false;
    bool m_splitRecord = false;
    bool m_segmentValid = true;
};
