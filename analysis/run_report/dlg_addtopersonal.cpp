#include "analysis/run_report/dlg_addtopersonal.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "analysis/run_report/personalcriteria.h"
#include "platform/text_codec.h"

namespace {

void AddLevel(QTreeWidget* tree, QTreeWidgetItem* parent, const std::vector<CPersonalCriteria::AddTarget>& targets)
{
    for (const auto& t : targets) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromStdString(pelmora::Cp1252ToUtf8(t.name)));
        item->setData(0, Qt::UserRole, t.itemId);
        if (t.canAdd) {
            QFont bold = item->font(0);
            bold.setBold(true);
            item->setFont(0, bold);
        }
        AddLevel(tree, item, t.children);
        item->setExpanded(true);
    }
}

const char* const kNote =
    "Note: you can not add the selected test/run\n"
    "to this criterion because:\n"
    " - it is already included;\n"
    " - or it is not included in the parent criterion.\n"
    "In the last case, you should first add the\n"
    "test/run to the parent criterion.";

}  // namespace

CDlg_AddToPersonal::CDlg_AddToPersonal(std::int32_t testId, const std::vector<std::int32_t>& runCodes,
                                       QWidget* parent)
    : QDialog(parent),
      m_tree(new QTreeWidget(this)),
      m_testId(testId),
      m_runCodes(runCodes),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_note(new QLabel(QStringLiteral("Run time set"), this))
{
    setWindowTitle(QStringLiteral("Add to Personal Selection"));
    m_tree->setObjectName(QStringLiteral("1755"));
    m_ok->setObjectName(QStringLiteral("1"));
    m_cancel->setObjectName(QStringLiteral("2"));
    m_note->setObjectName(QStringLiteral("1756"));
    m_tree->setHeaderHidden(true);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CDlg_AddToPersonal::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &CDlg_AddToPersonal::OnSelchangedTree);
}

CDlg_AddToPersonal::CDlg_AddToPersonal(QWidget* parent) : CDlg_AddToPersonal(-1, {}, parent) {}

void CDlg_AddToPersonal::PrepareCriteria()
{
    CDBSelection::GetCriteria(m_criteria, CDBSelection::kBySelection);
    const auto targets = CPersonalCriteria::BuildAddTargets(m_criteria, m_runCodes);
    if (m_windowLess) {
        m_dropPermissions = CPersonalCriteria::BuildDropPermissions(m_criteria, m_runCodes);
    } else {
        m_tree->clear();
        AddLevel(m_tree, nullptr, targets);
    }
}

bool CDlg_AddToPersonal::CanAddTo(std::int32_t itemId) const
{
    if (!m_windowLess)
        return false;
    const auto it = m_dropPermissions.find(itemId);
    return it != m_dropPermissions.end() && it->second;
}

bool CDlg_AddToPersonal::AddToOnDrop(std::int32_t itemId)
{
    if (!CanAddTo(itemId))
        return false;
    if (!CPersonalCriteria::AddToCriterion(itemId, m_criteria, m_runCodes, m_testId))
        return false;
    CDBSelection::SetCriteria(m_criteria, CDBSelection::kBySelection);
    return true;
}

void CDlg_AddToPersonal::DoDataExchange()
{
    m_windowLess = false;
    resize(300, kCompactHeight);
    m_tree->setGeometry(10, 11, width() - 20, 106);
    m_note->setGeometry(10, 128, width() - 20, 90);
    PrepareCriteria();
    m_note->setText(QString::fromLatin1(kNote));
    m_note->hide();
    m_ok->setEnabled(false);
    CompactLayout();
}

int CDlg_AddToPersonal::DoModal()
{
    DoDataExchange();
    return exec();
}

void CDlg_AddToPersonal::PlaceButtons()
{
    m_ok->setGeometry(12, height() - 65, 70, 25);
    m_cancel->setGeometry(width() - 85, height() - 65, 70, 25);
}

void CDlg_AddToPersonal::CompactLayout()
{
    resize(width(), kCompactHeight);
    PlaceButtons();
}

void CDlg_AddToPersonal::OnSelchangedTree()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (selected.isEmpty())
        return;
    if (selected.front()->font(0).bold()) {
        m_ok->setEnabled(true);
        m_note->hide();
        CompactLayout();
        return;
    }
    m_ok->setEnabled(false);
    m_note->show();
    if (height() < kExplainedHeight) {
        resize(width(), kExplainedHeight);
        PlaceButtons();
    }
}

void CDlg_AddToPersonal::accept()
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    if (!selected.isEmpty()) {
        const std::int32_t id = selected.front()->data(0, Qt::UserRole).toInt();
        if (CPersonalCriteria::AddToCriterion(id, m_criteria, m_runCodes, m_testId))
            CDBSelection::SetCriteria(m_criteria, CDBSelection::kBySelection);
    }
    QDialog::accept();
}
