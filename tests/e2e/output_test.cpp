// The output file is whole or untouched: killed, interrupted, limited or
// raced, keysort leaves either the old PATH.sort or the complete new one, and
// replaces whatever stands at that name without opening it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

const char kOld[] = "old output\n";

// Lines with distinct keys in descending order, and what sorting them gives:
// the empty line after the final line feed, then the lines ascending. Big
// enough that writing it takes a while, so a signal can land inside; keys
// begin with sixteen letters, so that a crew of threads sorts them.
struct BigInput {
  std::string text, sorted;
  explicit BigInput(char body, int lines = 1 << 20) {
    std::string line(48, body);
    std::vector<std::string> all;
    char key[16];
    for (int i = 0; i < lines; ++i) {
      snprintf(key, sizeof key, "%c%08d=", 'a' + i * 16 / lines, i);
      all.push_back(key + line + "\n");
    }
    sorted = "\n";
    for (const std::string& l : all) sorted += l;
    for (auto l = all.rbegin(); l != all.rend(); ++l) text += *l;
  }
};

class OutputTest : public CliTest {};

// In a child before exec: no core files, and under AddressSanitizer none of
// its own handlers, so that a crash signal ends the run as itself.
void NoCoreNoSanitizerHandlers() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  const char* unhandled =
      "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
      "handle_abort=0:handle_sigtrap=0";
  setenv("ASAN_OPTIONS", unhandled, 1);
  setenv("TSAN_OPTIONS", unhandled, 1);
}

// Every signal whose default action ends the process, but SIGXFSZ.
std::vector<int> FatalSignals() {
  std::vector<int> signals = {
      SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
      SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
      SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

TEST_F(OutputTest, SignalsLeaveTheOldOutputOrTheWholeNewOne) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  // 15 MB: a crew of four has work, and the output takes many writes.
  const BigInput input('b', 1 << 18);
  WriteFile(Path("in"), input.text);
  struct Case {
    std::string name;
    int signal;
    bool while_writing;  // else once the input is read, before the sort
  };
  std::vector<Case> cases = {{"SIGKILL while writing", SIGKILL, true},
                             {"SIGTERM once read", SIGTERM, false}};
  for (int s : FatalSignals())
    cases.push_back({std::string(strsignal(s)) + " while writing", s, true});
  // The default runs a crew of threads, whose signals the first one takes.
  for (const std::string threads : {"--parallel=1", "--parallel=4"})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + ", " + threads);
      WriteFile(Path("in.sort"), kOld);
      bool held = false;
      Child child =
          StartHeld({threads, "in"}, c.while_writing ? "write" : "read", &held,
                    NoCoreNoSanitizerHandlers);
      ASSERT_TRUE(held) << "ended before it was held";
      SignalAndGoOn(child, c.signal);
      Outcome o = Wait(child);
      EXPECT_EQ(o.status, 128 + c.signal) << o.err;
      // Held before its rename, the run leaves the old output as it was.
      std::string now = ReadFile(Path("in.sort"));
      EXPECT_TRUE(now == kOld) << "an output of " << now.size() << " bytes";
      // Nameless while it is written, the new file is gone even after a
      // SIGKILL.
      EXPECT_TRUE(Temporaries().empty());
      for (const std::string& name : Temporaries()) fs::remove(Path(name));
    }
}

// A crash signal is handled even where it was ignored on start: it still
// ends the run, and the temporary file goes.
TEST_F(OutputTest, ACrashSignalIgnoredOnStartStillCleansUp) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('d');
  WriteFile(Path("in"), input.text);
  WriteFile(Path("in.sort"), kOld);
  bool held = false;
  Child child = StartHeld({"in"}, "write", &held, [] {
    NoCoreNoSanitizerHandlers();
    signal(SIGSEGV, SIG_IGN);
  });
  ASSERT_TRUE(held) << "ended before it was held";
  SignalAndGoOn(child, SIGSEGV);
  Outcome o = Wait(child);
  EXPECT_EQ(o.status, 128 + SIGSEGV) << o.err;
  EXPECT_TRUE(Temporaries().empty());
  EXPECT_EQ(ReadFile(Path("in.sort")), kOld);
}

// A real fault in a worker is handled on that worker's own alternate stack:
// the temporary file goes and the run ends by the fault.
TEST_F(OutputTest, AFaultInAWorkerStillCleansUp) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  WriteFile(Path("in"), "d\nc\nb\na\nd\nc\nb\na\n");
  WriteFile(Path("in.sort"), kOld);
  for (const char* mode : {"--parallel=4", "--check"}) {
    SCOPED_TRACE(mode);
    Outcome o = Run(
        {"--parallel=4", mode, "in"},
        [] {
          NoCoreNoSanitizerHandlers();
          setenv("KEYSORT_FAULT_IN_WORKER", "1", 1);
        },
        KEYSORT_FAILING_BIN);
    EXPECT_EQ(o.status, 128 + SIGSEGV) << o.err;
    EXPECT_TRUE(Temporaries().empty());
    EXPECT_EQ(ReadFile(Path("in.sort")), kOld);
  }
}

// A fatal signal sent to one worker thread alone, held back there, still
// ends the run as one sent to the process does: no file left, the old
// output kept, death by that signal. The worker is the one made last: on
// four threads it gathers the output, and on twelve, where the write takes
// eight at most, it waits for the next job while the others write.
TEST_F(OutputTest, AFatalSignalToAWorkerEndsTheRun) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('w');
  WriteFile(Path("in"), input.text);
  for (const char* threads : {"--parallel=4", "--parallel=12"}) {
    for (int signal : {SIGTERM, SIGINT, SIGUSR1}) {
      SCOPED_TRACE(std::string(threads) + " " + strsignal(signal));
      WriteFile(Path("in.sort"), kOld);
      // Held at its first write, while the crew gathers the output.
      bool held = false;
      Child child =
          StartHeld({threads, "in"}, "write", &held, NoCoreNoSanitizerHandlers);
      ASSERT_TRUE(held) << "ended before it was held";
      pid_t worker = 0;
      for (const auto& task : fs::directory_iterator(
               "/proc/" + std::to_string(child.pid) + "/task"))
        worker = std::max(worker, std::stoi(task.path().filename()));
      ASSERT_NE(worker, child.pid) << "no worker thread";
      ASSERT_EQ(syscall(SYS_tgkill, child.pid, worker, signal), 0);
      kill(child.pid, SIGCONT);
      Outcome o = Wait(child);
      EXPECT_EQ(o.status, 128 + signal) << o.err;
      EXPECT_TRUE(Temporaries().empty());
      const std::string now = ReadFile(Path("in.sort"));
      EXPECT_TRUE(now == kOld) << "an output of " << now.size() << " bytes";
    }
  }
}

TEST_F(OutputTest, AHangUpIgnoredOnStartStaysIgnored) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('c');
  WriteFile(Path("in"), input.text);
  bool held = false;
  Child child =
      StartHeld({"in"}, "write", &held, [] { signal(SIGHUP, SIG_IGN); });
  ASSERT_TRUE(held) << "ended before it was held";
  SignalAndGoOn(child, SIGHUP);
  Outcome o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFile(Path("in.sort")) == input.sorted);
}

// The first run stops inside its write while a second one, on a changed
// input, runs to the end; each writes its own file, and the last rename wins.
TEST_F(OutputTest, ConcurrentRunsEachLeaveAWholeResult) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput first('f'), second('s', 1 << 16);
  WriteFile(Path("in"), first.text);
  bool held = false;
  Child stopped = StartHeld({"in"}, "write", &held);
  ASSERT_TRUE(held) << "ended before it was held";
  WriteFile(Path("in.next"), second.text);
  fs::rename(Path("in.next"), Path("in"));
  Outcome later = Run({"in"});
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_TRUE(ReadFile(Path("in.sort")) == second.sorted);
  kill(stopped.pid, SIGCONT);
  Outcome earlier = Wait(stopped);
  EXPECT_EQ(earlier.status, 0) << earlier.err;
  EXPECT_TRUE(ReadFile(Path("in.sort")) == first.sorted);
  EXPECT_TRUE(Temporaries().empty());
}

// Whatever stands at PATH.sort is replaced as a name, never opened.
TEST_F(OutputTest, ReplacesTheNameNotItsTarget) {
  struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"symlink", [&] { fs::create_symlink("victim", Path("in.sort")); }},
      {"dangling symlink",
       [&] { fs::create_symlink("nowhere", Path("in.sort")); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(Path("in.sort").c_str(), 0600), 0); }},
  };
  WriteFile(Path("in"), "b\na");
  WriteFile(Path("victim"), "victim\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    Outcome o = Run({"in"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path("in.sort"))));
    EXPECT_EQ(ReadFile(Path("in.sort")), "a\nb\n");
    EXPECT_EQ(ReadFile(Path("victim")), "victim\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in", "in.sort", "victim"}));
    fs::remove(Path("in.sort"));
  }
}

// Where a regular file stands at the target, the rename over it waits until
// the new file is on disk, so its pages are started there as they are
// written: whole pages, each once, in order, on one thread and on a crew,
// the last part of a page left to the rename. A start that is refused is
// not asked again and changes nothing else; where no file stands, or
// another kind of file, nothing is started.
TEST_F(OutputTest, AReplacingOutputStartsItsPagesToDiskAsWritten) {
  const long long page = 4096;
  const BigInput big('w', 1 << 17);
  // A line without a line feed, sorted into `bytes` with its line feed.
  auto line = [](long long bytes) { return std::string(bytes - 1, 'l'); };
  const auto none = [] {};
  const auto file = [&] { WriteFile(Path("in.sort"), kOld); };
  const auto symlink = [&] { fs::create_symlink("in", Path("in.sort")); };
  struct {
    const char* name;
    std::string text, sorted;
    std::function<void()> make;
    bool replacing, refuse;
    int threads;
  } cases[] = {
      {"no file there", big.text, big.sorted, none, false, false, 4},
      {"a symlink there", big.text, big.sorted, symlink, false, false, 4},
      {"one thread", big.text, big.sorted, file, true, false, 1},
      {"a crew", big.text, big.sorted, file, true, false, 4},
      {"refused", big.text, big.sorted, file, true, true, 4},
      {"a byte short of a page", line(page - 1), line(page - 1) + "\n", file,
       true, false, 1},
      {"a page", line(page), line(page) + "\n", file, true, false, 1},
      {"a byte past a page", line(page + 1), line(page + 1) + "\n", file, true,
       false, 1},
  };
  const std::string log = Path("starts");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in"), c.text);
    fs::remove(Path("in.sort"));
    fs::remove(log);
    c.make();
    Outcome o = Run(
        {"--parallel=" + std::to_string(c.threads), "in"},
        [&] {
          setenv("KEYSORT_WRITE_BACK_LOG", log.c_str(), 1);
          if (c.refuse) setenv("KEYSORT_REFUSE_WRITE_BACK", "1", 1);
        },
        KEYSORT_FAILING_BIN);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(ReadFile(Path("in.sort")) == c.sorted) << "differs";
    std::istringstream starts(fs::exists(log) ? ReadFile(log) : "");
    long long next = 0, calls = 0;
    for (long long offset, length; starts >> offset >> length; ++calls) {
      EXPECT_EQ(offset, next);
      EXPECT_GT(length, 0);
      EXPECT_EQ(length % page, 0);
      next = offset + length;
    }
    const long long pages = static_cast<long long>(c.sorted.size()) / page;
    if (!c.replacing)
      EXPECT_EQ(calls, 0);
    else if (c.refuse)
      EXPECT_EQ(calls, 1);
    else
      EXPECT_EQ(next, pages * page);
  }
}

TEST_F(OutputTest, RefusesADirectoryAtTheOutputName) {
  WriteFile(Path("in"), "b\na");
  fs::create_directory(Path("in.sort"));
  WriteFile(Path("in.sort/kept"), "kept");
  Outcome o = Run({"in"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "keysort: cannot create output: in.sort: Is a directory\n");
  EXPECT_EQ(ReadFile(Path("in.sort/kept")), "kept");
  EXPECT_TRUE(Temporaries().empty());
}

// 245 bytes and ".sort" make 250, within the usual limit of 255; the
// temporary name must shorten rather than refuse.
TEST_F(OutputTest, LongNamesStillWork) {
  const std::string name(245, 'n');
  WriteFile(Path(name), "b\na");
  Outcome o = Run({name});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(Path(name + ".sort")), "a\nb\n");
  EXPECT_TRUE(Temporaries().empty());
}

// 252 bytes and ".sort" pass the limit of 255: refused before the input is
// opened, which for a FIFO with no writer would never return.
TEST_F(OutputTest, ANameThatCannotHaveASortFileIsRefusedFirst) {
  const std::string name(252, 'n');
  ASSERT_EQ(mkfifo(Path(name).c_str(), 0600), 0);
  Outcome o = Run({name});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "keysort: cannot create output: " + name +
                       ".sort: File name too long\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{name});
}

// The output location is tried before the input is opened: a FIFO input with
// no writer would block a run that opened it first.
TEST_F(OutputTest, AnUnwritableFolderFailsBeforeTheInputIsOpened) {
  if (!PermissionsApply()) GTEST_SKIP() << "root here cannot give them up";
  fs::create_directory(Path("sub"));
  ASSERT_EQ(mkfifo(Path("sub/in").c_str(), 0600), 0);
  fs::permissions(Path("sub"), fs::perms::owner_read | fs::perms::owner_exec);
  Outcome o = Run({"sub/in"}, WithoutPermissionOverride);
  fs::permissions(Path("sub"), fs::perms::owner_all);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot create output: sub/in.sort: Permission denied\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
}

// In a sticky folder only a file's owner may replace it.
TEST_F(OutputTest, ARefusedRenameKeepsTheOldOutput) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  if (!PermissionsApply()) GTEST_SKIP() << "root here cannot give them up";
  fs::create_directory(Path("sticky"));
  WriteFile(Path("sticky/in"), "b\na");
  WriteFile(Path("sticky/in.sort"), kOld);
  ASSERT_EQ(chown(Path("sticky").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(Path("sticky/in.sort").c_str(), 65534, 65534), 0);
  fs::permissions(Path("sticky"), fs::perms::all | fs::perms::sticky_bit);
  Outcome o = Run({"sticky/in"}, WithoutPermissionOverride);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace output: sticky/in.sort: Operation not "
            "permitted\n");
  EXPECT_EQ(ReadFile(Path("sticky/in.sort")), kOld);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(Path("sticky")))
    left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in", "in.sort"}));
}

TEST_F(OutputTest, KeepsTheOldModeElseTheInputs) {
  auto umask022 = [] { umask(022); };
  auto mode = [&](const char* name) {
    return fs::status(Path(name)).permissions() & fs::perms::all;
  };
  WriteFile(Path("in"), "b\na");
  fs::permissions(Path("in"), fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(Run({"in"}, umask022).status, 0);
  EXPECT_EQ(mode("in.sort"), fs::perms::owner_read | fs::perms::owner_write);

  const fs::perms group_writable =
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
      fs::perms::group_write | fs::perms::others_read;
  fs::permissions(Path("in.sort"), group_writable);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(Path("in.sort").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(Run({"in"}, umask022).status, 0);
  EXPECT_EQ(mode("in.sort"), group_writable);
  struct stat info {};
  ASSERT_EQ(stat(Path("in.sort").c_str(), &info), 0);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(ReadFile(Path("in.sort")), "a\nb\n");
}

// The hidden entries of a subfolder, where a run's temporary file goes.
std::vector<std::string> HiddenIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& e : fs::directory_iterator(folder, error)) {
    std::string name = e.path().filename();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

// The folder is held from the start: renamed mid-run, the new file lands
// in it wherever it now is.
TEST_F(OutputTest, AFolderRenamedMidRunGetsTheOutput) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('m');
  fs::create_directory(Path("dd"));
  WriteFile(Path("dd/big"), input.text);
  WriteFile(Path("dd/big.sort"), kOld);
  bool held = false;
  Child child = StartHeld({"dd/big"}, "write", &held);
  ASSERT_TRUE(held) << "ended before it was held";
  fs::rename(Path("dd"), Path("ee"));
  kill(child.pid, SIGCONT);
  Outcome o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFile(Path("ee/big.sort")) == input.sorted);
  EXPECT_TRUE(HiddenIn(Path("ee")).empty());
  EXPECT_FALSE(fs::exists(Path("dd")));
}

// A folder made unwritable while the output is written, and still nameless,
// refuses it a name: nothing is left.
TEST_F(OutputTest, AFolderUnwritableBeforeTheNameLeavesNothing) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  if (!PermissionsApply()) GTEST_SKIP() << "root here cannot give them up";
  const BigInput input('u');
  fs::create_directory(Path("dd"));
  WriteFile(Path("dd/big"), input.text);
  WriteFile(Path("dd/big.sort"), kOld);
  bool held = false;
  Child child =
      StartHeld({"dd/big"}, "write", &held, WithoutPermissionOverride);
  ASSERT_TRUE(held) << "ended before it was held";
  fs::permissions(Path("dd"), fs::perms::owner_read | fs::perms::owner_exec);
  kill(child.pid, SIGCONT);
  Outcome o = Wait(child);
  fs::permissions(Path("dd"), fs::perms::owner_all);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace output: dd/big.sort: Permission denied\n");
  EXPECT_TRUE(HiddenIn(Path("dd")).empty());
  EXPECT_EQ(ReadFile(Path("dd/big.sort")), kOld);
}

// A folder made unwritable once the output has its name refuses both the
// rename and the removal of the temporary file: the message says what is
// left, and where.
TEST_F(OutputTest, ATemporaryFileThatCannotGoIsNamed) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  if (!PermissionsApply()) GTEST_SKIP() << "root here cannot give them up";
  const BigInput input('u');
  fs::create_directory(Path("dd"));
  WriteFile(Path("dd/big"), input.text);
  WriteFile(Path("dd/big.sort"), kOld);
  bool held = false;
  Child child = StartHeld({"dd/big"}, "link", &held, WithoutPermissionOverride);
  ASSERT_TRUE(held) << "ended before it was held";
  fs::permissions(Path("dd"), fs::perms::owner_read | fs::perms::owner_exec);
  kill(child.pid, SIGCONT);
  Outcome o = Wait(child);
  fs::permissions(Path("dd"), fs::perms::owner_all);
  std::vector<std::string> left = HiddenIn(Path("dd"));
  ASSERT_EQ(left.size(), 1u) << o.err;
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            "keysort: cannot replace output: dd/big.sort: Permission "
            "denied; left dd/" +
                left[0] + "\n");
  EXPECT_EQ(left[0].rfind(".big.sort.", 0), 0u);
  EXPECT_EQ(ReadFile(Path("dd/big.sort")), kOld);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

constexpr uid_t kNobody = 65534;

// In a child before exec: runs as the unprivileged user nobody.
void AsNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
      setuid(kNobody) != 0)
    _exit(kCannotDropCapabilities);
}

// The new file takes the old one's permission bits but never a set-user-ID,
// set-group-ID or sticky bit, so no program in the data becomes set-id. As
// root, the old file and its folder are nobody's and the sort runs as
// nobody; otherwise the caller's own.
TEST_F(OutputTest, NoSetIdBitsFromTheOldOutput) {
  const bool root = geteuid() == 0;
  if (root && Wrapped()) GTEST_SKIP() << "the wrapper's logs are root's";
  fs::create_directory(Path("u"));
  // nobody may not reach the build's folder: it runs a copy of the binary.
  const std::string binary = Path("keysort");
  fs::copy_file(KEYSORT_BIN, binary);
  fs::permissions(binary, fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  if (root) {
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec |
                              fs::perms::others_exec);
    ASSERT_EQ(chown(Path("u").c_str(), kNobody, kNobody), 0);
  }
  WriteFile(Path("u/in"), "b\na");
  if (root) {
    ASSERT_EQ(chown(Path("u/in").c_str(), kNobody, kNobody), 0);
  }
  for (mode_t old_mode : {04755, 06755, 01755}) {
    SCOPED_TRACE(old_mode);
    WriteFile(Path("u/in.sort"), kOld);
    ASSERT_EQ(chmod(Path("u/in.sort").c_str(), old_mode), 0);
    Outcome o = Run({"u/in"}, root ? AsNobody : std::function<void()>(),
                    binary.c_str());
    ASSERT_NE(o.status, kCannotDropCapabilities);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ReadFile(Path("u/in.sort")), "a\nb\n");
    EXPECT_EQ(ModeOf(Path("u/in.sort")), 0755u);
  }
}

// As root, sorting beside another user's set-id PATH.sort: a watcher that
// looks at the folder all through many runs never sees a set-id file but
// the old one, which each run replaces.
TEST_F(OutputTest, RootNeverMakesASetIdFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  if (Wrapped()) GTEST_SKIP() << "too slow under a wrapper";
  fs::create_directory(Path("w"));
  ASSERT_EQ(chown(Path("w").c_str(), kNobody, kNobody), 0);
  WriteFile(Path("w/in"), "b=program\na=bytes\n");
  std::atomic<bool> done{false};
  std::atomic<int> seen{0};
  std::thread watcher([&] {
    while (!done) {
      for (const std::string& name : HiddenIn(Path("w"))) {
        struct stat info {};
        if (lstat(Path("w/" + name).c_str(), &info) == 0 &&
            (info.st_mode & (S_ISUID | S_ISGID)))
          ++seen;
      }
    }
  });
  for (int run = 0; run < 200; ++run) {
    WriteFile(Path("w/in.sort"), kOld);
    if (chown(Path("w/in.sort").c_str(), kNobody, kNobody) != 0 ||
        chmod(Path("w/in.sort").c_str(), 04755) != 0) {
      ADD_FAILURE() << "cannot prepare the old output";
      break;
    }
    Outcome o = Run({"w/in"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(ModeOf(Path("w/in.sort")), 0755u) << "run " << run;
    if (HasFailure()) break;
  }
  done = true;
  watcher.join();
  EXPECT_EQ(seen, 0);
}

}  // namespace
