#include "engine/activity/indices.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace ge {

namespace {

std::string fixed(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// The three concentrations as they enter, with their covariance.
struct Inputs {
  std::array<double, 3> c{};
  std::array<std::array<double, 3>, 3> cov{};
};

std::string belowNote(const NuclideResult& n, BelowThreshold rule) {
  switch (rule) {
    case BelowThreshold::DetectionLimit:
      return n.name + " below its decision threshold: entered as its detection limit " +
             (n.limits.detectionLimit ? fixed(*n.limits.detectionLimit, 3) : std::string("(none exists: as 0)")) +
             " Bq/kg without uncertainty";
    case BelowThreshold::BestEstimate:
      return n.name + " below its decision threshold: entered as its best estimate " +
             fixed(n.limits.bestEstimate, 3) + " +- " + fixed(n.limits.bestEstimateU, 3) + " Bq/kg";
    case BelowThreshold::Zero:
      return n.name + " below its decision threshold: entered as 0";
  }
  return {};
}

std::optional<std::string> gather(const ActivityResult& a, const IndexOptions& o, Inputs& in,
                                  std::vector<std::string>& notes) {
  const std::array<std::string, 3> names{o.radium, o.thorium, o.potassium};
  std::array<std::size_t, 3> index{};
  std::array<bool, 3> replaced{};
  for (std::size_t k = 0; k < 3; ++k) {
    const NuclideResult* n = a.find(names[k]);
    if (!n) return "no result for " + names[k] + ": the indices need " + o.radium + ", " + o.thorium + " and " + o.potassium;
    if (n->unit != "Bq/kg") return "the indices need activity concentrations in Bq/kg: give the sample's mass";
    if (n->status == ResultStatus::NotDetermined) return names[k] + " not determined (" + n->reason + "): no indices";
    if (n->status == ResultStatus::LinesDisagree)
      return names[k] + ": its lines disagree (" + n->reason + "): no indices";
    index[k] = static_cast<std::size_t>(n - a.nuclides.data());
    in.c[k] = n->value;
    if (n->limits.detected) continue;
    replaced[k] = true;
    notes.push_back(belowNote(*n, o.belowThreshold));
    switch (o.belowThreshold) {
      case BelowThreshold::DetectionLimit: in.c[k] = n->limits.detectionLimit.value_or(0); break;
      case BelowThreshold::BestEstimate: in.c[k] = n->limits.bestEstimate; break;
      case BelowThreshold::Zero: in.c[k] = 0; break;
    }
  }
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      if (replaced[i] || replaced[j]) {
        // A replaced value keeps no correlation; the best estimate keeps its own variance.
        const bool own = i == j && o.belowThreshold == BelowThreshold::BestEstimate;
        const double u = own ? a.nuclides[index[i]].limits.bestEstimateU : 0.0;
        in.cov[i][j] = i == j ? u * u : 0.0;
      } else {
        in.cov[i][j] = a.covarianceOf(index[i], index[j]);
      }
    }
  return std::nullopt;
}

IndexValue linear(const std::string& name, const std::string& unit, const std::array<double, 3>& w,
                  const Inputs& in, double offset = 0) {
  IndexValue v{name, unit, offset, 0, 0};
  double var = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    v.value += w[i] * in.c[i];
    for (std::size_t j = 0; j < 3; ++j) var += w[i] * w[j] * in.cov[i][j];
  }
  v.u = std::sqrt(std::max(var, 0.0));
  v.expandedU = 2 * v.u;
  return v;
}

void decide(const IndexValue& index, DecisionRule rule, IndicesResult& r) {
  const std::string i = fixed(index.value, 3), u = fixed(index.expandedU, 3);
  if (rule == DecisionRule::GuardedAcceptance) {
    r.rule = "I + U(I) <= 1";
    const double upper = index.value + index.expandedU, lower = index.value - index.expandedU;
    r.conformity = upper <= 1 ? Conformity::Conforms : lower > 1 ? Conformity::DoesNotConform : Conformity::NotShown;
    const std::string sum = "I = " + i + ", U(I) = " + u + " (k = 2), I + U(I) = " + fixed(upper, 3);
    r.statement = r.conformity == Conformity::Conforms      ? "Conforms under the decision rule \"I + U(I) <= 1\": " + sum + " <= 1."
                  : r.conformity == Conformity::DoesNotConform ? "Does not conform under the decision rule \"I + U(I) <= 1\": " + sum + ", and even I - U(I) = " + fixed(lower, 3) + " > 1."
                                                               : "Conformity is not shown under the decision rule \"I + U(I) <= 1\": " + sum + " > 1.";
  } else {
    r.rule = "I <= 1";
    r.conformity = index.value <= 1 ? Conformity::Conforms : Conformity::DoesNotConform;
    r.statement = std::string(r.conformity == Conformity::Conforms ? "Conforms" : "Does not conform") +
                  " under the decision rule \"I <= 1\": I = " + i + ", U(I) = " + u + " (k = 2).";
  }
  r.statement += r.belowThreshold.empty() ? " All three nuclides of the index were above their decision thresholds."
                                          : " " + std::to_string(r.belowThreshold.size()) +
                                                " below the decision threshold (see the notes).";
}

}  // namespace

DoseCoefficientSet unscear2000() {
  return {"UNSCEAR 2000, outdoor air 1 m above ground",
          "UNSCEAR 2000 Report, Vol. I, Annex B: 0.462, 0.604, 0.0417 nGy/h per Bq/kg; 0.7 Sv/Gy; "
          "occupancy 0.2 outdoors, 0.8 indoors",
          0.462,
          0.604,
          0.0417,
          0,
          0.7,
          {{"outdoor", 8760 * 0.2}, {"indoor", 8760 * 0.8}}};
}

DoseCoefficientSet ecRp112Room() {
  return {"EC RP 112 standard room (concrete)",
          "European Commission, Radiation Protection 112 (1999), Annex: 0.92, 1.1, 0.080 nGy/h per Bq/kg; "
          "50 nGy/h background subtracted; 7000 h a year; 0.7 Sv/Gy",
          0.92,
          1.1,
          0.080,
          50,
          0.7,
          {{"indoor", 7000}}};
}

IndicesResult computeIndices(const ActivityResult& activities, const IndexOptions& o) {
  IndicesResult r;
  Inputs in;
  if (auto e = gather(activities, o, in, r.belowThreshold)) {
    r.error = *e;
    return r;
  }
  const DoseCoefficientSet& d = o.doseCoefficients;
  r.doseCoefficients = d.name + " (" + d.source + ")";
  r.values.push_back(linear("I", "", {1 / 300.0, 1 / 200.0, 1 / 3000.0}, in));
  r.values.push_back(linear("Ra_eq", "Bq/kg", {1, 1.43, 0.077}, in));
  r.values.push_back(linear("H_ex", "", {1 / 370.0, 1 / 259.0, 1 / 4810.0}, in));
  r.values.push_back(linear("H_in", "", {1 / 185.0, 1 / 259.0, 1 / 4810.0}, in));
  const std::array<double, 3> rate{d.raNGyPerHourPerBqKg, d.thNGyPerHourPerBqKg, d.kNGyPerHourPerBqKg};
  r.values.push_back(linear("D", "nGy/h", rate, in, -d.backgroundNGyPerHour));
  for (const DoseExposure& x : d.exposures) {
    const double f = x.hoursPerYear * d.svPerGy * 1e-6;
    r.values.push_back(linear("E " + x.label, "mSv", {rate[0] * f, rate[1] * f, rate[2] * f}, in,
                              -d.backgroundNGyPerHour * f));
  }
  decide(r.values.front(), o.rule, r);
  return r;
}

}  // namespace ge
