#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

/// A listening socket that stands for a D-Bus server which does not do its
/// part, and what it does with the connections it takes.
class FakeServer {
 public:
  enum class Server {
    kSilent,         ///< never takes a connection off its backlog
    kListens,        ///< takes each and reads it, and never says a word
    kHangsUp,        ///< closes each at once
    kAuthenticates,  ///< authenticates the client, then never answers its Hello
    kBridges,        ///< hands each to a bridge to the real bus given
  };
  enum class Where { kPath, kAbstract, kTcp };

  /// Listens at the path or abstract `name`, or on a free port of the
  /// loopback for kTcp, with room for `backlog` connections; the first
  /// `held` connections are its own and stay in its backlog untaken until
  /// Serve(). kBridges hands them to systemd-stdio-bridge, connected to
  /// `bus`. Throws std::system_error where it cannot listen.
  FakeServer(Where where, const std::string& name, Server server, int backlog = 4, int held = 0,
             std::string bus = {});
  /// Ends a connection under way, and joins.
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  /// Its D-Bus address.
  [[nodiscard]] const std::string& address() const { return address_; }
  /// Takes connections from now on, one at a time: those held in the
  /// backlog, then the clients'.
  void Serve();
  /// Whether a client's connection is taken and still open.
  [[nodiscard]] bool Holds() const { return client_.load() >= 0; }

 private:
  // Starts a bridge on `client`, which it takes a copy of.
  void Bridge(int client);

  Server server_;
  std::string bus_;  // kBridges: the real bus's address
  std::vector<pid_t> bridges_;
  UniqueFd fd_;
  std::string address_;
  std::vector<UniqueFd> held_;
  std::atomic<int> client_ = -1;
  std::thread thread_;
};
