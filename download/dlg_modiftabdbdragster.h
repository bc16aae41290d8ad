#pragma once
// The download program's value-list dialog: the shared dialog on the download
// program's own test-database connection, lines in the table's order.
#include <memory>

#include "common/value_list/valuelistdialog.h"

namespace qeldownload {

class CQELGestioneDBProveDragster;

class CDlg_ModifTabDBDragster : public pelmora::ValueListDialog {
    Q_OBJECT
public:
    explicit CDlg_ModifTabDBDragster(QWidget* parent = nullptr);
    ~CDlg_ModifTabDBDragster() override;

    // Runs the dialog on the open test database; 1 for OK.
    virtual int DoModalDB(CQELGestioneDBProveDragster& database);
    static std::unique_ptr<pelmora::ValueListSource> MakeSource(CQELGestioneDBProveDragster& database, int kind);
};

}  // namespace qeldownload
