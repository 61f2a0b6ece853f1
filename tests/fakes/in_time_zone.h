#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

/// Sets the process's time zone to `zone` for the life of the object, as
/// TZ sets it for a program, and puts back the one before.
class InTimeZone {
 public:
  explicit InTimeZone(const char* zone) {
    if (const char* before = ::getenv("TZ")) before_ = before;
    Set(zone);
  }
  ~InTimeZone() {
    if (before_) {
      Set(before_->c_str());
    } else {
      ::unsetenv("TZ");
      ::tzset();
    }
  }
  InTimeZone(const InTimeZone&) = delete;
  InTimeZone& operator=(const InTimeZone&) = delete;

  /// Changes the zone in force now, as moving to another zone does.
  static void Set(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> before_;
};
