// Must compile: the same probe with an engine header only, so that a failure
// of the wrong include above is known to come from the include root and not
// from a broken probe setup.
#include "engine/spectrum/spectrum.h"

namespace ge {
int layerProbeControl(const Spectrum& s) { return s.chancount(); }
}  // namespace ge
