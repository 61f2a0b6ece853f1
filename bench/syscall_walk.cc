// Walks the process list WALKS times, ours or the reference walk, for
// scripts/syscall_count.sh to count the system calls of.
//
//   syscall_walk ours|reference WALKS
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "walks.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: syscall_walk ours|reference WALKS\n");
    return 2;
  }
  std::string_view kind = argv[1];
  int walks = std::atoi(argv[2]);
  ProcTaskServices tasks;
  for (int i = 0; i < walks; ++i) {
    if (kind == "ours") {
      if (OurWalk(tasks)) return 1;
    } else {
      ReferenceWalk();
    }
  }
  return 0;
}
