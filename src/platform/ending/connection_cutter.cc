/*
 * Lets one thread shut down sockets another is blocked on; one mutex orders Cut() against
 * Register(), so a socket is either listed and shut down or refused until Reset().
 */
#include "platform/ending/connection_cutter.h"

#include <sys/socket.h>

#include <new>

namespace {

thread_local ConnectionCutter* installed = nullptr;

}  // namespace

void ConnectionCutter::Cut() {
  std::lock_guard lock(mutex_);
  cut_ = true;
  // Ends blocked reads and writes without closing, so the owner still holds a valid descriptor.
  for (int fd : fds_) shutdown(fd, SHUT_RDWR);
}

void ConnectionCutter::Reset() {
  std::lock_guard lock(mutex_);
  cut_ = false;
}

void ConnectionCutter::InstallOnThisThread(ConnectionCutter* cutter) { installed = cutter; }

ConnectionCutter* ConnectionCutter::OnThisThread() { return installed; }

bool ConnectionCutter::Register(int fd) {
  std::lock_guard lock(mutex_);
  if (cut_) return false;
  try {
    fds_.push_back(fd);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ConnectionCutter::Unregister(int fd) {
  std::lock_guard lock(mutex_);
  std::erase(fds_, fd);
}

CutterRegistration::CutterRegistration(int fd)
    : cutter_(ConnectionCutter::OnThisThread()), fd_(fd) {
  // A refused socket was never listed, so the destructor has nothing to unregister.
  if (cutter_ != nullptr && !cutter_->Register(fd)) {
    cutter_ = nullptr;
    cut_ = true;
  }
}

CutterRegistration::~CutterRegistration() {
  if (cutter_ != nullptr) cutter_->Unregister(fd_);
}
