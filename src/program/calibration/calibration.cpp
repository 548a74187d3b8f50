#include "program/calibration/calibration.h"

#include <cmath>
#include <limits>
#include <string>

#include "engine/text/vbformat.h"

namespace ge {

const char* const kNoChannelMessage =
    "ehhez az energiához nincs csatorna (aa=0, vagy negatív a gyökjel alatti érték)";

double energyOfChannel(const AnalysisState& st, double ch) { return energyOfChannel(st.energyCalibration(), ch); }

double localSlope(const AnalysisState& st, double ch) { return localSlope(st.energyCalibration(), ch); }

std::optional<float> chanofe(const AnalysisState& st, double e) {
  return channelOfEnergy(st.energyCalibration(), e);
}

float sigofe(const AnalysisState& st, double e) { return sigmaAtEnergy(st.widthCalibration(), e); }

namespace {

// One input box of the `enerfit` commands: an empty answer (also Cancel)
// stands for `emptyAnswer`. A text from which no number can be read at all
// is refused with a message, so a typing slip cannot silently zero a
// calibration parameter.
std::optional<double> askNumber(Session& s, const char* prompt, const char* title,
                                const char* emptyAnswer) {
  std::string answer = s.op.input(prompt, title);
  if (answer.empty()) answer = emptyAnswer;
  // The prompts ask for a decimal point, so a comma ends the number ("1,25"
  // gives 1) as the calibration commands always read it.
  const std::optional<double> v = vb::typedNumber(answer, vb::TypedNumberRule::Leading);
  if (!v) s.op.message("nem szám: " + answer, title);
  return v;
}

// The same for a parameter stored as Single: a number beyond its range would
// silently become an infinity, so it is refused like a non-number.
std::optional<double> askSingle(Session& s, const char* prompt, const char* title, const char* emptyAnswer) {
  const auto v = askNumber(s, prompt, title, emptyAnswer);
  if (v && !(std::fabs(*v) <= std::numeric_limits<float>::max())) {
    s.op.message("túl nagy szám: " + vb::general(*v), title);
    return std::nullopt;
  }
  return v;
}

}  // namespace

void linpar(Session& s) {
  const auto aa = askNumber(s, "a meredekség paraméter (tizedesponttal)", "aa", "1");
  if (!aa) return;
  const auto bb = askNumber(s, "a konstans paraméter (tizedesponttal", "bb", "0");
  if (!bb) return;
  s.st.aa = *aa;
  s.st.bb = *bb;
  s.op.message("aa=" + vb::general(s.st.aa) + "   bb=" + vb::general(s.st.bb), "paraméterek");
}

void setssa(Session& s) {
  const auto ssa = askSingle(s, "ssa (tizedesponttal)", "ssa", "0.01");
  if (!ssa) return;
  const auto ssb = askSingle(s, "ssb (tizedesponttal", "ssb", "0");
  if (!ssb) return;
  s.st.ssa = static_cast<float>(*ssa);
  s.st.ssb = static_cast<float>(*ssb);
  s.op.message("ssa=" + vb::general(s.st.ssa) + "  ssb=" + vb::general(s.st.ssb), "paraméterek");
}

void mutasd(Session& s) {
  const AnalysisState& st = s.st;
  s.op.message("aa=" + vb::general(st.aa) + "   bb=" + vb::general(st.bb) + "   cc=" +
               vb::general(st.cc) + "\r" + "ssa= " + vb::general(st.ssa) + "    ssb=" +
               vb::general(st.ssb));
}

}  // namespace ge
