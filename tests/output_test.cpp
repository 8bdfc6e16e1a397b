// The output file is whole or untouched: killed, interrupted, limited or
// raced, keysort leaves either the old PATH.sort or the complete new one, and
// replaces whatever stands at that name without opening it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

const char kOld[] = "old output\n";

// Lines with distinct keys in descending order, and what sorting them gives:
// the empty line after the final line feed, then the lines ascending. Big
// enough that writing it takes a while, so a signal can land inside.
struct BigInput {
  std::string text, sorted;
  explicit BigInput(char body, int lines = 1 << 20) {
    std::string line(48, body);
    std::vector<std::string> all;
    char key[16];
    for (int i = 0; i < lines; ++i) {
      snprintf(key, sizeof key, "k%08d=", i);
      all.push_back(key + line + "\n");
    }
    sorted = "\n";
    for (const std::string& l : all) sorted += l;
    for (auto l = all.rbegin(); l != all.rend(); ++l) text += *l;
  }
};

class OutputTest : public CliTest {
 protected:
  // The size of the run's temporary file, or -1 while there is none.
  long TempSize() const {
    for (const std::string& name : Temporaries()) {
      std::error_code error;
      auto size = fs::file_size(Path(name), error);
      if (!error) return static_cast<long>(size);
    }
    return -1;
  }

  // Waits until `ready` holds, or the child has ended.
  static void AwaitWhile(const Child& child,
                         const std::function<bool()>& ready) {
    while (!ready() && kill(child.pid, 0) == 0 && !Ended(child))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  static bool Ended(const Child& child) {
    siginfo_t info{};
    return waitid(P_PID, child.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == child.pid;
  }

  // How many bytes the process has read, from /proc/PID/io.
  static long BytesRead(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string field; io >> field;) {
      long value = 0;
      io >> value;
      if (field == "rchar:") return value;
    }
    return -1;
  }
};

TEST_F(OutputTest, SignalsLeaveTheOldOutputOrTheWholeNewOne) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('b');
  WriteFile(Path("in"), input.text);
  struct {
    const char* name;
    int signal;
    bool while_writing;  // else once the input is read, while sorting
  } cases[] = {
      {"SIGKILL while writing", SIGKILL, true},
      {"SIGINT while writing", SIGINT, true},
      {"SIGTERM while writing", SIGTERM, true},
      {"SIGHUP while writing", SIGHUP, true},
      {"SIGTERM while sorting", SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("in.sort"), kOld);
    Child child = Start({"in"});
    if (c.while_writing) {
      AwaitWhile(child, [&] { return TempSize() > 0; });
    } else {
      AwaitWhile(child, [&] {
        return BytesRead(child.pid) >= static_cast<long>(input.text.size());
      });
    }
    kill(child.pid, c.signal);
    Outcome o = Wait(child);
    EXPECT_EQ(o.status, 128 + c.signal) << o.err;
    std::string now = ReadFile(Path("in.sort"));
    EXPECT_TRUE(now == kOld || now == input.sorted)
        << "a partial output of " << now.size() << " bytes";
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(Temporaries().empty());
    }
    for (const std::string& name : Temporaries()) fs::remove(Path(name));
  }
}

TEST_F(OutputTest, AHangUpIgnoredOnStartStaysIgnored) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const BigInput input('c');
  WriteFile(Path("in"), input.text);
  Child child = Start({"in"}, [] { signal(SIGHUP, SIG_IGN); });
  AwaitWhile(child, [&] { return TempSize() > 0; });
  kill(child.pid, SIGHUP);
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
  Child stopped = Start({"in"});
  AwaitWhile(stopped, [&] { return TempSize() > 0; });
  kill(stopped.pid, SIGSTOP);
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

}  // namespace
