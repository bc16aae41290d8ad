// Stand-ins for operations of other areas that the open and the save call.
// Each area deletes its stand-in here when it defines the real operation in
// its own file. They leave logged channels as their raw sample values.
#include <cstring>
#include <string>

#include "_common_code/gestione_drk/qelgestionedrkdragster.h"
#include "_common_code/gestione_drk/qelgestionefiledrk.h"
#include "_common_code/gestione_sensorinew/qelgestionesensorinew_types.h"
#include "platform/notifier.h"
#include "platform/text_codec.h"

// Older versions: not readable yet.
int CQELGestioneTestDRK::ReadDRK100(const char*, int*, int, int* err)
{
    if (err) *err = DRK_ERR_OPENING;
    pelmora::Trace("ReadDRK100\n");
    return 0;
}

// Older versions: not readable yet.
int CQELGestioneTestDRK::ReadDRK400(const char*, int*, int, int* err)
{
    if (err) *err = DRK_ERR_OPENING;
    pelmora::Trace("ReadDRK400\n");
    return 0;
}

// Older versions: not readable yet.
int CQELGestioneTestDRK::ReadDRK500(const char*, int*, int, int* err)
{
    if (err) *err = DRK_ERR_OPENING;
    pelmora::Trace("ReadDRK500\n");
    return 0;
}

// Older versions: not readable yet.
int CQELGestioneTestDRK::ReadDRK550(const char*, int*, int, int* err)
{
    if (err) *err = DRK_ERR_OPENING;
    pelmora::Trace("ReadDRK550\n");
    return 0;
}

// Older versions: no header reload.
int CQELGestioneTestDRK::ReloadHeaderByVersion(const std::string&, int* err)
{
    if (err) *err = DRK_OK;
    return 0;
}


// GPS: no track yet.
void CQELGestioneTestDRK::BuildGpsTrack(const std::string&) {}

// Raw-logger decoder: its own message table.
void CQELGestioneTestDRK::GetDecoderMessageText(int code, std::string& text, std::string& key, std::string& table)
{
    struct Row { int code; const char* key; const char* text; };
    static const Row rows[] = {
        {0, "MSG_ERR_OK", "All OK."},
        {1001, "MSGAPP_FILENOCHAN", "The file has no channels stored."},
        {1002, "MSGAPP_INSUFF_TRY", "Insufficient memory to perform the operation. Try to close other applications."},
        {1003, "MSG_ERR_OPENING", "Error opening the file."},
        {1004, "MSG_ENDTABLE", "Generic error in ZYN3 files management."},
    };
    const Row* row = &rows[4];
    for (const Row& r : rows)
        if (r.code == code || r.code == 1004) { row = &r; break; }
    text = row->text;
    key = row->key;
    table = "MSG_TABLE";
}

