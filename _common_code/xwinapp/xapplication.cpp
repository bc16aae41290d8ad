#include "_common_code/xwinapp/xapplication.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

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

constexpr QChar kBreakHere(0x200B);  // zero width: where a line may break, unseen

// The box breaks lines between words only: a word longer than this (a path, a
// long file name) gets places to break, after each folder separator and
// every so many characters, so that it wraps instead of running off the box.
QString WithBreaksInLongWords(const QString& text)
{
    constexpr int kLongWord = 40;
    QString out;
    out.reserve(text.size() + text.size() / 16);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && !text[end].isSpace())
            ++end;
        const QStringView word = QStringView(text).mid(start, end - start);
        if (word.size() <= kLongWord) {
            out += word;
        } else {
            int run = 0;
            for (const QChar c : word) {
                out += c;
                if (c == u'/' || c == u'\\' || ++run >= kLongWord) {
                    out += kBreakHere;
                    run = 0;
                }
            }
        }
        while (end < text.size() && text[end].isSpace())
            out += text[end++];
        start = end;
    }
    return out;
}

// What the user copies of a box's text (a path to paste elsewhere) is the
// text as it was said, without the places to break.
void CopiesWithoutBreaks(QMessageBox& box)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    QObject::connect(clipboard, &QClipboard::changed, &box, [clipboard](QClipboard::Mode mode) {
        QString copied = clipboard->text(mode);
        if (copied.contains(kBreakHere))
            clipboard->setText(copied.remove(kBreakHere), mode);
    });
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
    CopiesWithoutBreaks(box);
    box.setWindowTitle(message.caption.empty() ? QApplication::applicationName()
                                               : QString::fromStdString(message.caption));
    // Names, paths and values stand in the text as they are stored: a name
    // such as "Lane <b>4</b> strip" is shown with its signs, never read as
    // markup, and the text's own line breaks stay.
    box.setTextFormat(Qt::PlainText);
    box.setText(WithBreaksInLongWords(QString::fromStdString(message.text)));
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
