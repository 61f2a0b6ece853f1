#pragma once

#include <mutex>

/// A way for one thread to cut the X connections that another makes, so
/// that a thread waiting on a server that does not answer can be stopped
/// and joined.
///
/// While a cutter is installed on a thread (InstallOnThisThread), each
/// XcbConnection made there registers its socket with it; Cut() shuts that
/// socket down, and one made after a Cut() fails at once, until Reset().
class ConnectionCutter {
 public:
  ConnectionCutter() = default;
  ConnectionCutter(const ConnectionCutter&) = delete;
  ConnectionCutter& operator=(const ConnectionCutter&) = delete;

  /// Cuts the connection registered now and any made before Reset().
  void Cut();
  /// Lets connections be made again.
  void Reset();

  /// Installs `cutter` (or none) for the connections this thread makes.
  static void InstallOnThisThread(ConnectionCutter* cutter);
  [[nodiscard]] static ConnectionCutter* OnThisThread();

  /// Used by XcbConnection: `fd` is a descriptor of the socket, which stays
  /// open until Unregister(). False when the cutter has been cut already.
  [[nodiscard]] bool Register(int fd);
  void Unregister();

 private:
  std::mutex mutex_;
  int fd_ = -1;
  bool cut_ = false;
};
