#include "_common_code/database_prove/rsdbrecordset.h"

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
    std::int32_t highest = 0;
    if (IsBOF() && IsEOF()) return highest;
    MoveFirst();
    while (!IsEOF()) {
        if (const pelmora::SqlValue* v = CurrentValue(codeColumn)) {
            const long long code = pelmora::SqlValueToInteger(*v);
            if (code > highest) highest = static_cast<std::int32_t>(std::min<long long>(code, INT32_MAX));
        }
        MoveNext();
    }
    return highest;
}

std::unique_ptr<pelmora::WriteTransaction> CRSDbRecordset::BeginWrite() {
    try {
        return std::make_unique<pelmora::WriteTransaction>(*Database());
    } catch (const std::exception& e) {
        pelmora::ReportRecordsetError("opening", "Apri", Database(), e, true);
    }
    return nullptr;
}
