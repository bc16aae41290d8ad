#include "_common_code/database_prove/rsdbnametables.h"

#include "platform/text_codec.h"

namespace {

std::string RightTrimmed(std::string text) {
    // As SQLite's rtrim: blanks only.
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

CRSDbNameTable::CRSDbNameTable(pelmora::SqliteDatabase* database, const char* table, const char* counterColumn,
                               const char* codeColumn, const char* nameColumn)
    : CRSDbRecordset(database), table_(table), counterColumn_(counterColumn), codeColumn_(codeColumn),
      nameColumn_(nameColumn) {}

void CRSDbNameTable::DoFieldExchange(pelmora::FieldExchange& fx) {
    fx.Counter("[" + counterColumn_ + "]", m_counter);
    fx.Long("[" + codeColumn_ + "]", m_code);
    fx.Text("[" + nameColumn_ + "]", m_name);
}

pelmora::RecordFilter CRSDbNameTable::CodeFilter(std::int32_t code) const {
    return CRSDbRecordset::CodeFilter(codeColumn_.c_str(), code);
}

int CRSDbNameTable::Add(const NameTableRow& row) {
    if (row.name.empty()) return kRsBadArgument;
    return AddWith(codeColumn_.c_str(), [&](std::int32_t next) {
        m_code = next;
        m_name = row.name;
    });
}

int CRSDbNameTable::DeleteByCode(const NameTableRow& row) { return DeleteFirstMatching(CodeFilter(row.code)); }

int CRSDbNameTable::UpdateByCode(const NameTableRow& row, int reopen) {
    return UpdateFound(reopen, CodeFilter(row.code), [&] { m_name = row.name; });
}

int CRSDbNameTable::Find(NameTableRow* row, int mode, const pelmora::RecordFilter* filter, const std::string& sort) {
    if (!row) return kRsBadArgument;
    const auto own = [&]() -> std::optional<pelmora::RecordFilter> {
        switch (mode) {
        case kFindByName:
            // Found whatever its letter case, and blanks after a name do not
            // count: a name once stored with a trailing blank is not added again.
            // The comparison names its collation, so a table whose column was
            // made without one compares the same way.
            return pelmora::RecordFilter{"rtrim(" + nameColumn_ + ") = rtrim(?1) COLLATE NOCASE",
                                         {pelmora::Cp1252ToUtf8(row->name)}};
        case kFindByCode: return CodeFilter(row->code);
        default: return std::nullopt;
        }
    };
    const auto copyOut = [&] {
        row->code = m_code;
        row->name = m_name;
    };
    // A table may hold a name in several letter cases (values made before
    // the value lists refused that): the name as it is written comes first,
    // so a lookup of "Valley Strip" is never answered with "Valley strip".
    const std::string exactFirst = mode == kFindByName && sort.empty()
                                       ? "(" + nameColumn_ + " = ?1 COLLATE BINARY) DESC, (rtrim(" + nameColumn_ +
                                             ") = rtrim(?1) COLLATE BINARY) DESC, rowid"
                                       : sort;
    return FindWith(mode, filter, own, copyOut, exactFirst);
}

int CRSDbNameTable::FindRowsNamed(const std::string& name, std::vector<NameTableRow>& rows) {
    rows.clear();
    NameTableRow row;
    row.name = name;
    const std::string wanted = RightTrimmed(name);
    int found = Find(&row, kFindByName);
    if (found == kRsNotOpened) return found;
    for (; found == kRsDone; found = Find(&row, kFindNext)) {
        // The rows holding the name as written come first: the first of them is the value.
        if (RightTrimmed(row.name) == wanted) {
            rows.assign(1, row);
            break;
        }
        rows.push_back(row);
    }
    CloseIfOpen();
    if (rows.empty() && name.size() >= kCutNameLength) {
        NameTableList all;
        const int listed = ListAll(&all);
        CloseIfOpen();
        if (listed == kRsNotOpened) return listed;
        for (const auto& [code, stored] : all)
            if (stored.size() > name.size() && stored.compare(0, name.size(), name) == 0) {
                NameTableRow begun;
                begun.code = code;
                begun.name = stored;
                rows.push_back(std::move(begun));
            }
    }
    return rows.empty() ? kRsNothing : kRsDone;
}

const char* CRSDbNameTable::ValueWord() const {
    if (table_ == "TAB_CAMPIONATI") return "championship";
    if (table_ == "TAB_PILOTI") return "driver";
    if (table_ == "TAB_PISTE") return "track";
    return "vehicle";
}

int CRSDbNameTable::ListAll(NameTableList* list) {
    if (!list) return kRsBadArgument;
    list->clear();
    CloseIfOpen();
    ClearFilter();
    m_strSort.clear();
    if (!Apri(1)) return kRsNotOpened;
    if (IsBOF() && IsEOF()) return kRsNothing;
    MoveFirst();
    while (!IsEOF()) {
        list->emplace_back(m_code, m_name);
        MoveNext();
    }
    return kRsDone;
}
