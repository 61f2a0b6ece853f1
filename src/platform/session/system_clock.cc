/*
 * Reads the clocks afresh at each call, but the boot ID once, at construction. BootTime() counts
 * from the start of a boot, so two of its values can be compared only under the same boot ID.
 */
#include "platform/session/system_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace {

std::chrono::nanoseconds Read(clockid_t id) {
  timespec now{};
  clock_gettime(id, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

SystemClock::SystemClock() : boot_id_(ReadBootId()) {}

std::chrono::nanoseconds SystemClock::Steady() { return Read(CLOCK_MONOTONIC); }

TimeOfDay SystemClock::LocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // Nanoseconds become hundredths of a second, cut and not rounded: 987654321 / 10000000 gives 98,
  // so the field stays within 0 to 99.
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 10000000)};
}

std::int64_t SystemClock::WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

std::chrono::nanoseconds SystemClock::BootTime() { return Read(CLOCK_BOOTTIME); }

std::string ReadBootId() {
  UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  // Larger than the 37 bytes expected, so that a longer text shows in the count and is refused
  // instead of passing as a cut one.
  char text[64];
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), text, sizeof text);
  } while (n < 0 && errno == EINTR);
  // A UUID: 36 characters of hexadecimal digits and dashes, then a newline.
  if (n != 37 || text[36] != '\n') return {};
  std::string id(text, 36);
  for (char c : id) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!hex && c != '-') return {};
  }
  return id;
}
