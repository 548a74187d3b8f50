// Indices for building materials from the activity concentrations (Bq/kg)
// of Ra-226, Th-232 and K-40, with uncertainties that keep the correlation
// of the three through the shared efficiency curve and mass, and a
// conformity statement under a named decision rule.
//
//   activity concentration index  I    = C_Ra/300 + C_Th/200 + C_K/3000
//       (Council Directive 2013/59/Euratom, Annex VIII; 1 stands for 1 mSv a year)
//   radium equivalent activity    Ra_eq = C_Ra + 1.43 C_Th + 0.077 C_K   (Bq/kg)
//   external hazard index         H_ex = C_Ra/370 + C_Th/259 + C_K/4810
//   internal hazard index         H_in = C_Ra/185 + C_Th/259 + C_K/4810
//       (J. Beretka, P.J. Mathew, Health Physics 48 (1985) 87-95)
//   absorbed dose rate in air     D = d_Ra C_Ra + d_Th C_Th + d_K C_K - D_bg   (nGy/h)
//   annual effective dose         E = D h k 1e-6 (mSv) for each exposure of h hours a
//                                 year, k the conversion (Sv/Gy)
// with the coefficient set named in the result (unscear2000() or
// ecRp112Room(), or one of the caller's own).
#pragma once

#include <string>
#include <vector>

#include "engine/activity/activity.h"

namespace ge {

struct DoseExposure {
  std::string label;  // "outdoor", "indoor", ...
  double hoursPerYear = 0;
};

struct DoseCoefficientSet {
  std::string name;    // shown in the report
  std::string source;  // where the numbers come from
  double raNGyPerHourPerBqKg = 0, thNGyPerHourPerBqKg = 0, kNGyPerHourPerBqKg = 0;
  double backgroundNGyPerHour = 0;  // subtracted (a room model's excess over the natural background)
  double svPerGy = 0.7;
  std::vector<DoseExposure> exposures;
};

// UNSCEAR 2000 Report, Annex B: 0.462, 0.604 and 0.0417 nGy/h per Bq/kg in
// air 1 m above ground; 0.7 Sv/Gy; 8760 h a year, 20 % outdoors and 80 % indoors.
DoseCoefficientSet unscear2000();

// European Commission, Radiation Protection 112 (1999), standard room of
// concrete (4 m x 5 m x 2.8 m, walls 20 cm, 2350 kg/m3): 0.92, 1.1 and 0.080
// nGy/h per Bq/kg; 50 nGy/h of natural background subtracted; 7000 h a year
// indoors; 0.7 Sv/Gy.
DoseCoefficientSet ecRp112Room();

// How a result below its decision threshold enters the indices.
enum class BelowThreshold {
  DetectionLimit,  // its detection limit, without uncertainty (conservative)
  BestEstimate,    // the ISO 11929 best estimate with its uncertainty
  Zero,            // 0, without uncertainty
};

enum class DecisionRule {
  GuardedAcceptance,  // "I + U(I) <= 1": conforms when the index plus its expanded uncertainty is at most 1
  SimpleAcceptance,   // "I <= 1": conforms when the index itself is at most 1
};

struct IndexOptions {
  std::string radium = "Ra-226";
  std::string thorium = "Th-232";
  std::string potassium = "K-40";
  DoseCoefficientSet doseCoefficients = unscear2000();
  BelowThreshold belowThreshold = BelowThreshold::DetectionLimit;
  DecisionRule rule = DecisionRule::GuardedAcceptance;
};

struct IndexValue {
  std::string name;  // "I", "Ra_eq", "H_ex", "H_in", "D", "E outdoor", ...
  std::string unit;  // "", "Bq/kg", "nGy/h", "mSv"
  double value = 0;
  double u = 0;
  double expandedU = 0;  // k = 2
};

enum class Conformity { Conforms, DoesNotConform, NotShown };

struct IndicesResult {
  std::vector<IndexValue> values;  // I, Ra_eq, H_ex, H_in, D, then E for each exposure
  std::string doseCoefficients;    // the set's name and source
  std::string rule;                // "I + U(I) <= 1" or "I <= 1"
  Conformity conformity = Conformity::NotShown;
  std::string statement;           // one sentence for the report
  std::vector<std::string> belowThreshold;  // how undetected nuclides entered
  std::string error;               // a nuclide missing or not in Bq/kg
  bool ok() const { return error.empty(); }

  const IndexValue* find(const std::string& name) const {
    for (const auto& v : values)
      if (v.name == name) return &v;
    return nullptr;
  }
};

// The indices of a sample whose activities were computed per kg.
IndicesResult computeIndices(const ActivityResult& activities, const IndexOptions& options = {});

}  // namespace ge
