#pragma once
// What the document and the run-record helper use of the application object:
// its two database connections, its settings and the unit flags handed to
// every open of a test file. The application object fills this in at start-up
// (and clears it at shut-down); tests fill it with their own objects.
// Nothing is owned here.
class CQELGestioneDBProvePelmora;
class CQELFWGestioneDBConf;
class CPelmoraSettings;

struct CPelmoraAppContext {
    CQELGestioneDBProvePelmora* testDatabase = nullptr;
    CQELFWGestioneDBConf* configDatabase = nullptr;
    CPelmoraSettings* settings = nullptr;
    // The three test unit flags (GetDrkOpenOptions); null means 1, 1, 1.
    const unsigned char* drkOpenOptions = nullptr;
};

// The context in use; all members null until SetPelmoraAppContext.
const CPelmoraAppContext& PelmoraAppContext();
void SetPelmoraAppContext(const CPelmoraAppContext& context);
// The unit flags of the context, or 1, 1, 1 when it has none.
const unsigned char* PelmoraDrkOpenOptions();
