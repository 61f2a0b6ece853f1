#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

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
class DesktopNotifier final : public QObject, public WarningOutputs {
  Q_OBJECT

 public:
  /// Speaks on the bus at `bus_address`, or on the session bus when it is
  /// empty, and connects at the first notification: a watch that never warns
  /// never touches the bus. A call unanswered for `call_timeout_ms` counts
  /// as failed.
  explicit DesktopNotifier(QString bus_address = {}, int call_timeout_ms = 10000,
                           QObject* parent = nullptr);
  /// Takes away a warning still shown: the watch behind it ends here.
  ~DesktopNotifier() override;

  void Warn(std::string_view target, std::chrono::seconds time_left, std::int16_t limit_minutes,
            bool critical) override;
  void Ended(std::string_view target, std::int16_t limit_minutes) override;
  void Withdraw() override;

  /// Shows nothing from now on and says nothing about it: for a bus that the
  /// caller knows to be of no use, and has said so.
  void GoWithoutBus();

  /// True when no call awaits an answer and none waits to be sent.
  [[nodiscard]] bool Idle() const { return !waiting_ && !next_; }

 private:
  struct Request {
    bool close = false;
    QString summary;
    QString body;
    uchar urgency = 1;   // 1 normal, 2 critical
    int expire_ms = -1;  // -1 the server's choice, 0 never
    bool sound = false;  // wanted, where the server plays sounds
  };

  void Submit(Request request);
  void SendNext();
  [[nodiscard]] bool Connected();
  void Call(const QDBusMessage& message, std::function<void(const QDBusMessage&)> answered);
  void Complain(const QString& why);

  QString bus_address_;
  int call_timeout_ms_;
  std::optional<QDBusConnection> bus_;
  bool capabilities_asked_ = false;
  bool sound_ = false;    // the server plays sounds
  bool waiting_ = false;  // a call awaits its answer
  std::optional<Request> next_;
  uint id_ = 0;                 // the server's id of what it shows, 0 for nothing
  bool warning_shown_ = false;  // what it shows is a warning, not the end report
  bool complained_ = false;
};
