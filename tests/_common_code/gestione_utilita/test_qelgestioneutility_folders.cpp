// Program folder, sub-folder table, file and folder tests, folder trees.
// Every test runs in its own temporary program folder.
#include "_common_code/gestione_utilita/qelgestioneutility.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/program_folder.h"

namespace fs = std::filesystem;
using U = CQELGestioneUtility;

namespace {

class TempProgramFolder {
public:
    TempProgramFolder() {
        std::string pattern = (fs::temp_directory_path() / "pelmora-util-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        pelmora::SetProgramFolderOverride(root_);
    }
    ~TempProgramFolder() {
        pelmora::SetProgramFolderOverride({});
        std::error_code ec;
        // Undo read-only folders left by a test so the whole tree can go.
        for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory() && !it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(root_, ec);
    }
    const std::string& Root() const { return root_; }
    std::string operator/(std::string_view rel) const { return root_ + "/" + std::string(rel); }

private:
    std::string root_;
};

void WriteFile(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything below `folder`, relative, folders ending in '/', links marked '@'.
std::set<std::string> TreeOf(const std::string& folder) {
    std::set<std::string> out;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), folder).generic_string();
        if (it->is_symlink()) rel += '@';
        else if (it->is_directory()) rel += '/';
        out.insert(rel);
    }
    return out;
}

bool IsRoot() { return ::geteuid() == 0; }

// ---------------------------------------------------------------------------
// Sub-folder table: the path each operation returns and exactly what it leaves
// on disk in an empty program folder.

struct FolderCase {
    std::string label;
    std::function<std::string()> call;
    std::string expected;               // relative to the program folder
    std::set<std::string> created;      // what exists afterwards
};

// Keeps test listings readable: a case prints as its label.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

std::vector<FolderCase> FolderCases() {
    std::vector<FolderCase> cases = {
        {"ProgramFilePath", [] { return U::GetProgramFilePath("Pelmora.ini"); }, "/Pelmora.ini", {}},
        {"ProgramSubPathEmpty", [] { return U::GetProgramSubPath(""); }, "", {}},
        {"ProgramSubPathName", [] { return U::GetProgramSubPath("ETpred"); }, "/ETpred", {}},
        {"DataFolder", [] { return U::GetDataFolder(); }, "/DATA", {"DATA/"}},
        {"DataPathEmpty", [] { return U::GetDataPath(""); }, "/DATA", {"DATA/"}},
        {"DataPathName", [] { return U::GetDataPath("Import"); }, "/DATA/Import", {"DATA/", "DATA/Import/"}},
        {"DataSubPath", [] { return U::GetDataSubPath("2024", "run.drk"); }, "/DATA/2024/run.drk",
         {"DATA/", "DATA/2024/"}},
        {"ColorsPathFile", [] { return U::GetColorsPath("Dragster.aic"); }, "/COLORS/Dragster.aic", {"COLORS/"}},
        {"ColorsPathEmpty", [] { return U::GetColorsPath(""); }, "/COLORS", {"COLORS/"}},
        {"DatabaseFolder", [] { return U::GetDatabaseFolder(); }, "/DATABASE", {"DATABASE/"}},
        {"DatabaseFolderSlash", [] { return U::GetDatabaseFolderSlash(); }, "/DATABASE/", {"DATABASE/"}},
        {"LanguagesFolder", [] { return U::GetLanguagesFolder(); }, "/LANGUAGES/", {"LANGUAGES/"}},
        {"PicturesPathFile", [] { return U::GetPicturesPath("logo.bmp"); }, "/PICTURES/logo.bmp", {}},
        {"PicturesPathEmpty", [] { return U::GetPicturesPath(""); }, "/PICTURES", {}},
        {"HelpPath", [] { return U::GetHelpPath("Manual1_ENG.pdf"); }, "/HELP/Manual1_ENG.pdf", {}},
        {"ReaderPathEmpty", [] { return U::GetReaderPath(""); }, "/ACROBATREADER", {}},
        {"ReaderPathFile", [] { return U::GetReaderPath("reader"); }, "/ACROBATREADER/reader", {}},
        {"ProductsPathFile", [] { return U::GetProductsPath("Manual1_ENG.pdf", "ENG"); },
         "/QEL_PRODUCTS/ENG/Manual1_ENG.pdf", {}},
        {"ProductsPathEmpty", [] { return U::GetProductsPath("", "ITA"); }, "/QEL_PRODUCTS/ITA", {}},
    };
    // Same form as the colours path: the folder is created, the name never is.
    const std::vector<std::pair<std::string, std::string (*)(std::string_view)>> sameForm = {
        {"CONTACT_US", &U::GetContactUsPath},         {"ENGINEANALYSIS", &U::GetEngineAnalysisPath},
        {"SPLITREPORT", &U::GetSplitReportPath},     {"XY", &U::GetXYPath},
        {"CHANREPORT", &U::GetChanReportPath},       {"WINDOWSSTATUS", &U::GetWindowsStatusPath},
        {"TRACKS", &U::GetTracksPath},               {"DASHBOARD", &U::GetDashboardPath},
        {"CARSETUP", &U::GetCarSetupPath},           {"TIMECOMPARE", &U::GetTimeComparePath},
        {"SUSP_ANALYSIS", &U::GetSuspAnalysisPath},
    };
    for (const auto& [folder, fn] : sameForm) {
        cases.push_back({folder + "File", [fn = fn] { return fn("item.txt"); }, "/" + folder + "/item.txt",
                         {folder + "/"}});
        cases.push_back({folder + "Empty", [fn = fn] { return fn(""); }, "/" + folder, {folder + "/"}});
    }
    return cases;
}

class SubFolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SubFolderTable, ReturnsPathAndCreatesOnlyWhatItShould) {
    TempProgramFolder program;
    const FolderCase& c = GetParam();
    EXPECT_EQ(c.call(), program.Root() + c.expected);
    EXPECT_EQ(TreeOf(program.Root()), c.created);
    // A second call finds the folder there and changes nothing.
    EXPECT_EQ(c.call(), program.Root() + c.expected);
    EXPECT_EQ(TreeOf(program.Root()), c.created);
}

INSTANTIATE_TEST_SUITE_P(Paths, SubFolderTable, ::testing::ValuesIn(FolderCases()),
                         [](const ::testing::TestParamInfo<FolderCase>& info) {
                             std::string name;
                             for (char ch : info.param.label)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                             return name;
                         });

TEST(ProgramFolder, ExistingSubFolderKeepsItsContent) {
    TempProgramFolder program;
    WriteFile(program / "DATA/run.drk", "keep");
    EXPECT_EQ(U::GetDataPath("Import"), program / "DATA/Import");
    EXPECT_EQ(ReadFile(program / "DATA/run.drk"), "keep");
}

TEST(ProgramFolder, FailedCreationStillReturnsThePath) {
    TempProgramFolder program;
    WriteFile(program / "COLORS", "a file where the folder should be");
    EXPECT_EQ(U::GetColorsPath("Dragster.aic"), program / "COLORS/Dragster.aic");
    EXPECT_TRUE(U::FileExists(program / "COLORS"));
}

TEST(ProgramFolder, NeverEndsInSlash) {
    TempProgramFolder program;
    pelmora::SetProgramFolderOverride(program.Root() + "/");
    EXPECT_EQ(U::GetProgramFolder(), program.Root());
    EXPECT_EQ(U::GetProgramFilePath("Pelmora.ini"), program / "Pelmora.ini");
}

TEST(ProgramFolder, NameAndFolderIsTheExecutableName) {
    EXPECT_EQ(U::GetProgramNameAndFolder(), "test_gestione_utilita");
}

// ---------------------------------------------------------------------------

TEST(FileAndFolderExists, TableOfPaths) {
    TempProgramFolder t;
    WriteFile(t / "file.txt", "x");
    fs::create_directory(t / "folder");
    fs::create_symlink(t / "file.txt", t / "link-to-file");
    fs::create_symlink(t / "folder", t / "link-to-folder");
    fs::create_symlink(t / "gone", t / "dangling");

    struct Case { std::string path; bool file; bool folder; };
    const std::vector<Case> cases = {
        {t / "file.txt", true, false},
        {t / "file.txt/", false, false},
        {t / "folder", false, true},
        {t / "folder/", false, true},
        {t / "link-to-file", true, false},
        {t / "link-to-folder", false, true},
        {t / "dangling", false, false},
        {t / "missing", false, false},
        {t / "missing/", false, false},
        {"/", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(U::FolderExists(c.path), c.folder) << c.path;
    }
}

TEST(CreateFolderPath, CreatesEveryMissingLevel) {
    TempProgramFolder t;
    EXPECT_TRUE(U::CreateFolderPath(t / "a/b/c"));
    EXPECT_EQ(TreeOf(t.Root()), (std::set<std::string>{"a/", "a/b/", "a/b/c/"}));
    EXPECT_TRUE(U::CreateFolderPath(t / "a/b/c"));   // already there
    EXPECT_TRUE(U::CreateFolderPath(t / "a/x/y/"));  // trailing slash
    EXPECT_TRUE(U::FolderExists(t / "a/x/y"));
}

TEST(CreateFolderPath, FailsThroughAFileOrOnEmptyPath) {
    TempProgramFolder t;
    WriteFile(t / "f.txt", "x");
    EXPECT_FALSE(U::CreateFolderPath(t / "f.txt/sub"));
    EXPECT_FALSE(U::CreateFolderPath(t / "f.txt"));
    EXPECT_FALSE(U::CreateFolderPath(""));
}

// ---------------------------------------------------------------------------

void MakeSampleTree(const std::string& at) {
    WriteFile(at + "/a.txt", "A");
    WriteFile(at + "/sub/b.txt", "B");
    WriteFile(at + "/sub/deeper/c.drk", "C");
    fs::create_directories(at + "/empty");
}

TEST(DeleteFolderTree, RemovesTheWholeTree) {
    TempProgramFolder t;
    MakeSampleTree(t / "tree");
    EXPECT_TRUE(U::DeleteFolderTree(t / "tree"));
    EXPECT_FALSE(fs::exists(t / "tree"));

    fs::create_directory(t / "bare");
    EXPECT_TRUE(U::DeleteFolderTree(t / "bare/"));
    EXPECT_FALSE(fs::exists(t / "bare"));
}

TEST(DeleteFolderTree, RefusesMissingPathOrFile) {
    TempProgramFolder t;
    WriteFile(t / "f.txt", "x");
    EXPECT_FALSE(U::DeleteFolderTree(t / "missing"));
    EXPECT_FALSE(U::DeleteFolderTree(t / "f.txt"));
    EXPECT_TRUE(fs::exists(t / "f.txt"));
}

TEST(DeleteFolderTree, RemovesLinksWithoutEmptyingTheirTargets) {
    TempProgramFolder t;
    WriteFile(t / "outside/precious.drk", "keep");
    MakeSampleTree(t / "tree");
    fs::create_directory_symlink(t / "outside", t / "tree/sub/to-outside");
    fs::create_symlink(t / "outside/precious.drk", t / "tree/file-link");
    EXPECT_TRUE(U::DeleteFolderTree(t / "tree"));
    EXPECT_FALSE(fs::exists(t / "tree"));
    EXPECT_EQ(ReadFile(t / "outside/precious.drk"), "keep");
}

TEST(DeleteFolderTree, SubFolderThatCannotBeEmptiedFailsTheWhole) {
    if (IsRoot()) GTEST_SKIP() << "permissions do not bind the superuser";
    TempProgramFolder t;
    MakeSampleTree(t / "tree");
    fs::permissions(t / "tree/sub/deeper", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(U::DeleteFolderTree(t / "tree"));
    EXPECT_TRUE(fs::exists(t / "tree/sub/deeper/c.drk"));
}

// ---------------------------------------------------------------------------

TEST(CopyFolderTree, CopiesFilesAndSubFoldersIntoANewPath) {
    TempProgramFolder t;
    MakeSampleTree(t / "src");
    U::CopyFolderTree(t / "src", t / "out/copy", false);
    EXPECT_EQ(TreeOf(t / "out/copy"), TreeOf(t / "src"));
    EXPECT_EQ(ReadFile(t / "out/copy/a.txt"), "A");
    EXPECT_EQ(ReadFile(t / "out/copy/sub/deeper/c.drk"), "C");
}

TEST(CopyFolderTree, FailIfExistsKeepsExistingFilesAtEveryLevel) {
    TempProgramFolder t;
    MakeSampleTree(t / "src");
    WriteFile(t / "dst/a.txt", "old a");
    WriteFile(t / "dst/sub/b.txt", "old b");

    U::CopyFolderTree(t / "src", t / "dst", true);
    EXPECT_EQ(ReadFile(t / "dst/a.txt"), "old a");
    EXPECT_EQ(ReadFile(t / "dst/sub/b.txt"), "old b");
    EXPECT_EQ(ReadFile(t / "dst/sub/deeper/c.drk"), "C");  // missing ones still arrive

    U::CopyFolderTree(t / "src", t / "dst", false);
    EXPECT_EQ(ReadFile(t / "dst/a.txt"), "A");
    EXPECT_EQ(ReadFile(t / "dst/sub/b.txt"), "B");
}

TEST(CopyFolderTree, DoesNothingWhenTheDestinationLiesInsideTheSource) {
    TempProgramFolder t;
    MakeSampleTree(t / "src");
    fs::create_directory_symlink(t / "src", t / "alias");
    const std::set<std::string> before = TreeOf(t.Root());
    const std::vector<std::string> destinations = {
        t / "src/inner",           // plainly inside
        t / "src",                 // onto itself
        t / "SRC/inner",           // same letters, other case
        t / "./src/inner",         // other spelling of the same folder
        t / "other/../src/inner",
        t / "alias/inner",         // through a link
    };
    for (const std::string& dst : destinations) {
        U::CopyFolderTree(t / "src", dst, false);
        EXPECT_EQ(TreeOf(t.Root()), before) << dst;
    }
}

TEST(CopyFolderTree, MissingSourceCreatesNothing) {
    TempProgramFolder t;
    U::CopyFolderTree(t / "missing", t / "dst", false);
    EXPECT_FALSE(fs::exists(t / "dst"));
}

TEST(CopyFolderTree, LinkToAFolderIsCopiedAsALinkSoLoopsEnd) {
    TempProgramFolder t;
    MakeSampleTree(t / "src");
    fs::create_directory_symlink("..", t / "src/sub/up");  // points back at src
    U::CopyFolderTree(t / "src", t / "dst", false);
    EXPECT_TRUE(fs::is_symlink(t / "dst/sub/up"));
    EXPECT_EQ(fs::read_symlink(t / "dst/sub/up"), fs::path(".."));
    EXPECT_EQ(ReadFile(t / "dst/sub/b.txt"), "B");
}

// ---------------------------------------------------------------------------

TEST(ClearFileAttributes, MakesAReadOnlyFileWritableAndKeepsItsTime) {
    TempProgramFolder t;
    WriteFile(t / "run.drk", "x");
    const auto stamp = fs::last_write_time(t / "run.drk") - std::chrono::hours(48);
    fs::last_write_time(t / "run.drk", stamp);
    fs::permissions(t / "run.drk", fs::perms::owner_read | fs::perms::group_read);

    EXPECT_TRUE(U::ClearFileAttributes(t / "run.drk"));
    EXPECT_NE(fs::status(t / "run.drk").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(fs::last_write_time(t / "run.drk"), stamp);
}

TEST(ClearFileAttributes, RefusesFoldersAndMissingPaths) {
    TempProgramFolder t;
    fs::create_directory(t / "folder");
    EXPECT_FALSE(U::ClearFileAttributes(t / "folder"));
    EXPECT_FALSE(U::ClearFileAttributes(t / "missing.drk"));
    EXPECT_FALSE(U::ClearFileAttributes(""));
}

}  // namespace
