// Runs the built keysort in a child process inside a test's own folder, and
// reads what it printed and left behind.
#ifndef KEYSORT_TESTS_SUPPORT_CLI_RUN_H_
#define KEYSORT_TESTS_SUPPORT_CLI_RUN_H_

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// The status of a child that could not give up its capabilities.
constexpr int kCannotDropCapabilities = 125;

// In a child before exec: permissions and sticky folders do not stop root,
// so a root child drops the capabilities that override them, for good.
inline void WithoutPermissionOverride() {
  if (geteuid() == 0 &&
      (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
       prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0 ||
       prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0))
    _exit(kCannotDropCapabilities);
}

// A run in the background, started by CliTest::Start.
struct Child {
  pid_t pid;
  std::string out, err;  // where its standard output and error go
};

class CliTest : public TempDirTest {
 protected:
  // Starts `binary` (keysort unless told) with `args` in the test's folder,
  // under the command in KEYSORT_TEST_WRAPPER if that is set (valgrind, say).
  // `limit` runs in the child just before exec, to set resource limits,
  // signals, the environment or standard input. A run still going after
  // kRunSeconds dies by SIGALRM, so a hang fails the test instead of
  // stopping it.
  Child Start(const std::vector<std::string>& args,
              const std::function<void()>& limit = {},
              const char* binary = KEYSORT_BIN) {
    static int started = 0;
    ++started;
    Child child{0, Path(".stdout" + std::to_string(started)),
                Path(".stderr" + std::to_string(started))};
    std::vector<std::string> words = Wrapper();
    words.push_back(binary);
    words.insert(words.end(), args.begin(), args.end());
    child.pid = fork();
    if (child.pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (!freopen(child.out.c_str(), "w", stdout) ||
          !freopen(child.err.c_str(), "w", stderr) ||
          !freopen("/dev/null", "r", stdin))
        _exit(126);
      alarm(kRunSeconds);
      // Messages in the C locale's bytes, unless a test asks for another.
      setenv("LC_ALL", "C", 1);
      if (limit) limit();
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    return child;
  }

  // Waits for the child and takes what it printed.
  Outcome Wait(const Child& child) {
    int wstatus = 0;
    waitpid(child.pid, &wstatus, 0);
    Outcome o;
    o.status =
        WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    o.out = ReadFile(child.out);
    o.err = ReadFile(child.err);
    std::filesystem::remove(child.out);
    std::filesystem::remove(child.err);
    return o;
  }

  // Starts the test build of keysort (or a copy of it, `binary`) with
  // `args`, which stops itself at `point` (fsync, read, write, pread or
  // link: support/stop_points.cpp), and waits until it has. Returns the child,
  // held there; false in *held where it ended first, so that a test acts
  // only on a run held where it says.
  Child StartHeld(const std::vector<std::string>& args, const char* point,
                  bool* held, const std::function<void()>& limit = {},
                  const char* binary = KEYSORT_FAILING_BIN) {
    Child child = Start(
        args,
        [&] {
          setenv("KEYSORT_STOP_AT", point, 1);
          if (limit) limit();
        },
        binary);
    siginfo_t info{};
    *held =
        waitid(P_PID, child.pid, &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
        info.si_code == CLD_STOPPED;
    if (*held) {  // the stop is taken, so that Wait sees only the end
      int wstatus = 0;
      waitpid(child.pid, &wstatus, WUNTRACED);
    }
    return child;
  }

  // Sends `signal` to a held child and lets it go on.
  static void SignalAndGoOn(const Child& child, int signal) {
    kill(child.pid, signal);
    kill(child.pid, SIGCONT);
  }

  Outcome Run(const std::vector<std::string>& args,
              const std::function<void()>& limit = {},
              const char* binary = KEYSORT_BIN) {
    return Wait(Start(args, limit, binary));
  }

  static std::vector<std::string> Wrapper() {
    std::vector<std::string> words;
    std::istringstream wrapper(Wrapped() ? getenv("KEYSORT_TEST_WRAPPER") : "");
    for (std::string w; wrapper >> w;) words.push_back(w);
    return words;
  }
  static bool Wrapped() { return getenv("KEYSORT_TEST_WRAPPER") != nullptr; }

  // Sorts the file "in" on each crew of `crews` ("--parallel=N") and
  // expects "in.sort" to hold `sorted` after each: the same bytes on any
  // number of threads.
  void ExpectSortedOnEachCrew(const std::vector<std::string>& crews,
                              const std::string& sorted) {
    for (const std::string& threads : crews) {
      SCOPED_TRACE(threads);
      ASSERT_EQ(Run({threads, "in"}).status, 0);
      EXPECT_TRUE(ReadFile(Path("in.sort")) == sorted) << "differs";
    }
  }

  // Sorts `input` as the file "in" and returns what "in.sort" holds.
  std::string Sort(const std::string& input) {
    WriteFile(Path("in"), input);
    Outcome o = Run({"in"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    return ReadFile(Path("in.sort"));
  }

  // The folder's entries but the runs' own output captures, for checking
  // that a run left nothing behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::string name = e.path().filename();
      if (name.rfind(".stdout", 0) != 0 && name.rfind(".stderr", 0) != 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Hidden entries: the temporary files a run may leave.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names = Entries();
    names.erase(
        std::remove_if(names.begin(), names.end(),
                       [](const std::string& n) { return n[0] != '.'; }),
        names.end());
    return names;
  }

  // Whether a child under WithoutPermissionOverride is bound by permissions.
  bool PermissionsApply() {
    return Run({"--version"}, WithoutPermissionOverride).status !=
           kCannotDropCapabilities;
  }

  static constexpr unsigned kRunSeconds = 120;
};

// In a child before exec: standard input read from `path`, from `offset` on.
inline void StdinFrom(const std::string& path, off_t offset = 0) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || lseek(fd, offset, SEEK_SET) != offset || dup2(fd, 0) != 0)
    _exit(126);
  close(fd);
}

// In a child before exec: standard input is a pipe that a process of its own
// fills with `text` and closes.
inline void StdinFromPipe(const std::string& text) {
  int fds[2];
  if (pipe(fds) != 0) _exit(126);
  if (fork() == 0) {
    close(fds[0]);
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(1);
      done += n;
    }
    _exit(0);
  }
  close(fds[1]);
  if (dup2(fds[0], 0) != 0) _exit(126);
  close(fds[0]);
}

// In a child before exec: standard output goes to `path`.
inline void StdoutTo(const char* path) {
  if (!freopen(path, "w", stdout)) _exit(126);
}

#endif  // KEYSORT_TESTS_SUPPORT_CLI_RUN_H_
