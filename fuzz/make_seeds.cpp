// Writes the seed corpus of every fuzz target into <folder>/<target>/, made by
// the tests' own byte builders from the documented layouts (never by our writers).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/_common_code/gestione_drk/drk_file_builder.h"
#include "tests/_common_code/gestione_drk/drk_old_file_builder.h"
#include "tests/download/logger/imd_fixture.h"

namespace fs = std::filesystem;
using namespace drktest;

namespace {

// The folder is created first because an output stream makes no missing directories. Opening the
// stream empties a file already there, so a second run replaces a seed instead of adding to it.
void Put(const fs::path& folder, const std::string& name, const std::string& text)
{
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
}

// The length is passed along with the pointer, so zero bytes inside the seed are written like the
// rest.
void Put(const fs::path& folder, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same count goes into the field and into the ramp call, so callers change the two together.
Channel Logged(const std::string& name, std::uint32_t count, std::uint16_t first)
{
    Channel c;
    c.name = name;
    c.count = count;
    c.raw = RampSamples(count, first, 3);
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without a folder argument nothing is written and the exit code is 2; argv[1] is read only
    // after this check.
    if (argc < 2) return 2;
    const fs::path root = argv[1];

    const fs::path drk = root / "drk_open";
    Put(drk, "v600.drk", GoodTest().Build());
    {
        // A separate copy of the good test, so the added run does not reach v600.drk.
        Test600 t = GoodTest();
        t.version = 600;
        t.runs.push_back({3, 1100, 11000, 20, 50, 1524.0f, 4000, 6000, 7500, 9000});
        Put(drk, "v600_slip.drk", t.Build());
    }
    for (const std::uint16_t version : {400, 450, 451}) {
        Test400 t;
        t.version = version;
        t.channels = {Logged("rpm", 40, 1000), Logged("shaft", 40, 200)};
        t.laps = {{2000, 1, 1, 1, 0}, {2000, 2, 1, 1, 0}};
        Put(drk, "v" + std::to_string(version) + ".drk", t.Build());
    }
    // The first channel keeps the builder's default name; only the second is renamed.
    for (const std::uint16_t version : {100, 200, 320}) {
        Test100 t;
        t.version = version;
        OldChannel100 a;
        a.samples.assign(10, 1.5f);
        OldChannel100 b;
        b.name = "shaft";
        b.samples.assign(10, 7.0f);
        t.channels = {a, b};
        t.laps = {{1000, 1, 1, 1, 0}};
        Put(drk, "v" + std::to_string(version) + ".drk", t.Build());
    }
    {
        // One object makes both files, so the order matters: the laps and lap samples set for
        // v500_raw.drk carry over into v550.drk, while version, channels and image are replaced in
        // between.
        Test500 t;
        t.channels = {Logged("Engine", 100, 0), Logged("Shaft", 100, 0)};
        // Clearing raw leaves the declared count at 100.
        t.channels[0].raw.clear();
        t.channels[1].raw.clear();
        t.laps = {{200, 1, 2, 1, 0}};
        t.lapSamples = {200};
        t.image = TwoChannelImage(100, 200).Build();
        Put(drk, "v500_raw.drk", t.Build());
        t.version = 550;
        t.channels = {Logged("rpm", 100, 5000), Logged("shaft", 100, 7000)};
        t.image = Bytes(3000, 0x33);
        Put(drk, "v550.drk", t.Build());
    }

    const fs::path import = root / "import";
    // The last row ends in a tab, which leaves its Shaft cell empty.
    Put(import, "table.txt", "Time\tRPM\tShaft\ns\trpm\trpm\n0.00\t3000\t100\n0.01\t3100\t120\n0.02\t3200\t\n");
    Put(import, "comma.csv", "Time,RPM\ns,rpm\n0,1\n0.5,2\n1.0,3\n");
    Put(import, "blocks.txt", "PiToolboxVersionedASCIIDataSet\nVersion\t2\n\n{ChannelBlock}\nTime\tRPM\n0.0\t1000\n0.1\t1100\n");
    Put(import, "motec.csv", "\"Format\",\"MoTeC CSV File\"\n\"Time\",\"RPM\"\n\"s\",\"rpm\"\n\n\"0.0\",\"1000\"\n\"0.1\",\"1200\"\n");

    const fs::path math = root / "math";
    // RPM and SHAFT are the names the math target gives its input channels. There RPM is 3000 + 10
    // * i, so the IF turns to 1 at sample 51 (3510), and SHAFT is 0 at sample 3, which makes the
    // last formula divide by zero.
    const std::vector<std::string> formulas = {
        "RPM*2", "IF(RPM>3500,1,0)", "deriv(SHAFT)", "max(RPM,SHAFT)+sqrt(abs(SHAFT))",
        "lap_integ(SHAFT)", "atan2(RPM,SHAFT)^2", "band_pass(RPM,1,10)", "(1)(2)", "time", "RPM/SHAFT-(-3)"};
    // Files are named by position, f0 to f9, so a formula inserted in the middle renames those
    // after it.
    for (std::size_t i = 0; i < formulas.size(); ++i) Put(math, "f" + std::to_string(i), formulas[i]);

    const fs::path profile = root / "profile";
    Put(profile, "plain.ini", "[General]\nLine Width=3\nTime Window=10000\n[Other]\nA = 1 \n");
    // The section and its key come twice, differing only in case.
    Put(profile, "crlf.ini", "; comment\r\n[General]\r\nKey=x\r\n\r\n[general]\r\nkey=y\r\n");

    const fs::path handover = root / "handover";
    Put(handover, "two.kjs",
        "[GENERAL]\nNFILES=2\nPATH_0000=/tmp/a/\nNAME_0000=one.drk\nPATH_0001=/tmp/b/\nNAME_0001=two.drk\n");
    // The count is the largest signed 32-bit number, yet only one entry follows.
    Put(handover, "huge.kjs", "[GENERAL]\nNFILES=2147483647\nPATH_0000=/x/\nNAME_0000=y.drk\n");

    // Firmware images: S2 records at the top of the 24-bit space, an S1
    // record, and the end records.
    const fs::path srecord = root / "srecord";
    // In the S2 record, 08 counts three address bytes (FFC000), four data bytes and the checksum.
    // The bytes from the count on sum to 1D1 hex; the low byte D1 inverted gives 2E. An edited
    // record needs its checksum worked out again.
    Put(srecord, "s2.mhx", "S0030000FC\nS208FFC000010203042E\nS804000000FB\n");
    Put(srecord, "s1.mhx", "S1070100AABBCCDDE9\nS9030000FC\n");
    // Slip export files as the logbook writes them: one run's values.
    const fs::path slip = root / "slip_export";
    Put(slip, "full.txt",
        "[Garvex]\r\nCODICE_RUN=12\r\nNOME_RUN=Final\r\nNOTE_RUN=good\r\nCODICE_TIPO_RUN=1\r\n"
        "DRIVE_NUMBER=3\r\nDRIVEN_NUMBER=41\r\nWHEEL_CIRC=2540\r\nTIME_DIAL_IN=6.5\r\n"
        "TIME_REACTION=0.0123\r\nTIME_0060=1.05\r\nTIME_0330=3.1\r\nTIME_0660=4.9\r\nTIME_1000=6.2\r\n"
        "TIME_1320=7.3\r\nSPEED_0330=120.5\r\nSPEED_0660=150\r\nSPEED_1320=180.25\r\nLANE=L\r\n"
        "VICTORY=W\r\nMARGIN_OF_VICTORY=0.01\r\nWEATHER_CONDITION=Sunny\r\nWIND_DIRECTION=-90\r\n"
        "TEMP_AIR=25\r\nHUMIDITY=40\r\nPRESSURE=1013\r\nNOTE_TIMESLIP=slip\r\nRPM_121_TIME=2.5\r\n");
    // A negative code with a trailing letter, a time that is no number, and a 300-character name
    // for the target's check that the record's text stays terminated.
    Put(slip, "short.txt", "[Garvex]\nCODICE_RUN=-4x\nTIME_1320=abc\nNOME_RUN=" + std::string(300, 'n') + "\n");

    // The run manager's selection settings.
    const fs::path selection = root / "dbselection";
    // Each child_of gives the item_id of its parent: C (3) hangs under B (2), and B under A (1).
    // The two counts match the numbered sections, so a new section needs its count raised.
    Put(selection, "tree.ini",
        "[Selection]\r\nStyle=2\r\n[Histo]\r\nPeriod=19\r\n"
        "[Custom]\r\nSelection=3\r\nNumberOfCriteria=3\r\nNumberOfBySelCriteria=1\r\n"
        "[Custom#00]\r\nname=A\r\nitem_id=1\r\nchild_of=0\r\ntime_ck=1\r\ntime_from=100\r\ntime_to=200\r\n"
        "[Custom#01]\r\nname=B\r\nitem_id=2\r\nchild_of=1\r\nchamp_ck=1\r\nchamp_id=1,2,\r\n"
        "[Custom#02]\r\nname=C\r\nitem_id=3\r\nchild_of=2\r\nracer_ck=1\r\nracer_id=4,\r\n"
        "[CustBySel#00]\r\nname=S\r\nitem_id=4\r\nchild_of=0\r\ntests=1,2,\r\nselection=1,3,4,\r\n");
    Put(selection, "champ.ini", "[Selection]\nStyle=0\n[Champ_Track]\nChampionship=5\nTrack=-1\n");
    // Logger memory from address 0 with two tests of different end markers.
    {
        namespace imd = qeldownload::testing;
        imd::LoggerMemory memory;
        imd::LoggedTest first, second;
        first.samples = imd::RampSamples(60, 1);
        second.run = 2;
        second.samples = imd::RampSamples(30, 7);
        // Only the second test sets its end type; the first keeps the fixture's default.
        second.endType = 0x82;
        imd::WriteTests(memory.area, memory.directory, {first, second});
        const std::vector<std::uint8_t> bytes = memory.Bytes(0x30000);
        Put(root / "imd", "two_tests.bin", Bytes(bytes.begin(), bytes.end()));
    }
    return 0;
}
