#include "analysis/core/testfilemessage.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include "_common_code/database_recsetbase/sqlitedatabase.h"
#include "_common_code/gestione_drk/gestione_zyn3analisi/qelgestionezyn3.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "platform/settings_writes.h"

namespace {

// Codes of a file refused for what it holds, not for how it can be reached.
bool IsDamage(int code)
{
    switch (code) {
    case DRK_ERR_UNKNOWN_VERSION:
    case DRK_ERR_CHECKSUM:
    case DRK_ERR_SIGNATURE:
    case DRK_ERR_WRONG_LENGTH:
    case DRK_ERR_NO_LAPS:
    case DRK_ERR_NO_CHANNELS:
    case DRK_ERR_NO_RUNS:
    case CQELGestioneTestDRK::CQELGestioneZYN3::kNoChannel:  // a raw logger image that logs no channel
        return true;
    default:
        return false;
    }
}

// What the user can do about a damaged test file: restore the backup beside
// it, when there is one.
std::string DamageAdvice(const std::string& path)
{
    const std::string backup = ExistingOriginalCopy(path);
    if (!backup.empty())
        return "The file is damaged or incomplete. Its backup lies beside it: '" + backup +
               "', the test as it was before the program first saved over it. To restore it, copy the backup "
               "over the test file (what was changed in the test since then is lost).";
    return "The file is damaged or incomplete, and there is no backup of it beside it. If you keep another copy "
           "of the test, copy it over this file.";
}

// A folder where the test file was (moved or deleted, and a folder made
// with its name): said as a save says it, with what brings the test back.
std::string FolderInPlaceText(const std::string& path, const char* action)
{
    const pelmora::WriteFailureText folder = pelmora::DescribeWriteFailure(EISDIR);
    const std::string backup = ExistingOriginalCopy(path);
    return "The test file '" + path + "' cannot be " + action + ": " + folder.reason + ".\n" + folder.remedy +
           " and put the test file back in its place" +
           (backup.empty() ? std::string()
                           : ", or a copy of its backup '" + backup +
                                 "' (the test as it was before the program first saved over it)") +
           ".";
}

bool IsEmptyFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0 && !ec;
}

}  // namespace

std::string ExistingOriginalCopy(const std::string& path)
{
    const std::string backup = CQELGestioneTestDRK::OriginalCopyPath(path);
    std::error_code ec;
    return !backup.empty() && std::filesystem::is_regular_file(backup, ec) ? backup : std::string();
}

std::string FolderInPlaceMessage(const std::string& path, const char* action)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) ? pelmora::WithChangesNotSavedReason(FolderInPlaceText(path, action))
                                                   : std::string();
}

bool ShowFolderInPlaceMessage(const std::string& path, const char* action)
{
    const std::string text = FolderInPlaceMessage(path, action);
    if (!text.empty())
        pelmora::ShowMessage(text, pelmora::MessageIcon::Error);
    return !text.empty();
}

std::string TestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                            const char* retry, const char* next)
{
    if (code == DRK_ERR_OPENING) {
        if (std::string folder = FolderInPlaceMessage(path, action); !folder.empty())
            return folder;
    }
    // The caller's step goes into the advice alone: a file or folder named
    // with the same words keeps its name.
    std::string text;
    if (code == DRK_ERR_WRITING && retry != nullptr) {
        text = test.MessageTextWithAdvice(
            code, [retry](std::string advice) { return pelmora::WithRetryInPlaceOfSaveAgain(std::move(advice), retry); });
    } else if (next != nullptr) {
        text = test.MessageTextWithAdvice(
            code, [next](std::string advice) { return pelmora::AdviceWithNextStep(std::move(advice), next, next); });
    } else {
        std::string key, table;
        test.GetMessageText(code, text, key, table);
    }
    // A file of no bytes stores no length at all, wrong or right: what it
    // holds is nothing.
    if (IsDamage(code) && IsEmptyFile(path))
        text = "The file is empty (0 bytes): it holds no test.";
    if (code == DRK_ERR_WRITING)
        pelmora::NoteFailureCauseTold(test.m_writeError);
    if (code != DRK_ERR_WRITING || !test.HasNotedFailure(code))
        text = "The test file '" + path + "' cannot be " + action + ".\n" + text;
    if (IsDamage(code))
        text += "\n\n" + DamageAdvice(path);
    if (code == DRK_ERR_NAME_TOO_LONG)
        text += "\n\nWhat to do: rename the file to a name of at most 39 characters, \".drk\" included. A test the "
                "grid lists under the old name is then registered under the new one with \"Import test file\", "
                "and the old entry removed with \"Remove test file\".";
    return pelmora::WithChangesNotSavedReason(text);
}

void ShowTestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                         pelmora::MessageIcon icon, const char* retry)
{
    pelmora::ShowMessage(TestFileMessage(test, code, path, action, retry), icon);
}
