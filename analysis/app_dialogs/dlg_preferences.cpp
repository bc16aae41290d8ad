/*
 * Moves the preferences between the public members and the controls. The constructor only builds
 * the controls, the first show fills them from the members, and accept() reads them back before
 * the dialog closes. Members set after that first show are not picked up by the controls. The
 * picture buttons change m_logoPath at once, before OK, so the members are meant to be taken only
 * from an accepted dialog.
 */
#include "analysis/app_dialogs/dlg_preferences.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "_common_code/qel_picture_button/qelpicture.h"
#include "_common_code/xwinapp/qelguiutility.h"
#include "analysis/app_dialogs/file_choosers.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

namespace {

// Settings text and QString meet in UTF-8, which is what fromStdString and toStdString work with;
// skipping the code page step would garble accented letters.
QString FromSettingsText(const std::string& text) { return QString::fromStdString(pelmora::Cp1252ToUtf8(text)); }
std::string ToSettingsText(const QString& text) { return pelmora::Utf8ToCp1252(text.toStdString()); }

// Puts the buttons into `out` in the order of `items`, so a button's index is also the value
// stored for it: "1655" is the third run length, lands in out[2] and stands for m_runLength 2.
// Reordering the items would change the meaning of stored settings. `out` must have room for as
// many pointers as there are items.
QGroupBox* RadioGroup(QWidget* parent, const char* id, const QString& title,
                      std::initializer_list<std::pair<const char*, const char*>> items, QRadioButton** out) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QString::fromLatin1(id));
    auto* layout = new QVBoxLayout(box);
    // The group is exclusive by default, so at most one button is checked at a time; accept()
    // relies on this.
    auto* group = new QButtonGroup(box);
    int i = 0;
    for (const auto& [buttonId, text] : items) {
        auto* button = new QRadioButton(QString::fromUtf8(text), box);
        button->setObjectName(QString::fromLatin1(buttonId));
        group->addButton(button, i);
        layout->addWidget(button);
        out[i++] = button;
    }
    layout->addStretch();
    return box;
}

}  // namespace

CDlg_Preferences::CDlg_Preferences(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(RadioGroup(this, "1609", QStringLiteral("Run length"),
                                 {{"1607", "1/8 mile"}, {"1608", "1/4 mile"}, {"1655", "330 feet"}, {"1712", "500 feet"}},
                                 m_runButtons),
                      0, 0);
    layout->addWidget(RadioGroup(this, "1682", QStringLiteral("Vehicle type"),
                                 {{"1683", "Junior dragster"}, {"1684", "Full scale dragster"},
                                  {"1713", "Snowmobile grass drag"}},
                                 m_vehicleButtons),
                      0, 1);

    auto* team = new QGroupBox(QStringLiteral("Team"), this);
    team->setObjectName(QStringLiteral("1612"));
    auto* teamLayout = new QGridLayout(team);
    teamLayout->addWidget(new QLabel(QStringLiteral("Name"), team), 0, 0);
    m_name = new QLineEdit(team);
    m_name->setObjectName(QStringLiteral("1616"));
    // A longer stored name (the settings' default hint is one) is shown and kept whole.
    pelmora::LimitTyping(m_name, kMaxNameLength,
                         QStringLiteral("A team name has at most %1 characters.").arg(kMaxNameLength));
    teamLayout->addWidget(m_name, 0, 1, 1, 2);
    teamLayout->addWidget(new QLabel(QStringLiteral("Information"), team), 1, 0, Qt::AlignTop);
    m_info = new QPlainTextEdit(team);
    m_info->setObjectName(QStringLiteral("1615"));
    teamLayout->addWidget(m_info, 1, 1, 1, 2);
    teamLayout->addWidget(new QLabel(QStringLiteral("Logo"), team), 2, 0, Qt::AlignTop);
    m_logo = new CStaticPicture(QString(), team);
    m_logo->setObjectName(QStringLiteral("1614"));
    m_logo->setMinimumSize(200, 110);
    auto* frame = new QFrame(team);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(2, 2, 2, 2);
    frameLayout->addWidget(m_logo);
    // The frame spans rows 2 and 3, which leaves one row each for the two picture buttons beside
    // it.
    teamLayout->addWidget(frame, 2, 1, 2, 1);
    auto* noPicture = new QPushButton(QStringLiteral("No Picture"), team);
    noPicture->setObjectName(QStringLiteral("1662"));
    auto* choose = new QPushButton(QStringLiteral("Choose\nPicture"), team);
    choose->setObjectName(QStringLiteral("1613"));
    teamLayout->addWidget(noPicture, 2, 2, Qt::AlignTop);
    teamLayout->addWidget(choose, 3, 2, Qt::AlignTop);
    layout->addWidget(team, 1, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    layout->addWidget(buttons, 2, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(choose, &QPushButton::clicked, this, &CDlg_Preferences::OnChoosePicture);
    connect(noPicture, &QPushButton::clicked, this, &CDlg_Preferences::OnNoPicture);

    // As for the name: a longer stored text is shown and kept whole.
    pelmora::LimitTyping(m_info, kMaxInfoLength,
                         QStringLiteral("The team information has at most %1 characters.").arg(kMaxInfoLength));
    // The settings file keeps both texts in Windows-1252, the name on one line.
    pelmora::RefuseUnstorableTyping(m_name, "team name", "The name was left as it was.");
    pelmora::RefuseUnstorableTyping(m_info, "team information", "The information was left as it was.");
}

void CDlg_Preferences::showEvent(QShowEvent* event) {
    // A dialog can receive several show events, for instance when it is hidden and shown again;
    // filling the controls each time would throw away what the user has typed.
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(event);
}

void CDlg_Preferences::OnInitDialog() {
    m_initialised = true;
    // A value out of range checks no button. accept() then finds none checked and leaves the
    // member as it was, so an unknown run length such as 7 survives OK until the user picks one.
    if (m_runLength >= 0 && m_runLength < 4) m_runButtons[m_runLength]->setChecked(true);
    if (m_vehicleType >= 0 && m_vehicleType < 3) m_vehicleButtons[m_vehicleType]->setChecked(true);
    const QString name = FromSettingsText(m_teamName);
    pelmora::SetEditText(m_name, name);
    // Wide enough to read a name of about the limit whole, on the smallest
    // screen too; a longer one scrolls.
    const QFontMetrics metrics = m_name->fontMetrics();
    // The minimum is the width of the name, capped at 60 average characters, plus 16 pixels. With
    // an average of 7 pixels, a 150-pixel name gives 166 and a 900-pixel name gives 420 + 16 =
    // 436.
    m_name->setMinimumWidth(std::min(metrics.horizontalAdvance(name), metrics.averageCharWidth() * 60) + 16);
    pelmora::SetEditText(m_info, FromSettingsText(m_teamInfo));
    m_logo->SetPicture(QString::fromStdString(m_logoPath));
    m_name->setFocus();
    m_name->selectAll();
}

void CDlg_Preferences::accept() {
    for (int i = 0; i < 4; ++i)
        if (m_runButtons[i]->isChecked()) m_runLength = i;
    for (int i = 0; i < 3; ++i)
        if (m_vehicleButtons[i]->isChecked()) m_vehicleType = i;
    m_teamName = ToSettingsText(m_name->text());
    m_teamInfo = ToSettingsText(m_info->toPlainText());
    // The path comes from the picture control and replaces m_logoPath, so code that changes the
    // logo has to update the control as well as the member.
    m_logoPath = m_logo->PicturePath().toStdString();
    // Comes last because the base class closes the dialog and emits accepted(); whoever reacts to
    // that must find the members already filled.
    QDialog::accept();
}

void CDlg_Preferences::OnChoosePicture() {
    const QStringList files = pelmora::ChooseFilesToOpen(
        this, QStringLiteral("JPEG Files (*.jpg);;BMP Files (*.bmp)"), QStringLiteral("*.jpg"), false);
    // A cancelled chooser returns no files and leaves the current logo in place.
    if (files.isEmpty()) return;
    // The settings file keeps the path whole, whatever its letters.
    m_logoPath = files.front().toStdString();
    m_logo->SetPicture(files.front());
}

void CDlg_Preferences::OnNoPicture() {
    // An empty path means no logo; the control is also created with one.
    m_logoPath.clear();
    m_logo->SetPicture(QString());
}
