#include "analysis/gearing/dlg_gearchartregular.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The size in pixels of a width and a height in dialog units of a font: a
// horizontal unit is a quarter of the average letter width, a vertical one an
// eighth of the character height.
QSize DialogUnitsToPixels(const QFont& font, int width, int height)
{
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    return QSize(width * baseX / 4, height * metrics.height() / 8);
}

}  // namespace

CDlg_GearChartRegular::CDlg_GearChartRegular(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("182"));
    setWindowTitle(QStringLiteral("Dialog"));
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("1"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("2"));
    cancelButton->setAutoDefault(false);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(DialogUnitsToPixels(font(), 291, 222));
}
