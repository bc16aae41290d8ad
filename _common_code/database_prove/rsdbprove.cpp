#include "_common_code/database_prove/rsdbprove.h"

#include <strings.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <tuple>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_utilita/qelgestioneutility.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Whether row, of the wanted file's name in any letter case, is one an earlier
// version wrote for that file: one that kept at most 255 bytes of a folder
// (a file name holds no more on disk) in Windows-1252, a letter it lacks as
// '?', and found a test's row without regard to case. Such a row names the
// wanted folder so cut, in any letter case, and names no file now: a row
// whose path names a file is that file's.
bool IsEarlierRowOf(const CRSDbProve::tagPROVA_DB& row, const CRSDbProve::tagPROVA_DB& wanted) {
    constexpr std::size_t kEarlierTextBytes = 255;
    const std::string cut =
        pelmora::Cp1252ToUtf8(std::string_view(pelmora::Utf8ToCp1252(wanted.PATH_FILE)).substr(0, kEarlierTextBytes));
    // A row names the folder whole as this version writes it, or cut as an
    // earlier one did; the folder may have been renamed only in the case of
    // its letters since, whatever its letters.
    const std::string folder = pelmora::CaseFolded(row.PATH_FILE);
    if (folder != pelmora::CaseFolded(wanted.PATH_FILE) && folder != pelmora::CaseFolded(cut)) return false;
    std::error_code ec;
    return std::filesystem::symlink_status(row.FilePath(), ec).type() == std::filesystem::file_type::not_found;
}

// Whether a run the runs table records is the run a file holds. A date goes
// through the database as local time: the two are one date when they read
// alike so.
bool SameRun(const CRSDbProve::RunOfTest& recorded, const CRSDbProve::RunOfTest& held) {
    if (recorded.number != held.number || !std::equal(std::begin(recorded.times), std::end(recorded.times),
                                                      std::begin(held.times)))
        return false;
    return recorded.date == held.date || pelmora::TimeToLocalIso(recorded.date) == pelmora::TimeToLocalIso(held.date);
}

// Why the runs a row records are not the runs its test file holds; empty
// when they are.
std::string RunsDifferText(const std::vector<CRSDbProve::RunOfTest>& recorded,
                           const std::vector<CRSDbProve::RunOfTest>& held) {
    const auto count = [](std::size_t n) { return n == 1 ? std::string("1 run") : std::to_string(n) + " runs"; };
    if (recorded.empty())
        return "it records no runs, and the test file holds " + count(held.size());
    if (recorded.size() != held.size())
        return "it records " + count(recorded.size()) + ", and the test file holds " + count(held.size());
    for (std::size_t i = 0; i < held.size(); ++i)
        if (!SameRun(recorded[i], held[i]))
            return "its run " + std::to_string(recorded[i].number) +
                   " has other times than the test file's run " + std::to_string(held[i].number);
    return {};
}

// A row FindByFileOnDisk left aside: the row, the file it was left aside
// for, why, and the database that holds it.
struct RowLeftAside {
    CRSDbProve::tagPROVA_DB row;
    std::string file;
    std::string why;
    std::filesystem::path database;
};

// The rows left aside and not told yet, and those told in this run of the
// program (by database, code and the file the row names).
struct RowsLeftAside {
    std::vector<RowLeftAside> waiting;
    std::set<std::tuple<std::filesystem::path, std::int32_t, std::string>> told;
};

RowsLeftAside& LeftAside() {
    static RowsLeftAside rows;
    return rows;
}

std::tuple<std::filesystem::path, std::int32_t, std::string> KeyOf(const RowLeftAside& left) {
    return {left.database, left.row.CODICE_PROVA, left.row.FilePath()};
}

// The date a row gives its test: its test date, or the time of its save.
std::string DateOfRow(const CRSDbProve::tagPROVA_DB& row) {
    return pelmora::TimeToLocalIso(row.DATAORA_PROVA != 0 ? row.DATAORA_PROVA : row.DATAORA_FILE);
}

}  // namespace

CRSDbProve::tagPROVA_DB::tagPROVA_DB() {
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    DATAORA_FILE = now;
    DATAORA_PROVA = now;
}

std::string CRSDbProve::tagPROVA_DB::FilePath() const { return PATH_FILE + NOME_FILE; }

void CRSDbProve::tagPROVA_DB::SetFile(const std::string& given) {
    const std::string path = CQELGestioneUtility::NormalPath(given);
    const std::size_t slash = path.rfind('/');
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    PATH_FILE = path.substr(0, name);
    NOME_FILE = path.substr(name);
}

CRSDbProve::CRSDbProve(pelmora::SqliteDatabase* database) : CRSDbRecordset(database) {
    // Bound values start empty, not with the record's "unset" markers.
    m_row.CODICE_PROVA = 0;
    m_row.DATAORA_FILE = m_row.DATAORA_PROVA = 0;
    m_row.CODICE_TIPOPROVA = m_row.CODICE_VEICOLO = m_row.CODICE_PILOTA = 0;
    m_row.CODICE_CAMPIONATO = m_row.CODICE_PISTA = 0;
    m_row.NUMERO_GIRI_PROVA = m_row.NUMERO_GIRO_BEST = m_row.TEMPO_GIRO_BEST = 0;
}

void CRSDbProve::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Counter("[COUNTER_TAB_PROVE]", m_COUNTER_TAB_PROVE);
    fx.Long("[CODICE_PROVA]", m_row.CODICE_PROVA);
    fx.Text("[NOME_PROVA]", m_row.NOME_PROVA);
    // The test file's name and folder are kept whole: a row names its file
    // wherever it lies.
    fx.PathText("[NOME_FILE]", m_row.NOME_FILE);
    fx.PathText("[PATH_FILE]", m_row.PATH_FILE);
    fx.Date("[DATAORA_FILE]", m_row.DATAORA_FILE);
    fx.Bool("[IS_IMPORTATO]", m_row.IS_IMPORTATO);
    fx.Long("[CODICE_TIPOPROVA]", m_row.CODICE_TIPOPROVA);
    fx.Long("[CODICE_VEICOLO]", m_row.CODICE_VEICOLO);
    fx.Long("[CODICE_PILOTA]", m_row.CODICE_PILOTA);
    fx.Long("[CODICE_CAMPIONATO]", m_row.CODICE_CAMPIONATO);
    fx.Long("[CODICE_PISTA]", m_row.CODICE_PISTA);
    fx.Text("[COMMENTO]", m_row.COMMENTO);
    fx.Date("[DATAORA_PROVA]", m_row.DATAORA_PROVA);
    fx.Long("[NUMERO_GIRI_PROVA]", m_row.NUMERO_GIRI_PROVA);
    fx.Long("[NUMERO_GIRO_BEST]", m_row.NUMERO_GIRO_BEST);
    fx.Long("[TEMPO_GIRO_BEST]", m_row.TEMPO_GIRO_BEST);
    fx.Text("[NOME_MAPPA]", m_row.NOME_MAPPA);
}

int CRSDbProve::Add(const tagPROVA_DB& row) {
    if (row.NOME_FILE.empty() || row.PATH_FILE.empty() || row.NOME_PROVA.empty()) return kRsBadArgument;
    return AddWith("CODICE_PROVA", [&](std::int32_t next) {
        m_row = row;
        m_row.CODICE_PROVA = next;
    });
}

int CRSDbProve::DeleteByCode(const tagPROVA_DB& row) {
    return DeleteFirstMatching(CodeFilter("CODICE_PROVA", row.CODICE_PROVA));
}

int CRSDbProve::UpdateByCode(const tagPROVA_DB& row, int reopen) {
    return UpdateFound(reopen, CodeFilter("CODICE_PROVA", row.CODICE_PROVA), [&] {
        const std::int32_t code = m_row.CODICE_PROVA;  // the code only finds the row
        m_row = row;
        m_row.CODICE_PROVA = code;
    });
}

int CRSDbProve::Find(tagPROVA_DB* row, int mode, const pelmora::RecordFilter* filter) {
    if (!row) return kRsBadArgument;
    const auto own = [&]() -> std::optional<pelmora::RecordFilter> {
        switch (mode) {
        case kFindByFile:
            // Two paths that differ in a letter's case name two files. The
            // terms without regard to case let the look-up go by the index
            // of the file names, which compares them so; the others choose.
            return pelmora::RecordFilter{"NOME_FILE = ?1 COLLATE NOCASE AND PATH_FILE = ?2 COLLATE NOCASE"
                                         " AND NOME_FILE = ?1 COLLATE BINARY AND PATH_FILE = ?2 COLLATE BINARY",
                                         {row->NOME_FILE, row->PATH_FILE}};
        case kFindByMap:
            return pelmora::RecordFilter{"NOME_MAPPA = ? COLLATE NOCASE", {pelmora::Cp1252ToUtf8(row->NOME_MAPPA)}};
        case kFindByTrack: return CodeFilter("CODICE_PISTA", row->CODICE_PISTA);
        case kFindByVehicle: return CodeFilter("CODICE_VEICOLO", row->CODICE_VEICOLO);
        case kFindByDriver: return CodeFilter("CODICE_PILOTA", row->CODICE_PILOTA);
        case kFindByChampionship: return CodeFilter("CODICE_CAMPIONATO", row->CODICE_CAMPIONATO);
        case kFindByCode: return CodeFilter("CODICE_PROVA", row->CODICE_PROVA);
        case kFindByTrackAndChampionship:
            return pelmora::RecordFilter{
                "CODICE_PISTA = ? AND CODICE_CAMPIONATO = ?",
                {static_cast<long long>(row->CODICE_PISTA), static_cast<long long>(row->CODICE_CAMPIONATO)}};
        default: return std::nullopt;
        }
    };
    return FindWith(mode, filter, own, [&] { *row = m_row; });
}

bool CRSDbProve::RecordsTest(const tagPROVA_DB& row, const TestOfFile& test) {
    if (row.NOME_PROVA != test.name) return false;
    if (row.DATAORA_FILE == test.date) return true;
    // The download program dates its row when it writes it, after the
    // conversion dated the file, and gives it no test date.
    return row.DATAORA_PROVA == 0 && row.DATAORA_FILE > test.date && row.DATAORA_FILE - test.date <= kSaveSpan;
}

std::vector<CRSDbProve::RunOfTest> CRSDbProve::RecordedRuns(std::int32_t code) {
    std::vector<RunOfTest> runs;
    Database()->QueryEach(
        "SELECT NUMERO_RUN, DATE_TIME, TIME_REACTION, TIME_0060, TIME_0330, TIME_0660, TIME_1000, TIME_1320"
        " FROM TAB_RUN WHERE CODICE_PROVA = ? ORDER BY NUMERO_RUN",
        {static_cast<long long>(code)}, [&](pelmora::SqlRow& columns) {
            RunOfTest& run = runs.emplace_back();
            run.number = static_cast<std::int32_t>(pelmora::SqlValueToInteger(columns.at(0)));
            // Written as local time, as every date of a row.
            if (const auto* text = std::get_if<std::string>(&columns.at(1))) {
                if (!pelmora::LocalIsoToTime(*text, run.date)) run.date = 0;
            } else {
                run.date = pelmora::SqlValueToInteger(columns.at(1));
            }
            for (std::size_t t = 0; t < std::size(run.times); ++t)
                run.times[t] = static_cast<std::int32_t>(pelmora::SqlValueToInteger(columns.at(2 + t)));
        });
    return runs;
}

CRSDbProve::FileLookUp CRSDbProve::LookUpFile(const tagPROVA_DB& wanted, const std::string& path,
                                              const TestOfFileReader& testOfFile,
                                              std::optional<std::optional<TestOfFile>>& test) {
    FileLookUp found;
    found.row = wanted;
    found.result = Find(&found.row, kFindByFile);
    if (found.result != kRsNothing) return found;
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return found;  // no file: only its own spelling names it
    // The rows of the file's name in any letter case: one whose folder leads
    // to that same file is its row; failing that, those an earlier version
    // wrote for it are gathered.
    const pelmora::RecordFilter sameName{"NOME_FILE = ? COLLATE NOCASE", {wanted.NOME_FILE}};
    tagPROVA_DB candidate;
    for (found.result = Find(&candidate, kFindFilter, &sameName); found.result == kRsDone;
         found.result = Find(&candidate, kFindNext)) {
        if (std::filesystem::canonical(candidate.FilePath(), ec) == real && !ec) {
            found.row = candidate;
            return found;
        }
        if (!IsEarlierRowOf(candidate, wanted)) continue;
        // The file's header is read once, and only when such a row is there.
        if (!test) test = testOfFile ? testOfFile(path) : std::nullopt;
        if (*test && RecordsTest(candidate, **test)) found.earlier.push_back(candidate);
    }
    // A name and a date are no proof: two heats of one name saved minutes
    // apart, or an edited copy, have them too. The runs tell them apart.
    std::vector<tagPROVA_DB> earlier;
    for (tagPROVA_DB& candidate : found.earlier) {
        std::string why = RunsDifferText(RecordedRuns(candidate.CODICE_PROVA), (*test)->runs);
        if (why.empty()) earlier.push_back(std::move(candidate));
        else found.otherRuns.emplace_back(std::move(candidate), std::move(why));
    }
    found.earlier = std::move(earlier);
    return found;
}

int CRSDbProve::FindByFileOnDisk(tagPROVA_DB* row, const std::string& path, const TestOfFileReader& testOfFile) {
    if (!row) return kRsBadArgument;
    m_mendedFrom.clear();
    tagPROVA_DB wanted;
    wanted.SetFile(path);
    std::optional<std::optional<TestOfFile>> test;
    FileLookUp found = LookUpFile(wanted, path, testOfFile, test);
    // A row that the file's test shares with another file, or one of several
    // that record it, is no row of this file's on a guess.
    if (found.result == kRsNothing && found.earlier.size() == 1) {
        // The row passes to this file: the look-up is made again under the
        // write lock, so that a registration of either program at the same
        // moment finds the row as this one leaves it.
        CloseIfOpen();
        pelmora::WriteTransaction tx(*Database());
        found = LookUpFile(wanted, path, testOfFile, test);
        CloseIfOpen();
        std::string mendedFrom;
        if (found.result == kRsNothing && found.earlier.size() == 1) {
            mendedFrom = found.earlier.front().FilePath();
            found.result = MendEarlierRow(found.earlier.front(), wanted, &found.row);
            if (found.result != kRsDone) return found.result;
        }
        tx.Commit();
        m_mendedFrom = std::move(mendedFrom);
    }
    if (found.result == kRsNothing) NoteRowsLeftAside(found, path);
    if (found.result == kRsDone) *row = found.row;
    return found.result;
}

void CRSDbProve::NoteRowsLeftAside(const FileLookUp& found, const std::string& path) {
    std::vector<RowLeftAside> left;
    if (found.earlier.size() > 1) {
        for (const tagPROVA_DB& row : found.earlier)
            left.push_back({row, path,
                            std::to_string(found.earlier.size()) +
                                " rows record that test (its name, date and runs), and none is taken on a guess",
                            {}});
    } else if (found.earlier.empty()) {
        for (const auto& [row, why] : found.otherRuns) left.push_back({row, path, why, {}});
    }
    RowsLeftAside& rows = LeftAside();
    for (RowLeftAside& row : left) {
        row.database = Database()->FilePath();
        const auto key = KeyOf(row);
        if (rows.told.count(key) ||
            std::any_of(rows.waiting.begin(), rows.waiting.end(),
                        [&](const RowLeftAside& waiting) { return KeyOf(waiting) == key; }))
            continue;
        pelmora::Trace("FindByFileOnDisk: the row of test " + std::to_string(row.row.CODICE_PROVA) + " ('" +
                       row.row.FilePath() + "') is left aside for '" + path + "': " + row.why + "\n");
        rows.waiting.push_back(std::move(row));
    }
}

void CRSDbProve::TellRowsLeftAside() {
    RowsLeftAside& rows = LeftAside();
    if (rows.waiting.empty() || !Database() || !Database()->IsConnectionOpen()) return;
    std::vector<std::string> told;
    std::vector<RowLeftAside> waiting;
    for (RowLeftAside& left : rows.waiting) {
        bool registered = false;
        if (left.database == Database()->FilePath()) {
            // Told once the file has a row of its own: until then the test
            // is not registered, and the row is still the one it may take.
            try {
                // What the database cannot answer here is told by the next
                // command that needs it; the note waits.
                pelmora::MessageCapture held;
                tagPROVA_DB wanted;
                wanted.SetFile(left.file);
                std::optional<std::optional<TestOfFile>> test;
                const FileLookUp found = LookUpFile(wanted, left.file, nullptr, test);
                registered = found.result == kRsDone && found.row.CODICE_PROVA != left.row.CODICE_PROVA;
            } catch (const std::exception& e) {
                pelmora::Trace(std::string("TellRowsLeftAside: ") + e.what() + "\n");
            }
            CloseIfOpen();
        }
        if (!registered) {
            waiting.push_back(std::move(left));
            continue;
        }
        rows.told.insert(KeyOf(left));
        told.push_back("The row of the test '" + pelmora::Cp1252ToUtf8(left.row.NOME_PROVA) + "' of " +
                       DateOfRow(left.row) + ", for the file '" + left.row.FilePath() + "', is not the row of '" +
                       left.file + "': " + left.why + ".");
    }
    rows.waiting = std::move(waiting);
    if (told.empty()) return;
    const bool one = told.size() == 1;
    pelmora::ShowMessage(
        std::string(one ? "This row of the test database was left as it is: it names"
                        : "These rows of the test database were left as they are: each names") +
            " no file now and records a test of the same name and date as a test file just registered, which got "
            "a row of its own:" +
            pelmora::NamedList(told) + (one ? "\nThe row keeps its runs." : "\nEach row keeps its runs.") +
            "\nWhat to do: if the test of such a row is only away (a disk not connected, a folder moved or "
            "renamed), put its file back where the row names it: the row then names it again, with its runs. If "
            "that test is gone, select it in the run manager and remove it with \"Remove test file\".",
        pelmora::MessageIcon::Information);
}

int CRSDbProve::MendEarlierRow(const tagPROVA_DB& earlier, const tagPROVA_DB& wanted, tagPROVA_DB* row) {
    tagPROVA_DB mended = earlier;
    mended.NOME_FILE = wanted.NOME_FILE;
    mended.PATH_FILE = wanted.PATH_FILE;
    const int result = UpdateByCode(mended, 1);
    if (result != kRsDone) return result == kRsNotOpened ? kRsNotOpened : kRsNothing;
    pelmora::Trace("FindByFileOnDisk: the row of test " + std::to_string(mended.CODICE_PROVA) + " names '" +
                   mended.FilePath() + "' again\n");
    *row = mended;
    return kRsDone;
}

int CRSDbProve::FindByTrackAndFile(tagPROVA_DB& row) {
    tagPROVA_DB work;
    work.CODICE_PISTA = row.CODICE_PISTA;
    int result = Find(&work, kFindByTrack);
    while (result == kRsDone) {
        if (!work.NOME_MAPPA.empty() && !SameNoCase(work.NOME_FILE, row.NOME_FILE) &&
            !SameNoCase(work.PATH_FILE, row.PATH_FILE))
            break;
        result = Find(&work, kFindNext);
    }
    row = work;
    return result;
}
