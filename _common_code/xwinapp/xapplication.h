#pragma once
// The program's QApplication: an exception that escapes an event handler is
// reported to the user instead of ending the program, and the notifier shows
// its messages in message boxes.
#include <QApplication>

#include <functional>

#include "platform/settings_writes.h"

class CXApplication : public QApplication {
    Q_OBJECT
public:
    CXApplication(int& argc, char** argv);

    // Settings the handling of one event could not write are told once the
    // event has been handled (settings_writes.h), never from inside a handler
    // or a destructor.
    bool notify(QObject* receiver, QEvent* event) override;
    // What notify does around the delivery of one event: `deliver` hands it
    // to its receiver. The result of the delivery, or false when an exception
    // escaped it (told with the command-failure text for a command, else the
    // internal-failure text; a CXExceptionHandler goes to the application's
    // crash report instead).
    template <class Deliver>
    static bool DeliverGuarded(Deliver&& deliver, const QEvent* event);

    // Runs a step of the start or of the end, outside the event loop, under
    // the same last resort as an event: an exception that escapes it is told
    // with the internal-failure text instead of ending the program unsaid.
    // False when one did.
    static bool RunOutsideLoop(const std::function<void()>& step);

    // A command has ended once the windows wait for the user again: from
    // then on, while context lives, the next command may wait once more for
    // a test database another program holds (pelmora::EndDatabaseCommand).
    static void EndDatabaseCommandsWhenIdle(QObject* context);

    // Texts of the report; a command is an action the user triggered.
    static const char* InternalFailureText() { return "An unsupported operation was attempted."; }
    static const char* CommandFailureText() { return "Command failed."; }

private:
    // Tells the exception being handled; call only inside a catch block.
    static void TellEscapedException(bool command);
    static bool IsCommand(const QEvent* event);
};

template <class Deliver>
bool CXApplication::DeliverGuarded(Deliver&& deliver, const QEvent* event)
{
    const pelmora::SettingsSaveAction eventWrites(pelmora::SettingsSaveAction::kProgramOwn);
    try {
        return deliver();
    } catch (...) {
        TellEscapedException(IsCommand(event));
    }
    return false;
}

namespace pelmora {
// Messages of the notifier become modal message boxes over the active window.
void InstallMessageBoxHandler();
// Long tasks of the notifier show a progress box with their count once they
// have taken showAfterMs; the box and the windows are brought up to date
// every updateEveryMs while the tasks run.
void InstallProgressBoxHandler(int showAfterMs = 300, int updateEveryMs = 50);
}  // namespace pelmora
