#pragma once
// A map of the windows on the screen for tests that drive the real program
// with real mouse and key events: where each visible widget, tab, menu item
// and list cell lies on the screen, with its text. Off unless the environment
// names a file in PELMORA_WIDGET_MAP; a test then creates "<file>.want" and
// the program answers by writing the map to <file> and removing the request.
class QObject;

namespace pelmora {

// Starts answering requests when PELMORA_WIDGET_MAP is set; does nothing
// otherwise. `owner` keeps the polling timer.
void StartWidgetMapOnRequest(QObject* owner);

}  // namespace pelmora
