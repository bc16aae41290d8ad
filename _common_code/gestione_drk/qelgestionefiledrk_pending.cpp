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




