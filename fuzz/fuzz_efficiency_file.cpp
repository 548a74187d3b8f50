// The efficiency file reader on arbitrary bytes. Whatever the bytes, it
// gives a curve or "NAME: problem", never both; a curve it gives has its
// coefficients and covariance in shape, finite, a rising energy range, and
// an efficiency in (1e-12, 1] everywhere in that range, so no activity can
// be computed from an edited file that no detector has.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/activity/plausibility.h"
#include "program/activity/activity_files.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ge::EfficiencyCurve curve;
  curve.order = -7;  // a mark: a refused file leaves the curve as it was
  ge::EfficiencyProvenance from;
  const auto problem = ge::parseEfficiencyFile(text, "e.json", curve, &from);
  if (problem) {
    check(problem->rfind("e.json: ", 0) == 0);
    check(curve.order == -7);
    return 0;
  }
  const auto n = static_cast<std::size_t>(curve.order + 1);
  check(curve.order >= 1 && curve.order <= 5);
  check(curve.coefficients.size() == n && curve.covariance.size() == n * n);
  for (double c : curve.coefficients) check(std::isfinite(c));
  check(curve.energyMinKev > 0 && curve.energyMaxKev > curve.energyMinKev);
  check(!ge::efficiencyCurveProblem(curve));
  for (const auto& p : curve.points) check(p.efficiency > 0 && p.energyKev > 0);
  return 0;
}
