// The CPUs and the memory a process may take, from its affinity, its
// cgroups and its resource limits.
#include "crew/limits.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crew/workers.h"

namespace keysort {

namespace {

constexpr size_t kPathRoom = 1024;
constexpr size_t kCgroupListRoom = 8192;  // a line per hierarchy

// The text of a small file, or "" where it cannot be read.
void ReadSmall(const char* path, char* text, size_t size) {
  text[0] = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t got = read(fd, text, size - 1);
  close(fd);
  text[got > 0 ? got : 0] = 0;
}

// The text of a group's `file` under `root`: cgroup v1 mounts each
// hierarchy as its list of controllers, cgroup v2 has one.
void ReadSmallAt(char* text, size_t size, const char* root,
                 const char* controllers, const char* group, const char* file) {
  char path[kPathRoom];
  if (controllers)
    snprintf(path, sizeof path, "%s/%s%s/%s", root, controllers, group, file);
  else
    snprintf(path, sizeof path, "%s%s/%s", root, group, file);
  ReadSmall(path, text, size);
}

int AffinityCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

// QUOTA over PERIOD, rounded up; INT_MAX where they set no quota.
int QuotaOver(long quota, long period) {
  if (quota <= 0 || period <= 0) return INT_MAX;
  return static_cast<int>(
      std::min<long>((quota + period - 1) / period, INT_MAX));
}

// cgroup v2: "QUOTA PERIOD" in cpu.max of the group, "max" for none.
int QuotaV2(const char* root, const char* group) {
  char text[64];
  ReadSmallAt(text, sizeof text, root, nullptr, group, "cpu.max");
  long quota = 0, period = 0;
  if (sscanf(text, "%ld %ld", &quota, &period) != 2) return INT_MAX;
  return QuotaOver(quota, period);
}

// cgroup v1: cpu.cfs_quota_us over cpu.cfs_period_us in the group of the
// hierarchy that holds the cpu controller, mounted as its controller list;
// a quota of -1 for none.
int QuotaV1(const char* root, const char* controllers, const char* group) {
  char text[64];
  long quota = 0, period = 0;
  ReadSmallAt(text, sizeof text, root, controllers, group, "cpu.cfs_quota_us");
  if (sscanf(text, "%ld", &quota) != 1) return INT_MAX;
  ReadSmallAt(text, sizeof text, root, controllers, group, "cpu.cfs_period_us");
  if (sscanf(text, "%ld", &period) != 1) return INT_MAX;
  return QuotaOver(quota, period);
}

// A limit in bytes as a cgroup file states it, INT64_MAX for "max", none or
// a value no machine reaches (cgroup v1's "no limit" is near 2^63).
int64_t BytesLimit(const char* text) {
  char* end = nullptr;
  const long long bytes = strtoll(text, &end, 10);
  return end == text || bytes <= 0 ? INT64_MAX : static_cast<int64_t>(bytes);
}

int64_t MemoryV2(const char* root, const char* group) {
  char text[64];
  ReadSmallAt(text, sizeof text, root, nullptr, group, "memory.max");
  return BytesLimit(text);
}

int64_t MemoryV1(const char* root, const char* controllers, const char* group) {
  char text[64];
  ReadSmallAt(text, sizeof text, root, controllers, group,
              "memory.limit_in_bytes");
  return BytesLimit(text);
}

bool HasController(const char* controllers, const char* wanted) {
  const size_t length = strlen(wanted);
  for (const char* c = controllers; c; c = strchr(c, ',')) {
    if (*c == ',') ++c;
    if (strncmp(c, wanted, length) == 0 && (c[length] == ',' || !c[length]))
      return true;
  }
  return false;
}

// Calls visit(controllers, group) for each line "ID:CONTROLLERS:GROUP" of
// `self`, controllers "" for cgroup v2's.
template <typename Visit>
void VisitCgroups(const char* self, Visit visit) {
  for (const char* line = self; *line;) {
    const char* end = strchr(line, '\n');
    const size_t length = end ? end - line : strlen(line);
    char entry[kPathRoom];
    snprintf(entry, sizeof entry, "%.*s", static_cast<int>(length), line);
    char* controllers = strchr(entry, ':');
    char* group = controllers ? strchr(controllers + 1, ':') : nullptr;
    if (group) {
      *controllers++ = 0;
      *group++ = 0;
      visit(controllers, group);
    }
    line += length + (end ? 1 : 0);
  }
}

const char* SelfCgroups() {
  static char self[kCgroupListRoom];
  ReadSmall("/proc/self/cgroup", self, sizeof self);
  return self;
}

// The bytes of address space this process maps now.
int64_t MappedBytes() {
  char text[128];
  ReadSmall("/proc/self/statm", text, sizeof text);
  long long pages = 0;
  if (sscanf(text, "%lld", &pages) != 1) return 0;
  return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

}  // namespace

int CgroupQuotaCpus(const char* root, const char* self) {
  int cpus = INT_MAX;
  VisitCgroups(self, [&](const char* controllers, const char* group) {
    if (!*controllers)
      cpus = std::min(cpus, QuotaV2(root, group));
    else if (HasController(controllers, "cpu"))
      cpus = std::min(cpus, QuotaV1(root, controllers, group));
  });
  return cpus;
}

int CpuLimit() {
  const int quota = CgroupQuotaCpus("/sys/fs/cgroup", SelfCgroups());
  return std::max(std::min(AffinityCpus(), quota), 1);
}

int64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return INT64_MAX;
  return pages > INT64_MAX / page ? INT64_MAX : int64_t{pages} * page;
}

int64_t CgroupMemoryLimit(const char* root, const char* self) {
  int64_t bytes = INT64_MAX;
  VisitCgroups(self, [&](const char* controllers, const char* group) {
    if (!*controllers)
      bytes = std::min(bytes, MemoryV2(root, group));
    else if (HasController(controllers, "memory"))
      bytes = std::min(bytes, MemoryV1(root, controllers, group));
  });
  return bytes;
}

int64_t MemoryLimit(int threads) {
  int64_t limit = std::min(PhysicalMemory(),
                           CgroupMemoryLimit("/sys/fs/cgroup", SelfCgroups()));
  rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const int64_t left = static_cast<int64_t>(space.rlim_cur) - MappedBytes() -
                         int64_t{threads} * int64_t{kWorkerStackSize};
    limit = std::min(limit, std::max<int64_t>(left, 0));
  }
  return limit;
}

}  // namespace keysort
