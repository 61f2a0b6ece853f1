// Walks the process list WALKS times, ours or the reference walk, for
// scripts/syscall_count.sh to count the system calls of. With PAUSE_MS it
// waits that long before each walk, as a waiting Tarvok does between looks,
// and prints the CPU time one walk took on average.
//
//   syscall_walk ours|reference WALKS [PAUSE_MS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "walks.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: syscall_walk ours|reference WALKS [PAUSE_MS]\n");
    return 2;
  }
  std::string_view kind = argv[1];
  int walks = std::atoi(argv[2]);
  int pause_ms = argc == 4 ? std::atoi(argv[3]) : 0;
  ProcTaskServices tasks;
  double cpu = 0;
  for (int i = 0; i < walks; ++i) {
    if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    double before = CpuSeconds();
    if (kind == "ours") {
      if (OurWalk(tasks)) return 1;
    } else {
      ReferenceWalk();
    }
    cpu += CpuSeconds() - before;
  }
  if (pause_ms > 0 && walks > 0) {
    std::printf("%s: %.0f µs of CPU per walk, %d walks %d ms apart\n", argv[1], cpu / walks * 1e6,
                walks, pause_ms);
  }
  return 0;
}
