#include "_common_code/database_prove/rsdbnametables.h"

#include "platform/text_codec.h"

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
            return pelmora::RecordFilter{"rtrim(" + nameColumn_ + ") = rtrim(?) COLLATE NOCASE",
                                         {pelmora::Cp1252ToUtf8(row->name)}};
        case kFindByCode: return CodeFilter(row->code);
        default: return std::nullopt;
        }
    };
    const auto copyOut = [&] {
        row->code = m_code;
        row->name = m_name;
    };
    return FindWith(mode, filter, own, copyOut, sort);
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
