#include "platform/bus/bus_connection.h"

#include <fcntl.h>

#include "platform/ending/connection_cutter.h"

BusConnection::BusConnection(const std::string& address, Clock::time_point deadline)
    : deadline_(deadline) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return;
  // Connecting a local socket does not wait; the greeting and the
  // authentication are waited for by the first call, which the cutter can
  // end.
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  // Our own copy, as sd-bus closes its own descriptor when it likes and the
  // number may be reused.
  int fd = sd_bus_get_fd(bus);
  watched_.Reset(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (watched_.valid()) registered_ = std::make_unique<CutterRegistration>(watched_.get());
  if (!registered_ || registered_->cut()) {
    sd_bus_close_unref(bus);
    return;
  }
  bus_ = bus;
}

BusConnection::~BusConnection() {
  registered_.reset();
  watched_.Reset();
  // Nothing is left to send: a flush could wait on a server that does not
  // read.
  if (bus_ != nullptr) sd_bus_close_unref(bus_);
}

BusMessage BusConnection::NewCall(const char* destination, const char* path, const char* interface,
                                  const char* member) {
  sd_bus_message* call = nullptr;
  if (!ok() ||
      sd_bus_message_new_method_call(bus_, &call, destination, path, interface, member) < 0) {
    return Empty();
  }
  return {call, sd_bus_message_unref};
}

std::uint64_t BusConnection::MicrosecondsLeft() const {
  auto left = std::chrono::ceil<std::chrono::microseconds>(deadline_ - Clock::now());
  return left.count() > 0 ? static_cast<std::uint64_t>(left.count()) : 0;
}

bool BusConnection::Ready() {
  // sd-bus would wait for the greeting without our deadline.
  for (;;) {
    int r = sd_bus_is_ready(bus_);
    if (r != 0) return r > 0;
    r = sd_bus_process(bus_, nullptr);
    if (r < 0) return false;
    if (r > 0) continue;
    std::uint64_t left = MicrosecondsLeft();
    if (left == 0 || sd_bus_wait(bus_, left) < 0) return false;
  }
}

BusMessage BusConnection::Send(sd_bus_message* call) {
  if (!Ready()) return Empty();
  std::uint64_t left = MicrosecondsLeft();
  // 0 would mean sd-bus's own default of 25 seconds.
  if (left == 0) return Empty();
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call(bus_, call, left, &error, &reply);
  sd_bus_error_free(&error);
  if (r < 0) {
    sd_bus_message_unref(reply);
    return Empty();
  }
  return {reply, sd_bus_message_unref};
}
