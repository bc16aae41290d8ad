#include "download/filehandoverlist.h"

#include "_common_code/database_prove/filehandoverlist.h"
#include "download/qelgestioneutility.h"

namespace qeldownload {

CFileHandOverList::CFileHandOverList() = default;
CFileHandOverList::~CFileHandOverList() = default;

void CFileHandOverList::BuildPaths() {
    m_strOpenList = CQELGestioneUtility::GetProgramFilePath(::CFileHandOverList::kOpenListName);
    m_strAddList = CQELGestioneUtility::GetProgramFilePath(::CFileHandOverList::kAddListName);
}

int CFileHandOverList::GetOpenCount() {
    BuildPaths();
    return ::CFileHandOverList::CountOf(m_strOpenList);
}

int CFileHandOverList::GetAddCount() {
    BuildPaths();
    return ::CFileHandOverList::CountOf(m_strAddList);
}

bool CFileHandOverList::AddToOpenList(const std::string& folder, const std::string& name, int* error) {
    BuildPaths();
    ::CFileHandOverList shared;
    return shared.AddToOpenList(folder, name, error);
}

int CFileHandOverList::ReadEntry(int n, std::string& path, const std::string& listFile) {
    BuildPaths();
    ::CFileHandOverList shared;
    return shared.ReadEntry(n, path, listFile);
}

int CFileHandOverList::GetOpenEntry(int n, std::string& path) {
    BuildPaths();
    return ReadEntry(n, path, m_strOpenList);
}

int CFileHandOverList::GetAddEntry(int n, std::string& path) {
    BuildPaths();
    return ReadEntry(n, path, m_strAddList);
}

// A delete acts on the paths as an earlier count, read or append on this
// object built them; on a fresh object there is nothing to delete. It takes
// the lists' lock, so a save appending meanwhile is never half removed.
int CFileHandOverList::DeleteOpenList() { return ::CFileHandOverList::DeleteListFile(m_strOpenList); }

int CFileHandOverList::DeleteAddList() { return ::CFileHandOverList::DeleteListFile(m_strAddList); }

}  // namespace qeldownload
