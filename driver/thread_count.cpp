// The CPUs a process may use: its affinity and its cgroup's quota.
#include "thread_count.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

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

// The process's cgroup (v2) quota, "QUOTA PERIOD" in cpu.max, rounded up;
// INT_MAX where there is none.
int QuotaCpus() {
  char cgroup[512], path[600], quota[64];
  ReadSmall("/proc/self/cgroup", cgroup, sizeof cgroup);
  const char* own = strstr(cgroup, "0::");
  if (own) {
    char* end = strchr(const_cast<char*>(own), '\n');
    if (end) *end = 0;
    snprintf(path, sizeof path, "/sys/fs/cgroup%s/cpu.max", own + 3);
  } else {
    snprintf(path, sizeof path, "/sys/fs/cgroup/cpu.max");
  }
  ReadSmall(path, quota, sizeof quota);
  long limit = 0, period = 0;
  if (sscanf(quota, "%ld %ld", &limit, &period) != 2 || limit <= 0 ||
      period <= 0)
    return INT_MAX;
  return static_cast<int>(
      std::min<long>((limit + period - 1) / period, INT_MAX));
}

}  // namespace

int CpuLimit() { return std::max(std::min(AffinityCpus(), QuotaCpus()), 1); }

int DefaultThreads(int32_t records, int cpus) {
  return std::max(std::min(cpus, records / kRecordsPerThread), 1);
}
