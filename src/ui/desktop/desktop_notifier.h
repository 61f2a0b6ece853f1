#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ui/desktop/bus_connector.h"
#include "watch/warnings.h"

class QDBusError;

/// Shows the watch's warnings as desktop notifications through the
/// org.freedesktop.Notifications service. Every call returns at once: the
/// server's answers arrive later through the event loop, so a missing, slow
/// or hung server never holds up a tick, a click or the program's end. With
/// no bus or no server nothing is shown, and one warning line says why.
///
/// Each notification replaces the one before, so it waits for the server's
/// answer to the one before, or for that call to time out; of those that
/// wait, only the newest is kept.
///
/// Where the server takes actions, a warning that offers extra time carries
/// it as one ("5 more minutes"); choosing it on the warning shown emits
/// ExtraTimeAsked() once. An action on anything else, replaced or taken
/// away, is ignored.
class DesktopNotifier final : public QObject, public WarningOutputs {
  Q_OBJECT

 public:
  /// Speaks on the bus at `bus_address`, or on the session bus when it is
  /// empty, and connects at the first notification, off the calling thread:
  /// a watch that never warns never touches the bus, and the newest of the
  /// notifications that come meanwhile is shown once the bus is connected.
  /// A call unanswered for `call_timeout_ms` counts as failed.
  explicit DesktopNotifier(QString bus_address = {}, int call_timeout_ms = 10000,
                           QObject* parent = nullptr);
  /// Takes away a warning still shown: the watch behind it ends here. Where
  /// the server has not yet given the warning's id, waits up to a second for
  /// it; nothing else is sent any more.
  ~DesktopNotifier() override;

  void Warn(std::string_view target, std::chrono::seconds time_left, std::int16_t limit_minutes,
            bool critical, std::int16_t extra_minutes = 0) override;
  void Ended(std::string_view target, std::int16_t limit_minutes) override;
  void Withdraw() override;
  void RestingUntil(std::string_view target, std::int64_t wall_seconds) override;
  void OutsideHours(std::string_view target, std::int64_t wall_seconds) override;
  /// Says that a watch of `target` with a limit of `limit_minutes` has
  /// started: after the chooser, whose window closes without a word.
  void WatchStarted(std::string_view target, std::int16_t limit_minutes);
  void Asking(std::string_view target, std::chrono::seconds wait) override;

  /// Shows nothing from now on and says nothing about it: for a bus that the
  /// caller knows to be of no use, and has said so.
  void GoWithoutBus();

  /// True when no call awaits an answer and none waits to be sent.
  [[nodiscard]] bool Idle() const { return !waiting_ && !next_; }

 signals:
  /// The user chose the extra time offered on the warning shown.
  void ExtraTimeAsked();

 private slots:
  /// `signal` tells who sent it: only the server's own count.
  void ActionInvoked(uint id, const QString& action_key, const QDBusMessage& signal);

 private:
  struct Request {
    bool close = false;
    QString summary;
    QString body;
    uchar urgency = 1;   // 1 normal, 2 critical
    int expire_ms = -1;  // -1 the server's choice, 0 never
    bool sound = false;  // wanted, where the server plays sounds
    // Extra time offered as an action, where the server takes them.
    std::int16_t extra_minutes = 0;
    bool warning = false;
  };

  void Submit(Request request);
  void SendNext();
  /// Whether the bus is connected; where it has not been tried, starts the
  /// connect, and SendNext() runs again once it is over.
  [[nodiscard]] bool Connected();
  /// The watcher of the call, which deletes itself once answered.
  QDBusPendingCallWatcher* Call(const QDBusMessage& message,
                                std::function<void(const QDBusMessage&)> answered);
  void Complain(const QString& why);

  QString bus_address_;
  int call_timeout_ms_;
  std::optional<QDBusConnection> bus_;
  std::unique_ptr<BusConnector> connector_;  // while it connects, and after
  bool capabilities_asked_ = false;
  bool sound_ = false;    // the server plays sounds
  bool actions_ = false;  // the server takes actions, and we hear of them
  bool waiting_ = false;  // a call awaits its answer
  std::optional<Request> next_;
  uint id_ = 0;                // the server's id of what it shows, 0 for nothing
  QString server_;             // the server's unique name, from its latest answer
  bool sent_warning_ = false;  // the last Notify sent was a warning's
  bool offer_shown_ = false;   // what it shows offers extra time, not yet chosen
  // The last Notify sent, until it is answered.
  QPointer<QDBusPendingCallWatcher> notify_watcher_;
  bool going_ = false;
  bool complained_ = false;
};
