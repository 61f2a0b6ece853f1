/*
 * Starts dbus-daemon as a child process with its output in a file, then polls that file for the
 * address the daemon prints.
 */
#include "support/private_bus.h"

#include <stdexcept>
#include <vector>

PrivateBus::PrivateBus(const TempDir& dir, const std::string& listen) {
  std::filesystem::path out = dir.path() / "bus-address";
  std::vector<std::string> args{"--config-file=" TARVOK_TEST_BUS, "--nofork", "--print-address=1"};
  if (!listen.empty()) args.push_back("--address=" + listen);
  daemon_ = std::make_unique<ChildProcess>(
      "/usr/bin/dbus-daemon", ChildProcess::Options{.args = std::move(args), .output = out});
  if (!PollUntil(kEventBound, [&] {
        address_ = FileText(out);
        // The newline shows that the address was written whole; it is stripped below.
        return address_.ends_with('\n');
      })) {
    throw std::runtime_error("the test's bus did not start");
  }
  address_.pop_back();
}
