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

// One connector at a time is in QtDBus: while one connects, QtDBus holds a
// lock that every other use of it waits on, even the making of a
// connection object, and such a wait could not be ended. The others wait
// here, where their owners can call them off.
std::mutex in_qt_mutex;
std::condition_variable in_qt_free;
bool in_qt = false;

}  // namespace

BusConnector::BusConnector(const QString& address, const QString& name, QObject* parent)
    : QObject(parent) {
  thread_ = std::thread([this, address, name] {
    std::optional<QDBusConnection> bus;
    bool entered = false;
    {
      std::unique_lock lock(in_qt_mutex);
      in_qt_free.wait(lock, [this] { return !in_qt || stopping_.load(); });
      if (!stopping_) entered = in_qt = true;
    }
    if (entered) {
      std::string where = address.isEmpty() ? SessionBusAddress() : address.toStdString();
      if (where.empty()) {
        bus.emplace(QStringLiteral("tarvok-no-bus"));
      } else {
        // Noted before QtDBus makes its socket, which is then new to it.
        BusSockets sockets(where, std::chrono::steady_clock::now() + kAddressWithin);
        {
          std::lock_guard lock(mutex_);
          sockets_.emplace(std::move(sockets));
        }
        if (!stopping_) {
          bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(address, name);
        }
      }
      {
        std::lock_guard lock(in_qt_mutex);
        in_qt = false;
      }
      in_qt_free.notify_all();
    }
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    over_.notify_all();
    if (!bus) return;  // called off: nobody waits for the outcome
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
    std::lock_guard lock(in_qt_mutex);
    stopping_ = true;
  }
  in_qt_free.notify_all();
  {
    std::unique_lock lock(mutex_);
    while (!done_) {
      if (sockets_) (void)sockets_->CutNew();
      over_.wait_for(lock, kCutAgain);
    }
  }
  thread_.join();
}
