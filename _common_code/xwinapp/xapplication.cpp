#include "_common_code/xwinapp/xapplication.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/xwinapp/xexceptionhandler.h"
#include "_common_code/xwinapp/xwinapp.h"
#include "platform/notifier.h"

CXApplication::CXApplication(int& argc, char** argv) : QApplication(argc, argv) { EndDatabaseCommandsWhenIdle(this); }

void CXApplication::EndDatabaseCommandsWhenIdle(QObject* context)
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context,
                         [] { pelmora::EndDatabaseCommand(); });
}

bool CXApplication::notify(QObject* receiver, QEvent* event)
{
    return DeliverGuarded([&] { return QApplication::notify(receiver, event); }, event);
}

bool CXApplication::IsCommand(const QEvent* event)
{
    return event && (event->type() == QEvent::Shortcut || event->type() == QEvent::MouseButtonRelease ||
                     event->type() == QEvent::KeyPress);
}

void CXApplication::TellEscapedException(bool command)
{
    // A memory shortage with a warning, a fault of the processor with the
    // crash report, any other failure with an error; the text says whether a
    // command failed or something else did.
    const char* text = command ? CommandFailureText() : InternalFailureText();
    try {
        throw;
    } catch (const std::bad_alloc&) {
        pelmora::ShowMessage(text, pelmora::MessageIcon::Warning);
    } catch (CXExceptionHandler* e) {
        if (CXWinApp* app = CXWinApp::Current()) {
            app->WriteCrashReport(e);
        } else {
            e->ReportError();
            e->Delete();
        }
    } catch (...) {
        pelmora::ShowMessage(text, pelmora::MessageIcon::Error);
    }
}

bool CXApplication::RunOutsideLoop(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        TellEscapedException(false);
    }
    return false;
}

namespace {

// A task's box: it has no Cancel (a task runs to its end, and what it has not
// done yet stays for the next time), and neither Escape nor the window's close
// button hides it while the task runs.
class TaskProgressDialog : public QProgressDialog {
public:
    TaskProgressDialog()
        : QProgressDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
        setWindowTitle(QApplication::applicationName());
        setWindowModality(Qt::ApplicationModal);
        setCancelButton(nullptr);
        setAutoClose(false);
        setAutoReset(false);
        setMinimumDuration(0);
        setMinimumWidth(460);
    }
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// What the progress box needs between the calls of one run of tasks.
struct ProgressBox {
    ProgressBox(int showAfter, int updateEvery) : showAfterMs(showAfter), updateEveryMs(updateEvery) {}

    void Show(const std::vector<pelmora::ProgressState>& tasks)
    {
        if (tasks.empty()) {
            dialog.reset();
            running = false;
            return;
        }
        if (!running) {
            running = true;
            started.start();
            updated.start();
        } else if (updated.elapsed() < updateEveryMs) {
            return;
        }
        updated.restart();
        const bool showNow = !dialog && started.elapsed() >= showAfterMs;
        if (showNow)
            dialog = std::make_unique<TaskProgressDialog>();
        if (dialog) {
            const pelmora::ProgressState& task = tasks.back();
            dialog->setLabelText(QString::fromStdString(task.text) +
                                 QStringLiteral("\n%1 of %2").arg(QString::number(task.done), QString::number(task.total)));
            dialog->setMaximum(task.total);
            dialog->setValue(task.done);
        }
        if (showNow) {
            // Sized for the text it shows, its two lines and the bar whole.
            dialog->adjustSize();
            dialog->show();
        }
        // Until the box is up, nothing the user does may start a command in
        // the middle of the task; once it is up, it keeps the other windows
        // from taking input.
        QCoreApplication::processEvents(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }

    // A task shorter than this never shows a box.
    const qint64 showAfterMs;
    const qint64 updateEveryMs;
    std::unique_ptr<TaskProgressDialog> dialog;
    QElapsedTimer started;
    QElapsedTimer updated;
    bool running = false;
};

}  // namespace

namespace pelmora {

void InstallProgressBoxHandler(int showAfterMs, int updateEveryMs)
{
    auto box = std::make_shared<ProgressBox>(showAfterMs, updateEveryMs);
    SetProgressHandler([box](const std::vector<ProgressState>& tasks) { box->Show(tasks); });
}

namespace {

// The text of a box, wrapped at its width: between words, and inside a word
// too long for a line (a path, a long file name), so that it never runs off
// the box. It holds the text exactly as said: what the user selects and
// copies of it (a path to paste elsewhere) is that text.
class BoxText : public QTextEdit {
public:
    BoxText(const QString& text, const QLabel& shownBefore, QWidget* parent) : QTextEdit(parent)
    {
        setObjectName(QStringLiteral("pelmoraBoxText"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        if (shownBefore.testAttribute(Qt::WA_SetFont))
            setFont(shownBefore.font());
        // Where the label's text began.
        const QMargins margins = shownBefore.contentsMargins();
        setViewportMargins(margins.left() + std::max(shownBefore.indent(), 0), margins.top(), margins.right(),
                           margins.bottom());
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setAcceptRichText(false);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(0);
        setPlainText(text);
        // Selected with the mouse as the box's own label would be; the
        // buttons keep the focus, so that Enter and Escape answer.
        setTextInteractionFlags(shownBefore.textInteractionFlags());
        setFocusPolicy(Qt::ClickFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return static_cast<int>(std::ceil(LaidOut(width - Around().width())->size().height())) + Around().height();
    }
    // As wide as its longest line, up to a width that leaves the box room
    // on the screen; then wrapped at that width.
    QSize sizeHint() const override
    {
        const int widest = static_cast<int>(std::ceil(LaidOut(-1)->idealWidth())) + 1;
        const int width = std::min(widest, MostTextWidth()) + Around().width();
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // What lies around the text: the frame and the margins.
    QSize Around() const
    {
        const QMargins margins = viewportMargins();
        return {margins.left() + margins.right() + 2 * frameWidth(),
                margins.top() + margins.bottom() + 2 * frameWidth()};
    }
    // The text laid out at that width (unwrapped when negative), as it shows.
    std::unique_ptr<QTextDocument> LaidOut(int width) const
    {
        std::unique_ptr<QTextDocument> laidOut(document()->clone());
        laidOut->setDefaultFont(font());
        laidOut->setDefaultTextOption(document()->defaultTextOption());
        laidOut->setDocumentMargin(document()->documentMargin());
        laidOut->setTextWidth(width < 0 ? -1 : std::max(width, 1));
        return laidOut;
    }
    int MostTextWidth() const
    {
        // Half the screen, and no wider than a box is to read.
        const QScreen* shownOn = screen();
        const int half = shownOn != nullptr ? shownOn->availableGeometry().width() / 2 : 500;
        return std::max(std::min(half, 500), 100);
    }
};

// The box shows its text in a BoxText in the place of its label, which keeps
// the text for the box's own copy (Ctrl+C copies the whole box).
void ShowTextWrapped(QMessageBox& box)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label == nullptr || box.layout() == nullptr)
        return;
    auto* text = new BoxText(label->text(), *label, &box);
    if (QLayoutItem* replaced = box.layout()->replaceWidget(label, text)) {
        delete replaced;
        label->hide();
    } else {
        delete text;
    }
}

// A box waits for the user's answer: the wait cursor of the command that
// shows it gives way to the normal cursor while the box is up.
class NormalCursorWhileUp {
public:
    NormalCursorWhileUp()
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        m_pushed = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        if (m_pushed)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~NormalCursorWhileUp()
    {
        if (m_pushed)
            QGuiApplication::restoreOverrideCursor();
    }
    NormalCursorWhileUp(const NormalCursorWhileUp&) = delete;
    NormalCursorWhileUp& operator=(const NormalCursorWhileUp&) = delete;

private:
    bool m_pushed = false;
};

int ExecMessageBox(const Message& message)
{
    const NormalCursorWhileUp normalCursor;
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(message.caption.empty() ? QApplication::applicationName()
                                               : QString::fromStdString(message.caption));
    // Names, paths and values stand in the text as they are stored: a name
    // such as "Lane <b>4</b> strip" is shown with its signs, never read as
    // markup, and the text's own line breaks stay.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(message.text));
    switch (message.icon) {
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (message.buttons) {
    case ButtonsOk: buttons = QMessageBox::Ok; break;
    case ButtonsOkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case ButtonsYesNo: buttons = QMessageBox::Yes | QMessageBox::No; break;
    case ButtonsYesNoCancel: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    }
    box.setStandardButtons(buttons);
    switch (message.defaultButton) {
    case ResultOk: box.setDefaultButton(QMessageBox::Ok); break;
    case ResultCancel: box.setDefaultButton(QMessageBox::Cancel); break;
    case ResultYes: box.setDefaultButton(QMessageBox::Yes); break;
    case ResultNo: box.setDefaultButton(QMessageBox::No); break;
    default: break;
    }
    ShowTextWrapped(box);
    switch (box.exec()) {
    case QMessageBox::Cancel: return int(ResultCancel);
    case QMessageBox::Yes: return int(ResultYes);
    case QMessageBox::No: return int(ResultNo);
    default: return int(ResultOk);
    }
}

}  // namespace

void InstallMessageBoxHandler()
{
    SetMessageHandler([](const Message& message) {
        // Widgets belong to the window thread: a message said on another
        // thread (the logger is opened on the download's worker) is shown
        // there, and the caller waits for the answer as it would for a box
        // of its own.
        QCoreApplication* app = QCoreApplication::instance();
        if (app != nullptr && QThread::currentThread() != app->thread()) {
            int answer = int(ResultOk);
            QMetaObject::invokeMethod(
                app, [&] { answer = ExecMessageBox(message); }, Qt::BlockingQueuedConnection);
            return answer;
        }
        return ExecMessageBox(message);
    });
}

}  // namespace pelmora
