#pragma once
// The download program's side of the hand-over lists: it appends each saved
// test to "FileToOpen.kjs" in the program folder, which the analysis program
// opens and deletes when it is next activated. The append is the shared one,
// under the lists' lock and with the entry written before the count, so an
// append never races the other program's reading.
#include <string>

namespace qeldownload {

class CFileHandOverList {
public:
    CFileHandOverList();
    virtual ~CFileHandOverList();

    void BuildPaths();

    // NFILES of a list, as many as it holds entries for (a damaged count is
    // never walked past them); 0 when the file or the key is missing.
    int GetOpenCount();
    int GetAddCount();
    // folder ends in '/'; name is the file name with its extension (UTF-8).
    // False when the list cannot be written (*error, when given, then holds
    // the system's error number): the test is in no list.
    bool AddToOpenList(const std::string& folder, const std::string& name, int* error = nullptr);
    // PATH and NAME of entry n of the list joined; 1 when not empty.
    int ReadEntry(int n, std::string& path, const std::string& listFile);
    // The same read under the name the download program's own callers know.
    int GetEntry(int n, std::string& path, const std::string& listFile) { return ReadEntry(n, path, listFile); }
    int GetOpenEntry(int n, std::string& path);
    int GetAddEntry(int n, std::string& path);
    // Delete the list at the path an earlier operation of this object built
    // (nothing before that); 1 when there was one.
    int DeleteOpenList();
    int DeleteAddList();

    const std::string& OpenListPath() const { return m_strOpenList; }
    const std::string& AddListPath() const { return m_strAddList; }

private:
    std::string m_strOpenList;
    std::string m_strAddList;
};

}  // namespace qeldownload
