// The files a run writes cannot be turned against the user: a link planted
// where a result file goes is never followed, a FIFO never waited on, the
// ana file is never overwritten by its own results, two runs in one folder
// never mix their rows, and a run stopped at any point never leaves the
// previous run's spreadsheet rows beside a new readable file.
// Real files, links, FIFOs and processes throughout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/synthetic/synthetic_batch.h"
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

fs::path freshDir(const char* stem) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// The example batch (noiseless) in a fresh folder, a victim file in another
// folder, and a session on the real file system.
class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(writeSyntheticBatch(exampleBatch(), dir.string(), "example.ana", 7, true), "");
    spit(victim, "the user's own file\n");
    startup(*s);
    s->st.anamappa = dir.string() + "/";
  }
  ~ResultFiles() override {
    fs::remove_all(dir);
    fs::remove_all(elsewhere);
  }

  BatchReport run(const std::string& ana = "example.ana") {
    op = ScriptedOperator{};
    s->st.anafile = ana;
    return runAnalysis(*s);
  }
  std::string in(const char* name) const { return (dir / name).string(); }

  fs::path dir = freshDir("gammaeval-results");
  fs::path elsewhere = freshDir("gammaeval-elsewhere");
  fs::path victim = elsewhere / "thesis.txt";
  ScriptedOperator op;
  FixedClock clock{std::tm{}};
  std::unique_ptr<Session> s = makeSession(op, clock);
};

// ---- links --------------------------------------------------------------------

TEST_F(ResultFiles, ALinkNamedAsAResultFileIsNeitherFollowedNorReplaced) {
  for (const char* name : {"fitres.txt", "fres_exc.txt"}) {
    SCOPED_TRACE(name);
    fs::remove(dir / "fitres.txt");
    fs::remove(dir / "fres_exc.txt");
    spit(dir / "fitres.txt", "previous fitres\n");
    spit(dir / "fres_exc.txt", "previous fres_exc\n");
    fs::remove(dir / name);
    fs::create_symlink(victim, dir / name);

    const BatchReport r = run();

    EXPECT_FALSE(r.started);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "cannot create " + std::string(name) + " in '" + s->st.anamappa +
                            "' (it is a symbolic link, which is not followed): the batch run does not start");
    EXPECT_EQ(op.messages(), std::vector<std::string>{*r.error});
    EXPECT_EQ(slurp(victim), "the user's own file\n");
    EXPECT_TRUE(fs::is_symlink(dir / name));
    for (const char* other : {"fitres.txt", "fres_exc.txt"}) {
      if (std::string(other) != name) {
        EXPECT_NE(slurp(dir / other).find("previous"), std::string::npos);
      }
    }
    EXPECT_EQ(s->st.chancount, 0) << "no spectrum was read";
  }
}

TEST_F(ResultFiles, ALinkWhereTheNewFileGoesIsPassedOver) {
  // The new results are made beside their names first: a link planted at
  // that name must not be followed either.
  fs::create_symlink(victim, dir / "fitres.txt.new");
  fs::create_symlink(victim, dir / "fres_exc.txt.new");
  const BatchReport r = run();
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.spectraEvaluated, 4);
  EXPECT_EQ(slurp(victim), "the user's own file\n");
  EXPECT_EQ(slurp(dir / "fitres.txt").rfind(kFitresHeader, 0), 0u);
  EXPECT_TRUE(fs::is_symlink(dir / "fitres.txt.new"));
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.path().extension() == ".new" ? 1 : 0;
  EXPECT_EQ(files, 2) << "only the two links: the new files were renamed into place";
}

TEST_F(ResultFiles, ALinkNamedAsThePeakListIsNotFollowed) {
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "minta.mca";
  s->st.tartszam = 1;
  s->st.akttart = 0;
  const std::string list = in("csucsok_minta.txt");
  fs::create_symlink(victim, list);
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{std::string(kPeakListWriteMessage) + list +
                                                    " (it is a symbolic link, which is not followed)"});
  EXPECT_EQ(slurp(victim), "the user's own file\n");
  EXPECT_EQ(s->st.sorszam, 0);
}

TEST_F(ResultFiles, ALinkAtTheOwnFolderFileOrItsNewFileIsNotFollowed) {
  s->dialog.places.programFolder = dir.string();
  s->dialog.drive = "/";
  s->dialog.folder = "/home/meres";
  // A link where the new file is made first: passed over.
  fs::create_symlink(victim, dir / "mappanev.txt.new");
  EXPECT_TRUE(chooserStoreOwnFolder(*s));
  EXPECT_EQ(slurp(dir / "mappanev.txt"), "/\n/home/meres\n");
  EXPECT_EQ(slurp(victim), "the user's own file\n");
  // A link in place of the file itself: refused, the link stays.
  fs::remove(dir / "mappanev.txt");
  fs::create_symlink(victim, dir / "mappanev.txt");
  EXPECT_FALSE(chooserStoreOwnFolder(*s));
  EXPECT_EQ(s->dialog.controls.caption("Label1"), "Nincs meg a mappanev.txt");
  EXPECT_TRUE(fs::is_symlink(dir / "mappanev.txt"));
  EXPECT_EQ(slurp(victim), "the user's own file\n");
}

// ---- a run whose input is one of its outputs --------------------------------------

TEST_F(ResultFiles, AnAnaFileThatIsItsOwnResultFileIsRefused) {
  const std::string ana = slurp(dir / "example.ana");
  struct Case {
    const char* name;
    const char* anaName;  // the ana file the run is given
    const char* output;   // the result file it also is
    bool link;            // another name for the same file
  };
  for (const Case& c : {Case{"NamedFitres", "fitres.txt", "fitres.txt", false},
                        Case{"NamedFresExc", "fres_exc.txt", "fres_exc.txt", false},
                        Case{"HardLinkedAsFitres", "example.ana", "fitres.txt", true},
                        Case{"NamedAsTheLockFile", "fitres.txt.lock", "fitres.txt.lock", false}}) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"fitres.txt", "fres_exc.txt", "fitres.txt.lock"}) fs::remove(dir / f);
    spit(dir / c.anaName, ana);
    if (c.link) fs::create_hard_link(dir / c.anaName, dir / c.output);
    const BatchReport r = run(c.anaName);
    EXPECT_FALSE(r.started);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "'" + in(c.anaName) + "' is the result file " + c.output +
                            " of its own run: the batch run does not start");
    EXPECT_EQ(slurp(dir / c.anaName), ana);
    EXPECT_EQ(slurp(dir / c.output), ana);
  }
}

TEST_F(ResultFiles, ASpectrumThatIsAResultFileIsRefused) {
  fs::copy_file(dir / "minta1.spm", dir / "fres_exc.txt");
  spit(dir / "t.ana", "h\nh\nh\nvonal, 1, 0, 8192\n609.32, 0.0381, 0.4549\nkalabc, 0.3363, 1.2, 2e-9\n"
                      "ter, minta1.spm, 0, 40000, 500\nter, fres_exc.txt, 0, 40000, 500\n");
  const std::string before = slurp(dir / "fres_exc.txt");
  const BatchReport r = run("t.ana");
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, in("t.ana") + ": line 8: the spectrum 'fres_exc.txt' is the result file fres_exc.txt of "
                                     "this run: the batch run does not start");
  EXPECT_EQ(slurp(dir / "fres_exc.txt"), before);
}

// ---- two runs in one folder -----------------------------------------------------

// Another process holds the folder's lock (a child of this test, as a second
// program would), until told to let go.
class LockHolder {
 public:
  LockHolder(const std::string& lockPath, const std::string& owner) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      LockAttempt held = realFileSystem().lock(lockPath, owner);
      const char ok = held.lock ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      held.lock.reset();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
  }
  ~LockHolder() { letGo(); }
  bool held() const { return held_; }
  void letGo() {
    if (pid_ <= 0) return;
    (void)!::write(release_, "x", 1);
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST_F(ResultFiles, ASecondRunInTheSameFolderIsRefusedAtOnce) {
  ASSERT_FALSE(run().error);
  const std::string fitres = slurp(dir / "fitres.txt");
  const std::string fres = slurp(dir / "fres_exc.txt");
  LockHolder other(in("fitres.txt.lock"), "batch run of '/elsewhere/other.ana' (process 4321)");
  ASSERT_TRUE(other.held());

  const BatchReport r = run();
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "the result files in '" + s->st.anamappa +
                          "' are being written by another batch run of '/elsewhere/other.ana' (process 4321) "
                          "(lock file '" + in("fitres.txt.lock") + "'): the batch run does not start");
  EXPECT_EQ(slurp(dir / "fitres.txt"), fitres);
  EXPECT_EQ(slurp(dir / "fres_exc.txt"), fres);
  EXPECT_EQ(s->st.chancount, 8192) << "nothing was read";

  other.letGo();
  const BatchReport again = run();
  EXPECT_FALSE(again.error);
  EXPECT_EQ(slurp(dir / "fitres.txt"), fitres);
  EXPECT_FALSE(fs::exists(dir / "fitres.txt.lock")) << "the lock file goes with the run";
}

TEST_F(ResultFiles, ARunHoldsTheLockWhileItRuns) {
  // While the run shows its first fit (display mode 1), another process
  // tries the lock: it is taken, and names this run.
  struct Probe : ScriptedOperator {
    std::string lockPath;
    LockAttempt seen;
    bool okCancel(std::string_view text, std::string_view title) override {
      if (!seen.busy && !seen.lock) {
        int p[2];
        if (::pipe(p) != 0) return false;
        const pid_t child = ::fork();
        if (child == 0) {
          const LockAttempt a = realFileSystem().lock(lockPath, "probe");
          const std::string answer = (a.busy ? "busy:" : "free:") + a.holder;
          (void)!::write(p[1], answer.data(), answer.size());
          ::_exit(0);
        }
        ::close(p[1]);
        char buf[512];
        const ssize_t n = ::read(p[0], buf, sizeof buf);
        ::close(p[0]);
        ::waitpid(child, nullptr, 0);
        const std::string answer(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
        seen.busy = answer.rfind("busy:", 0) == 0;
        seen.holder = answer.substr(5);
      }
      return ScriptedOperator::okCancel(text, title);
    }
  } probe;
  probe.lockPath = in("fitres.txt.lock");
  auto session = makeSession(probe, clock);
  startup(*session);
  session->st.anamappa = s->st.anamappa;
  spit(dir / "t.ana", "h\nh\nh\nvonal, 1, 1, 8192\n609.32, 0.0381, 0.4549\nkalabc, 0.3363, 1.2, 2e-9\n"
                      "ter, minta1.spm, 0, 40000, 500\n");
  session->st.anafile = "t.ana";
  ASSERT_FALSE(runAnalysis(*session).error);
  EXPECT_TRUE(probe.seen.busy);
  EXPECT_EQ(probe.seen.holder, "batch run of '" + in("t.ana") + "' (process " + std::to_string(::getpid()) + ")");
}

// ---- a run stopped at any point ---------------------------------------------------

// Ends the run (as a kill would) at the n-th call into the port.
struct Killed {};
class DyingFileSystem final : public FileSystem {
 public:
  explicit DyingFileSystem(int callsLeft) : left_(callsLeft) {}
  std::unique_ptr<OutputFile> open(const std::string& path, Mode mode) override {
    tick();
    auto f = realFileSystem().open(path, mode);
    return f ? std::make_unique<File>(*this, std::move(f)) : nullptr;
  }
  bool rename(const std::string& from, const std::string& to) override {
    tick();
    return realFileSystem().rename(from, to);
  }
  bool remove(const std::string& path) override {
    tick();
    return realFileSystem().remove(path);
  }
  FileProblem problemWith(const std::string& path) override {
    tick();
    return FileSystem::problemWith(path);
  }
  void tick() {
    if (left_-- == 0) throw Killed{};
  }

 private:
  class File final : public OutputFile {
   public:
    File(DyingFileSystem& fs, std::unique_ptr<OutputFile> f) : fs_(fs), f_(std::move(f)) {}
    bool write(std::string_view b) override { return fs_.tick(), f_->write(b); }
    bool flush() override { return fs_.tick(), f_->flush(); }
    std::int64_t size() override { return f_->size(); }
    bool truncate(std::int64_t n) override { return fs_.tick(), f_->truncate(n); }
    bool close() override { return f_->close(); }
    bool lock() override { return f_->lock(); }

   private:
    DyingFileSystem& fs_;
    std::unique_ptr<OutputFile> f_;
  };
  int left_;
};

TEST_F(ResultFiles, StoppedAtAnyStepNoOldSpreadsheetRowsStandBesideNewResults) {
  bool finished = false;
  for (int n = 0; !finished && n < 200; ++n) {
    SCOPED_TRACE(n);
    spit(dir / "fitres.txt", "previous fitres\n");
    spit(dir / "fres_exc.txt", "previous run; 1.000; 0.100;\n");
    DyingFileSystem dying(n);
    ScriptedOperator quiet;
    auto session = makeSession(quiet, clock, dying);
    startup(*session);
    session->st.anamappa = s->st.anamappa;
    session->st.anafile = "example.ana";
    try {
      finished = !runAnalysis(*session).error;
    } catch (const Killed&) {
    }
    const bool fitresOld = slurp(dir / "fitres.txt") == "previous fitres\n";
    const bool fresOld = slurp(dir / "fres_exc.txt") == "previous run; 1.000; 0.100;\n";
    // Both old, or the spreadsheet file already new: never new results
    // beside the old rows that nothing marks as old.
    EXPECT_TRUE(fresOld <= fitresOld) << "fitres.txt is new but fres_exc.txt holds the previous rows";
  }
  EXPECT_TRUE(finished) << "some step count lets the run finish";
}

// chattr +a where the file system and the user allow it (root on most
// local file systems); elsewhere results_kept_test's refused opens stand
// for it. Such a file can be appended to but not emptied or replaced.
TEST_F(ResultFiles, AnAppendOnlySpreadsheetFileIsReportedBeforeAnythingChanges) {
  spit(dir / "fitres.txt", "previous fitres\n");
  spit(dir / "fres_exc.txt", "previous fres_exc\n");
  const std::string cmd = "chattr +a '" + in("fres_exc.txt") + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "no append-only files here";
  const BatchReport r = run();
  std::system(("chattr -a '" + in("fres_exc.txt") + "'").c_str());
  EXPECT_FALSE(r.started);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "cannot create fres_exc.txt in '" + s->st.anamappa + "': the batch run does not start");
  EXPECT_EQ(slurp(dir / "fitres.txt"), "previous fitres\n");
  EXPECT_EQ(slurp(dir / "fres_exc.txt"), "previous fres_exc\n");
}

// ---- FIFOs and other files that are not regular ------------------------------------

TEST_F(ResultFiles, AFifoNamedAsAResultFileIsRefusedWithoutWaiting) {
  // A run that opened the FIFO would wait for a reader for ever.
  ::alarm(60);
  for (const char* name : {"fitres.txt", "fres_exc.txt"}) {
    SCOPED_TRACE(name);
    fs::remove(dir / "fitres.txt");
    fs::remove(dir / "fres_exc.txt");
    ASSERT_EQ(::mkfifo(in(name).c_str(), 0644), 0);
    const BatchReport r = run();
    EXPECT_FALSE(r.started);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "cannot create " + std::string(name) + " in '" + s->st.anamappa +
                            "' (it is not a regular file): the batch run does not start");
    EXPECT_EQ(fs::status(dir / name).type(), fs::file_type::fifo);
  }
  // The peak list file too.
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "minta.mca";
  ASSERT_EQ(::mkfifo(in("csucsok_minta.txt").c_str(), 0644), 0);
  op = ScriptedOperator{};
  EXPECT_FALSE(appendToPeakList(*s));
  EXPECT_EQ(op.messages(), std::vector<std::string>{std::string(kPeakListWriteMessage) + in("csucsok_minta.txt") +
                                                    " (it is not a regular file)"});
  ::alarm(0);
}

TEST(FileSystemPortChecks, OpenRefusesLinksAndFilesThatAreNotRegular) {
  const fs::path dir = freshDir("gammaeval-port-checks");
  testing::spit(dir / "real.txt", "x\n");
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
  FileSystem& files = realFileSystem();
  for (auto mode : {FileSystem::Mode::Append, FileSystem::Mode::Replace, FileSystem::Mode::Create}) {
    EXPECT_FALSE(files.open((dir / "link.txt").string(), mode));
    EXPECT_FALSE(files.open((dir / "fifo.txt").string(), mode));
    EXPECT_FALSE(files.open("/dev/null", mode));
  }
  EXPECT_FALSE(files.open((dir / "real.txt").string(), FileSystem::Mode::Create)) << "exclusive";
  EXPECT_EQ(testing::slurp(dir / "real.txt"), "x\n");
  EXPECT_EQ(files.problemWith((dir / "link.txt").string()), FileProblem::Link);
  EXPECT_EQ(files.problemWith((dir / "fifo.txt").string()), FileProblem::NotRegular);
  EXPECT_EQ(files.problemWith(dir.string()), FileProblem::NotRegular);
  EXPECT_EQ(files.problemWith((dir / "real.txt").string()), FileProblem::None);
  EXPECT_EQ(files.problemWith((dir / "missing.txt").string()), FileProblem::None);
  EXPECT_TRUE(sameFile((dir / "link.txt").string(), (dir / "real.txt").string()));
  EXPECT_FALSE(sameFile((dir / "missing.txt").string(), (dir / "missing.txt").string()));
  fs::remove_all(dir);
}

// ---- appends that meet another writer -----------------------------------------------

// A file another program appends to while this one's write fails half way.
class SharedFile final : public OutputFile {
 public:
  std::string text = "entry 1\n";
  bool write(std::string_view b) override {
    text += std::string(b.substr(0, b.size() / 2));
    text += "other program's entry\n";  // written meanwhile, without the lock
    return false;
  }
  bool flush() override { return true; }
  std::int64_t size() override { return static_cast<std::int64_t>(text.size()); }
  bool truncate(std::int64_t n) override {
    text.resize(static_cast<std::size_t>(n));
    return true;
  }
  bool close() override { return true; }
};

TEST(AppendUnitShared, CutsBackOnlyWhatItWrote) {
  SharedFile f;
  EXPECT_FALSE(appendUnit(f, "entry 2 of this program\n"));
  EXPECT_NE(f.text.find("other program's entry\n"), std::string::npos);
}

TEST_F(ResultFiles, ThePeakListWaitsForAnotherWritersLockButNotForEver) {
  s->form.controls["Text1"].caption = dir.string() + "/";
  s->form.controls["Text2"].caption = "minta.mca";
  const std::string list = in("csucsok_minta.txt");
  spit(list, "another program's entries\n");
  {
    // Another program holds the file's lock for longer than an append takes.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      auto f = realFileSystem().open(list, FileSystem::Mode::Append);
      const char ok = f && f->lock() ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    char ok = 'n';
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    s->st.tartszam = 1;
    s->st.akttart = 0;
    EXPECT_FALSE(appendToPeakList(*s));
    EXPECT_EQ(op.messages(), std::vector<std::string>{std::string(kPeakListWriteMessage) + list});
    EXPECT_EQ(slurp(list), "another program's entries\n");
    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  }
  s->st.akttart = 0;
  EXPECT_TRUE(appendToPeakList(*s));
  EXPECT_EQ(slurp(list).rfind("another program's entries\n" + dir.string() + "/minta.mca", 0), 0u);
}

}  // namespace
}  // namespace ge
