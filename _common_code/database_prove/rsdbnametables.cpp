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
    return {codeColumn_ + " = ?", {static_cast<long long>(code)}};
}

int CRSDbNameTable::Add(const NameTableRow& row) {
    if (row.name.empty()) return kRsBadArgument;
    auto tx = BeginWrite();
    if (!tx) return kRsNotOpened;
    CloseIfOpen();
    ClearFilter();
    m_strSort.clear();
    if (!Apri(1)) return kRsNotOpened;
    const std::int32_t highest = HighestCode(codeColumn_.c_str());
    if (highest == INT32_MAX) {
        CloseIfOpen();
        return kRsNothing;
    }
    AddNew();
    m_code = highest + 1;
    m_name = row.name;
    const bool added = Update();
    tx->Commit();
    CloseIfOpen();
    return added ? kRsDone : kRsNothing;
}

int CRSDbNameTable::DeleteByCode(const NameTableRow& row) {
    CloseIfOpen();
    SetFilter(CodeFilter(row.code));
    m_strSort.clear();
    if (!Apri(1)) return kRsNotOpened;
    int result = kRsBadArgument;
    if (!(IsBOF() && IsEOF())) {
        Delete();
        if (!IsEOF()) MoveNext();
        result = kRsDone;
    }
    CloseIfOpen();
    return result;
}

int CRSDbNameTable::UpdateByCode(const NameTableRow& row, int reopen) {
    if (reopen) {
        CloseIfOpen();
        SetFilter(CodeFilter(row.code));
        m_strSort.clear();
        if (!Apri(1)) return kRsNotOpened;
    }
    int result = kRsBadArgument;
    if (IsOpen() && !IsBOF() && !IsEOF()) {
        Edit();
        m_name = row.name;
        result = Update() ? kRsDone : kRsNothing;
    }
    if (reopen) CloseIfOpen();
    return result;
}

int CRSDbNameTable::Find(NameTableRow* row, int mode, const pelmora::RecordFilter* filter, const std::string& sort) {
    if (!row) return kRsBadArgument;
    pelmora::RecordFilter f;
    bool reopen = true;
    switch (mode) {
    case kFindFilter:
        if (!filter) return kRsBadArgument;
        f = *filter;
        break;
    case kFindCurrent:
    case kFindNext:
    case kFindPrevious: reopen = false; break;
    case kFindFirst:
    case kFindLast: break;
    case kFindByName: f = {nameColumn_ + " = ? COLLATE NOCASE", {pelmora::Cp1252ToUtf8(row->name)}}; break;
    case kFindByCode: f = CodeFilter(row->code); break;
    default: return kRsBadArgument;
    }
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
