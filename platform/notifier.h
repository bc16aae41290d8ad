#pragma once
// The core never owns a window: it reports to the user through the message
// handler the program installs (a message box in the GUI, a capture in tests)
// and writes developer traces through a sink.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

enum class MessageIcon { Information, Warning, Error, Question };
enum MessageButtons { ButtonsOk, ButtonsOkCancel, ButtonsYesNo, ButtonsYesNoCancel };
enum MessageResult { ResultOk = 1, ResultCancel = 2, ResultYes = 6, ResultNo = 7 };

struct Message {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8, empty for the program's name
    MessageIcon icon = MessageIcon::Error;
    MessageButtons buttons = ButtonsOk;
    int defaultButton = 0;  // the MessageResult of the default button; 0 leaves the box's own
};

using MessageHandler = std::function<int(const Message&)>;
using TraceSink = std::function<void(std::string_view)>;

// Installs the handler that shows messages; an empty handler restores the
// default, which prints to stderr and answers with the first button.
void SetMessageHandler(MessageHandler handler);
int ShowMessage(std::string_view text, MessageIcon icon = MessageIcon::Error,
                MessageButtons buttons = ButtonsOk, std::string_view caption = {}, int defaultButton = 0);
// True from the moment a message is said until its answer is back with the
// code that said it: a box runs the event loop meanwhile, and what must not
// run in the middle of that code (a timer of the program's window) waits.
bool MessageShowing();

// Names for a message, each on a line of its own after a newline: a long
// list shows ten and "... and N more", so that a box keeps a readable size.
std::string NamedList(const std::vector<std::string>& names);
// The items in one line, as a sentence lists them: "a", "a and b", "a, b
// and c".
std::string AndList(const std::vector<std::string>& items);

// Installs the trace sink; an empty sink restores the default, which writes to
// stderr only when the environment variable PELMORA_TRACE is set.
void SetTraceSink(TraceSink sink);
void Trace(std::string_view text);
// Trace for a signal handler (async-signal-safe): written where the default
// sink writes; nothing while a sink of the program's is installed, which may
// allocate or lock.
void TraceFromSignalHandler(const char* text);

// A long task of the core that the user can follow: `text` says what is
// being done, Step how many of `total` steps are behind. The program installs
// a handler that is told of the tasks under way (the innermost last, an empty
// list once the last one ends) and that shows them and keeps the windows
// answering meanwhile; without a handler nothing is shown. Tasks nest; a task
// of no steps is not shown. Used on the program's main thread only.
struct ProgressState {
    std::string text;  // UTF-8
    int done = 0;
    int total = 0;
};
using ProgressHandler = std::function<void(const std::vector<ProgressState>& tasks)>;
void SetProgressHandler(ProgressHandler handler);
// True while a task is under way: what must not run in the middle of one
// (another reading of the same tables, closing the window) waits for its end.
bool ProgressRunning();

class ProgressTask {
public:
    ProgressTask(std::string text, int total);
    ~ProgressTask();
    ProgressTask(const ProgressTask&) = delete;
    ProgressTask& operator=(const ProgressTask&) = delete;
    // `done` of the total steps are behind.
    void Step(int done);

private:
    bool shown_ = false;
    std::size_t index_ = 0;
};

// Captures every message shown while it lives and answers each with `answer`.
class MessageCapture {
public:
    explicit MessageCapture(int answer = ResultOk);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    const std::vector<Message>& Messages() const { return messages_; }

private:
    std::vector<Message> messages_;
    MessageHandler previous_;
};

// Captures every trace line written while it lives.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    TraceSink previous_;
};

}  // namespace pelmora
