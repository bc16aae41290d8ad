/*
 * Lets the value-list dialog read and change the name tables of the test database. One source
 * object serves one kind: the kind selects the name table, the column of the tests that holds its
 * codes, and the search mode for that column, and these three choices must agree. Names leave the
 * database as CP1252 and reach the dialog as UTF-8, and go back the other way on a write. Writes
 * run inside UpdateFailure, which turns a refusal into the text the dialog gets.
 */
#include "common/value_list/dlg_modiftabdb.h"

#include "_common_code/database_prove/qelgestionedbprovepelmora.h"
#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "platform/text_codec.h"

namespace {

// The name table and the tests column of one kind on the analysis program's recordsets.
class PelmoraValueSource : public pelmora::ValueListSource {
public:
    // Keeps a reference to the database, which must outlive the source.
    PelmoraValueSource(CQELGestioneDBProvePelmora& db, int kind) : db_(db), kind_(kind) {}

    std::vector<pelmora::ValueListEntry> ListValues() override {
        std::vector<pelmora::ValueListEntry> values;
        CRSDbNameTable* rs = Table();
        NameTableList list;
        if (rs && rs->ListAll(&list) == kRsDone)
            for (const auto& [code, name] : list) values.push_back({code, pelmora::Cp1252ToUtf8(name)});
        return values;
    }
    // A write the database refuses gives its reason; the list then shows
    // what the table holds.
    std::string InsertValue(const std::string& name) override {
        CRSDbNameTable* rs = Table();
        if (!rs) return {};
        // The lambda says only whether the write ended in kRsDone; the reason for a refusal comes
        // from UpdateFailure.
        return pelmora::UpdateFailure(&db_, [&] { return rs->Add(Row(-1, name)) == kRsDone; });
    }
    std::string RenameValue(std::int32_t code, const std::string& name) override {
        CRSDbNameTable* rs = Table();
        if (!rs) return {};
        return pelmora::UpdateFailure(&db_, [&] { return rs->UpdateByCode(Row(code, name), 1) == kRsDone; });
    }
    std::vector<pelmora::ValueListEntry> RelatedTests(std::int32_t code) override {
        std::vector<pelmora::ValueListEntry> tests;
        // A test named "Test 7" in the file test7.drk is listed as "Test 7 (test7.drk)".
        for (const CRSDbProve::tagPROVA_DB& test : Tests(code))
            tests.push_back({test.CODICE_PROVA, pelmora::Cp1252ToUtf8(test.NOME_PROVA) + " (" + test.NOME_FILE + ")"});
        return tests;
    }
    // Frees the tests from the value before its row goes, in one transaction. Deleting driver 4,
    // used by tests 10 and 12, sets CODICE_PILOTA to 0 in both and then deletes row 4. A step that
    // fails returns before Commit, so the changes made up to there are not committed.
    std::string DeleteValue(std::int32_t code) override {
        CRSDbNameTable* rs = Table();
        if (!rs || !db_.m_pRsProve) return {};
        return pelmora::UpdateFailure(&db_, [&] {
            pelmora::WriteTransaction tx(db_);
            // Tests has collected the rows before the first update, so no search is still running
            // on the column being changed.
            for (CRSDbProve::tagPROVA_DB test : Tests(code)) {
                Column(test) = 0;
                if (db_.m_pRsProve->UpdateByCode(test, 1) != kRsDone) return false;
            }
            if (rs->DeleteByCode(Row(code, {})) != kRsDone) return false;
            tx.Commit();
            return true;
        });
    }

private:
    // Null for a kind outside the four, so callers check the result before use.
    CRSDbNameTable* Table() const {
        switch (kind_) {
        case pelmora::kValueVehicles: return db_.m_pRsVeicoli.get();
        case pelmora::kValueDrivers: return db_.m_pRsPiloti.get();
        case pelmora::kValueChampionships: return db_.m_pRsCampionati.get();
        case pelmora::kValueTracks: return db_.m_pRsPiste.get();
        default: return nullptr;
        }
    }
    static NameTableRow Row(std::int32_t code, const std::string& name) {
        NameTableRow row;
        row.code = code;
        row.name = pelmora::Utf8ToCp1252(name);
        return row;
    }
    // Returns a reference into the caller's row, so the same choice serves to set the search key
    // in Tests and to clear the code in DeleteValue.
    std::int32_t& Column(CRSDbProve::tagPROVA_DB& test) const {
        switch (kind_) {
        case pelmora::kValueVehicles: return test.CODICE_VEICOLO;
        case pelmora::kValueDrivers: return test.CODICE_PILOTA;
        case pelmora::kValueChampionships: return test.CODICE_CAMPIONATO;
        default: return test.CODICE_PISTA;
        }
    }
    // Must name the search on the same column that Column returns for the kind, or Tests would put
    // its key in one column and search by another.
    int Mode() const {
        switch (kind_) {
        case pelmora::kValueVehicles: return CRSDbProve::kFindByVehicle;
        case pelmora::kValueDrivers: return CRSDbProve::kFindByDriver;
        case pelmora::kValueChampionships: return CRSDbProve::kFindByChampionship;
        default: return CRSDbProve::kFindByTrack;
        }
    }
    std::vector<CRSDbProve::tagPROVA_DB> Tests(std::int32_t code) const {
        std::vector<CRSDbProve::tagPROVA_DB> tests;
        // A negative code stands for no stored value and matches no test.
        if (!db_.m_pRsProve || code < 0) return tests;
        CRSDbProve::tagPROVA_DB row;
        Column(row) = code;
        // The first Find starts the search by the key in row, and kFindNext carries it on; the
        // found test lands in the same row, so it is copied out before the next call.
        for (int r = db_.m_pRsProve->Find(&row, Mode()); r == kRsDone; r = db_.m_pRsProve->Find(&row, kFindNext))
            tests.push_back(row);
        return tests;
    }

    CQELGestioneDBProvePelmora& db_;
    int kind_;
};

}  // namespace

CDlg_ModifTabDB::CDlg_ModifTabDB(QWidget* parent) : pelmora::ValueListDialog(true, "Track", parent) {}

CDlg_ModifTabDB::~CDlg_ModifTabDB() = default;

std::unique_ptr<pelmora::ValueListSource> CDlg_ModifTabDB::MakeSource(CQELGestioneDBProvePelmora& database, int kind) {
    return std::make_unique<PelmoraValueSource>(database, kind);
}

int CDlg_ModifTabDB::DoModalSelect(CQELGestioneDBProvePelmora& database) {
    // The dialog's kind is read here, so it must be set before this call; the source lives until
    // RunOn returns.
    const std::unique_ptr<pelmora::ValueListSource> source = MakeSource(database, Kind());
    return RunOn(*source);
}
