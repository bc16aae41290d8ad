/*
 * Builds a dialog from a grid: an empty frame beside the title and credit labels, then the link
 * across both columns, then the OK button. The constructor only reserves room for the logo. Each
 * paint event draws the dialog itself and then calls the virtual PaintPicture, which takes the
 * frame's current geometry, so the logo follows the layout.
 */
#include "_common_code/xwinapp/dlg_aboutrt.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "_common_code/qel_picture_button/qelpicture.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "platform/program_folder.h"

namespace {

// Plain text format shows any markup in the caller's text literally; the id becomes the object
// name.
QLabel* SunkenLabel(const QString& text, QWidget* parent, int id)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::number(id));
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

CDlg_AboutRT::CDlg_AboutRT(const std::string& caption, const std::string& title, const std::string& credit,
                           const std::string& webSite, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(caption));

    auto* layout = new QGridLayout(this);

    // The picture is painted by the dialog itself inside this empty frame.
    m_pictureFrame = new QWidget(this);
    m_pictureFrame->setObjectName(QString::number(kPictureId));
    m_pictureFrame->setFixedSize(218, 115);
    m_pictureFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_pictureFrame, 0, 0, 2, 1);

    QLabel* titleLabel = SunkenLabel(QString::fromStdString(title), this, kTitleId);
    // Word wrap is on, so without this minimum the layout could break the title over several
    // lines.
    titleLabel->setMinimumWidth(titleLabel->fontMetrics().horizontalAdvance(titleLabel->text()) + 12);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(titleLabel, 0, 1);

    QLabel* creditLabel = SunkenLabel(QString::fromStdString(credit), this, kCreditId);
    creditLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    creditLabel->setMinimumHeight(80);
    layout->addWidget(creditLabel, 1, 1);

    const QString site = QString::fromStdString(webSite);
    auto* link = new QLabel(this);
    link->setObjectName(QString::number(kLinkId));
    link->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    link->setAlignment(Qt::AlignCenter);
    link->setTextFormat(Qt::RichText);
    // Both %1 places take the same escaped text, so an ampersand or quote in the address cannot
    // break the markup.
    link->setText(QStringLiteral("<a href=\"http://%1\">%1</a>").arg(site.toHtmlEscaped()));
    // Opened through the application so that a desktop without a browser
    // is told instead of silently ignoring the click.
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, [site = site.toStdString()] {
        if (CXWinApp* app = CXWinApp::Current())
            app->OpenWebSite(site);
    });
    QFont linkFont = link->font();
    linkFont.setPointSize(25);
    linkFont.setUnderline(true);
    link->setFont(linkFont);
    // Measured with the enlarged font, on the unescaped text that the user sees.
    link->setMinimumWidth(QFontMetrics(linkFont).horizontalAdvance(site) + 24);
    link->setMinimumHeight(QFontMetrics(linkFont).height() + 12);
    layout->addWidget(link, 2, 0, 1, 2);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 3, 1);
}

// Relative to the dialog, the frame's parent, and so in the painter's own coordinates.
QRect CDlg_AboutRT::PictureFrame() const { return m_pictureFrame->geometry(); }

void CDlg_AboutRT::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    PaintPicture(painter);
}

void CDlg_AboutRT::PaintPicture(QPainter& painter)
{
    // A missing picture paints nothing; the file is read on every paint.
    CQELPicture picture;
    const QString path = QString::fromStdString((pelmora::ProgramFolder() / kLogoFileName).string());
    if (!picture.LoadFromFile(path) || picture.IsEmpty())
        return;
    const QRect frame = PictureFrame();
    const QSize size = picture.GetImageSize(this);
    // A picture 200 wide in the 218 frame starts 9 pixels in; one 240 wide starts at -11 and loses
    // both edges to the clip below.
    const int left = frame.left() + (frame.width() - size.width()) / 2;
    const int top = frame.top() + (frame.height() - size.height()) / 2;
    painter.save();
    painter.setClipRect(frame);
    picture.Render(painter, QRect(left, top, size.width(), size.height()));
    painter.restore();
    picture.FreePicture();
}
