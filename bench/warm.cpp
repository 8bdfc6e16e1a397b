// Writes back what earlier runs left dirty, then touches fresh memory and
// gives it back, just before a timed run, so that every command starts on
// memory the host has just backed and waits on no other run's writeback: on
// a virtual machine, memory freed seconds ago goes back to the host, and the
// next process that takes it clears it many times more slowly.
//
//   warm BYTES [FROM TO]
//
// With FROM and TO, first copies the file FROM over TO, for a run that
// changes its input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: warm BYTES [FROM TO]\n");
    return 2;
  }
  if (argc == 4) {
    std::ifstream from(argv[2], std::ios::binary);
    std::ofstream to(argv[3], std::ios::binary | std::ios::trunc);
    if (!(to << from.rdbuf()) || !to.flush()) return 2;
  }
  sync();
  const size_t bytes = strtoull(argv[1], nullptr, 10);
  if (bytes == 0) return 0;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return 2;
  madvise(block, bytes, MADV_HUGEPAGE);
  const long page = sysconf(_SC_PAGESIZE);
  for (size_t at = 0; at < bytes; at += page)
    static_cast<volatile char*>(block)[at] = 1;
  return munmap(block, bytes) == 0 ? 0 : 2;
}
