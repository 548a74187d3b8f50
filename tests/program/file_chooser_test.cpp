#include "program/files/file_chooser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "program/analysis/batch.h"
#include "program/shell/commands.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// A started session whose chooser lives in a temporary folder tree:
// prog/ (the program's folder), data/ with spectra, an ana file, and desk/.
class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gammaeval_chooser_" + std::to_string(rd()));
    for (const char* d : {"prog", "data", "desk"}) fs::create_directories(root_ / d);
    spit(root_ / "data" / "a.spm", "5\n1\n2\n3\n4\n5\n");
    spit(root_ / "data" / "b.xds", "4\n1\n2\n3\n4\n10\n0.02\n0\n0\n");
    spit(root_ / "data" / "x.ana", "h1\nh2\nh3\n");
    s_ = makeSession(op_, clock_);
    startup(*s_);
    chooserLoad(*s_);
    ChooserPlaces& p = s_->dialog.places;
    p.programFolder = (root_ / "prog").string();
    p.desktopFolder = (root_ / "desk").string();
    p.volumes = {"/", root_.string()};
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string data() const { return (root_ / "data").string(); }
  Controls& main() { return s_->form.controls; }
  Controls& dlg() { return s_->dialog.controls; }

  void choose(const std::string& folder, const std::string& file) {
    chooserFolderChange(*s_, folder);
    chooserFileSelect(*s_, file);
  }

  fs::path root_;
  ScriptedOperator op_;
  FixedClock clock_{std::tm{}};
  std::unique_ptr<Session> s_;
};

TEST_F(ChooserTest, LoadActivationAndTypeChoice) {
  EXPECT_EQ(s_->dialog.pattern, "*.spm");
  EXPECT_EQ(s_->st.filetip, "spm");
  EXPECT_EQ(dlg().caption("Text1"), "");
  EXPECT_EQ(dlg().caption("Label3"), "Asztal");
  EXPECT_EQ(dlg().caption("Label4"), "Saját mappa");
  EXPECT_EQ(dlg().caption("Label5"), "Ez lesz a saját");

  showChooser(*s_);
  EXPECT_TRUE(s_->dialog.visible);
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: *.spm");

  chooserComboChoice(*s_, 1);
  EXPECT_EQ(s_->dialog.pattern, "*.mca");
  EXPECT_EQ(s_->st.filetip, "mca");
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: mca");  // the type, not the pattern
  chooserActivate(*s_);
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: *.mca");

  s_->st.nyelv = 2;  // the label follows the language at the next activation
  chooserActivate(*s_);
  EXPECT_EQ(dlg().caption("Text1"), "File extensions: *.mca");
  chooserComboChoice(*s_, 7);  // no such item: nothing changes
  EXPECT_EQ(s_->dialog.pattern, "*.mca");
}

struct SeparatorCase {
  std::string folder;
  std::string text1;
};

class ChooserSeparator : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(ChooserSeparator, FolderGetsOneSeparator) {
  EXPECT_EQ(folderWithSeparator(GetParam().folder), GetParam().text1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChooserSeparator,
                         ::testing::Values(SeparatorCase{"/", "/"}, SeparatorCase{"/data", "/data/"},
                                           SeparatorCase{"/data/", "/data/"},
                                           SeparatorCase{"", ""}));

TEST_F(ChooserTest, OkOnSpectrumEmptiesPeakTableAndReads) {
  s_->st.csucsszam = 2;
  s_->st.csucstab[1][kNet] = 5;
  showChooser(*s_);
  choose(data(), "a.spm");
  chooserOk(*s_);
  EXPECT_EQ(s_->st.csucsszam, 0);
  EXPECT_EQ(s_->st.csucstab[1][kNet], 0);
  EXPECT_EQ(main().caption("Text1"), data() + "/");
  EXPECT_EQ(main().caption("Text2"), "a.spm");
  EXPECT_EQ(s_->st.chancount, 5);
  EXPECT_EQ(s_->st.spektrum[5], 5);
  EXPECT_FALSE(s_->dialog.visible);
  EXPECT_TRUE(main()["enerfit"].enabled);
  EXPECT_TRUE(op_.messages().empty());
}

TEST_F(ChooserTest, OkWithNothingSelectedChangesNothing) {
  s_->st.csucsszam = 1;
  s_->st.csucstab[1][kNet] = 5;
  main()["Text1"].caption = "/old/";
  main()["Text2"].caption = "old.spm";
  showChooser(*s_);
  chooserFolderChange(*s_, data());  // a folder change drops the selection
  chooserOk(*s_);
  EXPECT_TRUE(s_->dialog.visible);
  EXPECT_EQ(s_->st.csucsszam, 1);
  EXPECT_EQ(s_->st.csucstab[1][kNet], 5);
  EXPECT_EQ(main().caption("Text1"), "/old/");
  EXPECT_EQ(main().caption("Text2"), "old.spm");
  EXPECT_TRUE(op_.shown.empty());
}

TEST_F(ChooserTest, XdsDisablesCalibrationMenusUntilAnotherTypeIsRead) {
  showChooser(*s_);
  chooserComboChoice(*s_, 2);
  choose(data(), "b.xds");
  chooserOk(*s_);
  EXPECT_EQ(s_->st.chancount, 4);
  EXPECT_FALSE(main()["enerfit"].enabled);
  EXPECT_FALSE(main()["cster"].enabled);

  showChooser(*s_);
  chooserComboChoice(*s_, 0);
  choose(data(), "a.spm");
  chooserOk(*s_);
  EXPECT_TRUE(main()["enerfit"].enabled);
  EXPECT_TRUE(main()["cster"].enabled);
}

TEST_F(ChooserTest, OkOnAnaFileRecordsItAndRunsTheBatch) {
  chooserComboChoice(*s_, 2);  // the xds rule uses the type last picked
  fileanal(*s_);
  EXPECT_EQ(s_->dialog.pattern, "*.ana");
  EXPECT_TRUE(s_->dialog.visible);
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: *.ana");
  choose(data(), "x.ana");
  chooserOk(*s_);
  EXPECT_EQ(s_->st.anamappa, data() + "/");
  EXPECT_EQ(s_->st.anafile, "x.ana");
  EXPECT_EQ(main().caption("Label8"), "x.ana");
  EXPECT_FALSE(main()["enerfit"].enabled);
  EXPECT_EQ(s_->st.filetip, "xds");
  // The batch ran: its result files are beside the ana file, Label8 green.
  EXPECT_EQ(slurp(root_ / "data" / "fitres.txt"), std::string(kFitresHeader) + "\n");
  EXPECT_TRUE(fs::exists(root_ / "data" / "fres_exc.txt"));
  EXPECT_EQ(main()["Label8"].colour, 0x008000u);
  EXPECT_EQ(s_->dialog.pattern, "*.ana");  // kept until a type is picked again
}

// The chooser itself only says what was chosen: the batch run is the
// command layer's, so accepting an ana file writes no result file.
TEST_F(ChooserTest, AcceptSaysWhatWasChosenAndRunsNoBatch) {
  showChooser(*s_);
  chooserFolderChange(*s_, data());
  EXPECT_EQ(chooserAccept(*s_), ChooserChoice::Nothing);
  choose(data(), "a.spm");
  EXPECT_EQ(chooserAccept(*s_), ChooserChoice::Spectrum);
  EXPECT_EQ(s_->st.chancount, 5);

  fileanal(*s_);
  choose(data(), "x.ana");
  EXPECT_EQ(chooserAccept(*s_), ChooserChoice::AnaFile);
  EXPECT_EQ(s_->st.anafile, "x.ana");
  EXPECT_FALSE(fs::exists(root_ / "data" / "fitres.txt"));
  EXPECT_FALSE(fs::exists(root_ / "data" / "fres_exc.txt"));
}

TEST_F(ChooserTest, CancelLeavesEverything) {
  main()["Text1"].caption = "/old/";
  main()["Text2"].caption = "old.spm";
  s_->st.csucsszam = 1;
  chooserComboChoice(*s_, 1);
  showChooser(*s_);
  choose(data(), "a.spm");
  chooserCancel(*s_);
  EXPECT_FALSE(s_->dialog.visible);
  EXPECT_EQ(main().caption("Text1"), "/old/");
  EXPECT_EQ(main().caption("Text2"), "old.spm");
  EXPECT_EQ(s_->st.filetip, "mca");
  EXPECT_EQ(s_->st.csucsszam, 1);
  EXPECT_EQ(s_->st.chancount, 0);
}

TEST_F(ChooserTest, DoubleClickIsSelectAndOk) {
  showChooser(*s_);
  chooserFolderChange(*s_, data());
  chooserFileDoubleClick(*s_, "a.spm");
  EXPECT_EQ(main().caption("Text2"), "a.spm");
  EXPECT_EQ(s_->st.chancount, 5);
  EXPECT_FALSE(s_->dialog.visible);
}

TEST_F(ChooserTest, OwnFolderStoredAndReadBack) {
  chooserDriveChange(*s_, root_.string());
  chooserFolderChange(*s_, data());
  ASSERT_TRUE(chooserStoreOwnFolder(*s_));
  EXPECT_EQ(slurp(root_ / "prog" / "mappanev.txt"), root_.string() + "\n" + data() + "\n");

  chooserDriveChange(*s_, "/");
  EXPECT_EQ(s_->dialog.folder, "/");
  chooserOwnFolder(*s_);
  EXPECT_TRUE(op_.messages().empty());
  EXPECT_EQ(s_->dialog.drive, root_.string());
  EXPECT_EQ(s_->dialog.folder, data());
}

TEST_F(ChooserTest, OwnFolderWithACommaIsQuotedAndComesBackWhole) {
  const fs::path odd = root_ / "a, b";
  fs::create_directories(odd);
  chooserDriveChange(*s_, root_.string());
  chooserFolderChange(*s_, odd.string());
  ASSERT_TRUE(chooserStoreOwnFolder(*s_));
  chooserFolderChange(*s_, "/");
  chooserOwnFolder(*s_);
  EXPECT_TRUE(op_.messages().empty());
  EXPECT_EQ(s_->dialog.folder, odd.string());
}

struct OwnFolderCase {
  const char* name;
  std::string content;     // of mappanev.txt; "-" for no file; "@" stands for the temp root
  std::string driveAfter;  // "@" the temp root, "=" unchanged
};

void PrintTo(const OwnFolderCase& c, std::ostream* os) { *os << c.name; }

class ChooserOwnFolderBroken : public ChooserTest,
                               public ::testing::WithParamInterface<OwnFolderCase> {};

TEST_P(ChooserOwnFolderBroken, ShowsTheHelpAndKeepsWhatWasReached) {
  const OwnFolderCase& c = GetParam();
  auto fill = [this](std::string t) {
    for (std::size_t at = t.find('@'); at != std::string::npos; at = t.find('@'))
      t.replace(at, 1, root_.string());
    return t;
  };
  if (c.content != "-") spit(root_ / "prog" / "mappanev.txt", fill(c.content));
  chooserDriveChange(*s_, "/");
  chooserFolderChange(*s_, "/tmp");
  chooserOwnFolder(*s_);
  EXPECT_EQ(op_.messages(), std::vector<std::string>{kMappanevHelp});
  if (c.driveAfter == "=") {
    EXPECT_EQ(s_->dialog.drive, "/");
    EXPECT_EQ(s_->dialog.folder, "/tmp");
  } else {
    EXPECT_EQ(s_->dialog.drive, fill(c.driveAfter));
    EXPECT_EQ(s_->dialog.folder, fill(c.driveAfter));  // the drive's root was reached
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooserOwnFolderBroken,
    ::testing::Values(OwnFolderCase{"NoFile", "-", "="}, OwnFolderCase{"Empty", "", "="},
                      OwnFolderCase{"OneLine", "@\n", "="},
                      OwnFolderCase{"UnknownDrive", "/no/such/volume\n/tmp\n", "="},
                      OwnFolderCase{"DriveNotMounted", "/tmp\n/tmp\n", "="},
                      OwnFolderCase{"MissingFolder", "@\n@/gone\n", "@"}),
    [](const ::testing::TestParamInfo<OwnFolderCase>& i) { return std::string(i.param.name); });

TEST_F(ChooserTest, StoringFailsIntoLabel1) {
  s_->dialog.places.programFolder = (root_ / "no" / "such").string();
  EXPECT_FALSE(chooserStoreOwnFolder(*s_));
  EXPECT_EQ(dlg().caption("Label1"), "Nincs meg a mappanev.txt");
  EXPECT_TRUE(op_.shown.empty());
}

TEST_F(ChooserTest, MenuItemsOpenTheChooser) {
  ASSERT_TRUE(runCommand(*s_, "adatbe"));
  EXPECT_TRUE(s_->dialog.visible);
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: *.spm");
  chooserCancel(*s_);
  ASSERT_TRUE(runCommand(*s_, "fileanal"));
  EXPECT_TRUE(s_->dialog.visible);
  EXPECT_EQ(dlg().caption("Text1"), "Keresett fájlok: *.ana");
  ASSERT_TRUE(runCommand(*s_, "anahelp"));
  ASSERT_EQ(op_.messages().size(), 1u);
  EXPECT_EQ(op_.messages()[0].rfind("terulet: fajlnev, Ecal-mod, ido.", 0), 0u);
}

TEST_F(ChooserTest, DesktopButton) {
  chooserDesktop(*s_);
  EXPECT_EQ(s_->dialog.folder, (root_ / "desk").string());
  EXPECT_EQ(s_->dialog.drive, root_.string());  // the volume that holds it
  s_->dialog.places.desktopFolder.clear();
  chooserFolderChange(*s_, data());
  chooserDesktop(*s_);
  EXPECT_EQ(s_->dialog.folder, data());
}

}  // namespace
}  // namespace ge
