// The temporary file beside the target: its name, its creation, its mode and
// owner, the rename, and its removal.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "big_block.h"
#include "failure.h"
#include "fatal_signals.h"

namespace {

// ".NAME." before the random part, which is this many letters.
constexpr size_t kRandomLetters = 6;
constexpr size_t kTempDecoration = 2 + kRandomLetters;  // "." and "."
constexpr long kDefaultNameMax = 255;
constexpr int kCreateAttempts = 100;
// The bits a finished file may take: read, write and execute for its owner,
// its group and others, never set-user-ID, set-group-ID or sticky.
constexpr mode_t kPermissionBits = 0777;

long NameMax(int dir_fd) {
  long name_max = fpathconf(dir_fd, _PC_NAME_MAX);
  return name_max > 0 ? name_max : kDefaultNameMax;
}

// Room for "DIR/.NAME.XXXXXX", holding only "DIR/" for now.
char* FolderPrefix(const char* target, size_t directory_length,
                   size_t name_length) {
  char* temp = static_cast<char*>(
      BigBlock(directory_length + name_length + kTempDecoration + 1, 1));
  memcpy(temp, target, directory_length);
  return temp;
}

// Completes "DIR/.NAME.XXXXXX" behind the folder's prefix, NAME cut so that
// the decorated name fits `name_max`. The random letters are left as X, to
// be filled for each attempt.
void CompleteTempName(char* name_in_folder, const char* name, long name_max) {
  size_t length = std::min<size_t>(
      strlen(name), std::max<long>(name_max - kTempDecoration, 1));
  char* p = name_in_folder;
  *p++ = '.';
  memcpy(p, name, length);
  p += length;
  *p++ = '.';
  memset(p, 'X', kRandomLetters);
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

uint64_t RandomSeed() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(getpid()) << 32 ^
         static_cast<uint64_t>(now.tv_sec) * 1000000007u ^
         static_cast<uint64_t>(now.tv_nsec);
}

// Creates the temporary file under a fresh name, armed for removal by the
// signal handler from the moment it exists. Returns its descriptor.
int CreateExclusive(OutputFile* output) {
  uint64_t state = RandomSeed();
  for (int attempt = 1;; ++attempt) {
    FatalSignalsHeld held;
    FillRandomLetters(output->temp_base, &state);
    int fd = openat(output->dir_fd, output->temp_base,
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      RemoveOnFatalSignal(output->dir_fd, output->temp_base);
      output->temp_is_ours = true;
      return fd;
    }
    if (errno != EEXIST || attempt == kCreateAttempts) throw Refusal{errno};
  }
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the new file the old one's owner and group where the process may:
// root may both, an owner may keep a group it belongs to. Otherwise the file
// stays the caller's. A change of owner can clear permission bits, so the
// mode is given again.
void KeepOwner(const OutputFile& output) {
  if (fchown(output.kept_fd, output.old_uid, output.old_gid) == 0 ||
      fchown(output.kept_fd, static_cast<uid_t>(-1), output.old_gid) == 0)
    fchmod(output.kept_fd, output.mode);
}

}  // namespace

void CreateOutput(OutputFile* output, const char* target) {
  output->name = target;
  const char* slash = strrchr(target, '/');
  const size_t directory_length = slash ? slash - target + 1 : 0;
  output->base = target + directory_length;
  output->temp = FolderPrefix(target, directory_length, strlen(output->base));
  output->dir_fd = open(directory_length ? output->temp : ".",
                        O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (output->dir_fd < 0) throw Refusal{errno};
  struct stat info;
  if (fstatat(output->dir_fd, output->base, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(info.st_mode))
    throw Refusal{EISDIR};
  const long name_max = NameMax(output->dir_fd);
  if (static_cast<long>(strlen(output->base)) > name_max)
    throw Refusal{ENAMETOOLONG};
  output->temp_base = output->temp + directory_length;
  CompleteTempName(output->temp_base, output->base, name_max);
  HandleFatalSignals();
  int fd = CreateExclusive(output);
  output->stream = fdopen(fd, "w");
  if (!output->stream) {
    int error = errno;
    close(fd);
    throw Refusal{error};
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
  if (fstatat(output->dir_fd, output->base, &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode)) {
    output->mode = old.st_mode & kPermissionBits;
    output->old_uid = old.st_uid;
    output->old_gid = old.st_gid;
    // The owner changes only once the file is in place: a file given away
    // before could not be removed from a sticky folder if the rename failed.
    output->kept_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  if (fchmod(fd, output->mode) != 0) throw Refusal{errno};
  if (output->durable && fsync(fd) != 0) throw Refusal{errno};
  FILE* stream = output->stream;
  output->stream = nullptr;
  if (fclose(stream) != 0) throw Refusal{errno};
}

void ReplaceTarget(OutputFile* output) {
  if (!output->temp) return;
  {
    FatalSignalsHeld held;
    if (renameat(output->dir_fd, output->temp_base, output->dir_fd,
                 output->base) != 0)
      throw Refusal{errno};
    KeepOnFatalSignal();
    output->temp_is_ours = false;
  }
  if (output->kept_fd >= 0) {
    KeepOwner(*output);
    close(output->kept_fd);
    output->kept_fd = -1;
  }
}

const char* DiscardOutput(OutputFile* output) {
  if (output->stream && output->stream != stdout) fclose(output->stream);
  output->stream = nullptr;
  if (output->kept_fd >= 0) close(output->kept_fd);
  output->kept_fd = -1;
  if (!output->temp_is_ours) return nullptr;
  FatalSignalsHeld held;
  bool left =
      unlinkat(output->dir_fd, output->temp_base, 0) != 0 && errno != ENOENT;
  KeepOnFatalSignal();
  output->temp_is_ours = false;
  return left ? output->temp : nullptr;
}

void CloseOutput(OutputFile* output) {
  if (output->kept_fd >= 0) close(output->kept_fd);
  if (output->dir_fd >= 0) close(output->dir_fd);
  output->kept_fd = output->dir_fd = -1;
}

// Makes a rename in the folder last: the folder is opened for reading, as
// its held descriptor cannot be synced.
void SyncFolder(const OutputFile& output) {
  if (!output.durable) return;
  int fd = openat(output.dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Refusal{errno};
  int synced = fsync(fd);
  int error = errno;
  close(fd);
  if (synced != 0) throw Refusal{error};
}
