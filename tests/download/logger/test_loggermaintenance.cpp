// Logger maintenance against the simulated logger: the firmware check, the
// configuration areas, the ECU driver and sensor areas with their files
// (made here from the record layout), and the slave loggers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "download/logger/loggermaintenance.h"
#include "download/logger/simulated_maintenance.h"
#include "logger_fixture.h"
#include "tests/support/packed_copy.h"

namespace fs = std::filesystem;

namespace qeldownload {
namespace {

using pelmora::testing::Copy;

using testing::LoggerSetup;
using testing::PutU16;
using testing::PutU32;
using Bytes = std::vector<std::uint8_t>;

// One driver record of the family's driver file: code at 16, variant at 92,
// a body pattern, the 16-bit sum of the words from 16 at offset 4.
Bytes DriverRecord(std::uint16_t code, std::uint8_t variant, bool spoilChecksum = false)
{
    // What is not written below stays 0xFF like erased flash. That matters for the record's end:
    // bytes 6000 to 8191 stay erased, and the slave programming is later expected to leave such
    // blocks out.
    Bytes r(kDriverRecordSize, 0xFF);
    // The code is part of the pattern, so records of neighbouring codes differ in their bodies too
    // and a reader that takes the wrong record is noticed. Starting at 100 keeps clear of the
    // fields at 16 and 92.
    for (std::size_t i = 100; i < 6000; ++i) r[i] = static_cast<std::uint8_t>(i * 13 + code);
    PutU16(r, 16, code);
    r[92] = variant;
    std::uint16_t sum = 0;
    // The words are little-endian and the sum wraps at 16 bits. It starts at 16, so storing the
    // result at offset 4 does not change what was summed.
    for (std::size_t i = 16; i < kDriverRecordSize; i += 2) sum = static_cast<std::uint16_t>(sum + (r[i] | (r[i + 1] << 8)));
    // Spoiling alters the stored sum by one and leaves the data alone, so the checksum is the one
    // thing wrong with such a record.
    PutU16(r, 4, static_cast<std::uint16_t>(sum + (spoilChecksum ? 1 : 0)));
    return r;
}

Bytes SensorFile(bool spoilChecksum = false)
{
    Bytes f(kSensorFileSize, 0);
    for (std::size_t i = 16; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::uint16_t sum = 0;
    // Same scheme as the driver record: words from 16 on, sum at 4. Reading f[i + 1] relies on the
    // file size being even.
    for (std::size_t i = 16; i < f.size(); i += 2) sum = static_cast<std::uint16_t>(sum + (f[i] | (f[i + 1] << 8)));
    PutU16(f, 4, static_cast<std::uint16_t>(sum + (spoilChecksum ? 1 : 0)));
    return f;
}

// Sub-model 4 reads bytes 48-95 of its block from the identity area at 0xFFBF00.
void SetCapabilities(SimulatedLogger& logger, std::uint32_t word)
{
    // The word lies at bytes 55 to 58 of the block, low byte first. It goes into the identity area
    // because the copy in infoBlock would be replaced from there. 0x00018000 puts 0x80 at offset
    // 56 and 0x01 at offset 57.
    for (int i = 0; i < 4; ++i) logger.identity[0xFFBF00 + 55 + i] = static_cast<std::uint8_t>(word >> (8 * i));
}
// Decides where the driver lives: with 1 it is in the logger's own flash, with 2 in the slave of
// slot 1, and 3 is refused with 222.
void SetDriverKind(SimulatedLogger& logger, std::uint16_t kind) { PutU16(logger.infoBlock, 34, kind); }

// Gives a test a logger with a link, the maintenance object on it and a folder for the family's
// files. The members depend on one another in the order declared: the logger needs the clock, the
// link needs both, and maintenance_ needs the link and folder_. The state_ object is shared with
// the installed handlers, so a test changes the logger's answers through it and reads there what
// was written.
class Maintenance : public ::testing::Test {
protected:
    static fs::path MakeFolder()
    {
        std::random_device rd;
        // Two random draws go into the name, so that test processes running side by side do not
        // meet in one folder.
        const fs::path folder = fs::temp_directory_path() / ("maint_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder);
        return folder;
    }
    void SetUp() override
    {
        testing::SetUpLogger(logger_, LoggerSetup{});
        // The first seven fields take 2 + 3 + 3 + 1 + 1 + 2 + 3 = 15 bits, so the eighth is bits
        // 15 and 16, and this word sets it to 3.
        SetCapabilities(logger_, 0x00018000);   // the eighth field set: driver operations allowed
        SetDriverKind(logger_, 1);
        state_ = InstallMaintenanceHandlers(logger_);
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = folder_ / name;
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is handed out. Opening it truncates, which lets a loop write
        // the same name again for its next case.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    Bytes Flash(std::uint32_t address, std::size_t length) { return logger_.ReadAddress(address, length); }

    fs::path folder_ = MakeFolder();
    ManualLoggerClock clock_;
    SimulatedLogger logger_{&clock_};
    std::shared_ptr<SimulatedMaintenance> state_;
    CUsbLink link_{logger_, clock_};
    CLoggerMaintenance maintenance_{link_, folder_};
};

TEST(LoggerCapabilities, UnpackLowBitsFirst)
{
    // A word of all ones is how unwritten flash reads. It is not unpacked bit by bit but replaced
    // by a fixed set of defaults, whose eighth field is 0, so such a logger gets no driver
    // operations.
    const LoggerCapabilities defaults = UnpackCapabilities(0xFFFFFFFF);
    EXPECT_EQ(defaults.field, (std::array<std::uint8_t, 12>{0, 7, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(defaults.DriverCapable());
    // Fields of 2, 3, 3, 1, 1, 2, 3, 2, 1, 1, 1, 1 bits.
    const std::uint32_t word = 3u | (5u << 2) | (6u << 5) | (1u << 8) | (2u << 10) | (4u << 12) | (3u << 15) |
                               (1u << 17) | (1u << 20);
    EXPECT_EQ(UnpackCapabilities(word).field, (std::array<std::uint8_t, 12>{3, 5, 6, 1, 0, 2, 4, 3, 1, 0, 0, 1}));
    EXPECT_TRUE(UnpackCapabilities(word).DriverCapable());
    EXPECT_FALSE(UnpackCapabilities(0).DriverCapable());
}

TEST(LoggerCapabilities, MinimumFirmwareTable)
{
    // The minimum is one 16-bit number made of the two firmware bytes, high byte first, so 0x231
    // stands for bytes 0x02 and 0x31.
    const std::pair<std::uint16_t, std::uint16_t> rows[] = {
        {1, 0x9999},  {2, 0x9999},  {4, 0x231},   {7, 0x308},   {8, 0x425},   {5, 0x501},   {11, 0x209},
        {9, 0x901},   {6, 0x9999},  {13, 0x1317}, {14, 0x1420}, {40, 0x2801}, {41, 0x2901}, {67, 0x4301},
        {69, 0x4501}, {19, 0x1904}, {33, 0x2102}, {49, 0x3101}, {66, 0x4201}, {50, 0x3201}, {51, 0x3301},
        {56, 0x3801}, {55, 0x3701}, {21, 0x1501}, {22, 0x1601}, {23, 0x1701}, {34, 0x2201}, {35, 0x2301},
        {54, 0x3601}};
    for (const auto& [subModel, minimum] : rows) {
        std::uint16_t found = 0;
        EXPECT_EQ(MinimumFirmware(subModel, found), 1) << subModel;
        EXPECT_EQ(found, minimum) << subModel;
    }
    std::uint16_t found = 0;
    // A sub-model without a row gives 11, the same code that the firmware check passes on for
    // sub-model 18.
    EXPECT_EQ(MinimumFirmware(3, found), 11);
    EXPECT_EQ(MinimumFirmware(0xFFFF, found), 11);
}

TEST_F(Maintenance, FirmwareCheckRestartsARecentLogger)
{
    struct Case {
        const char* what;
        std::uint16_t subModel;
        std::uint8_t firmwareHigh, firmwareLow;   // bytes 26 and 27
        int result;
        int restarts;
    };
    const Case cases[] = {
        {"at the minimum (0x231)", 4, 0x02, 0x31, 1, 1},
        {"below the minimum", 4, 0x02, 0x30, 0, 0},
        {"sub-model not in the table", 18, 0x99, 0x99, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter lives in the shared state and would otherwise carry the restart of the first
        // case into the next ones.
        state_->restarts = 0;
        PutU16(logger_.infoBlock, 28, c.subModel);
        logger_.infoBlock[26] = c.firmwareHigh;
        logger_.infoBlock[27] = c.firmwareLow;
        // Equal to the minimum is enough for a restart. One step below it gives 0, which is an
        // answer and not an error, and the logger is left running as it was.
        EXPECT_EQ(maintenance_.CheckFirmwareAndRestart(), c.result);
        EXPECT_EQ(state_->restarts, c.restarts);
    }
    // Comes last because the logger stays off the bus for the rest of the test. Its code, 101,
    // differs from the 11 of an unknown model.
    logger_.present = false;
    EXPECT_EQ(maintenance_.CheckFirmwareAndRestart(), 101);
}

TEST_F(Maintenance, ConfigurationAreaIsWrittenInParts)
{
    Bytes area(600);
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i * 5 + 1);
    // The handlers put the parts together again under the number of the area command, so the whole
    // area can be compared no matter where it was cut.
    ASSERT_EQ(maintenance_.WriteAreaChecked(20, area.data(), area.size()), 1);
    EXPECT_EQ(state_->areas[20], area);

    struct Case {
        const char* what;
        std::pair<int, int> refused;
        // The code tells which step of the write failed: 102 for the announcement 12/0, 103 for
        // the data on the pipe and 104 for the area command 13/20 that closes it.
        int code;
    };
    for (const Case& c : {Case{"announce refused", {12, 0}, 102}, Case{"area command refused", {13, 20}, 104}}) {
        SCOPED_TRACE(c.what);
        logger_.refused = {c.refused};
        EXPECT_EQ(maintenance_.WriteAreaChecked(20, area.data(), area.size()), c.code);
    }
    logger_.refused.clear();
    // The logger leaves the bus between the announce and the pipe write.
    logger_.SetHandler(12, 0, [](SimulatedLogger& l, const SimulatedRequest&) {
        // The handler accepts the announcement and only then takes the logger away, so the bulk
        // write is the first step that can fail.
        l.present = false;
        return true;
    });
    EXPECT_EQ(maintenance_.WriteAreaChecked(20, area.data(), area.size()), 103);
}

TEST_F(Maintenance, DriverFileIsSearchedByCodeAndVariant)
{
    // The superuser can read a file whatever its permissions say, so the code for a file that
    // cannot be opened is checked for other users only.
    if (::geteuid() != 0) {
        const fs::path locked = Write("locked.bin", DriverRecord(7, 1));
        fs::permissions(locked, fs::perms::none);
        Bytes header(kDriverHeaderSize), record(kDriverRecordSize);
        EXPECT_EQ(maintenance_.ReadEcuDriverFile(locked, 7, 1, header.data(), record.data()), 17);
    }
    // A whole file of 1000 records, the driver in the last one.
    Bytes full;
    for (std::size_t r = 0; r < kDriverRecords; ++r) {
        // The codes before the last record run from 100 to 1098, so 42 occurs once and the search
        // has to go through all 1000 records to find it. The variant is the same throughout and
        // cannot help.
        const Bytes rec = DriverRecord(static_cast<std::uint16_t>(r == 999 ? 42 : 100 + r), 3);
        full.insert(full.end(), rec.begin(), rec.end());
    }
    ASSERT_EQ(full.size(), 8192000u);
    // An empty path makes the reader take this name from the folder that maintenance_ was given
    // when it was built.
    Write("ECUdriver.bin", full);
    Bytes header(kDriverHeaderSize), record(kDriverRecordSize);
    ASSERT_EQ(maintenance_.ReadEcuDriverFile({}, 42, 3, header.data(), record.data()), 1);
    EXPECT_EQ(record, DriverRecord(42, 3));
    // The header comes back as the first kDriverHeaderSize bytes of the record found, not of the
    // file; with the driver in record 999 the two differ.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), record.begin()));

    Bytes endMarked = DriverRecord(7, 1);
    // A record with code 0xFFFF ends the list. The record for code 9 behind it is whole and
    // correct, yet the search must not reach it.
    const Bytes end = DriverRecord(0xFFFF, 0);
    endMarked.insert(endMarked.end(), end.begin(), end.end());
    const Bytes after = DriverRecord(9, 1);
    endMarked.insert(endMarked.end(), after.begin(), after.end());
    Bytes tooLong = full;
    // One byte above 8192000 is already too long. The length is judged before the search, since
    // the driver asked for is not in this file at all and that would give 25.
    tooLong.push_back(0);
    struct Case {
        const char* what;
        Bytes file;
        std::uint16_t code;
        std::uint8_t variant;
        int result;
    };
    const std::vector<Case> cases = {
        {"one record", DriverRecord(7, 1), 7, 1, 1},
        {"other variant", DriverRecord(7, 1), 7, 2, 25},
        {"behind the end mark", endMarked, 9, 1, 25},
        {"checksum wrong", DriverRecord(7, 1, true), 7, 1, 53},
        {"shorter than a record", Bytes(8191, 0), 7, 1, 23},
        {"longer than 1000 records", tooLong, 7, 1, 18},
        {"empty", Bytes{}, 7, 1, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = Write("driver.bin", c.file);
        // Zeros go in first, so that the 0xFF expected after a failed search can only have been
        // put there by the call.
        std::fill(record.begin(), record.end(), 0);
        EXPECT_EQ(maintenance_.ReadEcuDriverFile(path, c.code, c.variant, header.data(), record.data()), c.result);
        // When no driver matches, the caller's record looks like erased flash and not like the
        // record of some earlier read.
        if (c.result == 25) {
            EXPECT_EQ(record, Bytes(kDriverRecordSize, 0xFF));
        }
    }
    EXPECT_EQ(maintenance_.ReadEcuDriverFile(folder_ / "none.bin", 7, 1, header.data(), record.data()), 11);
}

TEST_F(Maintenance, SensorsAreProgrammedAndReadBack)
{
    const Bytes sensors = SensorFile();
    // The default name for the sensor file, used when UpdateSensors gets an empty path.
    Write("QELsensors.bin", sensors);
    ASSERT_EQ(maintenance_.UpdateSensors({}), 1);
    // Read from the simulated flash directly, so this does not depend on the reading method that
    // is tried out next.
    EXPECT_EQ(Flash(0xFFA100, kSensorFileSize), sensors);
    EXPECT_TRUE(logger_.Sent(15, 9));
    Bytes back(kSensorFileSize);
    EXPECT_EQ(maintenance_.ReadSensorsFromLogger(back.data()), 1);
    EXPECT_EQ(back, sensors);

    // A flash that does not take the data has its own code, 35, apart from those of refused
    // commands. The flag is shared state and has to be cleared again for the calls that follow.
    state_->faultyFlash = true;
    EXPECT_EQ(maintenance_.UpdateSensors({}), 35);
    state_->faultyFlash = false;

    logger_.refused = {{15, 9}};
    EXPECT_EQ(maintenance_.UpdateSensors({}), 106);
    logger_.refused = {{15, 10}};
    EXPECT_EQ(maintenance_.UpdateSensors({}), 102);
    // From here on the logger works normally, so the codes below come from the files. The sensor
    // file has one exact size: a byte more gives 22 and a byte less 23, where the driver file
    // reader gives 18 for too long.
    logger_.refused.clear();

    struct Case {
        const char* what;
        Bytes file;
        int result;
    };
    Bytes longer = sensors;
    longer.push_back(0);
    const std::vector<Case> cases = {{"checksum wrong", SensorFile(true), 53},
                                     {"one byte long", longer, 22},
                                     {"one byte short", Bytes(sensors.begin(), sensors.end() - 1), 23}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(maintenance_.UpdateSensors(Write("s.bin", c.file)), c.result);
    }
    EXPECT_EQ(maintenance_.UpdateSensors(folder_ / "none.bin"), 11);
    logger_.present = false;
    // The default file written at the start is still there and valid, so 101 can only come from
    // the absent logger.
    EXPECT_EQ(maintenance_.UpdateSensors({}), 101);
}

TEST_F(Maintenance, DriverAreaIsWrittenReadAndErased)
{
    const Bytes driver = DriverRecord(42, 3);
    ASSERT_EQ(maintenance_.WriteEcuDriverToLogger(driver.data()), 1);
    // The record is stored as it is, header and checksum included. That is why the reading method
    // can check the sum again without help from the file.
    EXPECT_EQ(Flash(0xFF8000, kDriverRecordSize), driver);
    Bytes back(kDriverRecordSize);
    ASSERT_EQ(maintenance_.ReadEcuDriverFromLogger(back.data()), 1);
    EXPECT_EQ(back, driver);
    // Byte 200 lies among the summed words, so one flipped bit makes the stored sum wrong. The
    // reader has to report that with 53, the same code as for a file.
    logger_.identity[0xFF8000 + 200] ^= 1;
    EXPECT_EQ(maintenance_.ReadEcuDriverFromLogger(back.data()), 53);

    ASSERT_EQ(maintenance_.EraseEcuDriver(), 1);
    EXPECT_EQ(Flash(0xFF8000, kDriverRecordSize), Bytes(kDriverRecordSize, 0xFF));

    logger_.refused = {{15, 7}};
    EXPECT_EQ(maintenance_.EraseEcuDriver(), 105);
    // Writing gives the same code as erasing when 15/7 is refused, because the write needs that
    // command too before it can program the area.
    EXPECT_EQ(maintenance_.WriteEcuDriverToLogger(driver.data()), 105);
    logger_.refused = {{14, 7}};   // the information block cannot be read
    // The same unreadable information block gives 237 from the erase and 101 from the read, so a
    // caller cannot map these codes without knowing which operation it asked for.
    EXPECT_EQ(maintenance_.EraseEcuDriver(), 237);
    EXPECT_EQ(maintenance_.ReadEcuDriverFromLogger(back.data()), 101);
    logger_.refused.clear();

    // Two separate gates guard the driver operations, and both answer 222: the driver kind in the
    // information block and the eighth capability field. They are closed one at a time here and
    // opened again afterwards.
    SetDriverKind(logger_, 3);
    EXPECT_EQ(maintenance_.ReadEcuDriverFromLogger(back.data()), 222);
    EXPECT_EQ(maintenance_.WriteEcuDriverToLogger(driver.data()), 222);
    SetDriverKind(logger_, 1);
    SetCapabilities(logger_, 0);
    EXPECT_EQ(maintenance_.WriteEcuDriverToLogger(driver.data()), 222);
    EXPECT_EQ(maintenance_.EraseEcuDriver(), 222);
    SetCapabilities(logger_, 0x00018000);

    // The slave-protocol kind programs the driver into slave 1.
    SetDriverKind(logger_, 2);
    // The slave has to exist before the write, since the driver goes to its memory and not to the
    // master's flash.
    state_->slaves[1] = Bytes(128, 1);
    ASSERT_EQ(maintenance_.WriteEcuDriverToLogger(driver.data()), 1);
    // The slave's memory is kept by address, using the same addresses as the logger's own flash,
    // so the record's byte 200 is found at 0xFF8000 + 200.
    EXPECT_EQ(state_->slaveMemory.at(1).at(0xFF8000 + 200), driver[200]);
    EXPECT_EQ(state_->slaveMemory.at(1).count(0xFF8000 + 7000), 0u);   // an erased block is not written

    logger_.present = false;
    EXPECT_EQ(maintenance_.EraseEcuDriver(), 101);
}

TEST_F(Maintenance, SlaveLoggers)
{
    Bytes slave(128, 0);
    // 0x9C05 is 39941 and so above the limit; its low byte is 5, and that is what the caller gets
    // as the sub-model.
    PutU16(slave, 28, 0x9C05);   // a sub-model above 39167 keeps its low byte
    PutU32(slave, 8, 1);
    state_->slaves[3] = slave;
    tagLOGGER_INFO info{};
    ASSERT_EQ(maintenance_.ReadSlaveInformation(3, info), 1);
    EXPECT_EQ(Copy(info.subModel), 5);
    // Slot 4 is a valid number but nothing answers there, which gives 110. A slot number out of
    // range gives 501 instead.
    EXPECT_EQ(maintenance_.ReadSlaveInformation(4, info), 110);
    // With all ones at offset 8 the block counts as unreadable, although the slave did answer. The
    // value is put back below because the later calls need a slave that works.
    PutU32(state_->slaves[3], 8, 0xFFFFFFFF);
    EXPECT_EQ(maintenance_.ReadSlaveInformation(3, info), 101);
    PutU32(state_->slaves[3], 8, 1);

    // The numbers next to the usable slots on either side.
    for (int slot : {0, 31}) {
        EXPECT_EQ(maintenance_.ReadSlaveInformation(slot, info), 501) << slot;
        EXPECT_EQ(maintenance_.CheckSlaves(slot), 501) << slot;
        EXPECT_EQ(maintenance_.SlaveEraseIfl(slot, 53), 501) << slot;
    }
    EXPECT_EQ(maintenance_.CheckSlaves(3), 1);
    // The reset and the erase report an empty slot as 102, the code of a refused command, where
    // reading its information gave 110.
    EXPECT_EQ(maintenance_.SlaveReset(3), 1);
    EXPECT_EQ(maintenance_.SlaveReset(4), 102);

    EXPECT_EQ(maintenance_.SlaveEraseIfl(3, 53), 1);
    logger_.stallMs[{14, 53}] = 13000;   // beyond the erase's 12 s
    EXPECT_EQ(maintenance_.SlaveEraseIfl(3, 53), 57);
    logger_.stallMs.clear();
    EXPECT_EQ(maintenance_.SlaveEraseIfl(4, 53), 102);
}

// The erase of a slave's flash is allowed 12 s whichever sub-command asks
// for it, not the 4.8 s that most commands get.
TEST_F(Maintenance, SlaveEraseIsAllowedTwelveSecondsForEverySub)
{
    Bytes slave(128, 0);
    PutU32(slave, 8, 1);
    state_->slaves[3] = slave;
    const struct {
        int sub;
        // Exactly 12000 ms still passes and 12001 does not, so the limit itself is allowed. The
        // 4801 ms case would fail under the ordinary limit of 4800 and shows that the long one
        // holds for that sub-command too.
        unsigned stallMs;
        int result;
    } cases[] = {
        {60, 0, 1},     {60, 6000, 1},  {60, 12000, 1}, {60, 12001, 57}, {53, 6000, 1},
        {53, 12001, 57}, {7, 6000, 1},   {18, 11000, 1}, {18, 13000, 57}, {200, 4801, 1},
    };
    for (const auto& c : cases) {
        // A handler is put in for the sub-command of the case, as any number may be asked for. It
        // accepts the request when the slot in payload byte 3 holds a slave, which is what makes
        // slot 4 fail below.
        logger_.SetHandler(14, c.sub, [this](SimulatedLogger&, const SimulatedRequest& r) {
            return state_->slaves.count(r.payload.at(3)) != 0;
        });
        // Replaces the whole table of delays, so none is left over from the case before.
        logger_.stallMs = {{{14, c.sub}, c.stallMs}};
        EXPECT_EQ(maintenance_.SlaveEraseIfl(3, c.sub), c.result) << c.sub << " after " << c.stallMs << " ms";
        EXPECT_EQ(logger_.Requests().back().sub, c.sub);
        EXPECT_EQ(logger_.Requests().back().payload.at(3), 3);   // the slot
        // A slot that holds no slave refuses the command.
        logger_.stallMs.clear();
        EXPECT_EQ(maintenance_.SlaveEraseIfl(4, c.sub), 102) << c.sub;
    }
}

// Starting a slave's booter: a 14/52 that takes too long is a time-out (57),
// as for the slave reset; a refused one stays a device error (101).
TEST_F(Maintenance, SlaveBooterStartTellsATimeOut)
{
    Bytes slave(128, 0);
    PutU16(slave, 28, 4);   // the firmware runs, not the booter
    PutU32(slave, 8, 1);
    state_->slaves[2] = slave;
    // Starts as true so that the false expected below has to be written by the call.
    bool running = true;
    ASSERT_EQ(maintenance_.SlaveGotoBooter2(2, running), 1);
    EXPECT_FALSE(running);

    // One millisecond beyond the ordinary limit of 4.8 s; the 4800 further down is the longest
    // delay that still passes.
    logger_.stallMs[{14, 52}] = 4801;
    EXPECT_EQ(maintenance_.SlaveGotoBooter2(2, running), 57);
    EXPECT_FALSE(logger_.IsOpen());
    // The time-out before has closed the link, so this call has to open it again by itself before
    // it can run into its own time-out.
    EXPECT_EQ(maintenance_.SlaveGotoBooter(2), 57);
    EXPECT_FALSE(logger_.IsOpen());
    logger_.stallMs[{14, 52}] = 4800;   // within the limit
    EXPECT_EQ(maintenance_.SlaveGotoBooter(2), 1);
    logger_.stallMs.clear();

    logger_.refused = {{14, 52}};
    EXPECT_EQ(maintenance_.SlaveGotoBooter2(2, running), 101);
    EXPECT_EQ(maintenance_.SlaveGotoBooter(2), 101);
    EXPECT_FALSE(logger_.IsOpen());
}

}  // namespace
}  // namespace qeldownload

namespace qeldownload {
namespace {

TEST(MaintenanceHelpers, TablesTextsAndPaths)
{
    // 7168 bytes are 224 records of 32 bytes. A record of zeros counts as used, so a table without
    // an end mark gives the full 224.
    std::vector<std::uint8_t> table(7168, 0);
    table[5 * 32] = 0x61;   // 0xEA61 = 60001 ends the table
    table[5 * 32 + 1] = 0xEA;
    EXPECT_EQ(CountTableRecords(table.data()), 5);
    // Only the low byte changes, which turns the end mark into 0xEA60 = 60000 and shows that the
    // limit lies exactly between the two values.
    table[5 * 32] = 0x60;   // 60000 is still a record
    EXPECT_EQ(CountTableRecords(table.data()), 224);

    std::string version, low;
    // What stands above the low 16 bits selects the number before the point, 0xA giving 10 and 5
    // giving 5, and the low four hex digits come back as text. For 0xB there is no version, and
    // the text is three question marks.
    DriverVersionText(0xA3C8A, version, low);
    EXPECT_EQ(version, "10.01");
    EXPECT_EQ(low, "3C8A");
    DriverVersionText(0x50471, version, low);
    EXPECT_EQ(version, "5.22");
    DriverVersionText(0xB3C8A, version, low);
    EXPECT_EQ(version, "???");

}

// The extension is what follows the last dot of the name, its letters in
// upper case and everything else kept; the folder ends at the last separator.
TEST(MaintenanceHelpers, ExtensionAndSplitOfAPath)
{
    const struct {
        const char* path;
        // Upper case is applied to the plain letters a to z. The bytes of a letter such as é pass
        // through unchanged, since changing them one by one would break its UTF-8 form.
        const char* extension;
        // Slash and backslash both separate, and the folder keeps its last separator, so folder
        // and name put together give the path again.
        const char* folder;
        const char* name;
    } cases[] = {
        {"/data/run.mhx", "MHX", "/data/", "run.mhx"},
        {"log.7z", "7Z", "", "log.7z"},
        {"data/.cfg/fw.mhx", "MHX", "data/.cfg/", "fw.mhx"},
        {"data/.cfg/readme", "", "data/.cfg/", "readme"},
        {"old.dir/fw.v2.Mhx", "MHX", "old.dir/", "fw.v2.Mhx"},
        {"fw.s19", "S19", "", "fw.s19"},
        {"image.b-c_1", "B-C_1", "", "image.b-c_1"},
        {"/data/fw/.cfg", "CFG", "/data/fw/", ".cfg"},
        {"/data/fw/", "", "/data/fw/", ""},
        {"noext", "", "", "noext"},
        {"C:\\QEL\\DATABASE\\ECUdriver.bin", "BIN", "C:\\QEL\\DATABASE\\", "ECUdriver.bin"},
        {"/data/é.mhx", "MHX", "/data/", "é.mhx"},
        {"/data/run.é1", "é1", "/data/", "run.é1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathExtension(c.path), c.extension) << c.path;
        // Stale text in both outputs shows that they are replaced even when the folder or the name
        // is empty.
        std::string folder = "stale", name = "stale";
        ASSERT_EQ(SplitPath(c.path, folder, name), 1) << c.path;
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
    std::string folder, name;
    // Fewer than three characters are no path and give 0; "a.b" is the shortest that is split.
    for (const char* shortPath : {"", "a", "ab"}) EXPECT_EQ(SplitPath(shortPath, folder, name), 0) << shortPath;
    EXPECT_EQ(SplitPath("a.b", folder, name), 1);
}

TEST_F(Maintenance, HandshakeComparesBothHalves)
{
    EXPECT_EQ(maintenance_.HandshakeTest(), 2);
    // The changes add up. Byte 9 spoils one half of the answer and gives 3; byte 0 then spoils the
    // other half as well, which leaves nothing that matches and gives 0.
    state_->handshakeAnswer[9] ^= 1;
    EXPECT_EQ(maintenance_.HandshakeTest(), 3);
    state_->handshakeAnswer[0] ^= 1;
    EXPECT_EQ(maintenance_.HandshakeTest(), 0);
    logger_.refused = {{14, 33}};
    EXPECT_EQ(maintenance_.HandshakeTest(), 255);
}

TEST_F(Maintenance, MemoryStateAndBlocks)
{
    logger_.usedEnd = 0x1234;
    EXPECT_EQ(maintenance_.MemoryHoldsData(), 1);
    EXPECT_EQ(maintenance_.UsedMemoryState(), 0x1234u);
    // All ones counts here as a memory without data, whereas the download takes the same value as
    // a memory in use to its end. The raw value is still passed on by UsedMemoryState.
    logger_.usedEnd = 0xFFFFFFFF;
    EXPECT_EQ(maintenance_.MemoryHoldsData(), 0);
    EXPECT_EQ(maintenance_.UsedMemoryState(), 0xFFFFFFFFu);
    logger_.usedEnd = 0x301;
    // The state is not in all cases the used end itself: 0x1234 comes back unchanged, but 0x301 is
    // reported as 1.
    EXPECT_EQ(maintenance_.UsedMemoryState(), 1u);
    logger_.refused = {{14, 16}};
    EXPECT_EQ(maintenance_.MemoryHoldsData(), 255);
    // The failure value has the top bit set and nothing else, so it can be told from the small
    // ends and from the all ones of an unwritten header.
    EXPECT_EQ(maintenance_.UsedMemoryState(), 0x80000000u);
    logger_.refused.clear();

    std::vector<std::uint8_t> blocks(3 * 256);
    // 600 bytes reach into the third block, and whole blocks are delivered, so the buffer has room
    // for 768 bytes and all of them are filled.
    ASSERT_EQ(maintenance_.ReadBlocksTimed(600, blocks), 1);
    EXPECT_EQ(blocks, logger_.ReadAddress(0, 3 * 256));
    // A length of whole blocks: the block after it is asked for, not written past the buffer.
    std::vector<std::uint8_t> whole(2 * 256 + 1, 0xA5);
    // The span ends at 512 although the vector has one byte more. That byte is the guard: block 2
    // is asked for as well, and nothing of it may be stored.
    ASSERT_EQ(maintenance_.ReadBlocksTimed(512, std::span(whole).first(512)), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 512), logger_.ReadAddress(0, 512));
    EXPECT_EQ(whole[512], 0xA5);
    // A block command that takes 5 s is too slow, and the read then fails with 0.
    logger_.stallMs[{13, 26}] = 5000;
    EXPECT_EQ(maintenance_.ReadBlocksTimed(600, blocks), 0);
    logger_.stallMs.clear();

    EXPECT_EQ(maintenance_.EraseMemoryUnconditional(), 1);
    EXPECT_TRUE(logger_.Erased());
    EXPECT_FALSE(logger_.IsOpen());
}

TEST_F(Maintenance, AreasWrittenBackwardsAndByFlashPages)
{
    std::vector<std::uint8_t> area(600);
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(maintenance_.WriteAreaBackwards(area.data(), area.size()), 1);
    // 600 bytes are blocks 0 and 1 of 256 bytes and block 2 with the last 88. They go out from the
    // end, so block 0 is the last to be written.
    EXPECT_EQ(state_->blockOrder, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(std::equal(area.begin(), area.end(), state_->areas[24].begin()));
    logger_.refused = {{13, 24}};
    EXPECT_EQ(maintenance_.WriteAreaBackwards(area.data(), area.size()), 0);
    logger_.refused.clear();

    // Three pages; the middle one erased is never written.
    std::vector<std::uint8_t> pages(3 * 2048, 0xFF);
    pages[100] = 5;
    // Page 0 gets one byte and page 2 another; page 1 stays at 0xFF throughout and can be left
    // out, because erased flash already reads that way.
    pages[2 * 2048 + 10] = 6;
    state_->blockOrder.clear();
    ASSERT_EQ(maintenance_.WriteFlashPages(1, 0x1234, pages.data(), pages.size(), true), 1);
    EXPECT_EQ(state_->blockOrder, (std::vector<int>{0, 2}));
    // The value travels with its high byte first, so reading it back as a little-endian word turns
    // 0x1234 into 0x3412.
    EXPECT_EQ(state_->lastPageValue, 0x3412);
    EXPECT_EQ(state_->areas[15][7], 1);   // the first page marked
    EXPECT_EQ(state_->areas[15][100], 5);
    EXPECT_EQ(state_->areas[15][2 * 2048 + 10], 6);
    // No data is no error: the call succeeds without a page to write.
    EXPECT_EQ(maintenance_.WriteFlashPages(1, 0, pages.data(), 0, false), 1);

    std::vector<std::uint8_t> part(300, 7);
    ASSERT_EQ(maintenance_.WriteAreaByParts(4, part.data(), part.size()), 1);
    EXPECT_EQ(state_->areas[4], part);
    // The block kinds do not accept the same lengths or targets; kind 2 turns these 300 bytes down
    // with 0, while kind 3 takes them.
    EXPECT_EQ(maintenance_.WriteBlocks(2, part.data(), part.size()), 0);
    EXPECT_EQ(maintenance_.WriteBlocks(3, part.data(), part.size()), 1);
    // 300 is 37 times 8 and 4 bytes more, so 296 bytes make up the last write.
    EXPECT_EQ(logger_.LastWrite().size(), 296u);   // whole multiples of 8 in the eight-pipe protocol
}

// The mark of the first page goes out with that page whatever its length,
// even when the data end before its byte 7 or are all erased.
TEST_F(Maintenance, FlashPagesMarkTheFirstPageOfEveryLength)
{
    // The mark belongs at byte 7. Lengths 1, 5 and 7 end before it, 8 just includes it, 2048 is
    // one full page and 2049 starts a second one.
    for (std::size_t length : {1u, 5u, 7u, 8u, 2048u, 2049u}) {
        for (const std::uint8_t fill : {std::uint8_t{0xFF}, std::uint8_t{0x11}}) {
            std::vector<std::uint8_t> data(length, fill);
            // Both records are emptied for every pass, or a mark left by the pass before would
            // satisfy the checks.
            state_->areas.erase(15);
            state_->blockOrder.clear();
            ASSERT_EQ(maintenance_.WriteFlashPages(1, 0x1234, data.data(), data.size(), true), 1) << length;
            ASSERT_FALSE(state_->blockOrder.empty()) << length << " " << int(fill);
            EXPECT_EQ(state_->blockOrder.front(), 0) << length;
            // The page is sent at its full size even when the data is a single byte; the rest is
            // filled up so that the mark has a place.
            ASSERT_GE(state_->areas[15].size(), 2048u);
            EXPECT_EQ(state_->areas[15][7], 1) << length << " " << int(fill);
            for (std::size_t i = 0; i < std::min<std::size_t>(length, 2048); ++i) {
                // Byte 7 is the one place where the mark replaces the caller's data, so it is left
                // out of the comparison.
                if (i != 7) {
                    ASSERT_EQ(state_->areas[15][i], fill) << length << " at " << i;
                }
            }
        }
    }
    // Without the mark an erased page stays unwritten.
    std::vector<std::uint8_t> erased(5, 0xFF);
    state_->blockOrder.clear();
    ASSERT_EQ(maintenance_.WriteFlashPages(1, 0x1234, erased.data(), erased.size(), false), 1);
    EXPECT_TRUE(state_->blockOrder.empty());
}

TEST_F(Maintenance, SlaveBlocksAndBooter)
{
    Bytes slave(128, 0);
    // Sub-model 16 is how a slave tells that its booter is running; with 4, set further down, the
    // firmware runs.
    PutU16(slave, 28, 16);   // the booter runs
    PutU32(slave, 8, 1);
    state_->slaves[2] = slave;
    std::vector<std::uint8_t> block(128);
    // Falling values from 200 to 73, so no two bytes of the block are equal and a shifted block is
    // noticed.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(200 - i);
    ASSERT_EQ(maintenance_.WriteSlaveBlock(2, block.data()), 1);
    std::vector<std::uint8_t> back(128);
    ASSERT_EQ(maintenance_.ReadSlaveBlock(2, back.data()), 1);
    EXPECT_EQ(back, block);
    EXPECT_EQ(maintenance_.WriteSlaveBlock(5, block.data()), 102);
    EXPECT_EQ(maintenance_.ReadSlaveBlock(5, back.data()), 102);

    bool running = false;
    EXPECT_EQ(maintenance_.SlaveGotoBooter2(2, running), 1);
    EXPECT_TRUE(running);
    // Nothing needs starting when the booter already runs. This has to be checked before the next
    // call, because the request list keeps what was sent and would then hold a 14/52.
    EXPECT_FALSE(logger_.Sent(14, 52));
    PutU16(state_->slaves[2], 28, 4);
    EXPECT_EQ(maintenance_.SlaveGotoBooter(2), 1);
    EXPECT_TRUE(logger_.Sent(14, 52));
    EXPECT_EQ(maintenance_.SlaveGotoBooter(31), 501);
    EXPECT_EQ(maintenance_.SlaveCommand57(2), 1);
    EXPECT_EQ(maintenance_.SlaveCommand57(9), 102);
    std::vector<std::uint8_t> list(256);
    EXPECT_EQ(maintenance_.ReadSlaveList(list.data()), 1);
}

// The information block in either protocol with only its fix-ups: a marker
// that the download refuses still gives the block.
TEST_F(Maintenance, InformationBlockFormsSkipTheModelTest)
{
    struct Case {
        const char* what;
        bool pipe2;
        Bytes marker;          // bytes 0-3
        std::uint8_t fill;     // bytes 4-15 as the logger sends them
        int result;
        // Model 33 is stored as 0x21, 0x00. In the eight-pipe protocol those two bytes come from
        // the identity area while bytes 6 and 7 keep their fill, so a fill of 0xFF reads as
        // 0xFFFF0021.
        std::uint32_t model;   // as the fixed-up block holds it
        // The forced model clears the serial number in the eight-pipe form but leaves it in the
        // pipe-2 form.
        std::uint32_t serial;
    };
    const Case cases[] = {
        {"eight-pipe, marker not clear", false, {9, 0, 0, 0}, 0x00, 1, 33, 123456},
        {"eight-pipe, 2, 1, 1 forces model 10", false, {2, 1, 1, 0}, 0x00, 1, 10, 0},
        // Only bytes 4-5 come from the identity area.
        {"eight-pipe, blank bytes 4-15 still count", false, {0, 0, 0, 0}, 0xFF, 1, 0xFFFF0021, 123456},
        {"pipe-2, marker not clear", true, {9, 0, 0, 0}, 0x00, 1, 0, 123456},
        {"pipe-2, 2, 1, 1 forces model 10", true, {2, 1, 1, 0}, 0x00, 1, 10, 0},
        // Byte 14 of 0xFF is fixed up to 0; the block is judged as it came.
        {"pipe-2, blank bytes 4-15", true, {0, 0, 0, 0}, 0xFF, 101, 0xFFFFFFFF, 123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logger_.eightPipe = !c.pipe2;
        std::copy(c.marker.begin(), c.marker.end(), logger_.infoBlock.begin());
        std::fill(logger_.infoBlock.begin() + 4, logger_.infoBlock.begin() + 16, c.fill);
        tagLOGGER_INFO info{};
        const int result = c.pipe2 ? maintenance_.ReadInfoBlockPipe2(info) : maintenance_.ReadInfoBlockEightPipe(info);
        EXPECT_EQ(result, c.result);
        // The fields are compared for the failing case too: a block refused with 101 is still
        // handed over as it was read.
        EXPECT_EQ(Copy(info.modelNumber), c.model);
        EXPECT_EQ(info.byte14, 0);
        EXPECT_EQ(Copy(info.serialNumber), c.serial);
        EXPECT_EQ(info.marker[0], c.marker[0]);
        // The read leaves the link closed, so the next case, which may change the protocol, starts
        // with a new open.
        EXPECT_FALSE(logger_.IsOpen());
    }
    // One byte of 4-15 that is not 0xFF makes a pipe-2 block count.
    logger_.infoBlock[15] = 0;
    tagLOGGER_INFO info{};
    EXPECT_EQ(maintenance_.ReadInfoBlockPipe2(info), 1);

    logger_.refused = {{14, 7}};
    EXPECT_EQ(maintenance_.ReadInfoBlockPipe2(info), 101);
    logger_.eightPipe = true;
    EXPECT_EQ(maintenance_.ReadInfoBlockEightPipe(info), 101);
    logger_.refused.clear();
    logger_.present = false;
    EXPECT_EQ(maintenance_.ReadInfoBlockEightPipe(info), 101);
}

// The raw information block comes as the logger sends it, on the pipe of
// its protocol, without any fix-up or identity bytes.
TEST_F(Maintenance, RawInformationBlockComesOnThePipeOfTheProtocol)
{
    std::copy_n(std::begin({2, 1, 1, 0}), 4, logger_.infoBlock.begin());
    // With the marker 2, 1, 1 and this byte, the block holds the two things that the other reads
    // would alter: they force model 10 and turn byte 14 into 0. A fix-up made here would show in
    // the comparison.
    logger_.infoBlock[14] = 0xFF;
    for (const bool eightPipe : {true, false}) {
        SCOPED_TRACE(eightPipe ? "eight-pipe" : "pipe-2");
        logger_.eightPipe = eightPipe;
        // Closed by hand so that the link is opened anew after the protocol has been switched.
        link_.UsbClose();
        tagLOGGER_INFO info{};
        ASSERT_EQ(maintenance_.ReadInfoBlockRaw(info), 1);
        ASSERT_FALSE(logger_.BulkReads().empty());
        // The 128 bytes have to come in one read, from pipe 0x81 in the eight-pipe protocol and
        // from 0x82 in the other.
        EXPECT_EQ(logger_.BulkReads().back(), std::make_pair(static_cast<std::uint8_t>(eightPipe ? 0x81 : 0x82), std::size_t{128}));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
        EXPECT_TRUE(std::equal(logger_.infoBlock.begin(), logger_.infoBlock.end(), bytes));
    }
    logger_.refused = {{14, 7}};
    tagLOGGER_INFO info{};
    EXPECT_EQ(maintenance_.ReadInfoBlockRaw(info), 101);
}

// Area reads by kind and index: 13/13 with the offset, index, length and
// kind, then 256 bytes on pipe 0x82.
class AreaBlocks : public Maintenance {
protected:
    static std::uint8_t Byte(int kind, int index, std::size_t i)
    {
        // Kind, index and position all go into the value, so a block from the wrong place is
        // noticed. Kind 2, index 1, byte 0 gives 2 * 37 + 11 = 85.
        return static_cast<std::uint8_t>(kind * 37 + index * 11 + static_cast<int>(i));
    }
    void SetUp() override
    {
        // The base prepares the logger and its handlers first; the 13/13 answer of this class is
        // then put on top.
        Maintenance::SetUp();
        logger_.SetHandler(13, 13, [](SimulatedLogger& l, const SimulatedRequest& r) {
            // The request carries little-endian words that start at payload byte 1: the offset at
            // 1, the index at 3, the length at 5 and the kind at 7.
            const int index = r.payload[3] | (r.payload[4] << 8);
            const int kind = r.payload[7] | (r.payload[8] << 8);
            Bytes block(r.length);
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = Byte(kind, index, i);
            // The command just queues the block; the data leave the logger when the pipe is read
            // afterwards.
            l.QueueRead(block);
            return true;
        });
    }
    // The 13/13 requests sent: (offset, index, length, kind) each.
    std::vector<std::array<int, 4>> AreaRequests() const
    {
        std::vector<std::array<int, 4>> sent;
        for (const SimulatedRequest& r : logger_.Requests()) {
            if (r.type != 13 || r.sub != 13) continue;
            const auto word = [&](std::size_t at) { return r.payload[at] | (r.payload[at + 1] << 8); };
            sent.push_back({word(1), word(3), word(5), word(7)});
        }
        return sent;
    }
};

TEST_F(AreaBlocks, SeveralBlocksAreReadInOrder)
{
    struct Case {
        int kind;
        // Both ends are included, so 0 and 0 mean one block and 64 to 127 mean 64.
        std::uint32_t first, last;
    };
    const Case cases[] = {{2, 0, 0}, {2, 0, 31}, {2, 64, 127}, {2, 0, 2}, {2, 24, 29}, {3, 0, 31}, {48, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ": " + std::to_string(c.first) + "-" + std::to_string(c.last));
        const std::size_t blocks = c.last - c.first + 1;
        Bytes area(blocks * 256 + 16, 0xEE);   // a guard behind the blocks
        // The logger keeps its requests over the whole test, so each case looks only at those
        // added after this count.
        const std::size_t before = AreaRequests().size();
        ASSERT_EQ(maintenance_.ReadAreaBlocks(c.kind, c.first, c.last, std::span(area.data(), blocks * 256)), 1);
        const auto sent = AreaRequests();
        ASSERT_EQ(sent.size() - before, blocks);
        for (std::size_t b = 0; b < blocks; ++b) {
            const int index = static_cast<int>(c.first + b);
            // The offset is the byte address of the block in 16 bits; block 64 is asked for at
            // 0x4000. The index is sent beside it and has to agree.
            EXPECT_EQ(sent[before + b], (std::array<int, 4>{(index * 256) & 0xFFFF, index, 256, c.kind}));
            for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(area[b * 256 + i], Byte(c.kind, index, i)) << b;
        }
        EXPECT_EQ(Bytes(area.end() - 16, area.end()), Bytes(16, 0xEE));
    }

    // The first block that cannot be read ends the read.
    logger_.refuseNthOf = {13, 13};
    // The count takes in the 13/13 requests of the cases above, so two more than those sent so far
    // is the second block of the next read. Block 0 arrives, block 1 is refused, and the result is
    // 0.
    logger_.refuseNth = static_cast<int>(AreaRequests().size()) + 2;
    Bytes area(3 * 256);
    EXPECT_EQ(maintenance_.ReadAreaBlocks(2, 0, 2, area), 0);
}

TEST_F(AreaBlocks, AreaOfALengthIsCoveredByItsBlocks)
{
    struct Case {
        int kind;
        std::size_t length;
        // Kind 2 reads the whole blocks that fit, 600 / 256 = 2. Kind 16 reads one block more than
        // that, so it covers a remainder but also asks for a block when the length is an exact
        // multiple or 0.
        std::vector<int> indexes;
        std::size_t filled;   // bytes of the area that the blocks fill
    };
    const Case cases[] = {
        {2, 600, {0, 1}, 512},        // the part of a block is left
        {2, 100, {}, 0},
        {16, 600, {0, 1, 2}, 600},
        {16, 512, {0, 1, 2}, 512},    // the last block is read, and kept only as far as the area goes
        {16, 0, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + ", " + std::to_string(c.length) + " bytes");
        // The area is followed by 256 guard bytes, room for the one extra block that kind 16
        // reads, so a write past the area would be seen and would not leave the buffer.
        Bytes memory(c.length + 256, 0xEE);
        const std::size_t before = AreaRequests().size();
        ASSERT_EQ(maintenance_.ReadAreaToLength(c.kind, std::span(memory.data(), c.length)), 1);
        const auto sent = AreaRequests();
        std::vector<int> indexes;
        for (std::size_t i = before; i < sent.size(); ++i) indexes.push_back(sent[i][1]);
        EXPECT_EQ(indexes, c.indexes);
        for (std::size_t i = 0; i < c.filled; ++i)
            ASSERT_EQ(memory[i], Byte(c.kind, static_cast<int>(i / 256), i % 256)) << i;
        // Covers both what a kind leaves unfilled inside the area, bytes 512 to 599 for kind 2
        // with 600 bytes, and the guard behind it.
        for (std::size_t i = c.filled; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xEE) << i;
    }
}

// Sets TZ for one test and puts it back afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied before the variable is changed, as the pointer from getenv need not
        // stay valid after that. Whether it was set at all is kept apart, since unset and empty
        // are different settings.
        if (had_) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // The destructor does the restoring, so it also happens when a failed assertion leaves the
    // test early.
    ~TimeZone()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

TEST_F(Maintenance, LoadAsksForTheFileReadsItAndGivesItsLastChange)
{
    // 12:30 on 5 June 2024 universal time is 14:30 two hours east of it.
    const TimeZone zone("UTC-2");
    const auto stamp = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(1717590600));
    const Bytes content = {1, 2, 3, 4, 5};
    const fs::path file = Write("sensors.bin", content);
    // The time is set after the file has been written, since writing would change it again.
    fs::last_write_time(file, stamp);
    const fs::path empty = Write("empty.bin", {});
    fs::last_write_time(empty, stamp);
    const fs::path missing = folder_ / "missing.bin";

    enum class Ask { NoChooser, Cancel, NoName, Chosen };
    struct Case {
        const char* what;
        // The mode decides both whether the chooser is asked and whether the content is read:
        // kLoadRead takes the named file, kLoadAskName asks and looks the file up, and
        // kLoadAskAndRead does both.
        int mode;
        Ask ask;
        fs::path chosen;   // what the chooser answers, or the named file
        std::size_t maxSize;
        int result;
        bool read;
        // Hour, minute, day, month and year as twelve digits, the form that WriteBcdTime reads. It
        // is given for a file that was found even if the load then fails for its size, and is
        // empty where none was found.
        const char* time;
    };
    const Case cases[] = {
        {"read the named file", kLoadRead, Ask::NoChooser, file, 100, 1, true, "143005062024"},
        {"ask, then only look up", kLoadAskName, Ask::Chosen, file, 100, 1, false, "143005062024"},
        {"ask and read", kLoadAskAndRead, Ask::Chosen, file, 100, 1, true, "143005062024"},
        {"not confirmed", kLoadAskAndRead, Ask::Cancel, file, 100, 2, false, ""},
        {"no name", kLoadAskName, Ask::NoName, file, 100, 11, false, ""},
        {"no chooser to ask", kLoadAskAndRead, Ask::NoChooser, file, 100, 11, false, ""},
        {"not found", kLoadRead, Ask::NoChooser, missing, 100, 11, false, ""},
        {"chosen but not found", kLoadAskName, Ask::Chosen, missing, 100, 11, false, ""},
        {"larger than allowed", kLoadRead, Ask::NoChooser, file, 4, 18, false, "143005062024"},
        {"empty when read", kLoadRead, Ask::NoChooser, empty, 100, 21, false, "143005062024"},
        {"empty but only looked up", kLoadAskName, Ask::Chosen, empty, 100, 1, false, "143005062024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path initial = folder_ / "initial.bin";
        // The path goes in as the name to offer and comes out as the name chosen. Without a
        // chooser it names the file itself.
        fs::path path = c.ask == Ask::Chosen || c.ask == Ask::NoName || c.ask == Ask::Cancel ? initial : c.chosen;
        fs::path offered;
        int asked = 0;
        OpenFileChooser chooser;
        if (c.ask != Ask::NoChooser) {
            chooser = [&](const fs::path& start) -> std::optional<fs::path> {
                ++asked;
                offered = start;
                if (c.ask == Ask::Cancel) return std::nullopt;
                if (c.ask == Ask::NoName) return fs::path();
                return c.chosen;
            };
        }
        // Old content in both outputs shows that a failed or lookup-only load clears the bytes and
        // that the time is replaced.
        Bytes bytes = {9};
        std::string time = "stale";
        EXPECT_EQ(LoadFamilyFile(c.mode, chooser, path, c.maxSize, bytes, time), c.result);
        EXPECT_EQ(bytes, c.read ? content : Bytes{});
        EXPECT_EQ(time, c.time);
        if (c.ask != Ask::NoChooser) {
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(offered, initial);
        }
        if (c.ask == Ask::Chosen) {
            // The choice is handed back even if that file turns out not to exist.
            EXPECT_EQ(path, c.chosen);
        }
    }

    // A named read never asks.
    fs::path path = file;
    Bytes bytes;
    std::string time;
    const OpenFileChooser never = [](const fs::path&) -> std::optional<fs::path> {
        ADD_FAILURE() << "asked for a named read";
        return std::nullopt;
    };
    EXPECT_EQ(LoadFamilyFile(kLoadRead, never, path, 100, bytes, time), 1);
    EXPECT_EQ(path, file);

    // Above 4 GB the length cannot be right (a sparse file takes no room).
    const fs::path huge = folder_ / "huge.bin";
    std::ofstream(huge, std::ios::binary).put('x');
    std::error_code ec;
    // One byte beyond 4 GB. If the file system cannot hold such a length, the error code is set
    // and the check is left out.
    fs::resize_file(huge, 0x100000001ull, ec);
    if (!ec) {
        path = huge;
        // The file is also above the limit of 100 bytes, so 15 shows that the impossible length is
        // judged before the limit, which would give 18.
        EXPECT_EQ(LoadFamilyFile(kLoadRead, {}, path, 100, bytes, time), 15);
        fs::remove(huge, ec);
    }
}

// Slave loggers behind a master of the pipe-2 protocol, a fresh one for each
// case. A slave's block is built from the layout: sub-model at 28, family at
// 30, firmware number in bytes 26 (high) and 27 (low), capability word at
// 55; its identity area lies in its own memory.
struct SlaveBench {
    ManualLoggerClock clock;
    SimulatedLogger logger{&clock};
    std::shared_ptr<SimulatedMaintenance> state = InstallMaintenanceHandlers(logger);
    CUsbLink link{logger, clock};
    CLoggerMaintenance maintenance{link, fs::temp_directory_path()};

    SlaveBench()
    {
        testing::SetUpLogger(logger, LoggerSetup{});
        // Switched after the set-up, so the protocol chosen here is the one in force when the link
        // is first opened.
        logger.eightPipe = false;
    }
    static Bytes SlaveBlock(std::uint16_t family, std::uint16_t firmware = 0x100, std::uint32_t capabilities = 0)
    {
        Bytes block(128, 0);
        // Any value but all ones will do at offset 8; with all ones the block would be taken as
        // unreadable.
        PutU32(block, 8, 1);
        PutU16(block, 28, 4);
        PutU16(block, 30, family);
        block[26] = static_cast<std::uint8_t>(firmware >> 8);
        block[27] = static_cast<std::uint8_t>(firmware & 0xFF);
        // A slave carries its capability word in the block itself, unlike the sub-model 4 master,
        // where it is taken from the identity area.
        PutU32(block, 55, capabilities);
        return block;
    }
    // The slave in `slot`, listed, with its identity bytes 0 and 1 set (or
    // left erased) at the identity address of hardware code 11 (family 5).
    void AddSlave(int slot, std::uint16_t firmware, std::uint32_t capabilities, bool identified = true)
    {
        state->slaves[slot] = SlaveBlock(5, firmware, capabilities);
        // Being present and being listed are separate: the list names the slaves that a check goes
        // through, while slaves holds those that answer.
        state->slaveList[static_cast<std::size_t>(slot)] = 1;
        // Erased bytes stand for an identity that was never written, the state the check looks for
        // with firmware 537.
        Bytes identity(32, 0xFF);
        if (identified) {
            identity[0] = 0x12;
            identity[1] = 0x34;
        }
        state->SetSlaveMemory(slot, 0xFF000A, identity);
    }
    std::vector<int> SlotsAsked() const
    {
        std::vector<int> slots;
        // 14/49 asks one slave for its information block and names the slot in payload byte 3.
        for (const SimulatedRequest& r : logger.Requests())
            if (r.type == 14 && r.sub == 49) slots.push_back(r.payload[3]);
        return slots;
    }
};

TEST(Slaves, InformationTakesIdentityBytesFromTheSlavesMemoryByHardwareCode)
{
    struct Case {
        const char* what;
        std::uint16_t family;
        std::uint32_t identityAt;   // 0: none read
    };
    const Case cases[] = {
        {"code 11", 5, 0xFF000A}, {"code 14", 22, 0x0E000A}, {"code 12", 2, 0xFE000A},
        {"no code", 0, 0xFE000A}, {"code 10 reads none", 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveBench bench;
        Bytes block = bench.SlaveBlock(c.family);
        // Bytes 25, 62 and 63 are the ones replaced from the identity. Their values lie outside
        // 0x40 to 0x5F, the range of the identity bytes, so it is clear which source each came
        // from.
        block[25] = 0xA5;
        block[62] = 0xA6;
        block[63] = 0xA7;
        bench.state->slaves[4] = block;
        Bytes identity(32);
        for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint8_t>(0x40 + i);
        if (c.identityAt != 0) bench.state->SetSlaveMemory(4, c.identityAt, identity);
        const std::size_t before = bench.logger.Requests().size();

        tagLOGGER_INFO info{};
        ASSERT_EQ(bench.maintenance.ReadSlaveInformation(4, info), 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
        std::vector<std::array<std::uint32_t, 3>> selects;   // sub, address, slot
        for (std::size_t i = before; i < bench.logger.Requests().size(); ++i) {
            const SimulatedRequest& r = bench.logger.Requests()[i];
            // 14/49 fetches the block itself and is left out; what remains are the commands that
            // select slave memory.
            if (r.type == 14 && r.sub != 49)
                selects.push_back({static_cast<std::uint32_t>(r.sub), r.address, r.payload[3]});
        }
        if (c.identityAt == 0) {
            EXPECT_TRUE(selects.empty());
            EXPECT_EQ(bytes[63], 0xA7);
            EXPECT_EQ(bytes[62], 0xA6);
            EXPECT_EQ(bytes[25], 0xA5);
        } else {
            // 16 bytes and 16 bytes further on, each one 16-byte chunk of slot 4's memory.
            EXPECT_EQ(selects, (std::vector<std::array<std::uint32_t, 3>>{{61, c.identityAt, 4},
                                                                          {61, c.identityAt + 16, 4}}));
            // The first two identity bytes arrive in reverse order, 0 at 63 and 1 at 62. Byte 22
            // lies in the second chunk, which is why one chunk of 16 is not enough.
            EXPECT_EQ(bytes[63], identity[0]);
            EXPECT_EQ(bytes[62], identity[1]);
            EXPECT_EQ(bytes[25], identity[22]);
        }
    }
}

TEST(Slaves, InformationFailsWith110WhenTheIdentityCannotBeRead)
{
    for (const std::pair<int, int>& refused : {std::make_pair(14, 61), std::make_pair(12, 1)}) {
        SCOPED_TRACE(std::to_string(refused.first) + "/" + std::to_string(refused.second));
        SlaveBench bench;
        bench.state->slaves[4] = bench.SlaveBlock(5);
        bench.logger.refuseNthOf = refused;
        bench.logger.refuseNth = refused.first == 12 ? 2 : 1;   // the first 12/1 carries the block itself
        tagLOGGER_INFO info{};
        // A block without its identity is not handed over as a success: the whole read fails with
        // the code of a slave that does not answer.
        EXPECT_EQ(bench.maintenance.ReadSlaveInformation(4, info), 110);
    }
}

// A listed slave is in conflict when its firmware is one of certain numbers and its capability
// bits include all those of the slot under test. For 0x3 against 0xF that holds; for 0x7 against
// 0x3 bit 2 is lacking and there is none. With 537 the unwritten identity decides. The result is
// 1, or the slot in conflict as a negative number.
TEST(Slaves, CheckComparesTheSlotWithEveryOtherListedSlave)
{
    struct Other {
        int slot;
        std::uint16_t firmware;
        std::uint32_t capabilities;
        bool identified;
        bool listed;
    };
    struct Case {
        const char* what;
        std::uint32_t capabilities;   // of the slave in slot 3
        std::vector<Other> others;
        int result;
    };
    const Case cases[] = {
        {"no other slave", 0x3, {}, 1},
        {"firmware 514 covering the slot's capabilities", 0x3, {{5, 514, 0xF, true, true}}, -5},
        {"equal capabilities conflict too", 0x3, {{5, 513, 0x3, true, true}}, -5},
        {"a capability the other lacks", 0x7, {{5, 514, 0x3, true, true}}, 1},
        {"firmware 520 and 534 to 536", 0x1, {{6, 520, 0x1, true, true}, {7, 535, 0x1, true, true}}, -6},
        {"firmware 512, 521 and 533 never conflict", 0x1,
         {{6, 512, 0x1, true, true}, {7, 521, 0x1, true, true}, {8, 533, 0x1, true, true}}, 1},
        {"firmware 537, identified", 0x1, {{9, 537, 0x1, true, true}}, 1},
        {"firmware 537, identity unwritten", 0x1, {{9, 537, 0x1, false, true}}, -9},
        {"a slave not listed is not compared", 0x1, {{9, 514, 0x1, true, false}}, 1},
        {"the lowest slot in conflict is named", 0x1, {{12, 536, 0x1, true, true}, {8, 515, 0x1, true, true}}, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveBench bench;
        bench.AddSlave(3, 0x100, c.capabilities);
        std::vector<int> listed{3};
        for (const Other& o : c.others) {
            bench.AddSlave(o.slot, o.firmware, o.capabilities, o.identified);
            // AddSlave has entered the slot in the list, so an unlisted one has to be taken out
            // again while the slave itself stays and could answer.
            if (o.listed)
                listed.push_back(o.slot);
            else
                bench.state->slaveList[static_cast<std::size_t>(o.slot)] = 0;
        }
        EXPECT_EQ(bench.maintenance.CheckSlaves(3), c.result);
        EXPECT_TRUE(bench.logger.Sent(14, 7));    // the master
        EXPECT_TRUE(bench.logger.Sent(13, 27));   // the slave list
        std::vector<int> asked = bench.SlotsAsked();
        std::sort(asked.begin(), asked.end());
        std::sort(listed.begin(), listed.end());
        // Sorted lists are compared because the order of asking is not fixed here. Equality means
        // that each listed slave is asked exactly once, the slot under test included, and that an
        // unlisted one is left alone.
        EXPECT_EQ(asked, listed);
    }
}

TEST(Slaves, CheckGivesTheCodeOfAReadThatFailed)
{
    struct Case {
        const char* what;
        std::pair<int, int> refused;
        bool silentListedSlave;
        int result;
    };
    const Case cases[] = {
        {"master unreadable", {14, 7}, false, 101},
        {"slave list unreadable", {13, 27}, false, 102},
        {"a listed slave that does not answer", {0, 0}, true, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveBench bench;
        bench.AddSlave(3, 0x100, 0x1);
        // A type of 0 in the table stands for no refusal.
        if (c.refused.first != 0) bench.logger.refused = {c.refused};
        // Slot 11 is in the list but no slave is there. The check must not pass over it, since a
        // slave that cannot be read cannot be compared.
        if (c.silentListedSlave) bench.state->slaveList[11] = 1;
        EXPECT_EQ(bench.maintenance.CheckSlaves(3), c.result);
    }
}

// A logger of the slave protocol keeps its ECU driver in the slave of slot 1:
// written there by the slave programming, read back from that slave's memory.
TEST(Slaves, DriverOfTheSlaveProtocolIsReadBackFromSlot1)
{
    SlaveBench bench;
    // In the pipe-2 protocol the model number is taken from the block and not from the identity
    // area, so it has to be put here.
    PutU32(bench.logger.infoBlock, 4, 33);   // the model number, as the pipe-2 block carries it
    SetDriverKind(bench.logger, 2);
    SetCapabilities(bench.logger, 0x00018000);   // the master allows driver operations
    bench.state->slaves[1] = SlaveBench::SlaveBlock(5);
    // The master's flash gets a different content at the very address the driver has in the slave,
    // so a read from the wrong device could not pass.
    bench.logger.SetIdentityBytes(0xFF8000, Bytes(kDriverRecordSize, 0x77));   // the master's own flash
    const Bytes driver = DriverRecord(42, 3);
    ASSERT_EQ(bench.maintenance.WriteEcuDriverToLogger(driver.data()), 1);
    Bytes back(kDriverRecordSize);
    ASSERT_EQ(bench.maintenance.ReadEcuDriverFromLogger(back.data()), 1);
    // The record ends in erased bytes that the programming leaves out, so the slave's unwritten
    // memory has to read as 0xFF for the two to be equal.
    EXPECT_EQ(back, driver);
    EXPECT_TRUE(bench.logger.Sent(14, 4));
}

// The maintenance writes (12/0 and a bulk write) use pipe 0x02 in either
// protocol; only the flash blocks of an eight-pipe logger, written as blocks
// of kind 3, go out on that protocol's pipe 0x01.
TEST(MaintenanceWrites, PipeOfEachWrite)
{
    struct Case {
        const char* what;
        bool eightPipe;
        // A plain function pointer is enough, as none of the lambdas below captures anything.
        int (*write)(CLoggerMaintenance&, const Bytes&);
        std::uint8_t pipe;
    };
    const auto byParts = [](CLoggerMaintenance& m, const Bytes& d) { return m.WriteAreaByParts(1, d.data(), 300); };
    const auto slaveBlock = [](CLoggerMaintenance& m, const Bytes& d) { return m.WriteSlaveBlock(2, d.data()); };
    const auto flash = [](CLoggerMaintenance& m, const Bytes& d) { return m.ProgramFlashArea(true, d.data(), 512); };
    const auto backwards = [](CLoggerMaintenance& m, const Bytes& d) { return m.WriteAreaBackwards(d.data(), 300); };
    const Case cases[] = {
        {"by parts, eight-pipe", true, byParts, 0x02},         {"by parts, pipe-2", false, byParts, 0x02},
        {"slave block, eight-pipe", true, slaveBlock, 0x02},   {"backwards, eight-pipe", true, backwards, 0x02},
        {"flash blocks, eight-pipe", true, flash, 0x01},       {"flash blocks, pipe-2", false, flash, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveBench bench;
        bench.logger.eightPipe = c.eightPipe;
        bench.state->slaves[2] = SlaveBench::SlaveBlock(5);
        // Opened after the protocol has been chosen and before the write, which is called here on
        // a link that is already open.
        ASSERT_EQ(bench.link.UsbOpen(), 1);
        Bytes data(512);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(c.write(bench.maintenance, data), 1);
        // Without a write the loop below would check nothing and the case would pass.
        ASSERT_FALSE(bench.logger.BulkWrites().empty());
        for (const auto& [pipe, length] : bench.logger.BulkWrites()) EXPECT_EQ(pipe, c.pipe) << length;
    }
}

// Kind 1 of the area reads is the whole 64 KB area at once: the length
// words of 13/13 and 12/1 carry 0 for it.
TEST(MaintenanceAreas, Kind1IsReadWholeAtOnce)
{
    SlaveBench bench;
    Bytes area(0x10000);
    // The upper part of the position is added in, so neighbouring stretches of 256 bytes differ
    // and one delivered in the wrong place is noticed.
    for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i * 5 + (i >> 8));
    bench.logger.SetHandler(13, 13, [&area](SimulatedLogger& l, const SimulatedRequest& r) {
        const int kind = r.payload[7] | (r.payload[8] << 8);
        // 0x10000 does not fit a 16-bit length and leaves 0 there. The answer is given for exactly
        // that request and refused for others.
        if (kind != 1 || r.length != 0) return false;
        l.QueueRead(area);
        return true;
    });
    Bytes buffer(0x10000, 0xEE);
    ASSERT_EQ(bench.maintenance.ReadAreaByKind(1, 0, 0, CLoggerMaintenance::kWholeArea, buffer.data()), 1);
    EXPECT_EQ(buffer, area);
    // Two requests and one bulk read carry all 65536 bytes; split into blocks the area would take
    // many more.
    ASSERT_EQ(bench.logger.Requests().size(), 2u);
    EXPECT_EQ(bench.logger.Requests()[1].type, 12);
    EXPECT_EQ(bench.logger.Requests()[1].length, 0);
    EXPECT_EQ(bench.logger.BulkReads(), (std::vector<std::pair<std::uint8_t, std::size_t>>{{0x82, 0x10000}}));
    // One byte above the whole area is turned down with 0.
    EXPECT_EQ(bench.maintenance.ReadAreaByKind(1, 0, 0, CLoggerMaintenance::kWholeArea + 1, buffer.data()), 0);
}

TEST(MaintenanceAreas, UsedMemoryStateAsksForTheWholeHeaderInThePipe2Protocol)
{
    SlaveBench bench;   // pipe-2
    bench.logger.usedEnd = 0x4321;
    ASSERT_EQ(bench.link.UsbOpen(), 1);
    EXPECT_EQ(bench.maintenance.UsedMemoryState(), 0x4321u);
    ASSERT_FALSE(bench.logger.Requests().empty());
    // The pipe-2 protocol gets the used end through 13/13, where the eight-pipe logger is asked
    // with 14/16. A full block of 256 bytes is requested although the end is a single number.
    const SimulatedRequest& ask = bench.logger.Requests().front();
    EXPECT_EQ(ask.type, 13);
    EXPECT_EQ(ask.sub, 13);
    EXPECT_EQ(ask.length, 256);
}

// The slave programming and the slave block writes announce their length
// through the transfer-length operation, whose time-out is 57.
TEST(Slaves, TransferLengthTooSlowGives57)
{
    for (bool programming : {true, false}) {
        SCOPED_TRACE(programming ? "programming" : "block");
        SlaveBench bench;
        bench.state->slaves[1] = SlaveBench::SlaveBlock(5);
        // 5 s is beyond what 14/55 is allowed. It comes before any data, so both writes have to
        // stop at this point.
        bench.logger.stallMs[{14, 55}] = 5000;
        const Bytes driver = DriverRecord(42, 3);
        const int result = programming ? bench.maintenance.SlaveProgram(1, driver.data())
                                       : bench.maintenance.WriteSlaveBlock(1, driver.data() + 100);
        EXPECT_EQ(result, 57);
        // After the time-out neither of the commands that would follow may go out, or the slave
        // would act on data whose length it was never given.
        EXPECT_FALSE(bench.logger.Sent(14, 59));
        EXPECT_FALSE(bench.logger.Sent(14, 66));
    }
}

}  // namespace
}  // namespace qeldownload
