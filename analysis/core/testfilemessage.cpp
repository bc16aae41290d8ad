#include "analysis/core/testfilemessage.h"

#include <filesystem>
#include <system_error>

#include "_common_code/gestione_drk/gestione_zyn3analisi/qelgestionezyn3.h"
#include "platform/program_folder.h"
#include "platform/text_codec.h"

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
    const std::string backup = CQELGestioneTestDRK::OriginalCopyPath(path);
    std::error_code ec;
    if (!backup.empty() && std::filesystem::is_regular_file(backup, ec))
        return "The file is damaged or incomplete. Its backup lies beside it: '" + backup +
               "', the test as it was before the program first saved over it. To restore it, copy the backup "
               "over the test file (what was changed in the test since then is lost).";
    return "The file is damaged or incomplete, and there is no backup of it beside it. If you keep another copy "
           "of the test, copy it over this file.";
}

}  // namespace

std::string TestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action)
{
    std::string text, key, table;
    test.GetMessageText(code, text, key, table);
    text = pelmora::Cp1252ToUtf8(text);
    if (code != DRK_ERR_WRITING || !test.HasNotedFailure(code))
        text = "The test file '" + path + "' cannot be " + action + ".\n" + text;
    if (IsDamage(code))
        text += "\n\n" + DamageAdvice(path);
    return pelmora::WithChangesNotSavedReason(text);
}

void ShowTestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                         pelmora::MessageIcon icon)
{
    pelmora::ShowMessage(TestFileMessage(test, code, path, action), icon);
}
