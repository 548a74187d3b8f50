// The help menu's reminder of the ana file's spectrum record.
#pragma once

#include "program/shell/session.h"

namespace ge {

// The reminder of the spectrum record shown by the help menu item.
extern const char* const kAnaHelpText;
// "terulet: fajlnev, Ecal-mod, ido. Ecal-mod: 0 - be kell irni a vegen a kalibracios konstansokat (aa,bb,cc)"

// Menu item `anahelp` ("anafile"): shows kAnaHelpText with an OK button.
void anahelp(Session& s);

}  // namespace ge
