#include "platform/session/session_bus_check.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/session/bus_probe.h"

namespace {

// A value in a D-Bus address, with every byte but the few that may stand
// as they are written as %XX.
std::string Escape(const std::string& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : value) {
    if (std::isalnum(c) || std::strchr("-_/.\\*", c) != nullptr) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

}  // namespace

std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  std::string socket = std::string(runtime) + "/bus";
  std::error_code error;
  if (!std::filesystem::is_socket(socket, error)) return {};
  return "unix:path=" + Escape(socket);
}

bool SessionBusAnswers() {
  std::string address = SessionBusAddress();
  if (address.empty()) return true;
  if (ProbeBus(address, std::chrono::seconds(1)) != BusAnswer::kSilent) return true;
  // An address of no known kind: the D-Bus library refuses it at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  std::fprintf(stderr,
               "tarvok: the session bus at %s does not answer: running without it "
               "(no desktop notifications, no accessibility)\n",
               address.c_str());
  std::fflush(stderr);
  return false;
}
