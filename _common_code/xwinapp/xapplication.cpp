#include "_common_code/xwinapp/xapplication.h"

#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <exception>
#include <new>

#include "platform/notifier.h"

CXApplication::CXApplication(int& argc, char** argv) : QApplication(argc, argv) {}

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
    // A memory shortage with a warning, any other failure with an error.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        pelmora::ShowMessage(InternalFailureText(), pelmora::MessageIcon::Warning);
    } catch (...) {
        pelmora::ShowMessage(command ? CommandFailureText() : InternalFailureText(), pelmora::MessageIcon::Error);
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

namespace pelmora {

void InstallMessageBoxHandler()
{
    SetMessageHandler([](const Message& message) {
        // Past the end of the application (a destructor of a static object
        // that reports) no window can be shown: the text goes to standard error.
        if (!QApplication::instance()) {
            std::fprintf(stderr, "%s\n", message.text.c_str());
            return int(ResultOk);
        }
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(message.caption.empty() ? QApplication::applicationName()
                                                   : QString::fromStdString(message.caption));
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
        switch (box.exec()) {
        case QMessageBox::Cancel: return int(ResultCancel);
        case QMessageBox::Yes: return int(ResultYes);
        case QMessageBox::No: return int(ResultNo);
        default: return int(ResultOk);
        }
    });
}

}  // namespace pelmora
