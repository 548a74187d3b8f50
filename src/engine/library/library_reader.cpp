#include "engine/library/library_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ge {

namespace {

struct Located {
  std::size_t line = 0;
  std::string problem;
};

std::vector<std::string_view> splitWords(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

std::string_view stripComment(std::string_view line) {
  if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// A finite number that fills the whole word; from_chars does not accept a
// leading '+', so neither do we.
std::optional<double> number(std::string_view w) {
  double v = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string shown(std::string_view w) {
  std::string s;
  for (char c : w.substr(0, 40)) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  return s;
}

std::optional<double> unitSeconds(std::string_view u) {
  if (u == "s") return 1.0;
  if (u == "m") return 60.0;
  if (u == "h") return 3600.0;
  if (u == "d") return 86400.0;
  if (u == "y") return 365.2422 * 86400.0;  // tropical year, as decay data tables use
  return std::nullopt;
}

// A level number: a whole number from 0 to 9999.
std::optional<int> level(std::string_view w) {
  if (w.empty() || w.size() > 4) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (ec != std::errc() || end != w.data() + w.size() || v < 0) return std::nullopt;
  return v;
}

bool validName(std::string_view n) {
  if (n.empty() || n.size() > 32) return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '+';
  });
}

std::optional<std::string> parseNuclideHeader(const std::vector<std::string_view>& w, Nuclide& n) {
  if (w.size() != 5 && w.size() != 8) return "a nuclide needs: nuclide NAME T dT UNIT [from PARENT BRANCHING]";
  if (!validName(w[1])) return "bad nuclide name '" + shown(w[1]) + "'";
  const auto t = number(w[2]), dt = number(w[3]);
  const auto unit = unitSeconds(w[4]);
  if (!t || *t < 0 || *t > 1e30) return "bad half-life '" + shown(w[2]) + "'";
  if (!dt || *dt < 0 || *dt > 1e30) return "bad half-life uncertainty '" + shown(w[3]) + "'";
  if (!unit) return "unknown half-life unit '" + shown(w[4]) + "' (s, m, h, d or y)";
  n.name = std::string(w[1]);
  n.halfLifeSeconds = *t * *unit;
  n.halfLifeUncSeconds = *dt * *unit;
  n.parent.clear();
  n.branchingFromParent = 1;
  if (w.size() == 8) {
    if (w[5] != "from") return "expected 'from' after the half-life unit, found '" + shown(w[5]) + "'";
    if (!validName(w[6])) return "bad parent name '" + shown(w[6]) + "'";
    const auto b = number(w[7]);
    if (!b || *b <= 0 || *b > 1) return "bad branching '" + shown(w[7]) + "' (0 < b <= 1)";
    n.parent = std::string(w[6]);
    n.branchingFromParent = *b;
  }
  return std::nullopt;
}

std::optional<std::string> parseLine(const std::vector<std::string_view>& w, NuclideLine& l) {
  if (w.size() != 4 && w.size() != 5 && w.size() != 8)
    return "a line needs: ENERGY dE PROBABILITY dP [g|x|a [NUCLEUS FROM TO]]";
  const auto e = number(w[0]), de = number(w[1]), p = number(w[2]), dp = number(w[3]);
  if (!e || *e <= 0 || *e > 20000) return "bad energy '" + shown(w[0]) + "' (0 < E <= 20000 keV)";
  if (!de || *de < 0 || *de > 1000) return "bad energy uncertainty '" + shown(w[1]) + "'";
  if (!p || *p < 0 || *p > 200) return "bad emission probability '" + shown(w[2]) + "' (0..200 %)";
  if (!dp || *dp < 0 || *dp > 200) return "bad probability uncertainty '" + shown(w[3]) + "'";
  l.energyKev = *e;
  l.energyUncKev = *de;
  l.emissionProbability = *p / 100.0;
  l.emissionProbabilityUnc = *dp / 100.0;
  l.kind = LineKind::Gamma;
  if (w.size() >= 5) {
    if (w[4] == "g") l.kind = LineKind::Gamma;
    else if (w[4] == "x") l.kind = LineKind::XRay;
    else if (w[4] == "a") l.kind = LineKind::Annihilation;
    else return "unknown line kind '" + shown(w[4]) + "' (g, x or a)";
  }
  if (w.size() == 8) {
    if (!validName(w[5])) return "bad nucleus name '" + shown(w[5]) + "'";
    const auto from = level(w[6]), to = level(w[7]);
    if (!from || !to || *to >= *from)
      return "bad levels '" + shown(w[6]) + " " + shown(w[7]) + "' (FROM > TO >= 0, whole numbers)";
    l.levelNucleus = std::string(w[5]);
    l.levelFrom = *from;
    l.levelTo = *to;
  }
  return std::nullopt;
}

// "evaluation TEXT": the rest of the line, as written.
std::optional<std::string> restOfLine(std::string_view line, std::string_view keyword) {
  const auto at = line.find(keyword) + keyword.size();
  const auto rest = splitWords(line.substr(at));
  if (rest.empty()) return std::nullopt;
  return std::string(line.substr(line.find(rest.front(), at)));
}

std::optional<std::string> parseDaughter(const std::vector<std::string_view>& w, DecayBranch& d) {
  if (w.size() != 3 && w.size() != 4) return "a daughter needs: daughter NAME PERCENT [MODE]";
  if (!validName(w[1])) return "bad daughter name '" + shown(w[1]) + "'";
  const auto p = number(w[2]);
  if (!p || *p <= 0 || *p > 100) return "bad branching '" + shown(w[2]) + "' (0 < percent <= 100)";
  d.daughter = std::string(w[1]);
  d.fraction = *p / 100.0;
  d.mode = w.size() == 4 ? shown(w[3]) : std::string();
  return std::nullopt;
}

// One parsed block: a header and its lines, in file order.
struct Block {
  Nuclide header;
  std::vector<NuclideLine> lines;
  std::size_t lineNo = 0;
  bool hasEvaluation = false;
};

struct Parsed {
  std::string source;
  std::vector<Block> blocks;
};

std::optional<Located> parseText(std::string_view text, Parsed& out) {
  if (text.size() > kLibraryMaxBytes) return Located{0, "file larger than 4 MiB"};
  std::size_t lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (raw.size() > kLibraryMaxLineLength) return Located{lineNo, "line longer than 4096 characters"};
    if (raw.find('\0') != std::string_view::npos) return Located{lineNo, "line holds a zero byte"};
    const std::string_view line = stripComment(raw);
    const auto w = splitWords(line);
    if (w.empty()) continue;
    if (w[0] == "source") {
      auto text = restOfLine(line, "source");
      if (!text) return Located{lineNo, "'source' needs a text"};
      out.source = std::move(*text);
      continue;
    }
    if (w[0] == "nuclide") {
      if (out.blocks.size() >= kLibraryMaxNuclides) return Located{lineNo, "more than 5000 nuclides"};
      Block b;
      b.lineNo = lineNo;
      if (auto e = parseNuclideHeader(w, b.header)) return Located{lineNo, *e};
      out.blocks.push_back(std::move(b));
      continue;
    }
    if (out.blocks.empty()) return Located{lineNo, "line '" + shown(w[0]) + "' before any 'nuclide'"};
    auto& b = out.blocks.back();
    if (w[0] == "evaluation") {
      auto text = restOfLine(line, "evaluation");
      if (!text) return Located{lineNo, "'evaluation' needs a text"};
      b.header.evaluation = std::move(*text);
      b.hasEvaluation = true;
      continue;
    }
    if (w[0] == "daughter") {
      if (b.header.daughters.size() >= 16) return Located{lineNo, "more than 16 daughters of one nuclide"};
      DecayBranch d;
      if (auto e = parseDaughter(w, d)) return Located{lineNo, *e};
      b.header.daughters.push_back(std::move(d));
      continue;
    }
    if (b.lines.size() >= kLibraryMaxLinesPerNuclide) return Located{lineNo, "more than 2000 lines in one nuclide"};
    NuclideLine l;
    if (auto e = parseLine(w, l)) return Located{lineNo, *e};
    b.lines.push_back(l);
  }
  return std::nullopt;
}

std::string locate(const std::string& file, const Located& l) {
  return file + ":" + std::to_string(l.line) + ": " + l.problem;
}

// Merges one block into a nuclide: a line within this distance of an
// existing one is the same line in another evaluation.
constexpr double kSameLineKev = 0.01;

void mergeLines(Nuclide& into, const std::vector<NuclideLine>& lines) {
  for (const auto& l : lines) {
    auto same = std::find_if(into.lines.begin(), into.lines.end(), [&](const NuclideLine& x) {
      return std::abs(x.energyKev - l.energyKev) <= kSameLineKev;
    });
    if (l.emissionProbability == 0) {
      if (same != into.lines.end()) into.lines.erase(same);
      continue;
    }
    if (same != into.lines.end()) *same = l;
    else into.lines.push_back(l);
  }
  std::sort(into.lines.begin(), into.lines.end(),
            [](const NuclideLine& a, const NuclideLine& b) { return a.energyKev < b.energyKev; });
}

// Applies blocks over a library; a block that names a nuclide twice in one
// file just continues it.
// `changedBy` names the file of a later layer (empty for the first): a
// nuclide it changes without naming its own evaluation keeps the earlier one
// and says which file changed it.
std::optional<Located> applyBlocks(NuclideLibrary& lib, const std::vector<Block>& blocks,
                                   const std::string& changedBy) {
  // Names to places, so that a file of thousands of nuclides reads in time
  // proportional to its size.
  std::unordered_map<std::string, std::size_t> where;
  where.reserve(lib.nuclides.size() + blocks.size());
  for (std::size_t i = 0; i < lib.nuclides.size(); ++i) where.emplace(lib.nuclides[i].name, i);
  for (const auto& b : blocks) {
    Nuclide* n = nullptr;
    if (auto it = where.find(b.header.name); it != where.end()) n = &lib.nuclides[it->second];
    if (!n) {
      if (lib.nuclides.size() >= kLibraryMaxNuclides) return Located{b.lineNo, "more than 5000 nuclides"};
      where.emplace(b.header.name, lib.nuclides.size());
      lib.nuclides.push_back(b.header);
      n = &lib.nuclides.back();
      if (!b.hasEvaluation && !changedBy.empty()) n->evaluation = changedBy;
    } else {
      auto lines = std::move(n->lines);
      auto evaluation = std::move(n->evaluation);
      auto daughters = std::move(n->daughters);
      *n = b.header;
      n->lines = std::move(lines);
      if (b.header.daughters.empty()) n->daughters = std::move(daughters);
      if (!b.hasEvaluation) {
        n->evaluation = std::move(evaluation);
        if (!changedBy.empty() && n->evaluation.find(changedBy) == std::string::npos)
          n->evaluation += (n->evaluation.empty() ? "" : "; changed by ") + changedBy;
      }
    }
    mergeLines(*n, b.lines);
    if (n->lines.size() > kLibraryMaxLinesPerNuclide) return Located{b.lineNo, "more than 2000 lines in one nuclide"};
  }
  return std::nullopt;
}

}  // namespace

LibraryReadResult readNuclideLibrary(std::string_view text, const std::string& fileName) {
  LibraryReadResult r;
  Parsed p;
  if (auto e = parseText(text, p)) {
    r.error = locate(fileName, *e);
    return r;
  }
  if (p.source.empty()) {
    r.error = locate(fileName, {0, "no 'source' line naming where the data come from"});
    return r;
  }
  r.library.source = p.source;
  if (auto e = applyBlocks(r.library, p.blocks, "")) {
    r.error = locate(fileName, *e);
    r.library = {};
  }
  return r;
}

LibraryReadResult mergeNuclideLibrary(const NuclideLibrary& base, std::string_view userText,
                                      const std::string& fileName) {
  LibraryReadResult r;
  r.library = base;
  Parsed p;
  if (auto e = parseText(userText, p)) {
    r.error = locate(fileName, *e);
    return r;
  }
  NuclideLibrary merged = base;
  if (auto e = applyBlocks(merged, p.blocks, p.source.empty() ? fileName : p.source)) {
    r.error = locate(fileName, *e);
    return r;
  }
  // The user file's own source (or its name) is shown beside the shipped one,
  // so a report says that some data did not come from the evaluation.
  merged.source = base.source + "; with " + (p.source.empty() ? fileName : p.source);
  r.library = std::move(merged);
  return r;
}

bool inCascade(const Nuclide& n, const NuclideLine& a, const NuclideLine& b) {
  if (&a == &b || a.levelFrom < 0 || b.levelFrom < 0 || a.levelNucleus.empty() ||
      a.levelNucleus != b.levelNucleus)
    return false;
  // Walks down from the upper line's end level through the nuclide's lines of
  // the same nucleus; levels only go down, so the walk ends.
  const auto feeds = [&](const NuclideLine& upper, const NuclideLine& lower) {
    std::vector<int> todo{upper.levelTo};
    std::vector<int> seen;
    while (!todo.empty()) {
      const int lv = todo.back();
      todo.pop_back();
      if (lv == lower.levelFrom) return true;
      if (lv < lower.levelFrom || std::find(seen.begin(), seen.end(), lv) != seen.end()) continue;
      seen.push_back(lv);
      for (const auto& l : n.lines)
        if (l.levelNucleus == upper.levelNucleus && l.levelFrom == lv && l.levelTo >= 0) todo.push_back(l.levelTo);
    }
    return false;
  };
  return a.levelFrom > b.levelFrom ? feeds(a, b) : feeds(b, a);
}

const NuclideLibrary& shippedNuclideLibrary() {
  static const NuclideLibrary lib = [] {
    auto r = readNuclideLibrary(shippedNuclideLibraryText(), "nuclides.txt");
    // The shipped file is tested; an empty library here would mean a broken build.
    return r.ok() ? r.library : NuclideLibrary{};
  }();
  return lib;
}

}  // namespace ge
