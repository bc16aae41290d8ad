#include "analysis/core/testfilemessage.h"

#include "platform/program_folder.h"
#include "platform/text_codec.h"

std::string TestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action)
{
    std::string text, key, table;
    test.GetMessageText(code, text, key, table);
    text = pelmora::Cp1252ToUtf8(text);
    if (code != DRK_ERR_WRITING || !test.HasNotedFailure(code))
        text = "The test file '" + path + "' cannot be " + action + ".\n" + text;
    return pelmora::WithChangesNotSavedReason(text);
}

void ShowTestFileMessage(const CQELGestioneTestDRK& test, int code, const std::string& path, const char* action,
                         pelmora::MessageIcon icon)
{
    pelmora::ShowMessage(TestFileMessage(test, code, path, action), icon);
}
