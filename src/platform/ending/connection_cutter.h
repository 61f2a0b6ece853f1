#pragma once

#include <mutex>
#include <vector>

/// A way for one thread to cut the X connections that another makes, so
/// that a thread waiting on a server that does not answer can be stopped
/// and joined.
///
/// While a cutter is installed on a thread (InstallOnThisThread), each
/// connection made there registers its socket with it; Cut() shuts down
/// every socket registered, and one made after a Cut() fails at once, until
/// Reset().
class ConnectionCutter {
 public:
  ConnectionCutter() = default;
  ConnectionCutter(const ConnectionCutter&) = delete;
  ConnectionCutter& operator=(const ConnectionCutter&) = delete;

  /// Cuts the connections registered now and any made before Reset().
  void Cut();
  /// Lets connections be made again.
  void Reset();

  /// Installs `cutter` (or none) for the connections this thread makes.
  static void InstallOnThisThread(ConnectionCutter* cutter);
  [[nodiscard]] static ConnectionCutter* OnThisThread();

  /// Used by the connections: `fd` is a descriptor of the socket, which
  /// stays open until Unregister(fd). False when the cutter has been cut
  /// already, or cannot hold another.
  [[nodiscard]] bool Register(int fd);
  void Unregister(int fd);

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
  bool cut_ = false;
};

/// Registers a socket with the ConnectionCutter installed on this thread,
/// if any, for as long as it lives.
class CutterRegistration {
 public:
  explicit CutterRegistration(int fd);
  ~CutterRegistration();
  CutterRegistration(const CutterRegistration&) = delete;
  CutterRegistration& operator=(const CutterRegistration&) = delete;

  /// The cutter had been cut already: the socket is not to be used.
  [[nodiscard]] bool cut() const { return cut_; }

 private:
  ConnectionCutter* cutter_;
  int fd_;
  bool cut_ = false;
};
