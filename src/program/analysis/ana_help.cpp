#include "program/analysis/ana_help.h"

namespace ge {

const char* const kAnaHelpText =
    "terulet: fajlnev, Ecal-mod, ido. Ecal-mod: 0 - be kell irni a vegen a kalibracios "
    "konstansokat (aa,bb,cc)";

void anahelp(Session& s) { s.op.message(kAnaHelpText); }

}  // namespace ge
