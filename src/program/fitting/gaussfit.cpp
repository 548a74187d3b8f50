#include "program/fitting/gaussfit.h"

#include <span>

namespace ge {

double gaussbg(AnalysisState& st, double x) { return gaussbg(st.fitpar, st.dyda, x); }

FitSummary fitgauss(AnalysisState& st, int lo, int hi) {
  if (lo < 1 || hi > kMaxChannels || hi - lo + 1 < 6) {
    FitSummary refused;
    refused.badRegion = true;
    return refused;
  }
  const std::span<const int32_t> counts(st.spektrum.data() + lo, static_cast<std::size_t>(hi - lo + 1));
  return fitGaussCounts(counts, lo, st.fitpar, st.fitflag, st.fiterr, st.dyda);
}

FitSummary fitgauss(Session& s, int lo, int hi) {
  const FitSummary r = fitgauss(s.st, lo, hi);
  // Both can be set only one at a time: a refused region never runs.
  if (const char* why = r.reason()) s.op.message(why);
  return r;
}

}  // namespace ge
