#include "platform/settings_writes.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/notifier.h"
#include "platform/program_folder.h"

namespace pelmora {
namespace {

constexpr const char* kKeptText = "The program keeps these settings only until it ends.";
// What the end of the program says instead: nothing keeps the settings now.
constexpr const char* kLostText = "The program ends now without these settings; the next start reads what the ";

struct Noted {
    SettingsFailure failure;
    bool asked = false;        // noted inside a save the user asked for
    bool startSaidIt = false;  // noted while the start's reason why changes cannot be saved stood
    int askedLevel = 0;        // how many saves the user asked for were open
};

struct State {
    std::mutex mutex;
    int depth = 0;       // open actions
    int askedDepth = 0;  // open actions the user asked for
    int endDepth = 0;    // open actions of the program's end
    std::vector<Noted> pending;
    std::set<std::pair<std::string, int>> told;  // file and error number
};

State& Shared()
{
    static State state;
    return state;
}

// Shows what one action noted, as the rules of the header say.
void Tell(std::vector<Noted> noted)
{
    std::vector<SettingsFailure> shown;
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        // What the start wrote before it said so is covered by its message too.
        const bool startSaysIt = !ChangesNotSavedReason().empty();
        for (Noted& n : noted) {
            const bool newlyFailed = s.told.insert({n.failure.file.string(), n.failure.error}).second;
            if (!n.asked && (!newlyFailed || n.startSaidIt || startSaysIt))
                continue;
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
        ShowMessage(SettingsNotSavedMessage(shown), MessageIcon::Warning);
}

}  // namespace

SettingsSaveAction::SettingsSaveAction(Kind kind) : kind_(kind)
{
    State& s = Shared();
    std::lock_guard lock(s.mutex);
    firstNote_ = s.pending.size();
    askedBefore_ = s.askedDepth;
    ++s.depth;
    if (kind_ == kAskedByUser)
        ++s.askedDepth;
    if (kind_ == kProgramEnd)
        ++s.endDepth;
}

SettingsSaveAction::~SettingsSaveAction()
{
    std::vector<Noted> noted;
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        --s.depth;
        if (kind_ == kAskedByUser)
            --s.askedDepth;
        if (kind_ == kProgramEnd)
            --s.endDepth;
        if (s.depth == 0) {
            noted.swap(s.pending);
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
        if (!noted.empty())
            Tell(std::move(noted));
    } catch (...) {
        // A message that cannot be shown must not end the program from here.
        Trace("SettingsSaveAction: the message could not be shown\n");
    }
}

void NoteSettingsNotSaved(const std::filesystem::path& file, int error, std::string ownText)
{
    Noted noted{{file, error, std::move(ownText)}, false, !ChangesNotSavedReason().empty()};
    {
        State& s = Shared();
        std::lock_guard lock(s.mutex);
        noted.asked = s.askedDepth > 0;
        noted.askedLevel = s.askedDepth;
        noted.failure.atEnd = s.endDepth > 0;
        if (s.depth > 0) {
            s.pending.push_back(std::move(noted));
            return;
        }
    }
    Tell({std::move(noted)});
}

std::string SettingsNotSavedMessage(const std::vector<SettingsFailure>& failures)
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
        return atEnd ? why.remedy + " before the next start." : f.ownAccord ? why.remedy + nextWrite : why.advice;
    };
    std::string text;
    if (plain.size() == 1) {
        const WriteFailureText why = DescribeWriteFailure(plain[0]->error);
        text = "The settings file '" + plain[0]->file.string() + "' cannot be saved: " + why.reason + ".\n" +
               adviceOf(why, *plain[0]);
    } else if (plain.size() > 1) {
        std::vector<std::string> named;
        std::vector<std::string> advice;
        for (const SettingsFailure* f : plain) {
            const WriteFailureText why = DescribeWriteFailure(f->error);
            named.push_back("'" + f->file.string() + "': " + why.reason + ".");
            if (std::string a = adviceOf(why, *f); std::find(advice.begin(), advice.end(), a) == advice.end())
                advice.push_back(std::move(a));
        }
        text = "These settings files cannot be saved:" + NamedList(named);
        for (const std::string& a : advice)
            text += "\n" + a;
    }
    if (!plain.empty())
        text += "\n" + (atEnd ? std::string(kLostText) + (plain.size() == 1 ? "file" : "files") + " held before."
                               : std::string(kKeptText));
    for (const SettingsFailure& f : failures)
        if (!f.ownText.empty())
            text += (text.empty() ? "" : "\n\n") + f.ownText;
    return text;
}

}  // namespace pelmora
