#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "failure.h"
#include "mylib.h"

namespace {

// ".NAME." before the random part, which is this many letters.
constexpr size_t kRandomLetters = 6;
constexpr size_t kTempDecoration = 2 + kRandomLetters;  // "." and "."
constexpr long kDefaultNameMax = 255;
constexpr int kCreateAttempts = 100;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the signal handler may see: the temporary file's name, prepared before
// it exists, and whether the file under that name is still ours to remove.
const char* volatile g_temp = nullptr;
volatile sig_atomic_t g_temp_is_ours = 0;

extern "C" void RemoveTempAndDie(int signal_number) {
  if (g_temp_is_ours) unlink(g_temp);
  // The signal is blocked while its handler runs, so the raised one is
  // delivered on return, by the default action: the caller sees the signal.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallCleanup() {
  for (int s : kCleanedSignals) {
    struct sigaction old;
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // inherited, as under nohup
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}

// Holds the cleaned signals back while it lives, so that the handler never
// sees a half-made name or removes one that is no longer ours.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kCleanedSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  void operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

long NameMax(const char* directory) {
  long name_max = pathconf(directory, _PC_NAME_MAX);
  return name_max > 0 ? name_max : kDefaultNameMax;
}

// Room for "DIR/.NAME.XXXXXX": the target's directory, then its last
// component cut so that the decorated name fits the directory's name limit.
// The random letters are left as X, to be filled for each attempt.
char* TempName(const char* target) {
  const char* slash = strrchr(target, '/');
  size_t directory_length = slash ? slash - target + 1 : 0;
  const char* name = target + directory_length;
  size_t name_length = strlen(name);
  char* temp = static_cast<char*>(
      Calloc(directory_length + name_length + kTempDecoration + 1, 1));
  memcpy(temp, target, directory_length);
  long name_max = NameMax(directory_length ? temp : ".");
  name_length = std::min<size_t>(name_length,
                                 std::max<long>(name_max - kTempDecoration, 1));
  char* p = temp + directory_length;
  *p++ = '.';
  memcpy(p, name, name_length);
  p += name_length;
  *p++ = '.';
  memset(p, 'X', kRandomLetters);
  return temp;
}

// The name need not be unpredictable, only unlikely to be taken: it is
// created exclusively, and a taken name is simply tried again.
void FillRandomLetters(char* temp, uint64_t* state) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char* letters = temp + strlen(temp) - kRandomLetters;
  // splitmix64
  uint64_t z = (*state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  for (size_t i = 0; i < kRandomLetters; ++i, z /= sizeof kLetters - 1)
    letters[i] = kLetters[z % (sizeof kLetters - 1)];
}

// Opens `temp` for writing only if no file has that name, for its owner
// alone, whatever the umask. Raises what Fopen raises.
FILE* CreateExclusive(const char* temp) {
  mode_t umask_before = umask(S_IRWXG | S_IRWXO);
  try {
    FILE* stream = Fopen(temp, "wx");
    umask(umask_before);
    return stream;
  } catch (char) {
    int error = errno;
    umask(umask_before);
    errno = error;
    throw;
  }
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the new file the old one's owner and group where the process may:
// root may both, an owner may keep a group it belongs to. Otherwise the file
// stays the caller's. A change of owner can clear set-user-ID bits, so the
// mode is given again.
void KeepOwner(const OutputFile& output) {
  if (fchown(output.kept_fd, output.old_uid, output.old_gid) == 0 ||
      fchown(output.kept_fd, static_cast<uid_t>(-1), output.old_gid) == 0)
    fchmod(output.kept_fd, output.mode);
}

}  // namespace

void CreateOutput(OutputFile* output, const char* target) {
  output->name = target;
  struct stat info;
  if (lstat(target, &info) == 0 && S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  output->temp = TempName(target);
  InstallCleanup();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t state = static_cast<uint64_t>(getpid()) << 32 ^
                   static_cast<uint64_t>(now.tv_sec) * 1000000007u ^
                   static_cast<uint64_t>(now.tv_nsec);
  for (int attempt = 1;; ++attempt) {
    SignalsHeld held;
    FillRandomLetters(output->temp, &state);
    try {
      output->stream = CreateExclusive(output->temp);
      g_temp = output->temp;
      g_temp_is_ours = 1;
      return;
    } catch (char) {
      if (errno != EEXIST || attempt == kCreateAttempts) throw;
    }
  }
}

void UseStandardOutput(OutputFile* output) {
  output->name = "standard output";
  output->stream = stdout;
  signal(SIGXFSZ, SIG_IGN);
}

void FinishOutput(OutputFile* output, mode_t input_mode) {
  if (fflush(output->stream) != 0) throw Refusal{errno};
  if (!output->temp) return;  // standard output stays open for exit
  int fd = fileno(output->stream);
  output->mode = input_mode & 0666 & ~CurrentUmask();
  struct stat old;
  if (lstat(output->name, &old) == 0 && S_ISREG(old.st_mode)) {
    output->mode = old.st_mode & 07777;
    output->old_uid = old.st_uid;
    output->old_gid = old.st_gid;
    // The owner changes only once the file is in place: a file given away
    // before could not be removed from a sticky folder if the rename failed.
    output->kept_fd = dup(fd);
  }
  if (fchmod(fd, output->mode) != 0) throw Refusal{errno};
  FILE* stream = output->stream;
  output->stream = nullptr;
  if (fclose(stream) != 0) throw Refusal{errno};
}

void ReplaceTarget(OutputFile* output) {
  if (!output->temp) return;
  {
    SignalsHeld held;
    if (rename(output->temp, output->name) != 0) throw Refusal{errno};
    g_temp_is_ours = 0;
  }
  if (output->kept_fd >= 0) {
    KeepOwner(*output);
    close(output->kept_fd);
    output->kept_fd = -1;
  }
}

void DiscardOutput(OutputFile* output) {
  if (output->stream && output->stream != stdout) fclose(output->stream);
  output->stream = nullptr;
  if (output->kept_fd >= 0) close(output->kept_fd);
  output->kept_fd = -1;
  if (output->temp && g_temp_is_ours) {
    SignalsHeld held;
    unlink(output->temp);
    g_temp_is_ours = 0;
  }
}
