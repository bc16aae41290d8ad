// Opening a test file: checks, the version-600 reader, the repairs after
// reading and the run-table rebuild.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_drk/qelgestionefiledrk_io.h"
#include "platform/text_codec.h"

namespace {

// Looks at the owner's write bit alone: a file that only its group may write still counts as
// read-only.
bool IsReadOnly(const std::string& path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) return false;   // a failed status query skips the check
    return (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// Besides refusing unknown files, this list backs the default branch of ReadByVersion, which hands
// whatever it does not name to ReadDRK100. A version added here needs its case there too, unless
// that reader can take it.
bool IsKnownVersion(std::uint16_t version)
{
    switch (version) {
    case 100: case 200: case 320: case 400: case 450: case 451: case 500: case 550: case 600:
        return true;
    default:
        return false;
    }
}

// The first steps of both opens: *err DRK_OK, the arguments checked, and the
// unit flags in place. False (with DRK_ERR_BAD_PARAM) without a path or flags.
bool BeginOpen(CQELGestioneTestDRK& test, const char* path, int* err, const unsigned char* unitFlags)
{
    *err = DRK_OK;
    test.NoteFailure(DRK_OK, {});
    if (unitFlags == nullptr || path == nullptr) {
        *err = DRK_ERR_BAD_PARAM;
        return false;
    }
    // A test that is opened anew has nothing to write back yet, nor any
    // refused formula to tell.
    test.m_modified = 0;
    test.m_refusedFormulas.clear();
    test.m_unitFlags = unitFlags;
    test.AttachMathUnitFlags(unitFlags);
    test.UpdateSpeedFactor();
    return true;
}

// The reader of the file's version (the header's version, already checked)
// with the samples; a failure leaves the test not loaded and always has a code.
int ReadByVersion(CQELGestioneTestDRK& test, const char* path, int* converted, int* err)
{
    int result = 0;
    // OpenPrepare has already refused unknown versions, so the default branch stands for 100, 200
    // and 320.
    switch (test.m_descProva.version) {
    case 600: result = test.ReadDRK600(path, converted, 0, err); break;
    case 500: result = test.ReadDRK500(path, converted, 0, err); break;
    case 550: result = test.ReadDRK550(path, converted, 0, err); break;
    case 400: case 450: case 451: result = test.ReadDRK400(path, converted, 0, err); break;
    default: result = test.ReadDRK100(path, converted, 0, err); break;
    }
    if (result == 0) {
        test.m_loaded = 0;
        // A code set by the reader itself is kept, since it says more than the general one.
        if (*err == DRK_OK) *err = DRK_ERR_OPENING;
    }
    return result;
}

// A loaded test always has a lap to compare when one can be: the reference
// lap, else the first lap that is accepted.
void FlagLapForComparison(CQELGestioneTestDRK& test)
{
    // A lap already flagged, for example by the file, ends the search, so a stored choice is not
    // replaced.
    for (const DATIGIRO& lap : test.m_datiGiro)
        if (lap.compared != 0) return;
    const std::uint16_t reference = test.FindReferenceLaps();
    // A nonzero return from SetLapCompared is taken as the lap being accepted; zero moves the
    // search on to the laps in order.
    if (test.SetLapCompared(reference, 1) != 0) return;
    for (int lap = 0; lap < static_cast<int>(test.m_datiGiro.size()); ++lap)
        if (test.SetLapCompared(lap, 1) != 0) return;
    test.SetLapCompared(0, 1);
}

}  // namespace

// ---------------------------------------------------------------- opens

int CQELGestioneTestDRK::OpenPrepare(const char* path, int loadSamples, int* err, bool baseTwin)
{
    // A null path becomes an empty string here, because building a std::string from a null pointer
    // is undefined.
    const std::string filePath = path ? path : "";
    // No backup here: the save makes the file's own backup when it first writes over it.

    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    // Cut to 32 bits to match the header's length field: a file of 4 GiB plus 100 bytes compares
    // as 100.
    const std::uint64_t fileLength = file.Length() & 0xFFFFFFFFu;
    // In a version 600 file this read lands on a block header, so only the version may be used
    // from it until CheckHeader600 has rewound and read the real record.
    if (!file.Read(&m_descProva, sizeof m_descProva)) {
        // An emptied file, or one cut short of its first header record, is
        // damaged as one cut later is.
        *err = ReadFailureCode(file);
        return 0;
    }
    // Copied now because CheckHeader600 fills m_descProva again; the checks below all follow this
    // first reading.
    const std::uint16_t version = m_descProva.version;
    int badSum = 0;
    bool readOk = true;
    if (version == 500 || version == 550) {
        // The reads follow the order of the blocks in the file: versions 500 and 550 have the
        // second halves of both records but no block headers or sums.
        readOk = file.Read(&m_descProva2, sizeof m_descProva2) && file.Read(&m_parGar, sizeof m_parGar) &&
                 file.Read(&m_parGar2, sizeof m_parGar2);
    } else if (version == 600) {
        // CheckHeader600 returns 1 for a header that is complete but has a wrong sum, so a short
        // file and a damaged one end in different codes below.
        readOk = file.Seek(0) && CheckHeader600(file, &badSum) == 1;
    } else if (IsKnownVersion(version)) {
        readOk = file.Read(&m_parGar, sizeof m_parGar);
    } else {
        *err = DRK_ERR_UNKNOWN_VERSION;
        return 0;
    }
    if (!readOk) {
        // A file too short for its own header blocks.
        *err = ReadFailureCode(file);
        return 0;
    }
    // The sum comes before the signature, so a version 600 header with damaged bytes is told as a
    // checksum error even when the signature is among them.
    if (badSum != 0) { *err = DRK_ERR_CHECKSUM; return 0; }
    if (m_descProva.signature != DRK_SIGNATURE) { *err = DRK_ERR_SIGNATURE; return 0; }
    // Version 600 is not held to its stored length here; ReadTables600 calls AdoptFileLength and
    // then compares the announced records with the real length.
    if (version < 600 && m_descProva.fileLength != fileLength) { *err = DRK_ERR_WRONG_LENGTH; return 0; }
    // An open can end in a write, when a reader has converted the file and SaveDRKFile puts it
    // back, so a file that cannot be written is refused before any reader runs.
    if (IsReadOnly(filePath)) { *err = DRK_ERR_READONLY; return 0; }
    // The name is measured in Windows-1252 bytes, not UTF-8: an accented "à" takes two bytes in
    // UTF-8 but counts as one here. 39 bytes pass, 40 are refused.
    if (pelmora::Utf8ToCp1252(DrkFileNameOf(filePath)).size() > 39) { *err = DRK_ERR_NAME_TOO_LONG; return 0; }
    if (m_descProva.lapCount < 1) { *err = DRK_ERR_NO_LAPS; return 0; }
    const bool channelsBad = !ChannelCountsValid(m_descProva);
    // For the base open of a version 600 file the channel error waits until the run count is
    // checked, so a file with neither runs nor valid channels reports DRK_ERR_NO_RUNS.
    if (channelsBad && (!baseTwin || version < 600)) { *err = DRK_ERR_NO_CHANNELS; return 0; }
    if (baseTwin) {
        if (version >= 600 && m_descProva2.runCount == 0) { *err = DRK_ERR_NO_RUNS; return 0; }
        if (channelsBad) { *err = DRK_ERR_NO_CHANNELS; return 0; }
        // Missing raw bytes are accepted up to version 320, while missing float bytes are refused
        // in every version. Both cases share the code for a test without laps.
        if ((version > 320 && m_descProva.rawBytes == 0) || m_descProva.floatBytes == 0) {
            *err = DRK_ERR_NO_LAPS;
            return 0;
        }
    }

    // The header names the file it was written as; a save goes to the file that
    // was opened, also after a header-only open (which runs no reader).
    StoreDrkFileName(m_descProva, filePath);
    // Bit 7 of loggerFlags, as 0 or 1: flags of 0x80 give 1 and 0x7F give 0. Versions below 450
    // always get 0.
    m_headerFlag = version >= 450 ? ((m_descProva.loggerFlags >> 7) & 1) : 0;
    SplitTestFolder(filePath, m_folder, m_parentFolder);
    // Closed before the reader runs, because the reader opens the path again for itself and a
    // converted file is written back after that.
    file.Close();
    m_samplesRead = static_cast<std::uint32_t>(loadSamples);
    return 1;
}

// Runs BeginOpen, OpenPrepare without the base open's run and byte checks, the version's reader
// and then the channels. Unlike the base open it does not release or reset earlier data itself.
// With loadSamples 0 it stops after the header, leaves m_loaded as it was and still returns 1.
int CQELGestioneDRKdragster::OpenDRKFile(const char* path, int loadSamples, int* err,
                                         const unsigned char* unitFlags)
{
    int localErr = 0;
    // From here on err can be written without a check, also in the methods it is passed to.
    if (err == nullptr) err = &localErr;
    if (!BeginOpen(*this, path, err, unitFlags)) return 0;
    try {
        if (OpenPrepare(path, loadSamples, err, false) == 0) return 0;
        if (loadSamples == 0) return 1;

        int converted = 0;
        if (ReadByVersion(*this, path, &converted, err) == 0) return 0;
        const int logged = m_descProva.loggedCount;
        const int channels = m_descProva.channelCount;
        // Logged channels come first in the table and math channels after them: with loggedCount 8
        // and channelCount 10, channels 0 to 7 are loaded here and 8 and 9 are recomputed below,
        // once the definitions are in.
        for (int channel = 0; channel < logged; ++channel) LoadChannelSamples(channel, nullptr, 0);
        LoadMathDefinitions();
        for (int channel = logged; channel < channels; ++channel) RecomputeMathChannel(channel, 0);
        // A loop of its own, so every math channel is recomputed before the first one gets its
        // gain and offset. Joining the two loops would change that order.
        for (int channel = logged; channel < channels; ++channel) ApplyGainOffset(channel);
        m_loaded = 1;
        // A converted file that cannot be written back is a failed open: the
        // caller is told (code 11) rather than handed a success with a code.
        if (converted > 0 && SaveDRKFile(err, -1) == 0) return 0;

        FlagLapForComparison(*this);
        RebuildComparedLaps();
        // Points into the vector's own storage. It has to be taken again after anything that
        // resizes or swaps m_runInfo, as RebuildRunTables does, and so it comes after the reader.
        m_runInfoAlias = m_runInfo.empty() ? nullptr : m_runInfo.data();
        FillTimeNewDefaults();
        return 1;
    } catch (const std::exception&) {
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// Clears the earlier test, checks the header with the stricter base rules, reads the tables and
// samples, and then builds the comparison and GPS data. A call refused by BeginOpen returns before
// the clearing, so the earlier test's tables stay.
int CQELGestioneTestDRK::OpenDRKFile(const char* path, int loadSamples, int reload, const void* rawSamples,
                                     int* err, const unsigned char* unitFlags)
{
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    if (!BeginOpen(*this, path, err, unitFlags)) return 0;
    m_gpsValue = 0;
    // -1 cannot be a channel index, so it stands for no GPS channel.
    m_gpsChannel = -1;
    FreeAll();
    FreeGpsRecords();
    FreeLapValueTables();
    FreeLapSixTables();
    FreeDistance();
    // The header records are emptied because OpenPrepare fills just those the version has: a
    // version 400 file brings no DESCPROVA2, and the run count of the test before would otherwise
    // remain.
    m_descProva = DESCPROVA{};
    m_descProva2 = DESCPROVA2{};
    m_parGar = PARGAR{};
    m_parGar2 = PARGAR2{};
    m_infoIdent = INFOIDENT{};
    try {
        if (OpenPrepare(path, loadSamples, err, true) == 0) return 0;
        if (m_descProva.version >= 400 && reload == 1) {
            // A separate variable keeps a failed reload from leaving its code in *err while the
            // open goes on.
            int reloadErr = 0;   // its outcome is ignored
            ReloadHeaderByVersion(path, &reloadErr);
        }
        if (loadSamples == 0) return 1;

        int converted = 0;
        if (ReadByVersion(*this, path, &converted, err) == 0) return 0;
        FindDistanceReference(1);
        const int logged = m_descProva.loggedCount;
        const int channels = m_descProva.channelCount;
        for (int channel = 0; channel < logged; ++channel) LoadChannelSamples(channel, rawSamples, 0);
        LoadMathDefinitions();
        // Math channels go through the same loader as logged ones, with the caller's rawSamples,
        // but wait until LoadMathDefinitions has run.
        for (int channel = logged; channel < channels; ++channel) LoadChannelSamples(channel, rawSamples, 0);
        m_loaded = 1;
        // A converted file that cannot be written back is a failed open: the
        // caller is told (code 11) rather than handed a success with a code.
        if (converted > 0 && SaveDRKFile(err, -1) == 0) return 0;
        FlagLapForComparison(*this);
        RebuildComparedLaps();
        BuildGpsTrack(path);
        return 1;
    } catch (const std::exception&) {
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// ---------------------------------------------------------------- version 600

int CQELGestioneTestDRK::CheckHeader600(DrkInputFile& file, int* bad)
{
    if (bad) *bad = 0;
    // Read into a local record, so that a file of an older version leaves the members untouched.
    DESCPROVA first{};
    if (!file.Read(&first, sizeof first)) return 0;
    // An older file counts as success and is rewound to its start, but no header has been stored:
    // the caller must read the record itself, as IsWholeTestFile does.
    if (first.version < 600) return file.Seek(0) ? 1 : 0;
    DRKBLOCKHEADER block{};
    bool ok = file.Seek(0) && file.Read(&block, sizeof block) && file.Read(&m_descProva, sizeof m_descProva) &&
              file.Read(&m_descProva2, sizeof m_descProva2);
    if (!ok) return 0;
    // The sum covers both records and leaves out the block header that carries it. It is taken
    // before the version is written below, since that write could change the bytes being summed.
    bool mismatch = block.byteSum != DrkByteSum(&m_descProva, sizeof m_descProva) +
                                         DrkByteSum(&m_descProva2, sizeof m_descProva2);
    // The whole file takes its version from the first block header.
    m_descProva.version = block.version;
    ok = file.Read(&block, sizeof block) && file.Read(&m_parGar, sizeof m_parGar) &&
         file.Read(&m_parGar2, sizeof m_parGar2);
    if (!ok) return 0;
    mismatch = mismatch || block.byteSum != DrkByteSum(&m_parGar, sizeof m_parGar) +
                                                DrkByteSum(&m_parGar2, sizeof m_parGar2);
    // This third block ends the header. On success the file position is at the first channel
    // block, which ReadTables600 relies on.
    ok = file.Read(&block, sizeof block) && file.Read(&m_infoIdent, sizeof m_infoIdent);
    if (!ok) return 0;
    mismatch = mismatch || block.byteSum != DrkByteSum(&m_infoIdent, sizeof m_infoIdent);
    // A wrong sum is told through bad and not through the return value, after all three blocks are
    // read. A caller passing null cannot learn of it.
    if (bad && mismatch) *bad = 1;
    return 1;
}

// Judges a file from its header alone, with a separate probe object, so no open test is changed.
// Samples and tables are not read.
bool CQELGestioneTestDRK::IsWholeTestFile(const std::string& path)
{
    DrkInputFile file;
    if (!file.Open(path)) return false;
    CQELGestioneTestDRK probe;
    int bad = 0;
    if (!probe.CheckHeader600(file, &bad) || bad != 0) return false;
    // For versions below 600 CheckHeader600 has only rewound the file, so the probe's header is
    // still empty and is filled here.
    if (probe.m_descProva.version < 600 && !file.Read(&probe.m_descProva, sizeof probe.m_descProva)) return false;
    // Every writer puts the length of the whole file in the header before
    // anything else: a file cut off anywhere after it is shorter.
    return IsKnownVersion(probe.m_descProva.version) && probe.m_descProva.signature == DRK_SIGNATURE &&
           probe.m_descProva.fileLength == (file.Length() & 0xFFFFFFFFu);
}

// Expects the file position at the first channel block and m_descMisure and m_descMisure2 already
// sized to the channel count.
bool CQELGestioneTestDRK::ReadChannelBlocks600(DrkInputFile& file, bool withGps, int* err)
{
    // A wrong sum is remembered and reading goes on, so a file that is also cut short within the
    // channels reports the read failure and not the checksum.
    bool mismatch = false;
    for (std::size_t i = 0; i < m_descMisure.size(); ++i) {
        DRKBLOCKHEADER block{};
        if (!file.Read(&block, sizeof block) || !file.Read(&m_descMisure[i], sizeof(DESCMISURE)) ||
            !file.Read(&m_descMisure2[i], sizeof(DESCMISURE2))) {
            *err = ReadFailureCode(file);
            return false;
        }
        if (block.byteSum != DrkByteSum(&m_descMisure[i], sizeof(DESCMISURE)) +
                                 DrkByteSum(&m_descMisure2[i], sizeof(DESCMISURE2)))
            mismatch = true;
        // The sensor type is known only once the record has been read, so the GPS buffers cannot
        // be set up any earlier in the pass.
        if (withGps && m_descMisure[i].sensorType == DRK_SENSOR_GPS &&
            AllocateGpsRecords(static_cast<int>(i)) == 0) {
            *err = DRK_ERR_OPENING;
            return false;
        }
    }
    if (mismatch) {
        *err = DRK_ERR_CHECKSUM;
        return false;
    }
    return true;
}

// Fills one raw buffer for each logged channel, in table order, and keeps what follows them in
// m_rawTrailing. The file position must be at the start of the samples.
bool CQELGestioneTestDRK::ReadSampleArea(DrkInputFile& file, int* err)
{
    const std::size_t logged = static_cast<std::size_t>(m_descProva.loggedCount);
    // Comes before the buffers are sized, because their sizes are taken from counts in the file.
    if (!SampleAreaFits(*this, file)) {
        *err = DRK_ERR_WRONG_LENGTH;
        return false;
    }
    const std::uint64_t needed = LoggedRawBytes(*this);
    m_rawSamples.assign(logged, {});
    for (std::size_t i = 0; i < logged; ++i) {
        const std::uint64_t bytes = RawBytesOf(m_descMisure[i]);
        // The buffers hold 16-bit units, hence the halving: 1000 two-byte samples are 2000 bytes
        // and 1000 units, while a GPS sample of 32 bytes takes 16 units.
        m_rawSamples[i].resize(static_cast<std::size_t>(bytes / 2));
        if (!file.Read(m_rawSamples[i].data(), static_cast<std::size_t>(bytes))) {
            *err = DRK_ERR_OPENING;
            return false;
        }
    }
    // Bytes beyond the logged channels are kept: with rawBytes 5000 and 4800 needed, 200 remain.
    // The subtraction is unsigned, so needed must not exceed rawBytes or the size would wrap to a
    // huge one.
    m_rawTrailing.resize(static_cast<std::size_t>(m_descProva.rawBytes - needed));
    if (!file.Read(m_rawTrailing.data(), m_rawTrailing.size())) {
        *err = DRK_ERR_OPENING;
        return false;
    }
    // Set after the last read, so a failure part way does not mark the raw data as present.
    m_hasRawData = true;
    return true;
}

int CQELGestioneTestDRK::ReadTables600(DrkInputFile& file, const char* path, int* err)
{
    int bad = 0;
    if (CheckHeader600(file, &bad) == 0) {
        *err = ReadFailureCode(file);
        return 0;
    }
    if (bad != 0) {
        *err = DRK_ERR_CHECKSUM;
        return 0;
    }
    // The name and the length change the header in memory, so both steps wait until its sums have
    // been checked.
    if (path != nullptr) StoreDrkFileName(m_descProva, path);
    AdoptFileLength(*this, file);
    if ((*err = CheckTableCounts(m_descProva)) != DRK_OK) return 0;
    // Every record the header announces must be in the file before any is read.
    const std::uint64_t records = 2272 + 1056ull * static_cast<std::uint64_t>(m_descProva.channelCount) +
                                  288ull * static_cast<std::uint64_t>(m_descProva.lapCount) +
                                  4128ull * m_descProva2.runCount + 96ull * m_descProva2.mathConstCount;
    // The total is one fixed part plus a size for each channel, lap, run and math constant: 10
    // channels, 5 laps, 1 run and no constants need 2272 + 10560 + 1440 + 4128 = 18400 bytes.
    if (records > file.Length()) {
        *err = DRK_ERR_WRONG_LENGTH;
        return 0;
    }

    // GPS channels get their record buffers on the second reading.
    const std::uint64_t channelsAt = file.Position();
    // The second pass seeks back to the first channel block. Either pass, when it succeeds, ends
    // just past the last one, where the lap blocks begin.
    const auto readChannels = [&](bool second) {
        return (!second || file.Seek(channelsAt)) && ReadChannelBlocks600(file, second, err);
    };
    if (!ReadChannelTablesTwice(*this, readChannels, err)) return 0;
    NormalizeChannels();

    // Shared by the lap, run and constant loops: the first wrong sum stops the reading, skips the
    // repairs between the loops and leads to the one checksum exit below. A short read returns at
    // once with its own code.
    bool mismatch = false;
    for (std::size_t i = 0; i < m_datiGiro.size() && !mismatch; ++i) {
        DRKBLOCKHEADER block{};
        if (!file.Read(&block, sizeof block) || !file.Read(&m_datiGiro[i], sizeof(DATIGIRO)) ||
            !file.Read(&m_datiGiro2[i], sizeof(DATIGIRO2))) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        mismatch = block.byteSum !=
                   DrkByteSum(&m_datiGiro[i], sizeof(DATIGIRO)) + DrkByteSum(&m_datiGiro2[i], sizeof(DATIGIRO2));
    }
    if (!mismatch) NormalizeLaps();
    for (std::size_t i = 0; i < m_runInfo.size() && !mismatch; ++i) {
        DRKBLOCKHEADER block{};
        if (!file.Read(&block, sizeof block) || !file.Read(&m_runInfo[i], sizeof(RUNINFO))) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        mismatch = block.byteSum != DrkByteSum(&m_runInfo[i], sizeof(RUNINFO));
    }
    // Needs the laps already normalized, since NormalizeLaps can change their run numbers. A
    // rebuilt run table no longer matches the file, hence the modified mark.
    if (!mismatch && RebuildRunTables() == 1) m_modified = 1;
    for (std::size_t i = 0; i < m_mathConst.size() && !mismatch; ++i) {
        DRKBLOCKHEADER block{};
        if (!file.Read(&block, sizeof block) || !file.Read(&m_mathConst[i], sizeof(MATHCONST))) {
            *err = DRK_ERR_WRONG_LENGTH;
            return 0;
        }
        mismatch = block.byteSum != DrkByteSum(&m_mathConst[i], sizeof(MATHCONST));
    }
    if (mismatch) {
        *err = DRK_ERR_CHECKSUM;
        return 0;
    }
    FindReferenceLaps();
    return 1;
}

// Reads the tables and, unless headerOnly is nonzero, the samples. It sets neither m_loaded nor
// *converted; the opens take care of the first.
int CQELGestioneTestDRK::ReadDRK600(const char* path, int* converted, int headerOnly, int* err)
{
    (void)converted;
    int localErr = 0;
    if (err == nullptr) err = &localErr;
    DrkInputFile file;
    if (!OpenTestFile(*this, file, path, err)) return 0;
    // Vector sizes here come from counts in the file: bad_alloc is thrown when the memory is not
    // there, length_error when a size is beyond what a vector can hold. Both become a code.
    try {
        if (ReadTables600(file, path, err) == 0) return 0;
        if (headerOnly == 0) {
            // Checked before the raw area is read, so a header whose float buffers do not fit
            // costs no sample reading.
            if (!FloatBuffersFit(*this)) {
                *err = DRK_ERR_WRONG_LENGTH;
                return 0;
            }
            if (!ReadSampleArea(file, err)) return 0;
            AssignSampleBuffers(1, 1);
        }
        return 1;
    } catch (const std::bad_alloc&) {
        *err = DRK_ERR_OPENING;
        return 0;
    } catch (const std::length_error&) {
        *err = DRK_ERR_OPENING;
        return 0;
    }
}

// ---------------------------------------------------------------- repairs

int CQELGestioneTestDRK::RepairHeaderSizes()
{
    // Counts changes to rawBytes, durationMs and floatBytes. The mathCount set below is not
    // counted.
    int repairs = 0;
    DESCPROVA& h = m_descProva;
    // Math channels are those beyond the logged ones: 10 channels with 8 logged give 2. Equal or
    // smaller counts give 0, not a negative number.
    h.mathCount = h.channelCount > h.loggedCount ? static_cast<std::int16_t>(h.channelCount - h.loggedCount) : 0;
    if (m_descMisure.empty()) return repairs;

    // Negative counts become 0 and larger ones are cut to the table, so the loops below stay
    // inside m_descMisure even when the header disagrees with it.
    const std::size_t channels = std::min<std::size_t>(m_descMisure.size(), std::max<int>(h.channelCount, 0));
    const std::size_t logged = std::min<std::size_t>(channels, std::max<int>(h.loggedCount, 0));
    int gps = -1;
    // With several GPS channels the last one is kept.
    for (std::size_t i = 0; i < channels; ++i)
        if (m_descMisure[i].sensorType == DRK_SENSOR_GPS) gps = static_cast<int>(i);

    if (h.version < 500) {
        // What the fixed part, channels and laps leave of the file is raw data: 100000 bytes with
        // 10 channels and 5 laps give 100000 - 510 - 6680 - 670 = 92140. Signed 64-bit arithmetic
        // lets a file that is too short go negative, which then becomes 0.
        const std::int64_t raw = static_cast<std::int64_t>(h.fileLength) - 510 -
                                 668 * static_cast<std::int64_t>(std::max<int>(h.channelCount, 0)) -
                                 134 * static_cast<std::int64_t>(std::max<int>(h.lapCount, 0));
        const std::uint32_t rawBytes = raw > 0 ? static_cast<std::uint32_t>(raw) : 0;
        if (h.rawBytes != rawBytes) {
            h.rawBytes = rawBytes;
            ++repairs;
        }
    }
    if (h.version >= 600 && gps >= 0) {
        // A GPS sample takes 32 bytes, not 2: the area must hold every logged
        // channel at its own width. Computed from the counts, so a second open
        // of a repaired file changes nothing.
        std::uint64_t needed = 0;
        for (std::size_t i = 0; i < logged; ++i) needed += RawBytesOf(m_descMisure[i]);
        // The size is only raised, so extra bytes after the channels survive. A need beyond 32
        // bits cannot be stored in the field and leaves it as it is.
        if (h.rawBytes < needed && needed <= 0xFFFFFFFFu) {
            h.rawBytes = static_cast<std::uint32_t>(needed);
            ++repairs;
        }
    }
    if (h.loggedCount > 0 && h.channelCount > 0) {
        std::uint32_t rateLogged = 0;
        std::uint32_t rateMath = 0;
        for (std::size_t i = 0; i < channels; ++i)
            (i < logged ? rateLogged : rateMath) += DrkRateHz(m_descMisure[i].rateCode);
        // Channels whose rate code has no rate give no duration.
        if (rateLogged > 0) {
            // Two bytes a sample, spread over the summed rates of the logged channels: 20000 bytes
            // are 10000 samples, and at 100 samples a second they last 100000 ms. The cap on the
            // next line is needed because converting a double too large for the type is undefined.
            const double duration = h.rawBytes / 2.0 / rateLogged * 1000.0;
            const std::uint32_t durationMs = duration >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(duration);
            if (durationMs != h.durationMs) {
                h.durationMs = durationMs;
                ++repairs;
            }
            std::uint32_t floatBytes = ((rateLogged + rateMath) * h.rawBytes / rateLogged) * 2;
            if (h.version >= 600 && gps >= 0)
                floatBytes += 60u * m_descMisure[static_cast<std::size_t>(gps)].sampleCount;
            // A larger stored size is left alone, unlike the duration above, which is replaced
            // whenever it differs.
            if (h.floatBytes < floatBytes) {
                h.floatBytes = floatBytes;
                ++repairs;
            }
        }
    }
    return repairs;
}

// Puts names, kinds, periods and sample counts in order. The result counts raised sample counts
// alone; the other changes are made without being reported.
int CQELGestioneTestDRK::NormalizeChannels()
{
    const std::size_t channels = std::min<std::size_t>(m_descMisure.size(), std::max<int>(m_descProva.channelCount, 0));
    if (channels == 0) return 0;
    int corrections = 0;
    if (m_measureState.size() < channels) m_measureState.resize(channels);
    for (std::size_t i = 0; i < channels; ++i) {
        DESCMISURE& d = m_descMisure[i];
        if (d.name[0] == '\0') {
            // The number is the zero-based index, so an unnamed third channel becomes "ch_2".
            const std::string name = "ch_" + std::to_string(i);
            pelmora::CopyToField(d.name, name);
        }
        // Type 0 gets kind 4 and the types listed below get 3; any other type keeps the kind it
        // had.
        if (d.sensorType == 0) d.kind = 4;
        switch (d.sensorType) {
        case 1: case 50: case 93: case 38: case 49: d.kind = 3; break;
        default: break;
        }
        m_measureState[i].periodMs = static_cast<std::int16_t>(DrkPeriodMs(d.rateCode));
        m_measureState[i].rateHz = static_cast<std::int16_t>(DrkRateHz(d.rateCode));
    }
    const std::size_t logged = std::min<std::size_t>(channels, std::max<int>(m_descProva.loggedCount, 0));
    // Channel 0 is the time base, and without a rate there is nothing to divide by, so the math
    // counts then stay as they are.
    const std::uint64_t rate0 = DrkRateHz(m_descMisure[0].rateCode);
    if (rate0 > 0) {
        for (std::size_t i = logged; i < channels; ++i) {
            // A math channel must last as long as channel 0: with 5000 samples at 100 Hz there,
            // one at 10 Hz needs 500. Smaller counts are raised, larger ones kept.
            const std::uint64_t expected = DrkRateHz(m_descMisure[i].rateCode) * m_descMisure[0].sampleCount / rate0;
            if (m_descMisure[i].sampleCount < expected && expected <= 0xFFFFFFFFu) {
                m_descMisure[i].sampleCount = static_cast<std::uint32_t>(expected);
                ++corrections;
            }
        }
    }
    // Runs after the kinds are set, so for logger type 4 the kind given here replaces the one from
    // the loop.
    if (m_descProva.loggerType == 4 && channels > 1 && m_descMisure[1].sensorType != 91 &&
        m_descMisure[1].sensorType != 95) {
        m_descMisure[1].sensorType = 91;
        m_descMisure[1].kind = 1;
    }
    return corrections;
}

// Each step builds on the one before: lap times first, then start times, run numbers and, within
// each run, lap numbers. The result is always 0.
int CQELGestioneTestDRK::NormalizeLaps()
{
    const std::uint16_t version = m_descProva.version;
    const std::size_t channels = std::min<std::size_t>(m_descMisure.size(), std::max<int>(m_descProva.channelCount, 0));
    const std::size_t logged = std::min<std::size_t>(channels, std::max<int>(m_descProva.loggedCount, 0));
    std::uint32_t rate = 0;
    // A lap's sampleCount covers all logged channels together, so it is set against the sum of
    // their rates.
    for (std::size_t i = 0; i < logged; ++i) rate += DrkRateHz(m_descMisure[i].rateCode);
    const std::uint8_t loggerType = m_descProva.loggerType;

    if (version == 500 && loggerType > 3 && rate > 0 && logged > 0) {
        for (DATIGIRO& lap : m_datiGiro) {
            const double t = lap.sampleCount * 1000.0 / rate;
            // 60000 samples at 1000 a second make 60000 ms: a stored 60050 is within the 100 ms
            // allowed and stays, while 60200 is replaced.
            if (std::abs(t - lap.lapTimeMs) > 100.0) lap.lapTimeMs = static_cast<std::uint32_t>(t);
        }
    }
    if (loggerType > 2 && rate > 0 && logged > 0) {
        std::uint64_t sum = 0;
        const std::uint64_t duration = m_descProva.durationMs;
        for (DATIGIRO& lap : m_datiGiro) {
            sum += lap.lapTimeMs;
            // Laps may not run past the recording. With 100000 ms recorded, laps of 60000 and
            // 50000 exceed it by 10000, so the second is cut to 40000. A third lap is then cut to
            // 0, because the sum stays at the duration.
            if (sum > duration) {
                const std::uint64_t excess = sum - duration;
                lap.lapTimeMs = static_cast<std::uint32_t>(lap.lapTimeMs - std::min<std::uint64_t>(excess, lap.lapTimeMs));
                sum = duration;
                lap.sampleCount = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rate) * lap.lapTimeMs / 1000);
            }
        }
    }
    // Follows the cutting, so an empty second time takes the corrected lap time, and a lap cut to
    // nothing loses its comparison flag.
    for (DATIGIRO& lap : m_datiGiro) {
        if (lap.secondTimeMs == 0) lap.secondTimeMs = lap.lapTimeMs;
        if (lap.lapTimeMs == 0) lap.compared = 0;
    }
    // Each lap starts where the one before ends, so the times must be final by now.
    for (std::size_t i = 0; i < m_datiGiro.size(); ++i)
        m_datiGiro[i].startMs = i == 0 ? 0 : m_datiGiro[i - 1].startMs + m_datiGiro[i - 1].lapTimeMs;

    if (version == 500 || version == 550) {
        // Logger type 3, a low memory format level, or types 5, 9 and 10 with a software level
        // below 311 put all laps into run 1.
        bool single = m_descProva.memoryFormatLevel < 0x200010u;
        if (!single) {
            if (loggerType == 3) single = true;
            if ((loggerType == 5 || loggerType == 9 || loggerType == 10) && m_descProva.softwareLevel < 311)
                single = true;
        }
        if (single)
            for (DATIGIRO& lap : m_datiGiro) lap.runNumber = 1;
    }
    // Run numbers may not fall from one lap to the next. A block that does is renumbered whole: 3,
    // 3, 1, 1 becomes 3, 3, 4, 4. The inner loop moves i past the block, which is why the for line
    // has no increment.
    for (std::size_t i = 1; i < m_datiGiro.size();) {
        const std::uint16_t previous = m_datiGiro[i - 1].runNumber;
        if (m_datiGiro[i].runNumber < previous) {
            const std::uint16_t old = m_datiGiro[i].runNumber;
            const std::uint16_t next = static_cast<std::uint16_t>(previous + 1);
            while (i < m_datiGiro.size() && m_datiGiro[i].runNumber == old) m_datiGiro[i++].runNumber = next;
        } else {
            ++i;
        }
    }
    for (std::size_t i = 1; i < m_datiGiro.size(); ++i) {
        // Lap numbers must rise within a run: 1, 2, 2, 3 becomes 1, 2, 3, 4, since each comparison
        // sees the number just corrected. A new run may start again from a low number.
        if (m_datiGiro[i].lapNumber <= m_datiGiro[i - 1].lapNumber &&
            m_datiGiro[i].runNumber == m_datiGiro[i - 1].runNumber)
            m_datiGiro[i].lapNumber = static_cast<std::int16_t>(m_datiGiro[i - 1].lapNumber + 1);
    }
    // Chosen again here because times and run numbers may have changed.
    FindReferenceLaps();
    return 0;
}

int CQELGestioneTestDRK::RebuildRunTables()
{
    if (m_datiGiro.empty()) return 0;
    std::vector<std::uint16_t> numbers;
    // Keeps each number once, in the order first met, with those of the run table ahead of those
    // found in the laps.
    auto add = [&numbers](std::uint16_t number) {
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
    };
    for (const RUNINFO& run : m_runInfo) add(run.NUMERO_RUN);
    add(m_datiGiro[0].runNumber);
    for (std::size_t i = 1; i < m_datiGiro.size(); ++i)
        if (m_datiGiro[i].runNumber != m_datiGiro[i - 1].runNumber) add(m_datiGiro[i].runNumber);

    int rebuilt = 0;
    // Laps naming a run that the table lacks make the list longer than runCount: a table of 1 and
    // 2 with laps in runs 1, 2 and 3 gives three numbers against two.
    if (numbers.size() > m_descProva2.runCount || m_runInfo.empty()) {
        std::vector<RUNINFO> runs(numbers.size());
        std::vector<tagRUN_STATE> states(numbers.size());
        // Taken, like the new vector sizes above, before the loop erases from numbers and makes it
        // shorter.
        const std::size_t kept = std::min(m_runInfo.size(), numbers.size());
        for (std::size_t i = 0; i < kept; ++i) {
            runs[i] = m_runInfo[i];
            if (i < m_runState.size()) states[i] = m_runState[i];
            const std::uint16_t number = m_runInfo[i].NUMERO_RUN;   // packed field: copy, never bind
            const auto found = std::find(numbers.begin(), numbers.end(), number);
            // Existing runs cross their number off, so what remains belongs to the new entries:
            // from 1, 2, 3 just 3 is left, and it goes to the third run.
            if (found != numbers.end()) numbers.erase(found);
        }
        for (std::size_t i = kept, n = 0; i < runs.size() && n < numbers.size(); ++i, ++n)
            runs[i].NUMERO_RUN = numbers[n];
        m_descProva2.runCount = static_cast<std::uint16_t>(runs.size());
        m_runInfo.swap(runs);
        m_runState.swap(states);
        // Asked for after the new count and tables are in place. Older versions keep their stored
        // length here.
        if (m_descProva.version >= 600) m_descProva.fileLength = static_cast<std::uint32_t>(GetExpectedFileSize());
        rebuilt = 1;
    }
    // Below version 600 the runs are shifted to start at 1: runs 3 and 4 become 1 and 2. The laps
    // move by the same amount, or they would no longer match their runs. This shift does not count
    // as a rebuild in the result.
    if (m_descProva.version < 600 && !m_runInfo.empty()) {
        std::uint16_t smallest = 0xFFFF;
        for (const RUNINFO& run : m_runInfo) {
            const std::uint16_t number = run.NUMERO_RUN;
            if (number < smallest) smallest = number;
        }
        for (RUNINFO& run : m_runInfo) run.NUMERO_RUN = static_cast<std::uint16_t>(run.NUMERO_RUN - smallest + 1);
        for (DATIGIRO& lap : m_datiGiro) lap.runNumber = static_cast<std::uint16_t>(lap.runNumber - smallest + 1);
    }
    return rebuilt;
}
