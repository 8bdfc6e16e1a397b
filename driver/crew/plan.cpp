// The CPUs a process may use, its affinity and its cgroup's quota, and the
// threads each step takes of them.
#include "crew/plan.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "crew/workers.h"
#include "order/first_split.h"
#include "order/text_ranges.h"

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
  char path[kPathRoom], text[64];
  snprintf(path, sizeof path, "%s%s/cpu.max", root, group);
  ReadSmall(path, text, sizeof text);
  long quota = 0, period = 0;
  if (sscanf(text, "%ld %ld", &quota, &period) != 2) return INT_MAX;
  return QuotaOver(quota, period);
}

// cgroup v1: cpu.cfs_quota_us over cpu.cfs_period_us in the group of the
// hierarchy that holds the cpu controller, mounted as its controller list;
// a quota of -1 for none.
int QuotaV1(const char* root, const char* controllers, const char* group) {
  char path[kPathRoom], text[64];
  long quota = 0, period = 0;
  snprintf(path, sizeof path, "%s/%s%s/cpu.cfs_quota_us", root, controllers,
           group);
  ReadSmall(path, text, sizeof text);
  if (sscanf(text, "%ld", &quota) != 1) return INT_MAX;
  snprintf(path, sizeof path, "%s/%s%s/cpu.cfs_period_us", root, controllers,
           group);
  ReadSmall(path, text, sizeof text);
  if (sscanf(text, "%ld", &period) != 1) return INT_MAX;
  return QuotaOver(quota, period);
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

}  // namespace

int CgroupQuotaCpus(const char* root, const char* self) {
  int cpus = INT_MAX;
  // Lines of "ID:CONTROLLERS:GROUP"; cgroup v2's has no controllers.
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
      if (!*controllers)
        cpus = std::min(cpus, QuotaV2(root, group));
      else if (HasController(controllers, "cpu"))
        cpus = std::min(cpus, QuotaV1(root, controllers, group));
    }
    line += length + (end ? 1 : 0);
  }
  return cpus;
}

int CpuLimit() {
  static char self[kCgroupListRoom];
  ReadSmall("/proc/self/cgroup", self, sizeof self);
  const int quota = CgroupQuotaCpus("/sys/fs/cgroup", self);
  return std::max(std::min(AffinityCpus(), quota), 1);
}

int DefaultThreads(int32_t records, int cpus) {
  return std::max(std::min(cpus, records / kRecordsPerThread), 1);
}

ThreadPlan PlanThreads(int asked, int cpus) {
  if (asked > 0) return ThreadPlan(asked, 0);
  return ThreadPlan(0, cpus > 0 ? cpus : CpuLimit());
}

int ThreadPlan::Most() const {
  return std::min({asked_ > 0 ? asked_ : cpus_, kMaxRanges, kMaxWorkers});
}

int ThreadPlan::ForText(int64_t length) const {
  if (asked_ > 0) return Most();
  return static_cast<int>(
      std::min<int64_t>(Most(), 1 + length / kBytesPerCountThread));
}

int ThreadPlan::ForSort(int32_t records, int32_t largest) const {
  if (largest < 2) return 1;
  return asked_ > 0 ? Most() : DefaultThreads(records, Most());
}

int32_t ThreadPlan::ForScratch(const int32_t* sizes, int workers,
                               int32_t records) const {
  int32_t scratch = sizes[0];
  for (int t = 1; t < std::min(workers, kWeightCount); ++t) {
    if (asked_ == 0 && scratch + sizes[t] > records / 2) break;
    scratch += sizes[t];
  }
  return scratch;
}

int ThreadPlan::ForFirstParts(int workers, const int32_t* part_sizes, int parts,
                              int32_t scratch) const {
  int fit = 0;
  for (int32_t used = 0; fit < std::min(workers, parts); ++fit) {
    used += part_sizes[fit];
    if (used > scratch) break;
  }
  return std::max(fit, 1);
}

int ThreadPlan::ForTouch(int sort_workers, int ranges) const {
  const int touch = std::max(sort_workers, ranges);
  return touch < 2 ? 0 : touch;
}

int ThreadPlan::ForFaultIn(long huge_pages) const {
  if (huge_pages < kCrewFaultPages) return 0;
  const int crew = static_cast<int>(
      std::min<long>({asked_ > 0 ? asked_ : cpus_, kMaxWorkers, huge_pages}));
  return crew < 2 ? 0 : crew;
}

int ThreadPlan::ForWrite(int sort_workers, int slots, int chunks) const {
  return std::min({sort_workers, slots, chunks + 1});
}

}  // namespace keysort
