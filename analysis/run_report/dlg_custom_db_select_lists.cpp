// The criteria editor: the two test and run trees of a by-selection
// criterion and the moves between them. The trees' contents and the moves
// live in CSelectionTrees; here they are only shown and wired to the buttons.
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <set>

#include "analysis/run_report/dlg_custom_db_select.h"
#include "analysis/run_report/dlg_custom_db_select_internal.h"

using namespace custom_db_select;

namespace {

// The codes of the expanded test items of a tree.
std::set<std::int32_t> ExpandedTests(const QTreeWidget* tree)
{
    std::set<std::int32_t> codes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->isExpanded())
            codes.insert(ItemId(tree->topLevelItem(i)));
    }
    return codes;
}

void ShowTree(QTreeWidget* tree, const CSelectionTrees::Tree& tests, const std::set<std::int32_t>& expanded)
{
    tree->clear();
    for (const tagTEST_ENTRY& test : tests) {
        auto* testItem = new QTreeWidgetItem(tree, QStringList(ToGui(test.name)));
        testItem->setData(0, kIdRole, test.code);
        for (const tagRUN_ENTRY& run : test.runs) {
            auto* runItem = new QTreeWidgetItem(testItem, QStringList(ToGui(run.name)));
            runItem->setData(0, kIdRole, run.code);
        }
        testItem->setExpanded(expanded.count(test.code) != 0);
    }
}

QTreeWidgetItem* SelectedItem(const QTreeWidget* tree)
{
    const QList<QTreeWidgetItem*> items = tree->selectedItems();
    return items.isEmpty() ? nullptr : items.front();
}

}  // namespace

QWidget* CDlg_Custom_DB_Select::BuildSelectionPanel(QWidget* parent)
{
    auto* panel = new QWidget(parent);
    m_available = new QTreeWidget(panel);
    m_available->setObjectName(QStringLiteral("1745"));
    m_selected = new QTreeWidget(panel);
    m_selected->setObjectName(QStringLiteral("1746"));
    for (QTreeWidget* tree : {m_available, m_selected}) {
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(true);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        tree->installEventFilter(this);
        tree->setMinimumSize(140, 120);
    }
    m_selectedCaption = new QLabel(QStringLiteral("Selected Tests/Runs"), panel);
    m_selectedCaption->setObjectName(QStringLiteral("1747"));
    m_selectedCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_addTests = new QPushButton(QStringLiteral("ADD =>"), panel);
    m_addTests->setObjectName(QStringLiteral("1748"));
    m_removeTests = new QPushButton(QStringLiteral("<= RMV"), panel);
    m_removeTests->setObjectName(QStringLiteral("1749"));
    for (QPushButton* button : {m_addTests, m_removeTests})
        button->setAutoDefault(false);

    // The available tree reaches up to the caption of the selected one; the
    // buttons stand between the two, level with the top of the selected tree.
    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(m_available, 1);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->addSpacing(m_selectedCaption->sizeHint().height());
    middle->addWidget(m_addTests);
    middle->addSpacing(8);
    middle->addWidget(m_removeTests);
    middle->addStretch();
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(m_selectedCaption);
    right->addWidget(m_selected, 1);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addLayout(left, 1);
    row->addLayout(middle);
    row->addLayout(right, 1);

    connect(m_addTests, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::OnAddTests);
    connect(m_removeTests, &QPushButton::clicked, this, &CDlg_Custom_DB_Select::OnRemoveTests);
    connect(m_available, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (SelectedItem(m_available))
            m_addTests->setEnabled(true);
    });
    connect(m_selected, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (SelectedItem(m_selected))
            m_removeTests->setEnabled(true);
    });
    return panel;
}

bool CDlg_Custom_DB_Select::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (m_droppingClicks &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
         type == QEvent::MouseButtonRelease) &&
        watched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(watched)))
        return true;
    if (type == QEvent::FocusOut && watched == m_name) {
        // Only a move to another control of the dialog leaves the name: the
        // focus lost to another window (the box that tells about the name
        // included) or to a popup comes back to it, and Cancel drops every
        // edit anyway.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* now = QApplication::focusWidget();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && now && isAncestorOf(now) &&
            now != m_cancel && !m_droppingClicks && !ValidateBoth(false)) {
            // Told once the event that moved the focus is over; the click
            // that moved it, if any, is dropped meanwhile.
            DropClicks(true);
            QTimer::singleShot(0, this, &CDlg_Custom_DB_Select::OnKillfocusName);
        }
    }
    // A button works only while an item of its own tree is selected and the
    // focus is in that tree or on the button itself.
    if (event->type() == QEvent::FocusOut && (watched == m_available || watched == m_selected)) {
        QTreeWidget* tree = static_cast<QTreeWidget*>(watched);
        QPushButton* button = tree == m_available ? m_addTests : m_removeTests;
        if (QApplication::focusWidget() != button) {
            button->setEnabled(false);
            tree->clearSelection();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CDlg_Custom_DB_Select::ShowSelectionTrees(bool keepExpansion)
{
    const std::set<std::int32_t> none;
    const std::set<std::int32_t> available = keepExpansion ? ExpandedTests(m_available) : none;
    const std::set<std::int32_t> selected = keepExpansion ? ExpandedTests(m_selected) : none;
    ShowTree(m_available, m_trees.Available(), available);
    ShowTree(m_selected, m_trees.Selected(), selected);
}

void CDlg_Custom_DB_Select::FillSelectionTrees()
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (!item)
        return;
    CustomSelectParam* criterion = CPersonalCriteria::FindCriterion(ItemId(item), m_bySelection);
    if (!criterion)
        return;
    const CPersonalCriteria::Codes* allowed = RestrictSelectionToParent(*criterion, m_bySelection);
    m_trees.Fill(m_testEntries, *criterion, allowed);
    ShowSelectionTrees(false);
    m_addTests->setEnabled(false);
    m_removeTests->setEnabled(false);
}

void CDlg_Custom_DB_Select::MoveItems(bool add)
{
    QTreeWidget* source = add ? m_available : m_selected;
    const QTreeWidgetItem* item = SelectedItem(source);
    CustomSelectParam* criterion = Current();
    if (!item || !criterion || m_displayMode != 1)
        return;
    const QTreeWidgetItem* testItem = item->parent() ? item->parent() : item;
    const int testIndex = source->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(testItem));
    const int runIndex = item->parent() ? testItem->indexOfChild(const_cast<QTreeWidgetItem*>(item)) : -1;
    if (testIndex < 0 || !m_trees.Move(add, static_cast<std::size_t>(testIndex), runIndex, *criterion))
        return;
    // Runs that leave a criterion also leave its sub-criteria.
    for (CustomSelectParam& child : criterion->children)
        RestrictSelectionToParent(child, m_bySelection);
    ShowSelectionTrees(true);
}

void CDlg_Custom_DB_Select::OnAddTests()
{
    MoveItems(true);
    m_addTests->setEnabled(false);
    m_removeTests->setEnabled(false);
    m_available->clearSelection();
    m_selected->clearSelection();
}

void CDlg_Custom_DB_Select::OnRemoveTests()
{
    MoveItems(false);
    m_addTests->setEnabled(false);
    m_removeTests->setEnabled(false);
    m_available->clearSelection();
    m_selected->clearSelection();
}
