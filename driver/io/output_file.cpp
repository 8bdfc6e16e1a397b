// The temporary file beside the target: its name, its creation, its mode and
// owner, the rename, and its removal.
#include "io/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "crew/memory.h"
#include "io/attributes.h"
#include "io/failure.h"
#include "io/fatal_signals.h"

namespace keysort {

namespace {

// ".NAME." before the random part, which is this many letters.
constexpr size_t kRandomLetters = 6;
constexpr size_t kTempDecoration = 2 + kRandomLetters;  // "." and "."
constexpr long kDefaultNameMax = 255;
constexpr int kCreateAttempts = 100;
// The bits a finished file may take: read, write and execute for its owner,
// its group and others, never set-user-ID, set-group-ID or sticky.
constexpr mode_t kPermissionBits = 0777;
// A temporary file's bits until it is finished: its creator's alone.
constexpr mode_t kCreatedBits = 0600;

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
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreatedBits);
    if (fd >= 0) {
      RemoveOnFatalSignal(output->dir_fd, output->temp_base);
      output->temp_is_ours = true;
      return fd;
    }
    if (errno != EEXIST || attempt == kCreateAttempts) throw Refusal{errno};
  }
}

// Where a process's descriptors can be named, for linking a file that has
// no name.
constexpr char kOwnDescriptors[] = "/proc/self/fd";

// The temporary file without a name in the folder, where the kernel and the
// file system make one and its descriptor can be linked later; else -1,
// for one under a name. Raises Refusal where the folder refuses it.
int CreateNameless(const OutputFile& output) {
  if (access(kOwnDescriptors, X_OK) != 0) return -1;
  const int fd = openat(output.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                        kCreatedBits);
  if (fd >= 0) return fd;
  if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return -1;
  throw Refusal{errno};
}

// Gives the nameless temporary file a fresh name in its folder, armed for
// removal by the signal handler from the moment it has it, for the rename.
void LinkNameless(OutputFile* output, int fd) {
  char path[sizeof kOwnDescriptors + 16];
  snprintf(path, sizeof path, "%s/%d", kOwnDescriptors, fd);
  uint64_t state = RandomSeed();
  for (int attempt = 1;; ++attempt) {
    FatalSignalsHeld held;
    FillRandomLetters(output->temp_base, &state);
    if (linkat(AT_FDCWD, path, output->dir_fd, output->temp_base,
               AT_SYMLINK_FOLLOW) == 0) {
      RemoveOnFatalSignal(output->dir_fd, output->temp_base);
      output->temp_is_ours = true;
      output->nameless = false;
      return;
    }
    if (errno != EEXIST || attempt == kCreateAttempts) throw Refusal{errno};
  }
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Gives the temporary file the owner and group of `old`; returns whether
// both are kept. Where root's change of both is refused, an owner may still
// keep a group it belongs to.
bool KeepOwner(int fd, const struct stat& old) {
  struct stat now;
  if (fstat(fd, &now) != 0) throw Refusal{errno};
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
  if (fchown(fd, old.st_uid, old.st_gid) == 0) {
    // A file given away stays the caller's to finish, and to remove from a
    // sticky folder, only where the caller may change any file's mode:
    // else it is taken back.
    if (fchmod(fd, kCreatedBits) == 0) return true;
    if (fchown(fd, now.st_uid, now.st_gid) != 0) throw Refusal{errno};
  }
  return fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 &&
         now.st_uid == old.st_uid;
}

// Copies the extended attributes of the target onto the temporary file.
void KeepAttributes(const OutputFile& output, int fd) {
  const int old = openat(output.dir_fd, output.base,
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (old < 0) throw Refusal{errno};
  try {
    CopyAttributes(old, fd);
  } catch (...) {
    close(old);
    throw;
  }
  close(old);
}

// Where the symlinks at `path` lead: the file they name, or where the last
// of them points when that names nothing yet; `path` itself where nothing
// is there.
const char* FollowLinks(const char* path) {
  constexpr int kMostLinks = 40;  // as the kernel follows them
  char* followed = static_cast<char*>(BigBlock(PATH_MAX, 1));
  if (realpath(path, followed)) return followed;
  if (errno != ENOENT) throw Refusal{errno};
  if (strlen(path) >= PATH_MAX) throw Refusal{ENAMETOOLONG};
  strcpy(followed, path);
  char* link = static_cast<char*>(BigBlock(PATH_MAX, 1));
  for (int links = 0;; ++links) {
    struct stat info;
    if (lstat(followed, &info) != 0 || !S_ISLNK(info.st_mode)) return followed;
    if (links == kMostLinks) throw Refusal{ELOOP};
    const ssize_t length = readlink(followed, link, PATH_MAX - 1);
    if (length < 0) throw Refusal{errno};
    link[length] = 0;
    // A relative link is read from the folder the link stands in, whose
    // part of the path stays.
    const char* slash = strrchr(followed, '/');
    const size_t folder = link[0] == '/' || !slash ? 0 : slash - followed + 1;
    if (folder + length >= PATH_MAX) throw Refusal{ENAMETOOLONG};
    memcpy(followed + folder, link, length + 1);
  }
}

// A device or FIFO, opened for writing as it is, never replaced.
void OpenInPlace(OutputFile* output, const char* path) {
  output->name = path;
  const int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Refusal{errno};
  output->stream = fdopen(fd, "w");
  if (!output->stream) {
    const int error = errno;
    close(fd);
    throw Refusal{error};
  }
}

void CloseStream(OutputFile* output) {
  FILE* stream = output->stream;
  output->stream = nullptr;
  if (fclose(stream) != 0) throw Refusal{errno};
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
  const bool found =
      fstatat(output->dir_fd, output->base, &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (found && S_ISDIR(info.st_mode)) throw Refusal{EISDIR};
  output->over_a_file = found && S_ISREG(info.st_mode);
  const long name_max = NameMax(output->dir_fd);
  if (static_cast<long>(strlen(output->base)) > name_max)
    throw Refusal{ENAMETOOLONG};
  output->temp_base = output->temp + directory_length;
  CompleteTempName(output->temp_base, output->base, name_max);
  HandleFatalSignals();
  int fd = CreateNameless(*output);
  output->nameless = fd >= 0;
  if (fd < 0) fd = CreateExclusive(output);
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
}

void CreateNamedOutput(OutputFile* output, const char* path) {
  struct stat info;
  const bool found = stat(path, &info) == 0;
  if (found && S_ISSOCK(info.st_mode))
    throw Refusal{0, "is a socket, not a file"};
  if (found && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
                S_ISFIFO(info.st_mode))) {
    OpenInPlace(output, path);
    return;
  }
  CreateOutput(output, FollowLinks(path));
  output->name = path;
}

void KeepReplacedFile(OutputFile* output) {
  if (!output->temp) return;
  struct stat old;
  if (fstatat(output->dir_fd, output->base, &old, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(old.st_mode)) {
    // What an only copy carries is never dropped without a word.
    if (output->only_copy) throw Refusal{0, "not a regular file"};
    return;
  }
  output->replaces_file = true;
  output->links = old.st_nlink;
  output->mode = old.st_mode & kPermissionBits;
  // Owner and group first: a bit given before them would grant it to the
  // caller's group.
  const int fd = fileno(output->stream);
  if (!KeepOwner(fd, old) && output->only_copy)
    throw Refusal{0, "cannot keep its owner and group"};
  if (output->only_copy) KeepAttributes(*output, fd);
}

void FinishOutput(OutputFile* output, mode_t input_mode) {
  if (fflush(output->stream) != 0) throw Refusal{errno};
  if (!output->temp) {
    // Standard output stays open for exit; a device's close may fail.
    if (output->stream != stdout) CloseStream(output);
    return;
  }
  int fd = fileno(output->stream);
  if (!output->replaces_file)
    output->mode = input_mode & 0666 & ~CurrentUmask();
  if (fchmod(fd, output->mode) != 0) throw Refusal{errno};
  if (output->only_copy && fsync(fd) != 0) throw Refusal{errno};
  // A nameless file lives while it is open: it is closed once named.
  if (!output->nameless) CloseStream(output);
}

int ReplaceTarget(OutputFile* output) {
  if (!output->temp) return 0;
  if (output->nameless) {
    LinkNameless(output, fileno(output->stream));
    CloseStream(output);
  }
  // The folder's held descriptor cannot be synced; one for reading is
  // opened before the rename, so that nothing can fail after it but the
  // sync itself.
  int folder = -1, unsynced = 0;
  if (output->only_copy) {
    folder = openat(output->dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) unsynced = errno;
  }
  {
    FatalSignalsHeld held;
    if (renameat(output->dir_fd, output->temp_base, output->dir_fd,
                 output->base) != 0) {
      const int error = errno;
      if (folder >= 0) close(folder);
      throw Refusal{error};
    }
    KeepOnFatalSignal();
    output->temp_is_ours = false;
  }
  if (folder >= 0) {
    if (fsync(folder) != 0) unsynced = errno;
    close(folder);
  }
  return unsynced;
}

const char* DiscardOutput(OutputFile* output) {
  if (output->stream && output->stream != stdout) fclose(output->stream);
  output->stream = nullptr;
  if (!output->temp_is_ours) return nullptr;
  FatalSignalsHeld held;
  bool left =
      unlinkat(output->dir_fd, output->temp_base, 0) != 0 && errno != ENOENT;
  KeepOnFatalSignal();
  output->temp_is_ours = false;
  return left ? output->temp : nullptr;
}

void CloseOutput(OutputFile* output) {
  if (output->dir_fd >= 0) close(output->dir_fd);
  output->dir_fd = -1;
}

}  // namespace keysort
