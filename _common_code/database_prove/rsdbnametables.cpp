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
    std::unique_ptr<pelmora::WriteTransaction> tx;
    std::int32_t next = 0;
    const int begun = BeginAdd(codeColumn_.c_str(), tx, next);
    if (begun != kRsDone) return begun;
    AddNew();
    m_code = next;
    m_name = row.name;
    return FinishAdd(*tx);
}

int CRSDbNameTable::DeleteByCode(const NameTableRow& row) { return DeleteFirstMatching(CodeFilter(row.code)); }

int CRSDbNameTable::UpdateByCode(const NameTableRow& row, int reopen) {
    return UpdateFound(reopen, CodeFilter(row.code), [&] { m_name = row.name; });
}

int CRSDbNameTable::Find(NameTableRow* row, int mode, const pelmora::RecordFilter* filter, const std::string& sort) {
    if (!row) return kRsBadArgument;
    pelmora::RecordFilter f;
    bool reopen = true;
    bool bad = false;
    if (!SetUpSharedMode(mode, filter, f, reopen, bad)) {
        switch (mode) {
        case kFindByName: f = {nameColumn_ + " = ? COLLATE NOCASE", {pelmora::Cp1252ToUtf8(row->name)}}; break;
        case kFindByCode: f = CodeFilter(row->code); break;
        default: return kRsBadArgument;
        }
    }
    if (bad) return kRsBadArgument;
    const int result = FindMove(mode, reopen, f, sort);
    if (result != kRsDone) return result;
    row->code = m_code;
    row->name = m_name;
    return kRsDone;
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
