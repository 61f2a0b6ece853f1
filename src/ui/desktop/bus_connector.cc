#include "ui/desktop/bus_connector.h"

#include <chrono>
#include <string>

#include "platform/session/session_bus_check.h"

namespace {

// How long the server gets to take the connection that tells its socket
// address, which only a cut needs.
constexpr std::chrono::seconds kAddressWithin(1);
// How often a cut is made again while the connect goes on: libdbus may not
// have made its socket yet when the first is made.
constexpr std::chrono::milliseconds kCutAgain(20);

}  // namespace

BusConnector::BusConnector(const QString& address, const QString& name, QObject* parent)
    : QObject(parent) {
  thread_ = std::thread([this, address, name] {
    std::string where = address.isEmpty() ? SessionBusAddress() : address.toStdString();
    QDBusConnection bus(QStringLiteral("tarvok-no-bus"));
    if (!where.empty()) {
      BusSockets sockets(where, std::chrono::steady_clock::now() + kAddressWithin);
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
        sockets_.emplace(std::move(sockets));
      }
      if (!stopping) {
        bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                : QDBusConnection::connectToBus(address, name);
      }
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    over_.notify_all();
    QMetaObject::invokeMethod(
        this,
        [this, bus] {
          bus_ = bus;
          emit Done();
        },
        Qt::QueuedConnection);
  });
}

BusConnector::~BusConnector() {
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    while (!done_) {
      if (sockets_) (void)sockets_->CutNew();
      over_.wait_for(lock, kCutAgain);
    }
  }
  thread_.join();
}
