#pragma once
// Hand-over lists: small INI files that name test files for the other program
// (or a later start) to pick up. Section "GENERAL", "NFILES" entries numbered
// from 1, each a folder "PATH_%04d" and a file name "NAME_%04d" joined without
// a separator. Folders and names are UTF-8 here, as the disk names them, and
// texts of the profile layer in the file (Windows-1252 where it holds them).
// The add list is written by an installer, in UTF-8: a value of it that is
// UTF-8 reads as such, any other as a text of the profile layer.
//
// Both programs use the lists at the same time, so reading and appending are
// made safe against each other: an append runs under a lock file and writes
// its entry with the count in one replacement of the file; a reading first
// takes the list over by renaming it under the same lock, reads the renamed
// copy once and deletes only that, so an append that comes in meanwhile
// starts a new list instead of being lost.
#include <functional>
#include <string>
#include <vector>

class CFileHandOverList {
public:
    static constexpr const char* kSection = "GENERAL";
    static constexpr const char* kCountKey = "NFILES";
    static constexpr const char* kPathWord = "PATH";
    static constexpr const char* kNameWord = "NAME";
    static constexpr const char* kOpenListName = "FileToOpen.kjs";
    static constexpr const char* kAddListName = "FileToAdd.kjs";
    static constexpr const char* kRDListName = "FileRD.kjs";
    static constexpr const char* kDataFolder = "DATA";

    CFileHandOverList();

    // The three list paths from the program folder.
    void BuildPaths();

    // PATH and NAME of entry n of listFile joined; TRUE when not empty.
    int ReadEntry(int n, std::string& path, const std::string& listFile);

    int GetOpenCount();
    int GetOpenEntry(int n, std::string& path);
    // Deletes the open list at the path an earlier operation built (nothing
    // on a fresh object); 1 when there was one.
    int DeleteOpenList();
    // folder must end in '/'; name is the file name with its extension.
    // False when the list cannot be written (a folder the user may not
    // write, a link into a folder that is missing or round in a circle):
    // the entry is then in no list, and *error (when given) holds the
    // system's error number.
    bool AddToOpenList(const std::string& folder, const std::string& name, int* error = nullptr);

    int GetAddCount();
    int GetAddEntry(int n, std::string& path);
    int DeleteAddList();
    // True when a reading of the add list was cut off (the program killed)
    // and left the list taken over, unfinished.
    bool AddListCutOff();

    // An entry of a list being read.
    struct ListedEntry {
        std::string path;  // as GetOpenEntry gives it, never empty
        // Why the path may not name the file the writer meant, for the user
        // to read when no file is found there: bytes Windows-1252 leaves
        // undefined. Empty when none.
        std::string flaw;
    };
    // Gets an entry of a list being read; false ends the pass over the list.
    using EntryReader = std::function<bool(const ListedEntry& entry)>;
    // Reads the open list whole, shown as a progress task under progressText
    // with its count, and deletes it only then, so that a reading cut off by
    // a kill is done again by the next one. A copy such a reading took over
    // is read first; a list written meanwhile (beside such a copy, or while
    // the entries were being read) is read right after, each list taken over
    // after beforeTaking (when given) has run. A copy that cannot be removed
    // ends the reading there instead of being read again and again. The
    // entries counted, over all passes.
    int ReadOpenList(const std::string& progressText, const EntryReader& onEntry,
                     const std::function<void()>& beforeTaking = {});
    // As ReadOpenList, for the add list; a list written meanwhile is read
    // only withWaiting.
    int ReadAddList(const std::string& progressText, bool withWaiting, const EntryReader& onEntry);

    int GetRDCount();
    int GetRDEntry(int n, std::string& path);
    int DeleteRDList();
    void CopyRDListFrom(const std::string& folder);
    void CopyRDListTo(const std::string& folder);
    void AddToRDList(const std::string& folder, const std::string& name);

    std::string m_strOpenList;
    std::string m_strAddList;
    std::string m_strRDList;

    // True when the open list (or a copy being read) names folder + name.
    bool IsInOpenList(const std::string& folder, const std::string& name);
    // The entries of a copy of the open list being read, then of the open
    // list, joined as GetOpenEntry joins them (the empty ones left out);
    // neither list is taken over.
    std::vector<std::string> OpenListEntries();

    // NFILES of a list file, limited to the entries it holds (0 when the file
    // or the key is missing); the list is only read, never taken over.
    static int CountOf(const std::string& listFile);

    // Deletes a list file and a copy a reading took over of it, under the
    // lists' lock: 1 when either was there, 0 for an empty path.
    static int DeleteListFile(const std::string& list);

    // The key of entry n: "PATH_0001", ... ("PATH_10000" past four digits).
    static std::string EntryKey(const char* word, int n);
    // The number of a key "<word>_<digits>" in any letter case (1 to
    // 1000000000, with any number of digits); 0 for any other key.
    static int KeyNumber(const std::string& key, const char* word);

    // The PATH and NAME values of a list by entry number, in one sorted
    // vector: a list a season long holds hundreds of thousands of them.
    struct EntryValue {
        int number = 0;
        int word = 0;  // 0 PATH, 1 NAME
        std::string text;
    };
    struct ListValues {
        std::string count;  // NFILES as written; empty when missing
        std::vector<EntryValue> entries;
    };

private:
    // A list being read: taken over at its count and read from the taken copy
    // once; its entries are then served from memory.
    struct Reading {
        bool counted = false;
        ListValues values;
        bool utf8 = false;  // its values UTF-8 where they are well-formed UTF-8
    };
    int CountForReading(const std::string& list, Reading& reading);
    int EntryForReading(int n, std::string& path, const std::string& list, const Reading& reading);
    int DeleteAfterReading(const std::string& list, Reading& reading);
    int ReadThrough(const std::string& list, Reading& reading, const std::string& progressText, bool withWaiting,
                    const EntryReader& onEntry, const std::function<void()>& beforeTaking);

    Reading m_openReading;
    Reading m_addReading;
};
