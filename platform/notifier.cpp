#include "platform/notifier.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace pelmora {
namespace {

std::mutex& Guard() {
    static std::mutex m;
    return m;
}

MessageHandler& Handler() {
    static MessageHandler h;
    return h;
}

TraceSink& Sink() {
    static TraceSink s;
    return s;
}

ProgressHandler& Progress() {
    static ProgressHandler h;
    return h;
}

// Where the default sink writes: standard error when PELMORA_TRACE is set,
// nowhere (-1) otherwise or while a sink of the program's is installed. An
// atomic, so that a signal handler may read it.
int DefaultTraceFd() { return std::getenv("PELMORA_TRACE") != nullptr ? STDERR_FILENO : -1; }
std::atomic<int> g_traceFd{DefaultTraceFd()};
static_assert(std::atomic<int>::is_always_lock_free);

// Messages said and not yet answered, on any thread.
std::atomic<int>& MessagesShowing() {
    static std::atomic<int> count{0};
    return count;
}

// The tasks under way, outermost first.
std::vector<ProgressState>& Tasks() {
    static std::vector<ProgressState> tasks;
    return tasks;
}

void TellProgress() {
    ProgressHandler handler;
    {
        std::lock_guard lock(Guard());
        handler = Progress();
    }
    // Unlocked: the handler runs the event loop, in which a task may begin.
    if (handler) handler(Tasks());
}

int DefaultHandler(const Message& message) {
    std::cerr << (message.caption.empty() ? "DragPelmora" : message.caption) << ": " << message.text << '\n';
    switch (message.buttons) {
        case ButtonsYesNo:
        case ButtonsYesNoCancel: return ResultYes;
        default: return ResultOk;
    }
}

}  // namespace

void SetMessageHandler(MessageHandler handler) {
    std::lock_guard lock(Guard());
    Handler() = std::move(handler);
}

int ShowMessage(std::string_view text, MessageIcon icon, MessageButtons buttons, std::string_view caption,
                int defaultButton) {
    Message message{std::string(text), std::string(caption), icon, buttons, defaultButton};
    MessageHandler handler;
    {
        std::lock_guard lock(Guard());
        handler = Handler();
    }
    // The handler runs unlocked: a message box may run an event loop that
    // shows further messages.
    struct Showing {
        Showing() { ++MessagesShowing(); }
        ~Showing() { --MessagesShowing(); }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;
    } showing;
    return handler ? handler(message) : DefaultHandler(message);
}

bool MessageShowing() { return MessagesShowing().load() > 0; }

void SetTraceSink(TraceSink sink) {
    std::lock_guard lock(Guard());
    g_traceFd = sink ? -1 : DefaultTraceFd();
    Sink() = std::move(sink);
}

void Trace(std::string_view text) {
    TraceSink sink;
    {
        std::lock_guard lock(Guard());
        sink = Sink();
    }
    if (sink) {
        sink(text);
        return;
    }
    if (g_traceFd.load() >= 0) std::cerr << text << '\n';
}

void TraceFromSignalHandler(const char* text) {
    const int fd = g_traceFd.load();
    if (fd < 0) return;
    // Written as the default sink writes it, with write(2) only.
    [[maybe_unused]] ssize_t written = ::write(fd, text, std::strlen(text));
    written = ::write(fd, "\n", 1);
}

void SetProgressHandler(ProgressHandler handler) {
    std::lock_guard lock(Guard());
    Progress() = std::move(handler);
}

bool ProgressRunning() { return !Tasks().empty(); }

ProgressTask::ProgressTask(std::string text, int total) {
    if (total <= 0) return;
    Tasks().push_back({std::move(text), 0, total});
    index_ = Tasks().size() - 1;
    shown_ = true;
    TellProgress();
}

ProgressTask::~ProgressTask() {
    if (!shown_) return;
    Tasks().resize(index_);
    try {
        TellProgress();
    } catch (...) {
        // The task is over whatever its display does.
    }
}

void ProgressTask::Step(int done) {
    if (!shown_) return;
    Tasks()[index_].done = done;
    TellProgress();
}

MessageCapture::MessageCapture(int answer) {
    std::lock_guard lock(Guard());
    previous_ = Handler();
    Handler() = [this, answer](const Message& m) {
        messages_.push_back(m);
        return answer;
    };
}

MessageCapture::~MessageCapture() {
    std::lock_guard lock(Guard());
    Handler() = std::move(previous_);
}

TraceCapture::TraceCapture() {
    std::lock_guard lock(Guard());
    previous_ = Sink();
    Sink() = [this](std::string_view line) { lines_.emplace_back(line); };
}

TraceCapture::~TraceCapture() {
    std::lock_guard lock(Guard());
    Sink() = std::move(previous_);
}

std::string NamedList(const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 10;
    // "... and 1 more" would take the line the last name needs.
    const std::size_t named = names.size() > kNamed + 1 ? kNamed : names.size();
    std::string text;
    for (std::size_t i = 0; i < named; ++i) text += "\n" + names[i];
    if (named < names.size()) text += "\n... and " + std::to_string(names.size() - named) + " more";
    return text;
}

std::string AndList(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

}  // namespace pelmora
