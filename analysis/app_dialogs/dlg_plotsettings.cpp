/*
 * Lays out three columns: a Data group, a Colors group and a vertical strip of buttons. The
 * numbered controls carry their ids as object names, so outside code can reach them with
 * findChild, since the class keeps no pointers to them. Each widget belongs to its Qt parent and
 * is deleted with the dialog.
 */
#include "analysis/app_dialogs/dlg_plotsettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Hands back the same pointer in its own type W, so a widget can be named inside the very call
// that places it in a layout.
template <class W>
W* Named(W* w, const char* id) {
    w->setObjectName(QString::fromLatin1(id));
    return w;
}
}  // namespace

CDlg_PlotSettings::CDlg_PlotSettings(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Plot settings"));
    auto* layout = new QHBoxLayout(this);

    auto* data = Named(new QGroupBox(QStringLiteral("Data"), this), "1260");
    auto* grid = new QGridLayout(data);
    grid->addWidget(Named(new QLabel(QStringLiteral("Line width"), data), "1261"), 0, 0);
    auto* width = Named(new QComboBox(data), "1175");
    width->addItems({"1", "2", "3", "5", "7", "9"});
    grid->addWidget(width, 0, 1);
    grid->addWidget(Named(new QLabel(QStringLiteral("Cursor tags"), data), "1262"), 1, 0);
    grid->addWidget(Named(new QComboBox(data), "1265"), 1, 1);
    // One row high and two columns wide, because a check box carries its own text and needs no
    // label beside it.
    grid->addWidget(Named(new QCheckBox(QStringLiteral("Enable time interval bolding"), data), "1006"), 2, 0, 1, 2);
    grid->addWidget(Named(new QCheckBox(QStringLiteral("Show Shift RPM"), data), "1679"), 3, 0, 1, 2);
    grid->addWidget(Named(new QCheckBox(QStringLiteral("Show Rpm / Shaft 1:1"), data), "1680"), 4, 0, 1, 2);
    grid->addWidget(Named(new QCheckBox(QStringLiteral("Show Car reaction time"), data), "1681"), 5, 0, 1, 2);
    layout->addWidget(data);

    auto* colors = Named(new QGroupBox(QStringLiteral("Colors"), this), "1259");
    auto* colorsLayout = new QVBoxLayout(colors);
    colorsLayout->addWidget(Named(new QListWidget(colors), "1451"));
    colorsLayout->addWidget(Named(new QPushButton(QStringLiteral("Apply"), colors), "1677"));
    layout->addWidget(colors);

    auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
    QPushButton* ok = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "1");
    // Enter presses OK unless another auto-default button, such as Apply, has the focus.
    ok->setDefault(true);
    Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 0, Qt::AlignTop);
}
