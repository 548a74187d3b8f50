#include "program/shell/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program/shell/commands.h"
#include "program/shell/languages.h"
#include "program/shell/scripted_operator.h"

namespace ge {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers a fresh state would not have, so the test sees start-up set them.
    s->st.aa = 5;
    s->st.ssa = 9;
    s->st.chain = 2;
    s->st.nvonal = 7;
    s->st.rajzmod = 0;
    s->st.spektrum[4096] = 77;
    s->st.spektrum[4097] = 66;
    s->st.gorbe1[1] = 5;
    s->st.filetip = "xds";
    s->st.nyelv = 0;
    s->form.csatfaktor = 1.6f;
    s->form.yfaktor = 8;
    startup(*s);
  }
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

// Every control and menu item of the main window with its design-time text.
TEST_F(StartupTest, DesignTimeCaptions) {
  const std::vector<std::pair<const char*, const char*>> want = {
      {"Form1", "Spektrumok kiértékelése"}, {"Text1", "adatfile?-> Adatok"}, {"Text2", ""},
      {"Command1", "X Nagyítás"}, {"Command2", "Teljes spektrum"}, {"Command3", "ymax/2"},
      {"Command4", "Auto"}, {"Command5", "ymax*2"}, {"Command6", "köv->"},
      {"Command7", "<- köv"}, {"Command8", "köv++>"}, {"Command9", "<++köv"},
      {"Command10", "Uranium"}, {"Command19", "Tórium"}, {"Command20", "Semmi"},
      {"Command12", ""}, {"Command18", ""}, {"Label10", "Reference chain"},
      {"Label9", "nfscale ="}, {"Label8", ""}, {"Label6", "ymax"}, {"Label7", "Label7"},
      {"Label5", "Label5"}, {"Label4", "Label4"}, {"Label3", "Y skála"}, {"Label1", ""},
      {"Label2", ""}, {"Picture1", ""}, {"Line1", ""}, {"Line2", ""}, {"List1", ""},
      {"adatok", "Adatok"}, {"adatbe", "file beolvasás"},
      {"ohfilebe", "összehasonlító file Be"}, {"enerfit", "Ecal"},
      {"linpar", "lineáris paraméterek megadása "}, {"alt2", "általános 1-2-3 csúcsra"},
      {"uecal", "U-Th-K"}, {"uthcal", "U-Th"}, {"csakuran", "U"}, {"thkecal", "Th-K"},
      {"annk", "K-511"}, {"europiumst", "Eu152"}, {"mutasd", "mutasd"}, {"setssa", "sigma "},
      {"nfsc", "Amptek XRF"}, {"fit1g", "Fit1"}, {"cster", "Cézium"},
      {"egygausfit", "Manual-cal"}, {"egygausnocal", "Manual-csatona"},
      {"csucslis", "Csúcslista"}, {"uraniumchain", "Urán sor "}, {"thchain", "Tórium sor"},
      {"nochain", "Semmi"}, {"fileanal", "Ana-File"}, {"mark", "Markers"}, {"marbe", "On"},
      {"markki", "Off"}, {"nyelvek", "Nyelv"}, {"hung", "magyar"}, {"ang", "english"},
      {"portu", "portugues"}, {"swahil", "swahili"}, {"espan", "espanol"},
      {"russn", "russkij"}, {"arabic", "arabic"}, {"helpk", "Help"}, {"anahelp", "anafile"},
      {"progvege", "Vége"},
  };
  for (const auto& [name, text] : want) {
    const Control* c = s->form.controls.find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->caption, text) << name;
    EXPECT_TRUE(c->enabled) << name;
    EXPECT_TRUE(c->visible) << name;
  }
  for (int i : {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}) {
    const std::string name = "Command" + std::to_string(i);
    EXPECT_EQ(s->form.controls.find(name) != nullptr, i != 11) << name;
  }
}

TEST_F(StartupTest, StartValues) {
  const AnalysisState& st = s->st;
  const MainWindowState& f = s->form;
  EXPECT_EQ(st.aa, 1);
  EXPECT_EQ(st.bb, 0);
  EXPECT_EQ(st.cc, 0);
  EXPECT_EQ(st.ssa, 0.001f);
  EXPECT_EQ(st.ssb, 0);
  EXPECT_EQ(f.yfaktor, 1);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(st.gorbeoszto[static_cast<size_t>(k)], 1.0) << k;
  EXPECT_EQ(st.chain, 0);
  EXPECT_EQ(f.betoltve, 0);
  EXPECT_EQ(st.csucsszam, 0);
  EXPECT_EQ(st.rajzmod, 1);
  EXPECT_EQ(st.nvonal, 1);
  EXPECT_EQ(f.marker1, 10);
  EXPECT_EQ(f.marker2, 4000);
  EXPECT_EQ(f.line1.x, 10);
  EXPECT_EQ(f.line2.x, 4000);
  EXPECT_TRUE(f.line1.visible);
  EXPECT_TRUE(f.line2.visible);
  // Channels 1..4096 are cleared; above them the state is left alone.
  EXPECT_EQ(st.spektrum[4096], 0);
  EXPECT_EQ(st.spektrum[4097], 66);
  EXPECT_EQ(st.gorbe1[1], 0);
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(st.fitflag[static_cast<size_t>(k)], 1) << k;
  EXPECT_EQ(st.fitmsg[2], "minden DA<eps");
  EXPECT_EQ(st.fitmsg[3], "rossz felé indult");
  EXPECT_EQ(st.fitmsg[4], "chi2 beállt");
  EXPECT_EQ(st.fitmsg[5], "maxiter");
  EXPECT_EQ(f.csatfaktor, 1.0f);
  EXPECT_EQ(st.nyelv, 1);
  EXPECT_EQ(st.chancount, 0);
  EXPECT_FALSE(f.rangeSet);
}

TEST_F(StartupTest, PictureSpansChannels0To4096AndCounts0To100) {
  const PlotFrame& p = s->form.plot;
  EXPECT_EQ(p.scaleLeft, 0);
  EXPECT_EQ(p.scaleWidth, 4096);
  EXPECT_EQ(p.scaleTop, 100);
  EXPECT_EQ(p.scaleHeight, -100);
  EXPECT_FALSE(p.drawn);
}

TEST_F(StartupTest, ChooserIsLoadedOnTheRootFolder) {
  EXPECT_TRUE(s->dialog.loaded);
  EXPECT_FALSE(s->dialog.visible);
  EXPECT_EQ(s->dialog.folder, "/");
  EXPECT_EQ(s->dialog.drive, "/");
  EXPECT_EQ(s->dialog.pattern, "*.spm");
  EXPECT_EQ(s->dialog.comboIndex, 0);
  EXPECT_EQ(s->st.filetip, "spm");
}

// The tables are ready but not applied: the design captions stand in Hungarian.
TEST_F(StartupTest, LanguageSwitchIsNotRun) {
  EXPECT_EQ(s->form.controls.caption("enerfit"), "Ecal");
  EXPECT_EQ(s->form.controls.caption("Label3"), "Y skála");
  EXPECT_EQ(caption(s->st.nyelv, 3), "Energia kalibráció");
}

TEST_F(StartupTest, ExitQuestionFollowsTheLanguage) {
  struct Case {
    int lang;  // 0: no switch
    bool answer;
    const char* question;
  };
  const std::vector<Case> cases = {
      {0, false, "Valóban vége?"}, {0, true, "Valóban vége?"}, {2, false, "Really end?"},
      {2, true, "Really end?"},    {5, true, "?Realmente terminar?"},
  };
  for (const Case& c : cases) {
    if (c.lang) nyelvvalt(*s, c.lang);
    op.shown.clear();
    op.yesNoAnswers = {c.answer};
    const double before = s->form.marker1;
    EXPECT_EQ(progvege(*s), c.answer);
    ASSERT_EQ(op.shown.size(), 1u);
    EXPECT_EQ(op.shown[0].kind, ScriptedOperator::Shown::YesNo);
    EXPECT_EQ(op.shown[0].text, c.question);
    EXPECT_EQ(s->form.marker1, before);
  }
}

TEST_F(StartupTest, ComparisonFileAndMenuHeadersDoNothing) {
  const auto before = s->form.controls.all();
  for (const char* name : {"ohfilebe", "adatok", "enerfit", "nyelvek", "mark", "helpk", "nosuch", ""})
    EXPECT_FALSE(runCommand(*s, name)) << name;
  EXPECT_TRUE(op.shown.empty());
  ASSERT_EQ(s->form.controls.all().size(), before.size());
  for (const auto& [name, c] : before) EXPECT_EQ(s->form.controls.caption(name), c.caption) << name;
}

TEST_F(StartupTest, ReadMenuItemOpensTheChooserAfterAsking) {
  s->form.betoltve = 1;
  s->st.sorszam = 4;
  op.okCancelAnswers = {false, true};
  EXPECT_TRUE(runCommand(*s, "adatbe"));
  EXPECT_FALSE(s->dialog.visible);
  EXPECT_EQ(s->st.sorszam, 4);
  EXPECT_TRUE(runCommand(*s, "adatbe"));
  EXPECT_TRUE(s->dialog.visible);
  EXPECT_EQ(s->st.sorszam, 0);
  EXPECT_EQ(op.shown.size(), 2u);
}

TEST_F(StartupTest, EcalMenuItemsTypeAndShowTheCalibration) {
  op.inputAnswers = {"0.5", "10", "", ""};
  EXPECT_TRUE(runCommand(*s, "linpar"));
  EXPECT_EQ(s->st.aa, 0.5);
  EXPECT_EQ(s->st.bb, 10);
  EXPECT_TRUE(runCommand(*s, "setssa"));
  EXPECT_EQ(s->st.ssa, 0.01f);
  EXPECT_EQ(s->st.ssb, 0.0f);
  EXPECT_TRUE(runCommand(*s, "mutasd"));
  ASSERT_FALSE(op.messages().empty());
  EXPECT_EQ(op.messages().back(), "aa=0.5   bb=10   cc=0\rssa= 0.01    ssb=0");
}

TEST(CommandTable, SortedUniqueAndLookedUpByName) {
  const auto names = commandNames();
  ASSERT_FALSE(names.empty());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  for (auto n : names) EXPECT_EQ(hasCommand(n), n != "ohfilebe") << n;
  EXPECT_FALSE(hasCommand("command1"));  // names are exact
}

}  // namespace
}  // namespace ge
