#pragma once
// The document's database fixture with more tests, the selection settings
// released around every test, and helpers that build test files and rows.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/core/dbselection.h"
#include "platform/notifier.h"
#include "tests/analysis/core/doc_fixture.h"

namespace doctest {

// The list the download program leaves in the program folder after saving
// one test: `name` in `folder`, the folder written as given (absolute,
// relative to DATA, or with "." steps).
inline void HandOver(const std::filesystem::path& programFolder, const std::string& folder, const std::string& name)
{
    std::ofstream(programFolder / "FileToOpen.kjs", std::ios::binary)
        << "[GENERAL]\r\nNFILES=1\r\nPATH_0001=" << folder << "\r\nNAME_0001=" << name << "\r\n";
}

class RunManagerDatabase : public DocumentWithDatabase {
protected:
    void SetUp() override
    {
        CDBSelection::Release();
        DocumentWithDatabase::SetUp();
    }
    void TearDown() override
    {
        CDBSelection::Release();
        DocumentWithDatabase::TearDown();
    }

    void ShowAll()
    {
        CDBSelection::SetStyle(0);
        CDBSelection::SetChampionship(-2);
        CDBSelection::SetTrack(-2);
    }

    // A test row for a file in DATA, with the given codes.
    void AddTestRow(int code, const std::string& fileName, int champ = 0, int track = 0)
    {
        Sql("INSERT INTO TAB_PROVE (CODICE_PROVA, NOME_PROVA, NOME_FILE, PATH_FILE, CODICE_CAMPIONATO, CODICE_PISTA)"
            " VALUES (" + std::to_string(code) + ", 'Test " + std::to_string(code) + "', '" + fileName + "', '" +
            folderText_ + "', " + std::to_string(champ) + ", " + std::to_string(track) + ")");
    }
    void AddRunRow(int runCode, int testCode, int number)
    {
        Sql("INSERT INTO TAB_RUN (CODICE_RUN, CODICE_PROVA, NUMERO_RUN, NOME_RUN) VALUES (" + std::to_string(runCode) +
            ", " + std::to_string(testCode) + ", " + std::to_string(number) + ", 'run " + std::to_string(runCode) +
            "')");
    }

    // The three-run test with run 2's name and notes cleared and its
    // 660-ft time (ten-thousandths) set; checksums follow the record.
    drktest::Bytes UnnamedRunFile(const std::string& fileName, std::int32_t time0660)
    {
        drktest::Test600 t = ThreeRunTest();
        t.fileName = fileName;
        drktest::Bytes b = t.Build();
        const std::size_t header = t.RunsAt() + 4128 * 1;
        const std::size_t record = header + 32;
        for (std::size_t i = 0; i < 40; ++i)
            b[record + 64 + i] = 0;
        drktest::Put32(b, record + 1309, static_cast<std::uint32_t>(time0660));
        drktest::Put32(b, header + 4, drktest::Sum(b, record, 4096));
        return b;
    }
    // The run name stored in run record `run` of a file.
    static std::string RunName(const drktest::Bytes& file, int run)
    {
        const std::size_t at = RunField(file, run, 64);
        return std::string(reinterpret_cast<const char*>(&file[at]), strnlen(reinterpret_cast<const char*>(&file[at]), 40));
    }

    // What the boxes said, less the question that Remove asks first.
    static std::vector<std::string> ToldBesidesTheRemovalQuestion(const pelmora::MessageCapture& messages)
    {
        std::vector<std::string> told;
        for (const pelmora::Message& m : messages.Messages())
            told.push_back(m.text);
        if (!told.empty() && told.front() == "Test will be removed from database but not from hard disk. Continue?")
            told.erase(told.begin());
        return told;
    }

    // One value of a query, "" when there is no row.
    std::string Value(const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(DatabaseFile().c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(stmt, 0);
            out = t ? reinterpret_cast<const char*>(t) : "NULL";
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return out;
    }
};

}  // namespace doctest
