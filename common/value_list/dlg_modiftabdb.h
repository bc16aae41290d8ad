#pragma once
// The analysis program's value-list dialog: the shared dialog on the
// recordsets of the analysis program's test database, with its lines sorted.
#include <memory>

#include "common/value_list/valuelistdialog.h"

class CQELGestioneDBProvePelmora;

class CDlg_ModifTabDB : public pelmora::ValueListDialog {
    Q_OBJECT
public:
    explicit CDlg_ModifTabDB(QWidget* parent = nullptr);
    ~CDlg_ModifTabDB() override;

    // Runs the dialog on the open test database; 1 for OK.
    virtual int DoModalSelect(CQELGestioneDBProvePelmora& database);
    // The source the dialog works through, for a test that drives the dialog
    // without running it.
    static std::unique_ptr<pelmora::ValueListSource> MakeSource(CQELGestioneDBProvePelmora& database, int kind);
};
