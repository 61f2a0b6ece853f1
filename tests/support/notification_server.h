#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

/// A notification server for tests: it owns org.freedesktop.Notifications
/// on a bus, answers as a real server would and records every call. A
/// hung one takes calls and never answers them. It sends ActionInvoked
/// when a test asks it to, over the bus or in the same process.
class NotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  /// One call as it arrived.
  struct Received {
    QString method;  ///< "GetCapabilities", "Notify" or "CloseNotification"
    QString app_name;
    uint id = 0;  ///< replaces_id of a Notify, the id a CloseNotification closes
    QString app_icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expire_timeout = 0;

    /// The call on one line, for logs: method, then each argument; the
    /// actions as their count, then their keys and texts
    /// ("actions=2:more,5 more minutes").
    [[nodiscard]] QString ToLine() const;
  };

  /// `capabilities` is what GetCapabilities answers.
  NotificationServer(QDBusConnection bus, QStringList capabilities, bool hung = false);
  ~NotificationServer() override;

  /// Takes the service's name; false if that fails (another owner).
  [[nodiscard]] bool Start();

  QList<Received> calls;
  /// A server that takes its time: each Notify is answered this long after
  /// it came, where not 0.
  int notify_answer_delay_ms = 0;
  /// Runs after each call is recorded.
  std::function<void(const Received&)> on_call;

 public slots:
  QStringList GetCapabilities();
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expire_timeout);
  void CloseNotification(uint id);
  QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
  /// Not the protocol's: says, as the user's choice would, that the action
  /// `action_key` of notification `id` was chosen. Not recorded.
  void InvokeAction(uint id, const QString& action_key);

 private:
  void Record(Received call);

  QDBusConnection bus_;
  QStringList capabilities_;
  bool hung_;
  uint last_id_ = 0;
  QList<QDBusMessage> unanswered_;
};
