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

// Whether text, as an earlier version wrote it, names wanted: alike in any
// letter case, each '?' of text standing for one letter Windows-1252 lacks
// (which that version wrote so).
bool NamesAsEarlierVersionWrote(const std::string& text, const std::string& wanted) {
    const std::string a = pelmora::CaseFolded(text), b = pelmora::CaseFolded(wanted);
    if (a == b) return true;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = 0, cb = 0;
        const std::size_t na = pelmora::Utf8CharacterAt(a, i, ca);
        const std::size_t nb = pelmora::Utf8CharacterAt(b, j, cb);
        if (na == 0 || nb == 0) return false;
        if (ca != cb) {
            if (ca != U'?') return false;
            if (pelmora::Utf8ToCp1252(std::string_view(b).substr(j, nb)) != "?") return false;
        }
        i += na;
        j += nb;
    }
    return i == a.size() && j == b.size();
}

// Whether row is one an earlier version wrote for the wanted file: one that
// kept at most 255 bytes of a folder (a file name holds no more on disk) in
// Windows-1252, a letter it lacks as '?', and found a test's row without
// regard to case. Such a row names the wanted folder and file so cut or so
// written, in any letter case, and names no file now: a row whose path names
// a file is that file's.
bool IsEarlierRowOf(const CRSDbProve::tagPROVA_DB& row, const CRSDbProve::tagPROVA_DB& wanted) {
    constexpr std::size_t kEarlierTextBytes = 255;
    const std::string cut =
        pelmora::Cp1252ToUtf8(std::string_view(pelmora::Utf8ToCp1252(wanted.PATH_FILE)).substr(0, kEarlierTextBytes));
    // A row names the folder whole as this version writes it, or cut as an
    // earlier one did; the folder may have been renamed only in the case of
    // its letters since, whatever its letters.
    if (!NamesAsEarlierVersionWrote(row.PATH_FILE, wanted.PATH_FILE) &&
        pelmora::CaseFolded(row.PATH_FILE) != pelmora::CaseFolded(cut))
        return false;
    if (!NamesAsEarlierVersionWrote(row.NOME_FILE, wanted.NOME_FILE)) return false;
    std::error_code ec;
    return std::filesystem::symlink_status(row.FilePath(), ec).type() == std::filesystem::file_type::not_found;
}

// The most a clock's zone moves a local time: from 12 hours behind to 14
// ahead, in quarter hours.
constexpr std::int64_t kZoneSpan = 26 * 3600;
constexpr std::int64_t kZoneStep = 15 * 60;

// Whether a run the runs table records is the run a file holds, its date
// moved by shift seconds. The runs table keeps a date as local time: read
// after the clock's zone changed, every date of a test moves by one shift.
// A date the logger never wrote is kept as no date.
bool SameRun(const CRSDbProve::RunOfTest& recorded, const CRSDbProve::RunOfTest& held, std::int64_t shift) {
    if (recorded.number != held.number || !std::equal(std::begin(recorded.times), std::end(recorded.times),
                                                      std::begin(held.times)))
        return false;
    const std::string heldText = pelmora::TimeToLocalIso(held.date);
    if (heldText.empty()) return recorded.date == 0;
    return recorded.date == held.date + shift || (shift == 0 && pelmora::TimeToLocalIso(recorded.date) == heldText);
}

// Why the runs a row records are not the runs its test file holds; empty
// when they are, or when the row records none and noneWill.
std::string RunsDifferText(const std::vector<CRSDbProve::RunOfTest>& recorded,
                           const std::vector<CRSDbProve::RunOfTest>& held, bool noneWill) {
    const auto count = [](std::size_t n) { return n == 1 ? std::string("1 run") : std::to_string(n) + " runs"; };
    if (recorded.empty())
        return noneWill ? std::string() : "it records no runs, and the test file holds " + count(held.size());
    if (recorded.size() != held.size())
        return "it records " + count(recorded.size()) + ", and the test file holds " + count(held.size());
    // The dates compare as instants: all of them as they are, or all moved
    // by one change of the clock's zone.
    std::int64_t shift = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (pelmora::TimeToLocalIso(held[i].date).empty() || recorded[i].date == 0) continue;
        const std::int64_t moved = recorded[i].date - held[i].date;
        if (moved % kZoneStep == 0 && moved >= -kZoneSpan && moved <= kZoneSpan) shift = moved;
        break;
    }
    const auto sameAll = [&](std::int64_t by) {
        for (std::size_t i = 0; i < held.size(); ++i)
            if (!SameRun(recorded[i], held[i], by)) return i;
        return held.size();
    };
    std::size_t first = sameAll(0);
    if (first == held.size() || (shift != 0 && sameAll(shift) == held.size())) return {};
    return "its run " + std::to_string(recorded[first].number) + " has other times than the test file's run " +
           std::to_string(held[first].number);
}

// What a row FindByFileOnDisk left aside is to the file it was left aside
// for, each told in a message of its own.
enum class AsideKind {
    SameNameAndDate,  // an earlier row of the test's name and date, with other runs or one of several
    Replaced,         // the row of the file's path, whose file now holds another test
    CopyOf,           // the row of the test the file is a copy of
};

// A row FindByFileOnDisk left aside: the row, the file it was left aside
// for, why, whether it records runs, and the database that holds it.
struct RowLeftAside {
    CRSDbProve::tagPROVA_DB row;
    std::string file;
    std::string why;
    AsideKind kind = AsideKind::SameNameAndDate;
    bool recordsRuns = false;
    std::filesystem::path database;
};

// The rows left aside and not told yet, and those told in this run of the
// program (KeyOf).
struct RowsLeftAside {
    std::vector<RowLeftAside> waiting;
    std::set<std::tuple<std::filesystem::path, std::int32_t, std::string, std::string>> waitingKeys;
    std::set<std::tuple<std::filesystem::path, std::int32_t, std::string, std::string>> told;
};

RowsLeftAside& LeftAside() {
    static RowsLeftAside rows;
    return rows;
}

// A row left aside is told once whatever file leaves it aside; a copy is
// told for each copy.
std::tuple<std::filesystem::path, std::int32_t, std::string, std::string> KeyOf(const RowLeftAside& left) {
    return {left.database, left.row.CODICE_PROVA, left.row.FilePath(),
            left.kind == AsideKind::CopyOf ? left.file : std::string()};
}

// The date a row gives its test: its test date, or the time of its save.
std::string DateOfRow(const CRSDbProve::tagPROVA_DB& row) {
    return pelmora::TimeToLocalIso(row.DATAORA_PROVA != 0 ? row.DATAORA_PROVA : row.DATAORA_FILE);
}

// A row's test as a box names it: "the test '<name>' of <date>".
std::string TestOfRowText(const CRSDbProve::tagPROVA_DB& row) {
    return "the test '" + pelmora::Cp1252ToUtf8(row.NOME_PROVA) + "' of " + DateOfRow(row);
}

// Whether the path a row names holds a '?' where an earlier version wrote
// one for a letter Windows-1252 lacks: no file can be put back there.
bool NamesNoPlaceForAFile(const CRSDbProve::tagPROVA_DB& row) {
    std::error_code ec;
    return row.FilePath().find('?') != std::string::npos &&
           std::filesystem::symlink_status(row.FilePath(), ec).type() == std::filesystem::file_type::not_found;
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
        m_addedCode = next;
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
            // The newest row of a file first (FindWith's sort): an older one
            // is another test's whose file was replaced.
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
    return FindWith(mode, filter, own, [&] { *row = m_row; }, mode == kFindByFile ? "CODICE_PROVA DESC" : "");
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

int CRSDbProve::FindRowOfTestAtFile(tagPROVA_DB* row, const std::string& fingerprint,
                                    std::optional<tagPROVA_DB>* otherTest) {
    if (otherTest != nullptr) otherTest->reset();
    std::vector<tagPROVA_DB> rows, replaced;
    const int result = RowsNamingFile(*row, {}, rows, nullptr);
    CloseIfOpen();
    if (result != kRsDone) return result;
    const OwnRow own = OwnRowOf(rows, true, [&] { return std::optional<std::string>(fingerprint); }, replaced);
    if (!own.row) {
        if (otherTest != nullptr && !replaced.empty()) *otherTest = replaced.front();
        return kRsNothing;
    }
    *row = *own.row;
    return kRsDone;
}

CRSDbProve::OwnRow CRSDbProve::OwnRowOf(const std::vector<tagPROVA_DB>& rows, bool fingerprints,
                                        const std::function<std::optional<std::string>()>& held,
                                        std::vector<tagPROVA_DB>& replaced) {
    std::optional<tagPROVA_DB> unproved;
    for (const tagPROVA_DB& row : rows) {
        const std::optional<std::string> recorded = fingerprints ? FingerprintOfRow(row.CODICE_PROVA) : std::nullopt;
        if (!recorded) {
            if (!unproved) unproved = row;
            continue;
        }
        const std::optional<std::string> file = held();
        if (!file || *file == *recorded) return {row, false};
        replaced.push_back(row);
    }
    return {unproved, unproved.has_value()};
}

std::optional<std::string> CRSDbProve::FingerprintOfRow(std::int32_t code) {
    try {
        const std::vector<pelmora::SqlRow> rows = Database()->Query(
            std::string("SELECT IMPRONTA FROM ") + kFingerprintTable + " WHERE CODICE_PROVA = ?",
            {static_cast<long long>(code)});
        if (rows.empty()) return std::nullopt;
        return pelmora::SqlValueToText(rows.front().at(0));
    } catch (const pelmora::SqlError& e) {
        // A database that could not take the table keeps no fingerprints.
        pelmora::Trace("FingerprintOfRow: " + e.DriverText() + "\n");
        return std::nullopt;
    }
}

void CRSDbProve::RecordFingerprint(std::int32_t code, const std::string& fingerprint) {
    Database()->ExecuteSQL(std::string("INSERT OR REPLACE INTO ") + kFingerprintTable +
                               " (CODICE_PROVA, IMPRONTA) VALUES (?, ?)",
                           {static_cast<long long>(code), fingerprint});
}

const std::optional<CRSDbProve::TestOfFile>& CRSDbProve::FileReading::Test(const std::string& path) {
    if (!test) test = testOf ? testOf(path) : std::nullopt;
    return *test;
}

const std::optional<std::string>& CRSDbProve::FileReading::Fingerprint(const std::string& path) {
    if (!fingerprint) fingerprint = fingerprintOf ? fingerprintOf(path) : std::nullopt;
    return *fingerprint;
}

std::string CRSDbProve::WhyNotTestOfFile(const tagPROVA_DB& row, const TestOfFile& test) {
    if (!RecordsTest(row, test)) return "it records another test";
    return RunsDifferText(RecordedRuns(row.CODICE_PROVA), test.runs, true);
}

int CRSDbProve::RowsNamingFile(const tagPROVA_DB& wanted, const std::string& real, std::vector<tagPROVA_DB>& rows,
                               std::vector<tagPROVA_DB>* others) {
    rows.clear();
    const auto known = [&](const tagPROVA_DB& row) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const tagPROVA_DB& r) { return r.CODICE_PROVA == row.CODICE_PROVA; });
    };
    tagPROVA_DB row = wanted;
    int result = Find(&row, kFindByFile);
    for (; result == kRsDone; result = Find(&row, kFindNext)) rows.push_back(row);
    if (result == kRsNotOpened) return result;
    if (!real.empty()) {
        // The rows of the file's name in any letter case, or as an earlier
        // version wrote it: one whose folder leads to that same file is its row.
        const pelmora::RecordFilter sameName{"NOME_FILE = ?1 COLLATE NOCASE OR NOME_FILE = ?2 COLLATE NOCASE",
                                             {wanted.NOME_FILE,
                                              pelmora::Cp1252ToUtf8(pelmora::Utf8ToCp1252(wanted.NOME_FILE))}};
        for (result = Find(&row, kFindFilter, &sameName); result == kRsDone; result = Find(&row, kFindNext)) {
            if (known(row)) continue;
            std::error_code ec;
            if (std::filesystem::canonical(row.FilePath(), ec) == real && !ec) rows.push_back(row);
            else if (others) others->push_back(row);
        }
        if (result == kRsNotOpened) return result;
    }
    std::sort(rows.begin(), rows.end(),
              [](const tagPROVA_DB& a, const tagPROVA_DB& b) { return a.CODICE_PROVA > b.CODICE_PROVA; });
    return rows.empty() ? kRsNothing : kRsDone;
}

CRSDbProve::FileLookUp CRSDbProve::LookUpFile(const tagPROVA_DB& wanted, const std::string& path,
                                              FileReading& reading) {
    FileLookUp found;
    found.row = wanted;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    const std::string real = ec ? std::string() : canonical.string();
    std::vector<tagPROVA_DB> own, others;
    found.result = RowsNamingFile(wanted, real, own, &others);
    if (found.result == kRsNotOpened) return found;
    found.result = kRsNothing;
    // The rows of the file itself: the one of its fingerprint is its row; one
    // without (an earlier version wrote it) stands as it always did.
    const OwnRow ownRow = OwnRowOf(
        own, static_cast<bool>(reading.fingerprintOf),
        [&]() -> std::optional<std::string> { return real.empty() ? std::nullopt : reading.Fingerprint(path); },
        found.replaced);
    if (ownRow.row && !ownRow.unproved) {
        found.row = *ownRow.row;
        found.result = kRsDone;
        return found;
    }
    if (ownRow.unproved) {
        found.row = *ownRow.row;
        found.result = kRsDone;
        if (!real.empty() && reading.fingerprintOf && reading.Fingerprint(path) && reading.Test(path))
            found.proved = WhyNotTestOfFile(found.row, *reading.Test(path)).empty();
        return found;
    }
    if (real.empty()) return found;  // no file: only its own spelling names it
    // A row of the file's fingerprint elsewhere: its test was renamed or
    // moved, or this file is a copy of it.
    if (const std::optional<std::string>& held = reading.Fingerprint(path)) {
        // The rows of the fingerprint with the files they name, in one read:
        // a file of many copies is looked up as quickly as one of none.
        std::vector<std::pair<std::int32_t, std::string>> named;
        Database()->QueryEach(std::string("SELECT f.CODICE_PROVA, p.PATH_FILE || p.NOME_FILE FROM ") +
                                  kFingerprintTable +
                                  " f JOIN TAB_PROVE p ON p.CODICE_PROVA = f.CODICE_PROVA"
                                  " WHERE f.IMPRONTA = ? ORDER BY f.CODICE_PROVA",
                              {*held}, [&](pelmora::SqlRow& columns) {
                                  named.emplace_back(
                                      static_cast<std::int32_t>(pelmora::SqlValueToInteger(columns.at(0))),
                                      pelmora::SqlValueToText(columns.at(1)));
                              });
        const auto rowOf = [&](std::int32_t code) -> std::optional<tagPROVA_DB> {
            tagPROVA_DB row;
            row.CODICE_PROVA = code;
            if (Find(&row, kFindByCode) != kRsDone) return std::nullopt;
            return row;
        };
        for (const auto& [code, file] : named) {
            if (file.empty()) continue;
            if (std::any_of(found.replaced.begin(), found.replaced.end(),
                            [&](const tagPROVA_DB& r) { return r.CODICE_PROVA == code; }))
                continue;
            const auto type = std::filesystem::symlink_status(file, ec).type();
            // The first row whose file is there is read: it holds the test, or
            // its file was replaced by another test and holds it no more.
            const bool unheld = type == std::filesystem::file_type::not_found ||
                                (!found.copyOf && reading.fingerprintOf(file) != held);
            if (!unheld && found.copyOf) continue;
            const std::optional<tagPROVA_DB> row = rowOf(code);
            if (!row) continue;
            if (unheld) found.unheld.push_back(*row);
            else found.copyOf = *row;
        }
        if (!found.unheld.empty()) return found;
    }
    // A row an earlier version wrote for this file, which has no fingerprint:
    // it names this very file, where a row of its fingerprint is a copy's.
    for (const tagPROVA_DB& candidate : others) {
        if (!IsEarlierRowOf(candidate, wanted)) continue;
        if (reading.fingerprintOf && FingerprintOfRow(candidate.CODICE_PROVA)) continue;
        // The file's header is read once, and only when such a row is there.
        const std::optional<TestOfFile>& test = reading.Test(path);
        if (!test || !RecordsTest(candidate, *test)) continue;
        // A name and a date are no proof: two heats of one name saved minutes
        // apart, or an edited copy, have them too. The runs tell them apart.
        // A row that names the file's own path as an earlier version wrote it
        // (a '?' for each letter Windows-1252 lacks) was never listed: it
        // records no runs until it is.
        const bool ownPath = candidate.FilePath() == pelmora::Cp1252ToUtf8(pelmora::Utf8ToCp1252(wanted.FilePath()));
        std::string why = RunsDifferText(RecordedRuns(candidate.CODICE_PROVA), test->runs, ownPath);
        if (why.empty()) found.earlier.push_back(candidate);
        else found.otherRuns.emplace_back(candidate, std::move(why));
    }
    return found;
}

int CRSDbProve::FindByFileOnDisk(tagPROVA_DB* row, const std::string& path, const TestOfFileReader& testOfFile,
                                 const FingerprintReader& fingerprintOf) {
    if (!row) return kRsBadArgument;
    m_mendedFrom.clear();
    m_fileFingerprint.reset();
    m_lookedUp.clear();
    tagPROVA_DB wanted;
    wanted.SetFile(path);
    FileReading reading{testOfFile, fingerprintOf, {}, {}};
    FileLookUp found = LookUpFile(wanted, path, reading);
    const auto passes = [](const FileLookUp& f) {
        return f.result == kRsNothing && (f.unheld.size() == 1 || (f.unheld.empty() && f.earlier.size() == 1));
    };
    if (passes(found)) {
        // The row passes to this file: the look-up is made again under the
        // write lock, so that a registration of either program at the same
        // moment finds the row as this one leaves it.
        CloseIfOpen();
        pelmora::WriteTransaction tx(*Database());
        found = LookUpFile(wanted, path, reading);
        CloseIfOpen();
        std::string mendedFrom;
        if (passes(found)) {
            const tagPROVA_DB& passing = found.unheld.empty() ? found.earlier.front() : found.unheld.front();
            mendedFrom = passing.FilePath();
            found.result = MendEarlierRow(passing, wanted, &found.row);
            if (found.result != kRsDone) return found.result;
            if (found.unheld.empty() && reading.fingerprint && *reading.fingerprint)
                RecordFingerprint(found.row.CODICE_PROVA, **reading.fingerprint);
        }
        tx.Commit();
        m_mendedFrom = std::move(mendedFrom);
    } else if (found.result == kRsDone && found.proved) {
        // A row an earlier version wrote, proved to record this file's test:
        // it is known by the file's fingerprint from now on. A database that
        // takes no change leaves it as it was.
        try {
            CloseIfOpen();
            pelmora::WriteTransaction tx(*Database());
            tagPROVA_DB again = found.row;
            if (Find(&again, kFindByCode) == kRsDone && !FingerprintOfRow(again.CODICE_PROVA)) {
                CloseIfOpen();
                RecordFingerprint(again.CODICE_PROVA, **reading.fingerprint);
            }
            CloseIfOpen();
            tx.Commit();
        } catch (const pelmora::SqlError& e) {
            pelmora::Trace("FindByFileOnDisk: no fingerprint for the row of test " +
                           std::to_string(found.row.CODICE_PROVA) + ": " + e.DriverText() + "\n");
        }
    }
    if (reading.fingerprint) m_fileFingerprint = *reading.fingerprint;
    m_lookedUp = wanted.FilePath();
    if (found.result == kRsNothing) NoteRowsLeftAside(found, path);
    if (found.result == kRsDone) *row = found.row;
    return found.result;
}

void CRSDbProve::NoteRowsLeftAside(const FileLookUp& found, const std::string& path) {
    std::vector<RowLeftAside> left;
    const auto add = [&](const tagPROVA_DB& row, std::string why, AsideKind kind) {
        left.push_back({row, path, std::move(why), kind, false, {}});
    };
    // Several rows that could each pass to the file: none does.
    const auto addSeveral = [&](const std::vector<tagPROVA_DB>& rows, const char* what) {
        for (const tagPROVA_DB& row : rows)
            add(row, std::to_string(rows.size()) + what + ", and none is taken on a guess", AsideKind::SameNameAndDate);
    };
    for (const tagPROVA_DB& row : found.replaced)
        add(row, "its test's file was replaced by another test", AsideKind::Replaced);
    if (found.unheld.size() > 1)
        addSeveral(found.unheld, " rows whose files are away record that test");
    else if (found.copyOf && found.unheld.empty() && found.earlier.size() != 1)
        add(*found.copyOf, "a copy", AsideKind::CopyOf);
    if (found.earlier.size() > 1) {
        addSeveral(found.earlier, " rows record that test (its name, date and runs)");
    } else if (found.earlier.empty()) {
        for (const auto& [row, why] : found.otherRuns) add(row, why, AsideKind::SameNameAndDate);
    }
    RowsLeftAside& rows = LeftAside();
    for (RowLeftAside& row : left) {
        row.database = Database()->FilePath();
        const auto key = KeyOf(row);
        if (rows.told.count(key) || !rows.waitingKeys.insert(key).second) continue;
        pelmora::Trace("FindByFileOnDisk: the row of test " + std::to_string(row.row.CODICE_PROVA) + " ('" +
                       row.row.FilePath() + "') is left aside for '" + path + "': " + row.why + "\n");
        rows.waiting.push_back(std::move(row));
    }
}

void CRSDbProve::TellRowsLeftAside() {
    RowsLeftAside& rows = LeftAside();
    if (rows.waiting.empty() || !Database() || !Database()->IsConnectionOpen()) return;
    std::vector<RowLeftAside> told;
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
                std::error_code ec;
                const std::filesystem::path real = std::filesystem::canonical(left.file, ec);
                std::vector<tagPROVA_DB> own;
                RowsNamingFile(wanted, ec ? std::string() : real.string(), own, nullptr);
                registered = std::any_of(own.begin(), own.end(), [&](const tagPROVA_DB& row) {
                    return row.CODICE_PROVA != left.row.CODICE_PROVA;
                });
            } catch (const std::exception& e) {
                pelmora::Trace(std::string("TellRowsLeftAside: ") + e.what() + "\n");
            }
            CloseIfOpen();
        }
        if (!registered) {
            waiting.push_back(std::move(left));
            continue;
        }
        rows.waitingKeys.erase(KeyOf(left));
        rows.told.insert(KeyOf(left));
        try {
            left.recordsRuns = !RecordedRuns(left.row.CODICE_PROVA).empty();
        } catch (const std::exception& e) {
            pelmora::Trace(std::string("TellRowsLeftAside: ") + e.what() + "\n");
        }
        told.push_back(std::move(left));
    }
    rows.waiting = std::move(waiting);
    const auto tell = [&](AsideKind kind) {
        std::vector<std::string> named;
        bool anyRuns = false, allRuns = true, noPlace = false;
        for (const RowLeftAside& left : told) {
            if (left.kind != kind) continue;
            anyRuns = anyRuns || left.recordsRuns;
            allRuns = allRuns && left.recordsRuns;
            noPlace = noPlace || NamesNoPlaceForAFile(left.row);
            const std::string test = TestOfRowText(left.row);
            switch (kind) {
            case AsideKind::SameNameAndDate:
                named.push_back("The row of " + test + ", for the file '" + left.row.FilePath() +
                                "', is not the row of '" + left.file + "': " + left.why + ".");
                break;
            case AsideKind::Replaced:
                named.push_back("The row of " + test + " names '" + left.file +
                                "', which now holds another test: that test's file was replaced.");
                break;
            case AsideKind::CopyOf:
                named.push_back("'" + left.file + "' is a copy of " + test + " in the file '" + left.row.FilePath() +
                                "'.");
                break;
            }
        }
        if (named.empty()) return;
        const bool one = named.size() == 1;
        const std::string runs =
            !anyRuns ? std::string()
            : one    ? "\nThe row keeps its runs."
            : allRuns ? "\nEach row keeps its runs."
                      : "\nEach row keeps the runs it records.";
        std::string text;
        switch (kind) {
        case AsideKind::SameNameAndDate:
            text = std::string(one ? "This row of the test database was left as it is: it names"
                                   : "These rows of the test database were left as they are: each names") +
                   " no file now and records a test of the same name and date as a test file registered since, which "
                   "got a row of its own:" +
                   pelmora::NamedList(named) + runs + "\nWhat to do: if the test of such a row is only away (a disk not "
                   "connected, a folder moved or renamed), " +
                   (noPlace ? std::string("register its file with \"Import test file\" where it lies: the row then "
                                          "names it, with its runs. ")
                            : std::string("put its file back where the row names it: the row then names it again, "
                                          "with its runs. ")) +
                   "If that test is gone, select it in the run manager and remove it with \"Remove test file\".";
            break;
        case AsideKind::Replaced:
            text = std::string(one ? "This row of the test database was left as it is: the file it names"
                                   : "These rows of the test database were left as they are: the file each names") +
                   " holds another test now, which got a row of its own:" + pelmora::NamedList(named) + runs +
                   "\nWhat to do: if the test of such a row is kept elsewhere (a backup, another disk), register that "
                   "file with \"Import test file\": the row then names it, with its runs. If that test is gone, select "
                   "its row in the run manager and remove it with \"Remove test file\".";
            break;
        case AsideKind::CopyOf:
            text = std::string(one ? "This test file holds the same recording as a test registered before, whose file "
                                     "is still there; it is registered as a copy, with a row of its own:"
                                   : "These test files hold the same recordings as tests registered before, whose "
                                     "files are still there; each is registered as a copy, with a row of its own:") +
                   pelmora::NamedList(named) +
                   "\nWhat to do: nothing, if the copy is meant. If it is not, select the copy's row in the run manager "
                   "and remove it with \"Remove test file\".";
            break;
        }
        pelmora::ShowMessage(text, pelmora::MessageIcon::Information);
    };
    for (const AsideKind kind : {AsideKind::SameNameAndDate, AsideKind::Replaced, AsideKind::CopyOf}) tell(kind);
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
