/*
 * Works out where the session bus listens, has ProbeBus() try it for a second and, on silence
 * alone, overwrites the environment variable that D-Bus clients in this process read later.
 */
#include "platform/session/session_bus_check.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/session/bus_probe.h"
#include "text/ascii.h"

std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  std::string socket = std::string(runtime) + "/bus";
  std::error_code error;
  if (!std::filesystem::is_socket(socket, error)) return {};
  // Escaped because a D-Bus address gives bytes such as "," and ";" a meaning of their own: a
  // folder name holding one would otherwise break the address apart.
  return "unix:path=" + PercentEncoded(socket, "-_/.\\*");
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
