/*
 * Feeds the value-list dialog from the test database. DoModalDB builds a DragsterValueSource for
 * the dialog's kind and runs the dialog on it; the source turns the dialog's list, insert, rename,
 * related-test and delete calls into calls on the table that kind selects. Names are UTF-8 on the
 * dialog's side and code page 1252 in the rows, so they are converted on the way in and out. The
 * source borrows the database, which must outlive it.
 */
#include "download/dlg_modiftabdbdragster.h"

#include "_common_code/database_recsetbase/rsnewrecset.h"
#include "download/qelgestionedbprovedragster.h"
#include "platform/text_codec.h"

namespace qeldownload {

namespace {

using ValueTable = CQELGestioneDBProveDragster::ValueTable;

class DragsterValueSource : public pelmora::ValueListSource {
public:
    DragsterValueSource(CQELGestioneDBProveDragster& db, int kind) : db_(db), kind_(kind) {}

    std::vector<pelmora::ValueListEntry> ListValues() override {
        // Listing is the find operation: the first row, then the next ones.
        std::vector<pelmora::ValueListEntry> values;
        // The same row goes back into the next Find, so a step is given the row found before it. A
        // result of 0 or less ends the list.
        NameTableRow row;
        for (int r = Find(&row, -2); r > 0; r = Find(&row, -4))
            values.push_back({row.code, pelmora::Cp1252ToUtf8(row.name)});
        return values;
    }
    // A write the database refuses gives its reason; the list then shows
    // what the table holds.
    std::string InsertValue(const std::string& name) override {
        // Only a result of exactly 1 counts as written; 0 and negative results are both treated as
        // a refusal.
        return pelmora::UpdateFailure(&db_.Connection(), [&] { return Insert(name) == 1; });
    }
    std::string RenameValue(std::int32_t code, const std::string& name) override {
        return pelmora::UpdateFailure(&db_.Connection(), [&] { return Rename(code, name) == 1; });
    }
    // 1 when the table took the value.
    int Insert(const std::string& name) {
        NameTableRow row;
        // The code stays as the row type sets it: a new value has none to give.
        row.name = pelmora::Utf8ToCp1252(name);
        switch (kind_) {
        case pelmora::kValueVehicles: return db_.InsertVeicolo(Cast<tagVEICOLO_DB>(row));
        case pelmora::kValueDrivers: return db_.InsertPilota(Cast<tagPILOTA_DB>(row));
        case pelmora::kValueChampionships: return db_.InsertCampionato(Cast<tagCAMPIONATO_DB>(row));
        case pelmora::kValueTracks: return db_.InsertPista(Cast<tagPISTA_DB>(row));
        default: return 1;  // no table of this kind: nothing to refuse
        }
    }
    int Rename(std::int32_t code, const std::string& name) {
        NameTableRow row;
        row.code = code;
        row.name = pelmora::Utf8ToCp1252(name);
        switch (kind_) {
        case pelmora::kValueVehicles: return db_.ModifyVeicolo(Cast<tagVEICOLO_DB>(row));
        case pelmora::kValueDrivers: return db_.ModifyPilota(Cast<tagPILOTA_DB>(row));
        case pelmora::kValueChampionships: return db_.ModifyCampionato(Cast<tagCAMPIONATO_DB>(row));
        case pelmora::kValueTracks: return db_.ModifyPista(Cast<tagPISTA_DB>(row));
        default: return 1;
        }
    }
    std::vector<pelmora::ValueListEntry> RelatedTests(std::int32_t code) override {
        std::vector<pelmora::ValueListEntry> tests;
        tagPROVA_DB test;
        // The first call carries the kind in its mode and the later ones step with -4: for drivers
        // that is -9, then -4 until the result drops to 0 or below. A test named Heat 2 in run.drk
        // is listed as Heat 2 (run.drk).
        for (int r = db_.FindProve(&test, TestMode(), -1, {}, {}, code); r > 0;
             r = db_.FindProve(&test, -4, -1, {}, {}, code))
            tests.push_back({test.CODICE_PROVA, pelmora::Cp1252ToUtf8(test.NOME_PROVA) + " (" + test.NOME_FILE + ")"});
        return tests;
    }
    std::string DeleteValue(std::int32_t code) override {
        return pelmora::UpdateFailure(&db_.Connection(),
                                      [&] { return db_.DeleteValueResettingTests(Table(), code) == 1; });
    }

private:
    // The database's methods take a separate row type for each table, so a plain row is rebuilt
    // field by field; whatever else T holds stays as its construction leaves it.
    template <typename T>
    static T Cast(const NameTableRow& row) {
        T out;
        out.code = row.code;
        out.name = row.name;
        return out;
    }
    int Find(NameTableRow* row, int mode) {
        switch (kind_) {
        case pelmora::kValueVehicles: return FindAs<tagVEICOLO_DB>(row, mode, &CQELGestioneDBProveDragster::FindVeicolo);
        case pelmora::kValueDrivers: return FindAs<tagPILOTA_DB>(row, mode, &CQELGestioneDBProveDragster::FindPilota);
        case pelmora::kValueChampionships:
            return FindAs<tagCAMPIONATO_DB>(row, mode, &CQELGestioneDBProveDragster::FindCampionato);
        case pelmora::kValueTracks: {
            // FindPista takes fewer arguments than the other three finds, so it cannot go through
            // FindAs.
            tagPISTA_DB out = Cast<tagPISTA_DB>(*row);
            const int r = db_.FindPista(&out, mode, {});
            *row = out;
            return r;
        }
        default: return 0;
        }
    }
    // T must be the row type that the member function find takes. The row travels both ways:
    // copied into T before the call and back after it, whatever the result.
    template <typename T, typename F>
    int FindAs(NameTableRow* row, int mode, F find) {
        T out = Cast<T>(*row);
        const int r = (db_.*find)(&out, mode, -1, {}, nullptr);
        *row = out;
        return r;
    }
    ValueTable Table() const {
        switch (kind_) {
        case pelmora::kValueVehicles: return ValueTable::Vehicles;
        case pelmora::kValueDrivers: return ValueTable::Drivers;
        case pelmora::kValueChampionships: return ValueTable::Championships;
        default: return ValueTable::Tracks;
        }
    }
    int TestMode() const {
        switch (kind_) {
        case pelmora::kValueVehicles: return -8;
        case pelmora::kValueDrivers: return -9;
        case pelmora::kValueChampionships: return -10;
        default: return -7;
        }
    }

    CQELGestioneDBProveDragster& db_;
    int kind_;
};

}  // namespace

CDlg_ModifTabDBDragster::CDlg_ModifTabDBDragster(QWidget* parent) : pelmora::ValueListDialog(false, "Speedway", parent) {}

CDlg_ModifTabDBDragster::~CDlg_ModifTabDBDragster() = default;

std::unique_ptr<pelmora::ValueListSource> CDlg_ModifTabDBDragster::MakeSource(CQELGestioneDBProveDragster& database,
                                                                              int kind) {
    // Returned as the base type because the class is private to this file; the caller owns it.
    return std::make_unique<DragsterValueSource>(database, kind);
}

int CDlg_ModifTabDBDragster::DoModalDB(CQELGestioneDBProveDragster& database) {
    // The kind is read at this point, so it must be set before the call. The source lives until
    // this function returns, which covers the whole run of the dialog.
    const std::unique_ptr<pelmora::ValueListSource> source = MakeSource(database, Kind());
    return RunOn(*source);
}

}  // namespace qeldownload
