#include "platform/settings_writes.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"

namespace pelmora {
namespace {

constexpr const char* kKeptText = "The program keeps these settings only until it ends.";
// What the end of the program says instead: nothing keeps the settings now.
constexpr const char* kLostText = "The program ends now without these settings";

struct Noted {
    SettingsFailure failure;
    bool asked = false;        // noted inside a save the user asked for
    bool startSaidIt = false;  // noted while the start's reason why changes cannot be saved stood
    int askedLevel = 0;        // how many saves the user asked for were open
    std::string command = {};  // the name of the innermost save the user asked for
    std::string retry = {};    // the step that saves again, of the outermost save that has one
};

// What makes a write fail: one cause is told once, whatever files it hits.
using Cause = std::pair<int, std::string>;

Cause CauseOf(const SettingsFailure& failure) { return {failure.error, failure.reason}; }

struct State {
    std::mutex mutex;
    int depth = 0;       // open actions
    int askedDepth = 0;  // open actions the user asked for
    int endDepth = 0;    // open actions of the program's end
    std::vector<Noted> pending;
    std::vector<std::string> commands;  // the names of the open saves the user asked for
    std::vector<std::string> retries;   // their steps that save again, outermost first
    std::set<Cause> told;
    // The last failure of each settings file whose changes are kept in memory
    // only, by the file's absolute path, in the order the files first failed:
    // lost at the end unless a later write of the file succeeds.
    std::vector<std::pair<std::string, Noted>> lost;
};

State& Shared()
{
    static State state;
    return state;
}

std::string LostKey(const std::filesystem::path& file)
{
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return (ec ? file : absolute).lexically_normal().string();
}

// Shows what one action noted, as the rules of the header say. At the end of
// the program (programEnds) every settings file whose changes are lost is
// named, whether its cause was told before or not.
void Tell(std::vector<Noted> noted, bool programEnds = false)
{
    std::vector<SettingsFailure> shown;
    std::string command, retry;
    bool oneCommand = true, oneRetry = true;
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        if (programEnds) {
            // What was kept for the run and never written goes with it: every
            // such file, in the order the files failed, then what failed at
            // the end without keeping anything.
            std::vector<Noted> ending;
            for (auto& [key, n] : s.lost) {
                (void)key;
                if (n.startSaidIt)
                    continue;
                ending.push_back(std::move(n));
                ending.back().asked = false;
                ending.back().failure.atEnd = true;
            }
            s.lost.clear();
            for (Noted& n : noted)
                if (std::none_of(ending.begin(), ending.end(),
                                 [&](const Noted& e) { return e.failure.file == n.failure.file; }))
                    ending.push_back(std::move(n));
            noted.swap(ending);
        }
        // What the start wrote before it said so is covered by its message too.
        const bool startSaysIt = !ChangesNotSavedReason().empty();
        // The files of a cause told before are not told again; those that
        // fail for a new cause now are told together.
        const std::set<Cause> toldBefore = s.told;
        for (Noted& n : noted) {
            s.told.insert(CauseOf(n.failure));
            const bool newlyFailed = toldBefore.count(CauseOf(n.failure)) == 0;
            const bool lostNow = programEnds && n.failure.ownText.empty();
            if (!n.asked && startSaysIt && !n.startSaidIt) {
                // Written before the start said so, and covered by its word:
                // the end does not name it either.
                const std::string key = LostKey(n.failure.file);
                for (auto& [lostKey, lost] : s.lost)
                    if (lostKey == key)
                        lost.startSaidIt = true;
            }
            if (!n.asked && ((!newlyFailed && !lostNow) || n.startSaidIt || (startSaysIt && !lostNow)))
                continue;
            if (shown.empty()) {
                command = n.command;
                retry = n.retry;
            }
            oneCommand = oneCommand && n.asked && n.command == command;
            oneRetry = oneRetry && n.asked && n.retry == retry;
            const auto same = std::find_if(shown.begin(), shown.end(), [&](const SettingsFailure& f) {
                return f.file == n.failure.file;
            });
            if (same != shown.end()) {
                same->ownAccord = same->ownAccord && !n.asked;
            } else {
                n.failure.ownAccord = !n.asked;
                shown.push_back(std::move(n.failure));
            }
        }
    }
    if (!shown.empty())
        ShowMessage(SettingsNotSavedMessage(shown, oneCommand ? command : std::string(),
                                            oneRetry ? retry : std::string()),
                    MessageIcon::Warning);
}

}  // namespace

SettingsSaveAction::SettingsSaveAction(Kind kind, std::string command, std::string retry)
    : kind_(kind), command_(std::move(command)), retry_(std::move(retry))
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    firstNote_ = s.pending.size();
    askedBefore_ = s.askedDepth;
    ++s.depth;
    if (kind_ == kAskedByUser) {
        ++s.askedDepth;
        s.commands.push_back(command_);
        s.retries.push_back(retry_);
    }
    if (kind_ == kProgramEnd)
        ++s.endDepth;
}

SettingsSaveAction::~SettingsSaveAction()
{
    std::vector<Noted> noted;
    bool programEnds = false;
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        --s.depth;
        if (kind_ == kAskedByUser) {
            --s.askedDepth;
            if (!s.commands.empty())
                s.commands.pop_back();
            if (!s.retries.empty())
                s.retries.pop_back();
        }
        if (kind_ == kProgramEnd)
            --s.endDepth;
        if (s.depth == 0) {
            noted.swap(s.pending);
            programEnds = kind_ == kProgramEnd;
        } else if (kind_ == kProgramOwn) {
            // The saves the user asked for inside this event end with it; the
            // rest waits for the outer action.
            const auto own = s.pending.begin() + static_cast<std::ptrdiff_t>(std::min(firstNote_, s.pending.size()));
            const auto kept = std::stable_partition(own, s.pending.end(), [this](const Noted& n) {
                return n.askedLevel <= askedBefore_;
            });
            noted.assign(std::make_move_iterator(kept), std::make_move_iterator(s.pending.end()));
            s.pending.erase(kept, s.pending.end());
        }
    }
    try {
        if (!noted.empty() || programEnds)
            Tell(std::move(noted), programEnds);
    } catch (...) {
        // A message that cannot be shown must not end the program from here.
        Trace("SettingsSaveAction: the message could not be shown\n");
    }
}

void SettingsSaveAction::EndsTheProgram(const std::string& lost)
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    for (std::size_t i = std::min(firstNote_, s.pending.size()); i < s.pending.size(); ++i) {
        s.pending[i].failure.atEnd = true;
        s.pending[i].failure.lost = lost;
    }
}

void ForgetSettingsCausesTold()
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    s.told.clear();
    s.lost.clear();
}

void NoteSettingsSaved(const std::filesystem::path& file)
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    const std::string key = LostKey(file);
    std::erase_if(s.lost, [&](const auto& entry) { return entry.first == key; });
}

void NoteFailureCauseTold(int error)
{
    if (error == 0)
        return;
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    s.told.insert({error, std::string()});
}

void NoteSettingsNotSaved(const std::filesystem::path& file, int error, std::string ownText, std::string reason)
{
    Noted noted{{file, error, std::move(ownText)}, false, !ChangesNotSavedReason().empty()};
    noted.failure.reason = std::move(reason);
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        noted.asked = s.askedDepth > 0;
        noted.askedLevel = s.askedDepth;
        if (!s.commands.empty())
            noted.command = s.commands.back();
        for (const std::string& retry : s.retries)
            if (!retry.empty()) {
                noted.retry = retry;
                break;
            }
        noted.failure.atEnd = s.endDepth > 0;
        // A file with a text of its own (the colour file) keeps nothing for the run.
        if (noted.failure.ownText.empty()) {
            const std::string key = LostKey(file);
            const auto same = std::find_if(s.lost.begin(), s.lost.end(),
                                           [&](const auto& entry) { return entry.first == key; });
            if (same != s.lost.end())
                same->second = noted;
            else
                s.lost.emplace_back(key, noted);
        }
        if (s.depth > 0) {
            s.pending.push_back(std::move(noted));
            return;
        }
    }
    Tell({std::move(noted)});
}

void NoteSettingsException(const std::filesystem::path& file) noexcept
{
    try {
        WriteExceptionCause cause = CurrentWriteException();
        NoteSettingsNotSaved(file, cause.error, {}, std::move(cause.reason));
    } catch (...) {
        // Not even the note could be made (no memory is left): the trace says it.
        try {
            Trace("NoteSettingsException: the failure of " + file.string() + " could not be noted\n");
        } catch (...) {
        }
    }
}

namespace {

// That the end loses the settings of these files, what they are when an
// action said it, and what the next start finds instead: what a file held
// before, or, where no such file is now (it never was, or its link leads
// nowhere, for a disk that is away), the program's defaults unless it is
// there by then.
std::string LostWithTheEndText(const std::vector<const SettingsFailure*>& files)
{
    std::size_t there = 0;
    std::string lost;
    for (const SettingsFailure* f : files) {
        std::error_code ec;
        if (std::filesystem::exists(f->file, ec))
            ++there;
        if (lost.empty())
            lost = f->lost;
    }
    const bool one = files.size() == 1;
    const std::string next =
        there == files.size() ? std::string("reads what the ") + (one ? "file" : "files") + " held before"
        : there == 0          ? std::string("takes the program's defaults, unless ") +
                                    (one ? "the file is" : "these files are") + " there by then"
                              : "reads what the files that are there held before and takes the program's defaults "
                                "for the others";
    return std::string(kLostText) + (lost.empty() ? "" : " (" + lost + ")") + "; the next start " + next + ".";
}

}  // namespace

std::string SettingsNotSavedMessage(const std::vector<SettingsFailure>& failures, const std::string& command,
                                    const std::string& retry)
{
    std::vector<const SettingsFailure*> plain;
    for (const SettingsFailure& f : failures)
        if (f.ownText.empty())
            plain.push_back(&f);
    // At the end there is no saving again: what to do is for the next start.
    const bool atEnd = !plain.empty() && std::all_of(plain.begin(), plain.end(), [](const SettingsFailure* f) {
        return f->atEnd;
    });
    // A write of the program's own accord has no command to save it again:
    // the kept values go to the disk with the next write of their file.
    const std::string nextWrite = std::string("; the program then saves these settings with its next write to ") +
                                  (plain.size() == 1 ? "the file." : "each file.");
    const auto adviceOf = [&](const WriteFailureText& why, const SettingsFailure& f) {
        if (atEnd)
            return why.remedy + " before the next start.";
        if (f.ownAccord)
            return why.remedy + nextWrite;
        return retry.empty() ? why.advice : WithRetryInPlaceOfSaveAgain(why.advice, retry);
    };
    const auto reasonOf = [](const WriteFailureText& why, const SettingsFailure& f) {
        return f.reason.empty() ? why.reason : f.reason;
    };
    std::string text;
    if (plain.size() == 1) {
        const WriteFailureText why = DescribeWriteFailure(plain[0]->error, plain[0]->file);
        text = std::string(command.empty() ? "The" : command + ": the") + " settings file '" + plain[0]->file.string() +
               "'" + LinkNote(plain[0]->file) + " cannot be saved: " + reasonOf(why, *plain[0]) + ".\n" +
               adviceOf(why, *plain[0]);
    } else if (plain.size() > 1) {
        std::vector<std::string> named;
        std::vector<std::string> advice;
        for (const SettingsFailure* f : plain) {
            const WriteFailureText why = DescribeWriteFailure(f->error, f->file);
            named.push_back("'" + f->file.string() + "'" + LinkNote(f->file) + ": " + reasonOf(why, *f) + ".");
            if (std::string a = adviceOf(why, *f); std::find(advice.begin(), advice.end(), a) == advice.end())
                advice.push_back(std::move(a));
        }
        text = std::string(command.empty() ? "These" : command + ": these") + " settings files cannot be saved:" +
               NamedList(named);
        for (const std::string& a : advice)
            text += "\n" + a;
    }
    if (!plain.empty())
        text += "\n" + (atEnd ? LostWithTheEndText(plain) : std::string(kKeptText));
    for (const SettingsFailure& f : failures)
        if (!f.ownText.empty())
            text += (text.empty() ? "" : "\n\n") + f.ownText;
    return text;
}

}  // namespace pelmora
