// Results already written are never lost: a full disk, a file that cannot be
// opened or a failed flush leaves every earlier entry of a peak list file
// whole and readable, and the peak list file is only ever appended to.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "engine/synthetic/synthetic_batch.h"
#include "faulty_file_system.h"
#include "program/analysis/batch.h"
#include "program/display/fit_window_commands.h"
#include "program/files/file_chooser.h"
#include "program/shell/file_system.h"
#include "program/shell/scripted_operator.h"
#include "program/shell/startup.h"
#include "test_files.h"

namespace ge {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::FaultyFileSystem;

fs::path freshDir(const char* stem) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

class FileSystemPort : public ::testing::Test {
 protected:
  ~FileSystemPort() override { fs::remove_all(dir); }
  fs::path dir = freshDir("gammaeval-port");
  FaultyFileSystem faulty;
};

TEST_F(FileSystemPort, AppendUnitThatMeetsAFullDiskLeavesTheFileAsItWas) {
  const fs::path p = dir / "list.txt";
  spit(p, "entry 1\nentry 2\n");
  for (std::int64_t room : {0, 1, 5, 9}) {  // the new entry is 10 bytes
    faulty.spaceLeft = room;
    auto f = faulty.open(p.string(), FileSystem::Mode::Append);
    ASSERT_TRUE(f);
    EXPECT_FALSE(appendUnit(*f, "entry 3 x\n")) << room;
    EXPECT_TRUE(f->close());
    EXPECT_EQ(slurp(p), "entry 1\nentry 2\n") << room;
    EXPECT_EQ(faulty.spaceLeft, room) << "the cut-off part frees its space again";
  }
  faulty.spaceLeft = 10;
  auto f = faulty.open(p.string(), FileSystem::Mode::Append);
  ASSERT_TRUE(f);
  EXPECT_TRUE(appendUnit(*f, "entry 3 x\n"));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(slurp(p), "entry 1\nentry 2\nentry 3 x\n");
}

TEST_F(FileSystemPort, AppendUnitWhoseFlushFailsIsCutBackOff) {
  const fs::path p = dir / "list.txt";
  spit(p, "kept\n");
  faulty.failFlush = true;
  auto f = faulty.open(p.string(), FileSystem::Mode::Append);
  ASSERT_TRUE(f);
  EXPECT_FALSE(appendUnit(*f, "lost\n"));
  EXPECT_FALSE(f->close());
  EXPECT_EQ(slurp(p), "kept\n");
}

TEST_F(FileSystemPort, ReplaceFileKeepsTheOldFileUntilTheNewOneIsComplete) {
  const fs::path p = dir / "mappanev.txt";
  spit(p, "old drive\nold folder\n");
  struct Fault {
    const char* name;
    std::int64_t space;
    bool flush, rename;
    bool refuse;
  };
  for (const Fault& c : {Fault{"DiskFull", 4, false, false, false}, Fault{"FlushFails", 1 << 20, true, false, false},
                         Fault{"RenameFails", 1 << 20, false, true, false},
                         Fault{"CannotCreate", 1 << 20, false, false, true}}) {
    faulty = FaultyFileSystem{};
    faulty.spaceLeft = c.space;
    faulty.failFlush = c.flush;
    faulty.failRename = c.rename;
    if (c.refuse) faulty.refuseOpen = {".new"};
    EXPECT_FALSE(replaceFile(faulty, p.string(), "new drive\nnew folder\n")) << c.name;
    EXPECT_EQ(slurp(p), "old drive\nold folder\n") << c.name;
    EXPECT_FALSE(fs::exists(p.string() + ".new")) << c.name;
  }
  faulty = FaultyFileSystem{};
  EXPECT_TRUE(replaceFile(faulty, p.string(), "new drive\nnew folder\n"));
  EXPECT_EQ(slurp(p), "new drive\nnew folder\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileSystemPort, RealFilesCannotBeOpenedInAMissingFolderOrOverAFolder) {
  fs::create_directory(dir / "folder.txt");
  for (auto mode : {FileSystem::Mode::Append, FileSystem::Mode::Replace}) {
    EXPECT_FALSE(realFileSystem().open((dir / "nincs" / "x.txt").string(), mode));
    EXPECT_FALSE(realFileSystem().open((dir / "folder.txt").string(), mode));
  }
  EXPECT_FALSE(fs::exists(dir / "nincs"));
}

// ---- peak list file ("Listába") ---------------------------------------------

// A fitted region ready to be listed, in a session writing through `faulty`.
class PeakListKept : public ::testing::Test {
 protected:
  void SetUp() override {
    s->form.controls["Text1"].caption = dir.string() + "/";
    s->form.controls["Text2"].caption = "minta.mca";
    s->st.aa = 0.5;
    s->st.bb = 1;
    s->st.filetip = "mca";
    TartRecord& r = s->st.tart[1];
    r.par[3] = 1000.5f;
    r.ter = 1234.5f;
    r.terhiba = 40.25f;
    r.szigmakev = 0.75f;
  }
  ~PeakListKept() override { fs::remove_all(dir); }

  std::string listPath() const { return (dir / "csucsok_minta.txt").string(); }

  // Presses "Listába" on the fit of a one-region run, as the operator would
  // after each fit; on success it closes the window as "O.K." does.
  bool press() {
    s->st.tartszam = 1;
    s->st.akttart = 0;
    s->fitwin.visible = true;
    return appendToPeakList(*s);
  }

  fs::path dir = freshDir("gammaeval-kept");
  FaultyFileSystem faulty;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock, faulty);
};

TEST_F(PeakListKept, FullDiskMidEntryKeepsEveryEarlierEntryAndTheNumbering) {
  ASSERT_TRUE(press());
  ASSERT_TRUE(press());
  const std::string two = slurp(listPath());
  ASSERT_EQ(std::count(two.begin(), two.end(), '\n'), 4);

  faulty.spaceLeft = 20;  // the third data line is longer
  EXPECT_FALSE(press());
  EXPECT_EQ(slurp(listPath()), two);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakListWriteMessage + listPath()});
  EXPECT_EQ(s->st.sorszam, 2);
  EXPECT_EQ(s->st.akttart, 0) << "the window stays on the region that was not listed";
  EXPECT_TRUE(s->fitwin.visible);

  // Space again: the entry the operator lists next is number 3, right after 2.
  faulty.spaceLeft = 1 << 20;
  ASSERT_TRUE(press());
  const std::string three = slurp(listPath());
  EXPECT_EQ(three.substr(0, two.size()), two);
  EXPECT_EQ(three.substr(two.size(), 3), " 3 ");
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 5);
}

TEST_F(PeakListKept, FirstEntryThatFailsLeavesNoHeaderBehind) {
  spit(listPath(), "an earlier session\n");
  faulty.spaceLeft = 100;  // room for the header line, not for the second one
  EXPECT_FALSE(press());
  EXPECT_EQ(slurp(listPath()), "an earlier session\n");
  EXPECT_EQ(s->st.sorszam, 0);
  EXPECT_EQ(s->fitwin.elozofile, "");
  faulty.spaceLeft = 1 << 20;
  ASSERT_TRUE(press());
  const std::string text = slurp(listPath());
  EXPECT_EQ(text.rfind("an earlier session\n" + dir.string() + "/minta.mca", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "one header, one entry";
}

TEST_F(PeakListKept, FileThatCannotBeOpenedIsReportedBeforeAnythingMoves) {
  spit(listPath(), "kept\n");
  faulty.refuseOpen = {"csucsok_minta.txt"};
  EXPECT_FALSE(press());
  EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakListWriteMessage + listPath()});
  EXPECT_EQ(slurp(listPath()), "kept\n");
  EXPECT_EQ(s->st.akttart, 0);
  EXPECT_EQ(s->st.sorszam, 0);
}

// Whatever fails when, the file only ever grows by whole entries: what was
// there before every press is the start of what is there after it.
TEST_F(PeakListKept, TheFileOnlyEverGrowsByWholeEntries) {
  spit(listPath(), "earlier\n");
  std::string before = slurp(listPath());
  int listed = 0;
  for (int press_no = 0; press_no < 60; ++press_no) {
    faulty.spaceLeft = (press_no * 37) % 7 == 0 ? (press_no * 13) % 150 : 1 << 20;
    faulty.failFlush = press_no % 11 == 5;
    if (press()) ++listed;
    const std::string after = slurp(listPath());
    ASSERT_EQ(after.substr(0, before.size()), before) << press_no;
    ASSERT_EQ(after.empty() ? '\n' : after.back(), '\n') << press_no;
    before = after;
  }
  const std::string text = slurp(listPath());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 2 + listed);
  EXPECT_EQ(s->st.sorszam, listed);
  EXPECT_GT(listed, 30);
  EXPECT_LT(listed, 60);
}

// ---- batch result files ------------------------------------------------------

// The example batch (a background and three samples, seven lines) in a fresh
// folder, run by a session that writes through `faulty`.
class BatchResultsKept : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(writeSyntheticBatch(exampleBatch(), dir.string(), "example.ana", 7, true), "");
  }
  ~BatchResultsKept() override { fs::remove_all(dir); }

  BatchReport run() {
    op = ScriptedOperator{};
    s = makeSession(op, clock, faulty);
    startup(*s);
    s->st.anamappa = dir.string() + "/";
    s->st.anafile = "example.ana";
    return runAnalysis(*s);
  }
  std::string fitres() const { return slurp(dir / "fitres.txt"); }
  std::string fresExc() const { return slurp(dir / "fres_exc.txt"); }

  fs::path dir = freshDir("gammaeval-batchkept");
  FaultyFileSystem faulty;
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s;
};

// The lines of `text`, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at + 1));
    at = end + 1;
  }
  return out;
}

// Wherever the disk runs full, both files hold the complete results of the
// same first spectra and nothing after them, and the run says why it ended.
TEST_F(BatchResultsKept, DiskFullMidRunKeepsTheWholeResultsOfTheSpectraBefore) {
  const BatchReport full = run();
  ASSERT_FALSE(full.error) << *full.error;
  ASSERT_EQ(full.spectraEvaluated, 4);
  const std::vector<std::string> fitresLines = linesOf(fitres());
  const std::vector<std::string> fresLines = linesOf(fresExc());
  ASSERT_EQ(fitresLines.size(), 1u + 4 * 8);  // header, then per spectrum its path and 7 lines
  ASSERT_EQ(fresLines.size(), 1u + 4);         // header, then a row per spectrum
  const auto total = static_cast<std::int64_t>(fitres().size() + fresExc().size());
  std::set<int> stoppedAfter;

  for (std::int64_t room : {std::int64_t{0}, std::int64_t{50}, std::int64_t{200}, total / 3, total / 2,
                            total - 400, total - 1}) {
    // Emptying the last run's files would free their space again.
    fs::remove(dir / "fitres.txt");
    fs::remove(dir / "fres_exc.txt");
    faulty.spaceLeft = room;
    const BatchReport r = run();
    ASSERT_TRUE(r.error) << room;
    EXPECT_EQ(op.messages().back(), *r.error) << room;
    const int k = r.spectraEvaluated;
    stoppedAfter.insert(k);
    // fitres.txt: the header line (when it fitted), then k whole blocks.
    const std::vector<std::string> got = linesOf(fitres());
    const std::size_t fitresExpected = got.empty() ? 0 : 1 + 8 * static_cast<std::size_t>(k);
    ASSERT_EQ(got.size(), fitresExpected) << room;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], fitresLines[i]) << room << " line " << i;
    // fres_exc.txt: its header (written at "vonal") and the rows of the same k spectra.
    const std::vector<std::string> rows = linesOf(fresExc());
    if (!rows.empty()) {
      ASSERT_EQ(rows.size(), 1u + static_cast<std::size_t>(k)) << room;
      for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], fresLines[i]) << room << " row " << i;
    } else {
      EXPECT_EQ(k, 0) << room;
    }
    faulty.spaceLeft = std::numeric_limits<std::int64_t>::max();
  }
  EXPECT_GE(stoppedAfter.size(), 3u) << "the disk ran full at different spectra";
  EXPECT_TRUE(stoppedAfter.count(0) && stoppedAfter.count(3));
}

// A result file that cannot be had is reported before any spectrum is read,
// and the results of the previous run stay as they were.
TEST_F(BatchResultsKept, ResultFileThatCannotBeOpenedKeepsThePreviousRunsFiles) {
  spit(dir / "fitres.txt", "previous fitres\n");
  spit(dir / "fres_exc.txt", "previous fres_exc\n");
  for (const char* refused : {"fres_exc.txt", "fitres.txt"}) {
    faulty.refuseOpen = {refused};
    const BatchReport r = run();
    EXPECT_FALSE(r.started) << refused;
    EXPECT_EQ(*r.error, "cannot create " + std::string(refused) + " in '" + s->st.anamappa +
                            "': the batch run does not start");
    EXPECT_EQ(s->st.chancount, 0) << "no spectrum was read";
    EXPECT_EQ(fitres(), "previous fitres\n") << refused;
    EXPECT_EQ(fresExc(), "previous fres_exc\n") << refused;
  }
}

// A write error that shows only when the data is pushed out (as on a
// network share) ends the run the same way.
TEST_F(BatchResultsKept, FlushErrorEndsTheRunWithAMessage) {
  faulty.failFlush = true;
  const BatchReport r = run();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "cannot write the result files in '" + s->st.anamappa + "': the batch run ends here");
  EXPECT_EQ(r.spectraEvaluated, 0);
  EXPECT_EQ(fitres(), "");
  EXPECT_EQ(fresExc(), "");
}

// ---- mappanev.txt ---------------------------------------------------------------

TEST_F(FileSystemPort, OwnFolderThatCannotBeStoredKeepsTheOneStoredBefore) {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock, faulty);
  s->dialog.places.programFolder = dir.string();
  s->dialog.drive = "/";
  s->dialog.folder = "/home/meres";
  const fs::path mappanev = dir / "mappanev.txt";
  spit(mappanev, "/\n/old/folder\n");
  for (std::int64_t room : {0, 5}) {
    faulty.spaceLeft = room;
    EXPECT_FALSE(chooserStoreOwnFolder(*s)) << room;
    EXPECT_EQ(s->dialog.controls.caption("Label1"), "Nincs meg a mappanev.txt");
    EXPECT_EQ(slurp(mappanev), "/\n/old/folder\n") << room;
  }
  faulty.spaceLeft = 1 << 20;
  EXPECT_TRUE(chooserStoreOwnFolder(*s));
  EXPECT_EQ(slurp(mappanev), "/\n/home/meres\n");
}

// The same on a real file system (full or read-only), where one can be mounted
// (root on Linux); elsewhere the port tests above stand for it.
class RealDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = freshDir("gammaeval-tmpfs");
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") != 0) {
      fs::remove_all(dir);
      dir.clear();
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
  }
  void TearDown() override {
    if (dir.empty()) return;
    ::umount2(dir.c_str(), MNT_DETACH);
    fs::remove_all(dir);
  }
  // Fills the disk so that only `room` bytes (whole pages) stay free.
  void leaveRoom(std::uintmax_t room) {
    fs::remove(dir / "filler");
    struct statvfs v {};
    ASSERT_EQ(::statvfs(dir.c_str(), &v), 0);
    const std::uintmax_t free = static_cast<std::uintmax_t>(v.f_bavail) * v.f_frsize;
    ASSERT_GE(free, room);
    std::ofstream(dir / "filler", std::ios::binary) << std::string(free - room, 'x');
  }
  fs::path dir;
};

TEST_F(RealDisk, PeakListEntriesStayWholeWhenTheDiskRunsFull) {
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "minta.mca";
  s->st.tart[1].ter = 1234.5f;
  // Fill the disk but for one page: room for a few dozen entries.
  leaveRoom(4096);
  const std::string path = (dir / "csucsok_minta.txt").string();
  int listed = 0;
  for (;;) {
    s->st.tartszam = 1;
    s->st.akttart = 0;
    if (listed == 1000 || !appendToPeakList(*s)) break;
    ++listed;
  }
  ASSERT_GT(listed, 10);
  ASSERT_LT(listed, 1000);
  const std::string kept = slurp(path);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2 + listed);
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(s->st.sorszam, listed);
  EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakListWriteMessage + path});
}

// A batch run on a disk that runs full: whatever the room, both result files
// hold the whole results of the same first spectra, and the run says why it
// ended.
TEST_F(RealDisk, BatchResultsStayWholeWhenTheDiskRunsFull) {
  const int samples = 12;
  ASSERT_EQ(writeSyntheticBatch(largeBatch(samples, 10), dir.string(), "example.ana", 7, true), "");
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  auto run = [&] {
    op = ScriptedOperator{};
    std::unique_ptr<Session> s = makeSession(op, clock);
    startup(*s);
    s->st.anamappa = dir.string() + "/";
    s->st.anafile = "example.ana";
    return runAnalysis(*s);
  };
  const BatchReport full = run();
  ASSERT_FALSE(full.error) << *full.error;
  const std::string fitresAll = slurp(dir / "fitres.txt");
  const std::string fresAll = slurp(dir / "fres_exc.txt");
  std::set<int> stoppedAfter;
  for (std::uintmax_t pages : {0, 1, 2, 3, 4}) {
    fs::remove(dir / "fitres.txt");
    fs::remove(dir / "fres_exc.txt");
    leaveRoom(pages * 4096);
    const BatchReport r = run();
    const int k = r.spectraEvaluated;
    stoppedAfter.insert(k);
    const std::string fitres = slurp(dir / "fitres.txt");
    const std::string fres = slurp(dir / "fres_exc.txt");
    SCOPED_TRACE(pages);
    // What is on the disk is the start of the full run's files, cut after
    // a whole spectrum.
    EXPECT_EQ(fitresAll.substr(0, fitres.size()), fitres);
    EXPECT_EQ(fresAll.substr(0, fres.size()), fres);
    if (!fitres.empty()) {
      EXPECT_EQ(fitres.back(), '\n');
    }
    if (!fres.empty()) {
      EXPECT_EQ(std::count(fres.begin(), fres.end(), '\n'), 1 + k);
    }
    if (k < samples + 1) {
      ASSERT_TRUE(r.error);
      EXPECT_EQ(op.messages().back(), *r.error);
    }
  }
  EXPECT_TRUE(stoppedAfter.count(0)) << "no room at all stops before the first spectrum";
  EXPECT_GE(stoppedAfter.size(), 3u) << "the disk ran full mid-run";
}

// A folder on a disk mounted read-only: the batch run and the peak list
// refuse with a message, and the files already there stay as they were.
TEST_F(RealDisk, ReadOnlyFolderKeepsEveryEarlierResult) {
  ASSERT_EQ(writeSyntheticBatch(exampleBatch(), dir.string(), "example.ana", 7, true), "");
  spit(dir / "fitres.txt", "previous fitres\n");
  spit(dir / "fres_exc.txt", "previous fres_exc\n");
  spit(dir / "csucsok_minta.txt", "previous peak list\n");
  ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
  startup(*s);
  s->st.anamappa = dir.string() + "/";
  s->st.anafile = "example.ana";
  const BatchReport r = runAnalysis(*s);
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "cannot create fitres.txt in '" + s->st.anamappa + "': the batch run does not start");

  op = ScriptedOperator{};
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "minta.mca";
  s->st.tartszam = 1;
  s->st.akttart = 0;
  const int sorszam = s->st.sorszam;
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{kPeakListWriteMessage + (dir / "csucsok_minta.txt").string()});
  EXPECT_EQ(s->st.sorszam, sorszam);

  EXPECT_EQ(slurp(dir / "fitres.txt"), "previous fitres\n");
  EXPECT_EQ(slurp(dir / "fres_exc.txt"), "previous fres_exc\n");
  EXPECT_EQ(slurp(dir / "csucsok_minta.txt"), "previous peak list\n");
}

}  // namespace
}  // namespace ge
