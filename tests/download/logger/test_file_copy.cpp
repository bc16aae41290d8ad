/*
 * Exercises the copying functions of CFileCopy on real files: copies cut into numbered parts,
 * copies into one target, refusals, unreadable chunks, aborts and failing writes. A test writes a
 * source with Pattern and Write into a folder from Dir, runs the copy, then judges it by the
 * returned code, the counters it filled, the captured messages and what Read and Names find on
 * disk. A MessageCapture has to be alive before the call whose messages it collects. FailingSource
 * stands between CopyFileChunks and the disk so that chosen reads fail.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "download/logger/file_copy.h"
#include "platform/notifier.h"
#include "tests/platform/temp_folder.h"

namespace qeldownload {
namespace {

namespace fs = std::filesystem;

// The expected part sizes are multiples of this, and FailingSource numbers its chunks by it, so a
// change here means working out those figures again.
constexpr std::uint32_t kBuffer = 65536;

// Bytes that differ from chunk to chunk, so a chunk out of place shows.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // 31 * 65536 is a multiple of 256, so the first term alone would repeat exactly in each chunk;
    // i / 65536 shifts chunk 1 by one, chunk 2 by two and so on. Byte 0 is 0 and byte 65536 is 1.
    // Chunks look alike again 256 chunks apart, well beyond the 81 chunks of the largest source
    // here.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + i / 65536) & 0xFF);
    return bytes;
}

// A file that cannot be opened gives an empty string, just as an empty file does; Names is what
// tells whether a file exists.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The files of a folder by name, hidden ones too.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Folder iteration has no set order, so the names are sorted to be comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class FileCopy : public ::testing::Test {
protected:
    fs::path Dir(const char* name) {
        const fs::path dir = folder_.Path() / name;
        fs::create_directories(dir);
        return dir;
    }
    pelmora::testing::TempFolder folder_;
};

// A source of several megabytes split at a limit: every part but the last
// holds as many whole chunks as fit under the limit, the parts follow one
// another under the next numbers, and together they are the source. A source
// that ends with a full part makes no empty part after it.
TEST_F(FileCopy, SplitCopyCutsTheSourceIntoPartsUnderTheLimit) {
    // A limit of 1000000 holds 15 whole chunks of 65536, which is 983040 bytes. The first source
    // has 5255225 bytes: five such parts take 4915200 and leave 340025 for the sixth.
    const struct {
        std::size_t size;
        std::uint64_t limit;
        std::vector<std::size_t> parts;
    } cases[] = {
        {5 * 1024 * 1024 + 12345, 1000000, {983040, 983040, 983040, 983040, 983040, 340025}},
        {2 * 983040, 1000000, {983040, 983040}},
        {300000, 1000, {300000}},  // a limit below the buffer size never fills a part
        {100, 1000000, {100}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const fs::path in = Dir(("in" + std::to_string(run)).c_str());
        // The number goes up after the input folder has used it, so in0 goes with out0. A new pair
        // per case keeps the parts of an earlier case out of the list from Names.
        const fs::path out = Dir(("out" + std::to_string(run++)).c_str());
        const std::string source = Pattern(c.size);
        Write(in / "big.bin", source);
        std::uint64_t length = 0, skipped = 0;
        std::atomic<std::int32_t> abort{0};
        pelmora::MessageCapture boxes;
        EXPECT_EQ(CFileCopy::CopyFileSplit((in / "big.bin").string(), (out / "big.bin").string(), c.limit, kBuffer,
                                           &length, &skipped, &abort),
                  kCopyEndReached);
        EXPECT_TRUE(boxes.Messages().empty());
        EXPECT_EQ(length, c.size);
        EXPECT_EQ(skipped, 0u);
        std::vector<std::string> expected{"big.bin"};
        // The first part keeps the target's name and the next ones count from 001: big.bin,
        // big_001.bin, big_002.bin. This is also their sorted order, since '.' sorts before '_',
        // so the list can be compared with Names as it is.
        for (std::size_t p = 1; p < c.parts.size(); ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "big_%03zu.bin", p);
            expected.push_back(name);
        }
        ASSERT_EQ(Names(out), expected);
        std::string joined;
        for (std::size_t p = 0; p < expected.size(); ++p) {
            const std::string part = Read(out / expected[p]);
            EXPECT_EQ(part.size(), c.parts[p]) << expected[p];
            EXPECT_LE(part.size(), std::max<std::uint64_t>(c.limit, c.size)) << expected[p];
            joined += part;
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(joined == source);
    }
}

TEST_F(FileCopy, LimitedCopyFillsOneTarget) {
    // A limit of 0 means no limit. The second case allows 131172 bytes: two chunks make 131072 and
    // a third would go over, so the copy ends there as full. A limit of 1000, less than one chunk,
    // does not hold the copy back and the whole source arrives.
    const struct {
        std::size_t size;
        std::uint64_t limit;
        std::uint32_t buffer;
        int result;
        std::size_t copied;
    } cases[] = {
        {3 * 65536 + 7, 0, kBuffer, kCopyEndReached, 3 * 65536 + 7},
        {3 * 65536 + 7, 2 * 65536 + 100, kBuffer, kCopyTargetFull, 2 * 65536},
        {3 * 65536 + 7, 1000, kBuffer, kCopyEndReached, 3 * 65536 + 7},
        {1000, 0, kBuffer, kCopyEndReached, 1000},  // one chunk
        {200000, 0, 0, kCopyEndReached, 200000},    // no buffer size given: chunks of its own
    };
    const fs::path dir = Dir("limited");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string source = Pattern(c.size);
        Write(dir / "src.bin", source);
        Write(dir / "dst.bin", "an older file of that name");
        tagCOPY_PROGRESS p;
        // A count left from before must not be added to: targetSize has to end as the bytes of
        // this copy, not 77 more.
        p.targetSize = 77;
        EXPECT_EQ(CFileCopy::CopyFileLimited((dir / "src.bin").string(), (dir / "dst.bin").string(), c.limit,
                                             c.buffer, &p.sourcePosition, &p.targetSize, &p.sourceLength,
                                             &p.skippedBytes, &p.abortFlag),
                  c.result);
        EXPECT_TRUE(Read(dir / "dst.bin") == source.substr(0, c.copied));
        EXPECT_EQ(p.sourceLength, c.size);
        EXPECT_EQ(p.sourcePosition, c.copied);
        EXPECT_EQ(p.targetSize, c.copied);
        EXPECT_EQ(Names(dir), (std::vector<std::string>{"dst.bin", "src.bin"}));
    }
}

// Whatever names the source as the target (the same text, another spelling
// of its path, a link, a second name) is refused before anything is opened:
// the source keeps every byte.
TEST_F(FileCopy, SourceNamedAsTargetIsRefusedAndKept) {
    const fs::path dir = Dir("same");
    // The folder has to exist, as the system resolves sub/.. step by step and would otherwise not
    // find the source by that path.
    fs::create_directories(dir / "sub");
    const std::string source = Pattern(150000);
    Write(dir / "src.bin", source);
    fs::create_symlink(dir / "src.bin", dir / "link.bin");
    fs::create_hard_link(dir / "src.bin", dir / "second.bin");
    const std::string src = (dir / "src.bin").string();
    // The last entry, the hard link, is an ordinary path that leads to no other, so comparing
    // resolved paths would not catch it; what the two names share is the file on disk.
    const std::string targets[] = {src, dir.string() + "/./src.bin", dir.string() + "/sub/../src.bin",
                                   (dir / "link.bin").string(), (dir / "second.bin").string()};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // Both ways of copying must refuse ahead of opening the target, since opening it for
        // writing could empty the source. The capture sits inside the loop, so one message is
        // expected per call.
        for (const bool split : {false, true}) {
            pelmora::MessageCapture boxes;
            std::uint64_t position = 0, size = 0, length = 0, skipped = 0;
            const int result =
                split ? CFileCopy::CopyFileSplit(src, target, 65536, kBuffer, &length, &skipped, nullptr)
                      : CFileCopy::CopyFileLimited(src, target, 0, kBuffer, &position, &size, &length, &skipped,
                                                   nullptr);
            EXPECT_EQ(result, kCopySameFile);
            ASSERT_EQ(boxes.Messages().size(), 1u);
            // rfind with start 0 can match just at the beginning, so this checks the opening words
            // and leaves the rest of the text free.
            EXPECT_EQ(boxes.Messages()[0].text.rfind("ATTENZIONE: \n i file ORIGINE e DESTINAZIONE coincidono", 0),
                      0u);
            EXPECT_EQ(boxes.Messages()[0].icon, pelmora::MessageIcon::Warning);
            EXPECT_TRUE(Read(dir / "src.bin") == source);
        }
        pelmora::MessageCapture quiet;
        EXPECT_EQ(CFileCopy::CheckCopyNamesDiffer(src, target, false), kCopySameFile);
        EXPECT_TRUE(quiet.Messages().empty());
    }
    // A target that does not exist yet cannot be the source, so it passes, and the check does not
    // create it: other.bin is missing from the list below.
    EXPECT_EQ(CFileCopy::CheckCopyNamesDiffer(src, (dir / "other.bin").string(), true), kCopyPassed);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.bin", "second.bin", "src.bin", "sub"}));
}

TEST_F(FileCopy, ChecksAndOpensSayWhatFailed) {
    const fs::path dir = Dir("opens");
    Write(dir / "src.bin", "source");
    Write(dir / "locked.bin", "kept");
    ::chmod((dir / "locked.bin").c_str(), 0444);
    const std::string src = (dir / "src.bin").string();
    // Empty names are caught ahead of the opens. A folder as the source has to be refused at the
    // open, although POSIX systems let a folder be opened for reading and fail at the first read.
    // For the target, a missing parent folder, a read-only file and a folder end in the same code.
    const struct {
        std::string source, target;
        int result;
        const char* text;  // the message begins with it
        pelmora::MessageIcon icon;
    } cases[] = {
        {"", src, kCopyNameMissing, "ATTENZIONE: \n definire i file ORIGINE e DESTINAZIONE",
         pelmora::MessageIcon::Warning},
        {src, "", kCopyNameMissing, "ATTENZIONE: \n definire i file ORIGINE e DESTINAZIONE",
         pelmora::MessageIcon::Warning},
        {(dir / "none.bin").string(), (dir / "t.bin").string(), kCopySourceNotOpened,
         "Errore aprendo il file ORIGINE", pelmora::MessageIcon::Error},
        {dir.string(), (dir / "t.bin").string(), kCopySourceNotOpened, "Errore aprendo il file ORIGINE",
         pelmora::MessageIcon::Error},
        {src, (dir / "no folder" / "t.bin").string(), kCopyTargetNotCreated, "Errore aprendo il file DESTINAZIONE",
         pelmora::MessageIcon::Error},
        {src, (dir / "locked.bin").string(), kCopyTargetNotCreated, "Errore aprendo il file DESTINAZIONE",
         pelmora::MessageIcon::Error},
        {src, folder_.Path().string(), kCopyTargetNotCreated, "Errore aprendo il file DESTINAZIONE",
         pelmora::MessageIcon::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.target);
        pelmora::MessageCapture boxes;
        std::uint64_t position = 0, size = 0, length = 0, skipped = 0;
        EXPECT_EQ(CFileCopy::CopyFileLimited(c.source, c.target, 0, kBuffer, &position, &size, &length, &skipped,
                                             nullptr),
                  c.result);
        ASSERT_EQ(boxes.Messages().size(), 1u);
        const std::string& text = boxes.Messages()[0].text;
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        EXPECT_EQ(boxes.Messages()[0].icon, c.icon);
        // An open that failed names the file it could not open.
        if (c.result == kCopySourceNotOpened) {
            EXPECT_NE(text.find("'" + c.source + "'"), std::string::npos) << text;
        }
        if (c.result == kCopyTargetNotCreated) {
            EXPECT_NE(text.find("'" + c.target + "'"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(Read(dir / "locked.bin"), "kept");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"locked.bin", "src.bin"}));

    // Without messages asked for, the checks and opens only answer.
    pelmora::MessageCapture quiet;
    CopySourceFile in;
    CopyTargetFile out;
    EXPECT_EQ(CFileCopy::CheckCopyNames("", "x", false), kCopyNameMissing);
    EXPECT_EQ(CFileCopy::OpenCopySource((dir / "none.bin").string(), in, false), kCopySourceNotOpened);
    EXPECT_EQ(CFileCopy::OpenCopyTarget((dir / "no folder" / "t").string(), out, false), kCopyTargetNotCreated);
    EXPECT_TRUE(quiet.Messages().empty());
}

// A source whose reads fail at chosen chunks.
class FailingSource : public CopySourceFile {
public:
    std::set<std::uint64_t> failing;  // chunk numbers
    bool ReadAt(std::uint64_t position, std::uint8_t* buffer, std::size_t size, std::size_t& read) override {
        // The position is turned into a chunk number, so a read anywhere from 131072 to 196607
        // belongs to chunk 2. A failed read answers false with read at 0; other reads go to the
        // real file.
        if (failing.count(position / kBuffer) != 0) {
            read = 0;
            return false;
        }
        return CopySourceFile::ReadAt(position, buffer, size, read);
    }
};

// A chunk that cannot be read is left out and counted, and the copy goes on
// to the end of the source; one that fails at the end ends the copy.
TEST_F(FileCopy, UnreadableChunksAreSkippedAndCounted) {
    const fs::path dir = Dir("skips");
    const std::string source = Pattern(4 * 65536 - 10);  // three whole chunks and one short
    Write(dir / "src.bin", source);
    // Skipped bytes are counted in whole chunks: chunk 3 holds 65526 bytes, yet losing it adds
    // 65536. In the last row the numbers 4 to 6 lie past the end of the source and add nothing, so
    // the count stops at four chunks and the target stays empty.
    const struct {
        std::set<std::uint64_t> failing;
        std::uint64_t skipped;
        std::string copied;
    } cases[] = {
        {{1}, 65536, source.substr(0, 65536) + source.substr(2 * 65536)},
        {{3}, 65536, source.substr(0, 3 * 65536)},
        {{0, 2}, 2 * 65536, source.substr(65536, 65536) + source.substr(3 * 65536)},
        {{0, 1, 2, 3, 4, 5, 6}, 4 * 65536, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skipped);
        FailingSource in;
        in.failing = c.failing;
        CopyTargetFile out;
        ASSERT_EQ(CFileCopy::OpenCopySource((dir / "src.bin").string(), in, true), kCopyPassed);
        ASSERT_EQ(CFileCopy::OpenCopyTarget((dir / "dst.bin").string(), out, true), kCopyPassed);
        tagCOPY_PROGRESS p;
        EXPECT_EQ(CFileCopy::CopyFileChunks(in, out, 0, kBuffer, &p.sourcePosition, &p.targetSize, &p.sourceLength,
                                            &p.skippedBytes, &p.abortFlag),
                  kCopyEndReached);
        EXPECT_EQ(p.skippedBytes, c.skipped);
        ASSERT_TRUE(out.Close());
        EXPECT_TRUE(Read(dir / "dst.bin") == c.copied);
        EXPECT_EQ(p.targetSize, c.copied.size());
    }

    // The parts of one copy add up what each of them skipped.
    FailingSource in;
    in.failing = {0, 2};
    ASSERT_EQ(CFileCopy::OpenCopySource((dir / "src.bin").string(), in, true), kCopyPassed);
    // These live outside the loop, so the second part goes on where the first ended and adds to
    // its count, while size starts at 0 for each target.
    std::uint64_t position = 0, length = 0, skipped = 0;
    for (const char* part : {"p1.bin", "p2.bin"}) {
        CopyTargetFile out;
        ASSERT_EQ(CFileCopy::OpenCopyTarget((dir / part).string(), out, true), kCopyPassed);
        std::uint64_t size = 0;
        // Skipped chunks take no room in the target. p1 loses chunk 0 and is full with chunk 1; p2
        // loses chunk 2 and takes the 65526 bytes of chunk 3, after which another chunk would not
        // fit under 65536, so it ends as full too.
        EXPECT_EQ(CFileCopy::CopyFileChunks(in, out, 65536, kBuffer, &position, &size, &length, &skipped, nullptr),
                  kCopyTargetFull);
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(skipped, 2u * 65536);
}

// A copy stopped by its flag ends after the chunk under way; what it wrote
// replaces nothing, and a split copy stops making parts.
TEST_F(FileCopy, AbortStopsAfterTheCurrentChunk) {
    const fs::path dir = Dir("abort");
    const fs::path out = Dir("abort-out");
    Write(dir / "src.bin", Pattern(5 * 65536));
    Write(out / "dst.bin", "kept");
    tagCOPY_PROGRESS p;
    // Set before the copy begins, and still one chunk goes through: the source position ends at
    // 65536, not 0.
    p.abortFlag = 1;
    EXPECT_EQ(CFileCopy::CopyFileLimited((dir / "src.bin").string(), (out / "dst.bin").string(), 0, kBuffer,
                                         &p.sourcePosition, &p.targetSize, &p.sourceLength, &p.skippedBytes,
                                         &p.abortFlag),
              kCopyAborted);
    EXPECT_EQ(p.sourcePosition, 65536u);
    EXPECT_EQ(Read(out / "dst.bin"), "kept");
    std::uint64_t length = 0, skipped = 0;
    // The flag is still 1. The limit equals one chunk, so the first part is full just when the
    // copy is stopped, and the answer must be kCopyAborted all the same.
    EXPECT_EQ(CFileCopy::CopyFileSplit((dir / "src.bin").string(), (out / "part.bin").string(), 65536, kBuffer,
                                       &length, &skipped, &p.abortFlag),
              kCopyAborted);
    EXPECT_EQ(Names(out), std::vector<std::string>{"dst.bin"});
}

// A target that cannot be written whole (here: larger than this process may
// write) is told by its name, and the file of that name stays as it was.
TEST_F(FileCopy, TargetThatCannotBeWrittenIsToldAndReplacesNothing) {
    const fs::path dir = Dir("nowrite");
    const fs::path out = Dir("nowrite-out");
    Write(dir / "src.bin", Pattern(1024 * 1024));
    Write(out / "dst.bin", "kept");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the file size limit raises SIGXFSZ, which by default ends the process. Once
    // ignored, the write fails with an error that the copy can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Just the soft limit is lowered, to a quarter of the source, so the process may raise it
    // again without special rights.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    pelmora::MessageCapture boxes;
    std::uint64_t position = 0, size = 0, length = 0, skipped = 0;
    const int result = CFileCopy::CopyFileLimited((dir / "src.bin").string(), (out / "dst.bin").string(), 0, kBuffer,
                                                  &position, &size, &length, &skipped, nullptr);
    // Limit and signal are put back before the results are checked, since a failing ASSERT leaves
    // the test at once and later tests may share this process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, kCopyTargetNotWritten);
    ASSERT_EQ(boxes.Messages().size(), 1u);
    EXPECT_EQ(boxes.Messages()[0].text.rfind("The file '" + (out / "dst.bin").string() + "' cannot be saved: ", 0),
              0u)
        << boxes.Messages()[0].text;
    EXPECT_EQ(Read(out / "dst.bin"), "kept");
    EXPECT_EQ(Names(out), std::vector<std::string>{"dst.bin"});
}

}  // namespace
}  // namespace qeldownload
