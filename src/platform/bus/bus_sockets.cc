/*
 * Tells this process's sockets to one server apart by age. Construction learns the server's
 * address from a short-lived connection and records the matching sockets; CutNew walks the
 * descriptors again and shuts down the matches that were not recorded.
 */
#include "platform/bus/bus_sockets.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/bus/bus_connection.h"
#include "platform/proc/unique_dir.h"
#include "platform/unique_fd.h"

BusSockets::BusSockets(const std::string& address, std::chrono::steady_clock::time_point deadline) {
  {
    // The inner scope closes the probe before the snapshot, so its own socket is not recorded as
    // an earlier one.
    BusConnection probe(address, deadline);
    peer_ = probe.PeerAddress();
  }
  ForEachConnected([this](int, SocketId id) { before_.insert(id); });
}

template <typename Each>
void BusSockets::ForEachConnected(Each each) const {
  if (peer_.empty()) return;
  UniqueDir fds(UniqueFd(open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  if (!fds.valid()) return;
  while (dirent* entry = readdir(fds.get())) {
    char* end = nullptr;
    long number = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || number < 0) continue;
    // A copy holds the socket, whatever becomes of the number meanwhile:
    // what is looked at is what is cut.
    UniqueFd copy(fcntl(static_cast<int>(number), F_DUPFD_CLOEXEC, 0));
    if (!copy.valid()) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    struct stat status {};
    if (getpeername(copy.get(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        std::string_view(reinterpret_cast<const char*>(&peer), length) != peer_ ||
        fstat(copy.get(), &status) != 0) {
      continue;
    }
    // Device and inode name the socket itself, so it is recognised under any descriptor number.
    each(copy.get(), SocketId{status.st_dev, status.st_ino});
  }
}

int BusSockets::CutNew() const {
  int cut = 0;
  ForEachConnected([&](int fd, SocketId id) {
    if (before_.contains(id)) return;
    // Shutdown acts on the socket, not the descriptor, so it reaches the library's connection
    // through our copy.
    if (shutdown(fd, SHUT_RDWR) == 0) ++cut;
  });
  return cut;
}
