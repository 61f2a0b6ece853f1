#pragma once

// glibc 2.36 declares the pidfd calls without C linkage for C++ callers;
// later versions do, and the block below then changes nothing.
extern "C" {
#include <sys/pidfd.h>
}
