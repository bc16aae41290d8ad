#include "_common_code/database_prove/rsdbrecordset.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

CRSDbRecordset::CRSDbRecordset(pelmora::SqliteDatabase* database) : pelmora::SqlRecordset(database) {}

CRSDbRecordset::~CRSDbRecordset() = default;

int CRSDbRecordset::Apri(int box) {
    try {
        Open();
        return 1;
    } catch (const std::exception& e) {
        pelmora::ReportRecordsetError("opening", "Apri", Database(), e, box != 0);
    }
    return 0;
}

void CRSDbRecordset::CloseIfOpen() {
    if (IsOpen()) Close();
}

int CRSDbRecordset::FindMove(int mode, bool reopen, const pelmora::RecordFilter& filter, const std::string& sort) {
    if (reopen) {
        CloseIfOpen();
        SetFilter(filter);
        m_strSort = sort;
    } else if (!IsOpen()) {
        ClearFilter();
        m_strSort = sort;
    }
    if (!IsOpen() && !Apri(1)) return kRsNotOpened;
    const bool empty = IsBOF() && IsEOF();
    switch (mode) {
    case kFindCurrent: break;
    case kFindLast:
        if (empty) return kRsNothing;
        MoveLast();
        break;
    case kFindNext:
        if (IsEOF()) return kRsNothing;
        MoveNext();
        break;
    case kFindPrevious:
        if (IsBOF()) return kRsNothing;
        MovePrev();
        break;
    default:
        if (empty) return kRsNothing;
        MoveFirst();
        break;
    }
    return IsBOF() || IsEOF() ? kRsNothing : kRsDone;
}

std::int32_t CRSDbRecordset::HighestCode(const char* codeColumn) {
    const std::string column = pelmora::QuoteIdentifier(codeColumn);
    const std::string table = pelmora::QuoteIdentifier(TableName());
    long long highest = 0;
    const auto take = [&](const pelmora::SqlValue& value) {
        if (std::holds_alternative<std::monostate>(value)) return;
        highest = std::max(highest, pelmora::SqlValueToInteger(value));
    };
    // The column's index gives its highest value without reading the table.
    // The highest value is a text or bytes only in a damaged table (both sort
    // above every number): then every code is read, each taken as a number.
    const std::vector<pelmora::SqlRow> top = Database()->Query("SELECT MAX(" + column + ") FROM " + table);
    const pelmora::SqlValue highestValue = top.empty() || top.front().empty() ? pelmora::SqlValue{} : top.front().front();
    if (std::holds_alternative<std::string>(highestValue) || std::holds_alternative<pelmora::SqlBlob>(highestValue)) {
        Database()->QueryEach("SELECT " + column + " FROM " + table, {},
                              [&](pelmora::SqlRow& row) { take(row.front()); });
    } else {
        take(highestValue);
    }
    return static_cast<std::int32_t>(std::min<long long>(highest, INT32_MAX));
}

int CRSDbRecordset::OpenForAdding() {
    CloseIfOpen();
    SetFilter({"0", {}});
    m_strSort.clear();
    const int opened = Apri(1);
    // Later opens select as they always did.
    ClearFilter();
    return opened;
}

int CRSDbRecordset::NextFreeCode(const char* codeColumn, std::int32_t& next) {
    if (!OpenForAdding()) return kRsNotOpened;
    const std::int32_t highest = HighestCode(codeColumn);
    if (highest == INT32_MAX) {
        CloseIfOpen();
        return kRsNothing;
    }
    next = highest + 1;
    return kRsDone;
}

std::unique_ptr<pelmora::WriteTransaction> CRSDbRecordset::BeginWrite() {
    try {
        return std::make_unique<pelmora::WriteTransaction>(*Database());
    } catch (const std::exception& e) {
        pelmora::ReportRecordsetError("opening", "Apri", Database(), e, true);
    }
    return nullptr;
}

pelmora::RecordFilter CRSDbRecordset::CodeFilter(const char* column, std::int32_t code) {
    return {std::string(column) + " = ?", {static_cast<long long>(code)}};
}

bool CRSDbRecordset::SetUpSharedMode(int mode, const pelmora::RecordFilter* callerFilter, pelmora::RecordFilter& filter,
                                     bool& reopen, bool& bad) {
    reopen = true;
    bad = false;
    switch (mode) {
    case kFindFilter:
        if (callerFilter)
            filter = *callerFilter;
        else
            bad = true;
        return true;
    case kFindCurrent:
    case kFindNext:
    case kFindPrevious: reopen = false; return true;
    case kFindFirst:
    case kFindLast: filter = {}; return true;
    default: return false;
    }
}

int CRSDbRecordset::BeginAdd(const char* codeColumn, std::unique_ptr<pelmora::WriteTransaction>& tx,
                             std::int32_t& newCode) {
    tx = BeginWrite();
    if (!tx) return kRsNotOpened;
    return NextFreeCode(codeColumn, newCode);
}

int CRSDbRecordset::FinishAdd(pelmora::WriteTransaction& tx) {
    const bool added = Update();
    tx.Commit();
    CloseIfOpen();
    return added ? kRsDone : kRsNothing;
}

int CRSDbRecordset::DeleteFirstMatching(const pelmora::RecordFilter& filter) {
    CloseIfOpen();
    SetFilter(filter);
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

bool CRSDbRecordset::ReopenForUpdate(int reopen, const pelmora::RecordFilter& filter) {
    if (!reopen) return true;
    CloseIfOpen();
    SetFilter(filter);
    m_strSort.clear();
    return Apri(1) != 0;
}
