#include "platform/bus/bus_connection.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <string_view>

#include "platform/ending/connection_cutter.h"

BusConnection::BusConnection(const std::string& address, Clock::time_point deadline)
    : deadline_(deadline) {
  sd_bus* bus = nullptr;
  error_ = sd_bus_new(&bus);
  if (error_ < 0) return;
  // Connecting does not wait (a TCP connection is completed by the first
  // wait); the greeting and the authentication are waited for by the first
  // call, which the cutter can end. A call's own timeout never outlasts the
  // whole.
  auto budget = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
  error_ = sd_bus_set_address(bus, address.c_str());
  if (error_ >= 0) error_ = sd_bus_set_bus_client(bus, 1);
  if (error_ >= 0 && budget.count() > 0)
    error_ = sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(budget.count()));
  if (error_ >= 0) error_ = sd_bus_start(bus);
  if (error_ < 0) {
    sd_bus_close_unref(bus);
    return;
  }
  error_ = 0;
  // Our own copy, as sd-bus closes its own descriptor when it likes and the
  // number may be reused.
  int fd = sd_bus_get_fd(bus);
  watched_.Reset(fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (watched_.valid()) registered_ = std::make_unique<CutterRegistration>(watched_.get());
  if (!registered_ || registered_->cut()) {
    error_ = registered_ ? -ECANCELED : -errno;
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

WaitResult BusConnection::Ready() {
  if (!ok()) return WaitResult::kFailed;
  // sd_bus_call() would wait for the connection to start, authentication
  // and Hello included, without any deadline.
  for (;;) {
    int r = sd_bus_is_ready(bus_);
    if (r != 0) return r > 0 ? WaitResult::kReady : WaitResult::kFailed;
    r = sd_bus_process(bus_, nullptr);
    if (r < 0) return WaitResult::kFailed;
    if (r > 0) continue;
    std::uint64_t left = MicrosecondsLeft();
    if (left == 0) return WaitResult::kTimedOut;
    r = sd_bus_wait(bus_, left);
    if (r < 0 && r != -EINTR) return WaitResult::kFailed;
  }
}

std::string BusConnection::PeerAddress() {
  // A TCP connection is under way until the socket can be written to.
  if (!ok() || WaitReady(watched_.get(), POLLOUT, deadline_) != WaitResult::kReady) return {};
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  if (getpeername(watched_.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      length <= sizeof(sa_family_t) || length > sizeof peer) {
    return {};
  }
  return {reinterpret_cast<const char*>(&peer), length};
}

WaitResult BusConnection::Ping(const char* destination) {
  BusMessage call = NewCall(destination, "/", "org.freedesktop.DBus.Peer", "Ping");
  if (!call) return WaitResult::kFailed;
  int error = 0;
  BusMessage reply = Send(call.get(), &error);
  if (reply || error > 0) return WaitResult::kReady;
  return error == -ETIMEDOUT ? WaitResult::kTimedOut : WaitResult::kFailed;
}

BusMessage BusConnection::Send(sd_bus_message* call, int* error) {
  int ignored = 0;
  int& result = error != nullptr ? *error : ignored;
  switch (Ready()) {
    case WaitResult::kReady:
      break;
    case WaitResult::kTimedOut:
      result = -ETIMEDOUT;
      return Empty();
    case WaitResult::kFailed:
      result = -ENOTCONN;
      return Empty();
  }
  std::uint64_t left = MicrosecondsLeft();
  // 0 would mean the connection's own timeout.
  if (left == 0) {
    result = -ETIMEDOUT;
    return Empty();
  }
  sd_bus_message* reply = nullptr;
  sd_bus_error reply_error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call(bus_, call, left, &reply_error, &reply);
  // An error that the server sent back is an answer; sd-bus names its own
  // failures after their errno.
  std::string_view name = reply_error.name != nullptr ? reply_error.name : "";
  bool answered = r < 0 && r != -ETIMEDOUT && !name.empty() && !name.starts_with("System.Error.") &&
                  !sd_bus_error_has_name(&reply_error, SD_BUS_ERROR_NO_REPLY);
  sd_bus_error_free(&reply_error);
  if (r < 0) {
    sd_bus_message_unref(reply);
    result = answered ? 1 : r;
    return Empty();
  }
  result = 0;
  return {reply, sd_bus_message_unref};
}
