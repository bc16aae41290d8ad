#pragma once
// The program's QApplication: an exception that escapes an event handler is
// reported to the user instead of ending the program, and the notifier shows
// its messages in message boxes.
#include <QApplication>

class CXApplication : public QApplication {
    Q_OBJECT
public:
    CXApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Texts of the report; a command is an action the user triggered.
    static const char* InternalFailureText() { return "An unsupported operation was attempted."; }
    static const char* CommandFailureText() { return "Command failed."; }
};

namespace pelmora {
// Messages of the notifier become modal message boxes over the active window.
void InstallMessageBoxHandler();
// Long tasks of the notifier show a progress box with their count once they
// have taken showAfterMs; the box and the windows are brought up to date
// every updateEveryMs while the tasks run.
void InstallProgressBoxHandler(int showAfterMs = 300, int updateEveryMs = 50);
}  // namespace pelmora
