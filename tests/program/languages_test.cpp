#include "program/shell/languages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program/shell/commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"

namespace ge {
namespace {

class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override { startup(*s); }
  std::string cap(const char* name) const { return s->form.controls.caption(name); }
  std::map<std::string, std::string> captions() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, c] : s->form.controls.all()) out[name] = c.caption;
    return out;
  }
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

TEST(LanguageTables, SampledEntriesAsTheOperatorSeesThem) {
  struct Case {
    int lang, row;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1, 0, "Adatok"},
      {1, 4, "lineáris paraméterek megadása "},  // trailing blank kept
      {2, 2, "File for comparision"},
      {3, 2, "Arquivo para comparaçao"},
      {4, 9, "T-K"},
      {5, 9, "TH-K"},
      {6, 11, "Yey152"},
      {6, 14, "belok Fit1"},
      {7, 1, "qara'at almilafi"},
      {7, 6, "U-th-K"},
      {2, 15, "Caeium"},
      {1, 23, "Spektrumok kiértékelése"},
      {6, 23, "Analiz spektrov"},
      {1, 25, "Saját Mappa"},
      {7, 28, "X takbir - atisae"},
      {3, 29, "próx"},
      {5, 30, "?Realmente terminar?"},
      {7, 30, "Haqana nihayatan?"},
      {3, 31, "Língua"},
      {7, 31, "Lugha"},
  };
  for (const Case& c : cases) EXPECT_EQ(caption(c.lang, c.row), c.text) << c.lang << "/" << c.row;
}

TEST(LanguageTables, EveryRowFilledAndOutsideEmpty) {
  for (int lang = 1; lang <= kLanguages; ++lang) {
    for (int row = 0; row < kCaptionRows; ++row)
      EXPECT_FALSE(caption(lang, row).empty()) << lang << "/" << row;
    EXPECT_FALSE(extlabel(lang).empty()) << lang;
  }
  for (auto [lang, row] : {std::pair{0, 0}, {8, 0}, {1, -1}, {1, 32}, {-1, 5}})
    EXPECT_TRUE(caption(lang, row).empty()) << lang << "/" << row;
  EXPECT_TRUE(extlabel(0).empty());
  EXPECT_TRUE(extlabel(8).empty());
}

TEST(LanguageTables, ChooserLabels) {
  const std::vector<const char*> want = {
      "Keresett fájlok: ",     "File extensions: ",     "Extensoes de arquivo: ",
      "Viendelezi vya faili: ", "Extensiones de archivo: ", "Rasshireniya faylov: ",
      "Mulhaqat almilafaat: "};
  for (int lang = 1; lang <= kLanguages; ++lang)
    EXPECT_EQ(extlabel(lang), want[static_cast<size_t>(lang - 1)]) << lang;
}

TEST_F(LanguageTest, HungarianRightAfterStart) {
  EXPECT_TRUE(runCommand(*s, "hung"));
  EXPECT_EQ(s->st.nyelv, 1);
  EXPECT_EQ(cap("enerfit"), "Energia kalibráció");
  EXPECT_EQ(cap("mutasd"), "mutasd a pm-ket");
  EXPECT_EQ(cap("egygausfit"), "Manual-kalibrált");
  EXPECT_EQ(cap("helpk"), "Sugó");
  EXPECT_EQ(cap("Label3"), "Y-skála");
  EXPECT_EQ(cap("Command7"), "<-köv");
  EXPECT_EQ(cap("Command1"), "X nagyítás");
  EXPECT_EQ(cap("Command10"), "uránsor");
}

TEST_F(LanguageTest, EnglishMoveButtons) {
  EXPECT_TRUE(runCommand(*s, "ang"));
  EXPECT_EQ(s->st.nyelv, 2);
  EXPECT_EQ(cap("Command6"), "next->");
  EXPECT_EQ(cap("Command7"), "<-next");
  EXPECT_EQ(cap("Command8"), "next++>");
  EXPECT_EQ(cap("Command9"), "<++next");
  EXPECT_EQ(cap("Form1"), "Analysis of spectra");
  EXPECT_EQ(cap("nyelvek"), "Language");
}

// Every language puts its rows on the controls they belong to, and leaves
// the controls no language relabels as they were.
TEST_F(LanguageTest, EverySwitchRelabelsExactlyItsControls) {
  const std::vector<std::pair<const char*, int>> rows = {
      {"adatok", 0},      {"adatbe", 1},     {"ohfilebe", 2},    {"enerfit", 3},
      {"linpar", 4},      {"alt2", 5},       {"uecal", 6},       {"uthcal", 7},
      {"csakuran", 8},    {"thkecal", 9},    {"annk", 10},       {"europiumst", 11},
      {"mutasd", 12},     {"nfsc", 13},      {"fit1g", 14},      {"cster", 15},
      {"egygausfit", 16}, {"egygausnocal", 17}, {"csucslis", 18}, {"fileanal", 19},
      {"helpk", 20},      {"anahelp", 21},   {"progvege", 22},   {"Form1", 23},
      {"Command10", 24},  {"Label3", 26},    {"Command2", 27},   {"Command1", 28},
      {"nyelvek", 31},
  };
  const auto design = captions();
  for (int lang : {3, 4, 5, 6, 7, 2, 1}) {
    nyelvvalt(*s, lang);
    EXPECT_EQ(s->st.nyelv, lang);
    auto now = captions();
    for (const auto& [name, row] : rows) {
      EXPECT_EQ(now[name], caption(lang, row)) << lang << " " << name;
      now.erase(name);
    }
    const std::string& next = caption(lang, 29);
    EXPECT_EQ(now["Command6"], next + "->");
    EXPECT_EQ(now["Command7"], "<-" + next);
    EXPECT_EQ(now["Command8"], next + "++>");
    EXPECT_EQ(now["Command9"], "<++" + next);
    for (const char* moved : {"Command6", "Command7", "Command8", "Command9"}) now.erase(moved);
    for (const auto& [name, text] : now) EXPECT_EQ(text, design.at(name)) << lang << " " << name;
  }
}

TEST_F(LanguageTest, FlagButtonsEqualTheirMenuItems) {
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"Command14", "hung"},   {"Command12", "ang"},   {"Command13", "portu"},
      {"Command15", "swahil"}, {"Command16", "espan"}, {"Command17", "russn"},
      {"Command18", "arabic"}};
  int expected = 1;
  for (const auto& [flag, item] : pairs) {
    ASSERT_TRUE(runCommand(*s, flag));
    const auto byFlag = captions();
    const int16_t langByFlag = s->st.nyelv;
    runCommand(*s, "hung");
    if (std::string(item) == "hung") runCommand(*s, "ang");
    ASSERT_TRUE(runCommand(*s, item));
    EXPECT_EQ(captions(), byFlag) << flag;
    EXPECT_EQ(s->st.nyelv, langByFlag) << flag;
    EXPECT_EQ(langByFlag, expected == 1 ? 1 : langByFlag);
    ++expected;
  }
  runCommand(*s, "Command16");
  EXPECT_EQ(s->st.nyelv, 5);
}

TEST_F(LanguageTest, ALanguageOutsideTheTablesChangesNothing) {
  runCommand(*s, "ang");
  const auto before = captions();
  for (int lang : {0, 8, -1, 40000}) {
    nyelvvalt(*s, lang);
    EXPECT_EQ(s->st.nyelv, 2);
    EXPECT_EQ(captions(), before);
  }
}

}  // namespace
}  // namespace ge
