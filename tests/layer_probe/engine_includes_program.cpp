// Must not compile: an engine file that reaches up into the program. The
// engine's include root holds only the engine, so this header is not found.
// scripts/check-layers builds this target and expects the build to fail.
#include "engine/spectrum/spectrum.h"
#include "program/shell/session.h"

namespace ge {
int layerProbe(const Session& s) { return s.st.chancount; }
}  // namespace ge
