#include "support/private_bus.h"

#include <stdexcept>

PrivateBus::PrivateBus(const TempDir& dir) {
  std::filesystem::path out = dir.path() / "bus-address";
  daemon_ = std::make_unique<ChildProcess>(
      "/usr/bin/dbus-daemon", ChildProcess::Options{.args = {"--config-file=" TARVOK_TEST_BUS,
                                                             "--nofork", "--print-address=1"},
                                                    .output = out});
  if (!PollUntil(kEventBound, [&] {
        address_ = FileText(out);
        return address_.ends_with('\n');
      })) {
    throw std::runtime_error("the test's bus did not start");
  }
  address_.pop_back();
}
