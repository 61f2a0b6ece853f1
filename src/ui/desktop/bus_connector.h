#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/bus/bus_sockets.h"

/// A connection to a D-Bus bus, made on a thread of its own: QtDBus makes
/// its caller wait while it connects, authenticates and says Hello, and
/// where the server takes the connection and stays silent libdbus waits
/// for the authentication without any deadline. The window's thread is
/// never to wait. The outcome is handed to the
/// thread that made this object, through its event loop.
class BusConnector final : public QObject {
  Q_OBJECT

 public:
  /// Starts connecting at once: to the bus at `address` under the name
  /// `name`, or to the session bus where `address` is empty. With neither
  /// an address nor a session bus to be found (SessionBusAddress()), nothing
  /// is tried, as the D-Bus library would start a bus of its own that
  /// outlives us, and Done() comes with a connection that is not connected.
  explicit BusConnector(const QString& address = {}, const QString& name = {},
                        QObject* parent = nullptr);
  /// Joins the thread. A connect still under way is cut first, its socket
  /// shut down so that it fails at once. Only one to a program (unixexec:)
  /// cannot be found to be cut; the start-up probe has seen that program
  /// answer.
  ~BusConnector() override;
  BusConnector(const BusConnector&) = delete;
  BusConnector& operator=(const BusConnector&) = delete;

  /// The connection once Done() has come, connected or not (its
  /// lastError() says why not); none before. Done() comes only for a
  /// connector that still lives.
  [[nodiscard]] const std::optional<QDBusConnection>& Bus() const { return bus_; }

 signals:
  /// The connect is over, Bus() says how.
  void Done();

 private:
  std::optional<QDBusConnection> bus_;
  std::mutex mutex_;
  std::condition_variable over_;
  std::atomic<bool> stopping_ = false;  // the owner goes: no connect is begun
  bool done_ = false;                   // the thread's connect is over
  std::optional<BusSockets> sockets_;   // those to cut, while it is under way
  std::thread thread_;
};
