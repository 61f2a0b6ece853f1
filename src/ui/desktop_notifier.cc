/*
 * Turns each warning, end report and withdrawal into one request and sends it to the notification
 * server without blocking. Submit puts the request in the single slot next_, and SendNext empties
 * that slot whenever no call is outstanding. The first request also opens the bus and asks for the
 * server's capabilities before it is sent itself. Each answer comes back through the handler in
 * Call, which stores the result and runs SendNext again, so waiting_ and next_ together drive the
 * whole sequence.
 */
#include "ui/desktop_notifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include "watch/warning_texts.h"

namespace {

QDBusMessage Method(const char* name) {
  return QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                        "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", name);
}

// Where the D-Bus library finds a session bus without starting one.
bool SessionBusKnown() {
  // A set address is taken at its word; otherwise the socket file must exist.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

DesktopNotifier::DesktopNotifier(QString bus_address, int call_timeout_ms, QObject* parent)
    : QObject(parent), bus_address_(std::move(bus_address)), call_timeout_ms_(call_timeout_ms) {}

// An end report stays on screen, because Ended clears warning_shown_.
DesktopNotifier::~DesktopNotifier() {
  // Nothing waits for the answer: the message is on its way before we go.
  if (warning_shown_ && id_ != 0 && bus_) bus_->send(Method("CloseNotification") << id_);
}

void DesktopNotifier::Warn(std::string_view target, std::chrono::seconds time_left,
                           std::int16_t limit_minutes, bool critical) {
  warning_shown_ = true;
  Request request;
  request.summary = FromUtf8(WarningSummary(target, time_left));
  request.body = FromUtf8(WarningBody(limit_minutes));
  // Servers show a critical notification over fullscreen windows, and keep
  // it until it is dismissed.
  request.urgency = critical ? 2 : 1;
  request.expire_ms = critical ? 0 : -1;
  request.sound = true;
  Submit(std::move(request));
}

void DesktopNotifier::Ended(std::string_view target, std::int16_t limit_minutes) {
  warning_shown_ = false;
  Request request;
  request.summary = FromUtf8(EndedSummary(target, limit_minutes));
  Submit(std::move(request));
}

void DesktopNotifier::Withdraw() {
  warning_shown_ = false;
  Request request;
  request.close = true;
  Submit(std::move(request));
}

// Overwrites a request that has not gone out yet. If Warn still waits for the capabilities when
// Withdraw comes, only the close is left, and with id_ at 0 it sends nothing.
void DesktopNotifier::Submit(Request request) {
  next_ = std::move(request);
  SendNext();
}

void DesktopNotifier::SendNext() {
  if (waiting_ || !next_) return;
  if (!Connected()) {
    // Dropping the request lets Idle() become true although nothing was sent.
    next_.reset();
    return;
  }
  if (!capabilities_asked_) {
    // Set before the answer, so a failed query is not repeated and sound_ just stays false. The
    // request remains in next_ and goes out when this call finishes.
    capabilities_asked_ = true;
    Call(Method("GetCapabilities"), [this](const QDBusMessage& reply) {
      sound_ = reply.arguments().value(0).toStringList().contains("sound");
    });
    return;
  }
  Request request = std::move(*next_);
  // A moved-from optional still holds a value, so without the reset the same request would be sent
  // again, emptied.
  next_.reset();
  if (request.close) {
    // Calls reach the server in the order they were sent; no need to wait.
    if (id_ != 0) bus_->send(Method("CloseNotification") << id_);
    // With 0 the next Notify opens a new notification instead of replacing the closed one.
    id_ = 0;
    return;
  }
  // The urgency must travel as a D-Bus byte, which is why the field is a uchar.
  QVariantMap hints{{"desktop-entry", QStringLiteral("tarvok")},
                    {"urgency", QVariant::fromValue(request.urgency)}};
  if (request.sound && sound_) hints.insert("sound-name", QStringLiteral("dialog-warning"));
  QDBusMessage notify = Method("Notify")
                        << QStringLiteral("Tarvok") << id_ << QStringLiteral("tarvok")
                        << request.summary << request.body << QStringList() << hints
                        << request.expire_ms;
  Call(notify, [this](const QDBusMessage& reply) { id_ = reply.arguments().value(0).toUInt(); });
}

// Opens the bus once and keeps the result, even a failed one, so later requests do not try to
// connect again.
bool DesktopNotifier::Connected() {
  if (!bus_) {
    if (!bus_address_.isEmpty()) {
      bus_ = QDBusConnection::connectToBus(bus_address_, QStringLiteral("tarvok-notifier"));
    } else if (SessionBusKnown()) {
      bus_ = QDBusConnection::sessionBus();
    } else {
      // The D-Bus library would start a bus of its own for the display,
      // which would outlive us.
      bus_ = QDBusConnection(QStringLiteral("no session bus"));
      Complain("DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist");
      return false;
    }
    // Gives the precise reason first; the general complaint below is then muted by complained_.
    if (!bus_->isConnected()) Complain(bus_->lastError().message());
  }
  if (bus_->isConnected()) return true;
  // Lost since: what was to be shown goes unseen, which is said as a bus
  // missing from the start is.
  Complain(QStringLiteral("the connection to the bus was lost"));
  return false;
}

void DesktopNotifier::GoWithoutBus() {
  bus_ = QDBusConnection(QStringLiteral("no session bus"));
  // Set without printing, so Complain stays silent from here on.
  complained_ = true;
  next_.reset();
}

void DesktopNotifier::Call(const QDBusMessage& message,
                           std::function<void(const QDBusMessage&)> answered) {
  waiting_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, call_timeout_ms_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, answered = std::move(answered)] {
            // The watcher is still emitting its signal, so it cannot be deleted at once.
            watcher->deleteLater();
            waiting_ = false;
            if (watcher->isError()) {
              Complain(watcher->error().message());
            } else {
              answered(watcher->reply());
            }
            // Runs after errors too, so a failed call does not hold up the next request. It comes
            // after answered, so the next Notify already carries the new id_.
            SendNext();
          });
}

void DesktopNotifier::Complain(const QString& why) {
  if (complained_) return;
  complained_ = true;
  qWarning("tarvok: no desktop notifications: %s", qUtf8Printable(why));
}
