#pragma once

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <utility>

/// A way to end a connection that another library makes to a D-Bus server
/// and waits on with no deadline that we can set (QtDBus, through libdbus,
/// waits for the server's authentication without any): the sockets of
/// this process that are connected to the server are found by the server's
/// socket address, and shut down.
class BusSockets {
 public:
  /// Learns the socket address of the server at `address` by connecting to
  /// it, within `deadline`, and notes the sockets of this process that are
  /// connected to it already.
  BusSockets(const std::string& address, std::chrono::steady_clock::time_point deadline);

  /// Shuts down each socket connected to the server since this was made,
  /// which ends every wait on it, and returns how many. None where the
  /// server's address could not be learnt: a program's (unixexec:), or a
  /// server that did not take the connection in time.
  int CutNew() const;

 private:
  using SocketId = std::pair<dev_t, ino_t>;
  // Calls `each(fd, id)` with a copy of each socket connected to the server.
  template <typename Each>
  void ForEachConnected(Each each) const;

  std::string peer_;  // its socket address, in bytes
  std::set<SocketId> before_;
};
