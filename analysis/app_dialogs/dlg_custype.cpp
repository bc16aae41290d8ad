#include "analysis/app_dialogs/dlg_custype.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CDlg_custype::CDlg_custype(int& kindToAdd, QWidget* parent) : QDialog(parent), m_kindToAdd(kindToAdd) {
    setWindowTitle(QStringLiteral("Choose type"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt = new QLabel(QStringLiteral("Please choose the type of criterion to be added"), this);
    prompt->setObjectName(QStringLiteral("1752"));
    layout->addWidget(prompt);
    m_byCriteria = new QRadioButton(QStringLiteral("Add a \"by Criteria\" item"), this);
    m_byCriteria->setObjectName(QStringLiteral("1750"));
    m_bySelection = new QRadioButton(QStringLiteral("Add a \"by Selection\" item"), this);
    m_bySelection->setObjectName(QStringLiteral("1751"));
    layout->addWidget(m_byCriteria);
    layout->addWidget(m_bySelection);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Nothing is chosen at first, so there is nothing to confirm yet.
    m_ok->setEnabled(false);
    for (QRadioButton* r : {m_byCriteria, m_bySelection})
        connect(r, &QRadioButton::clicked, m_ok, [this] { m_ok->setEnabled(true); });
}

void CDlg_custype::accept() {
    m_kindToAdd = m_byCriteria->isChecked() ? 2 : m_bySelection->isChecked() ? 3 : 0;
    QDialog::accept();
}
