#include "ui/desktop/desktop_notifier.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include "platform/session/session_bus_check.h"
#include "ui/desktop/time_of_day_text.h"
#include "ui/to_qstring.h"
#include "watch/warning_texts.h"

namespace {

// How long going waits for the answer to a warning's Notify, whose id it
// needs to take the warning away.
constexpr int kExitWaitMs = 1000;

QDBusMessage Method(const char* name) {
  return QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                        "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", name);
}

// The key of the extra-time action; servers keep "default" for a click on
// the notification itself.
constexpr const char* kMoreKey = "more";

}  // namespace

DesktopNotifier::DesktopNotifier(QString bus_address, int call_timeout_ms, QObject* parent)
    : QObject(parent), bus_address_(std::move(bus_address)), call_timeout_ms_(call_timeout_ms) {}

DesktopNotifier::~DesktopNotifier() {
  if (!bus_ || !sent_warning_) return;
  going_ = true;  // nothing more is sent but the close
  // A warning whose id has not come yet would stay, a critical one until it
  // is dismissed: its answer gets a short while, and no more.
  if (notify_watcher_) {
    QEventLoop loop;
    QTimer::singleShot(kExitWaitMs, &loop, &QEventLoop::quit);
    connect(notify_watcher_, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // Nothing waits for the answer: the message is on its way before we go.
  if (sent_warning_ && id_ != 0) bus_->send(Method("CloseNotification") << id_);
}

void DesktopNotifier::Warn(std::string_view target, std::chrono::seconds time_left,
                           std::int16_t limit_minutes, bool critical, std::int16_t extra_minutes) {
  Request request;
  request.summary = ToQString(WarningSummary(target, time_left));
  request.body = ToQString(WarningBody(limit_minutes));
  // Servers show a critical notification over fullscreen windows, and keep
  // it until it is dismissed.
  request.urgency = critical ? 2 : 1;
  request.expire_ms = critical ? 0 : -1;
  request.sound = true;
  request.extra_minutes = extra_minutes;
  request.warning = true;
  Submit(std::move(request));
}

void DesktopNotifier::Ended(std::string_view target, std::int16_t limit_minutes) {
  Request request;
  request.summary = ToQString(EndedSummary(target, limit_minutes));
  Submit(std::move(request));
}

void DesktopNotifier::WatchStarted(std::string_view target, std::int16_t limit_minutes) {
  Request request;
  request.summary = ToQString(WatchingSummary(target, limit_minutes));
  Submit(std::move(request));
}

void DesktopNotifier::Asking(std::string_view target, std::chrono::seconds wait) {
  Request request;
  request.summary = ToQString(AskingSummary(target, wait));
  Submit(std::move(request));
}

void DesktopNotifier::Withdraw() {
  Request request;
  request.close = true;
  Submit(std::move(request));
}

void DesktopNotifier::RestingUntil(std::string_view target, std::int64_t wall_seconds) {
  Request request;
  QString when = ShortTimeAhead(wall_seconds, QDateTime::currentSecsSinceEpoch());
  request.summary = ToQString(RestingSummary(target, when.toStdString()));
  Submit(std::move(request));
}

void DesktopNotifier::OutsideHours(std::string_view target, std::int64_t wall_seconds) {
  Request request;
  QString when = ShortTimeAhead(wall_seconds, QDateTime::currentSecsSinceEpoch());
  request.summary = ToQString(OutsideHoursSummary(target, when.toStdString()));
  Submit(std::move(request));
}

void DesktopNotifier::Submit(Request request) {
  // What is shown is being replaced: its action no longer counts.
  offer_shown_ = false;
  next_ = std::move(request);
  SendNext();
}

void DesktopNotifier::SendNext() {
  if (waiting_ || !next_ || going_) return;
  if (!Connected()) {
    // Kept while the bus is being connected.
    if (bus_) next_.reset();
    return;
  }
  if (!capabilities_asked_) {
    capabilities_asked_ = true;
    Call(Method("GetCapabilities"), [this](const QDBusMessage& reply) {
      QStringList capabilities = reply.arguments().value(0).toStringList();
      sound_ = capabilities.contains("sound");
      server_ = reply.service();
      // No sender named: naming it would ask the bus for its owner, and
      // wait. The server's own signals are told by the name that answered.
      actions_ = capabilities.contains("actions") &&
                 bus_->connect(QString(), "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "ActionInvoked", this,
                               SLOT(ActionInvoked(uint, QString, QDBusMessage)));
    });
    return;
  }
  Request request = std::move(*next_);
  next_.reset();
  if (request.close) {
    // Calls reach the server in the order they were sent; no need to wait.
    if (id_ != 0) bus_->send(Method("CloseNotification") << id_);
    id_ = 0;
    sent_warning_ = false;
    return;
  }
  QVariantMap hints{{"desktop-entry", QStringLiteral("tarvok")},
                    {"urgency", QVariant::fromValue(request.urgency)}};
  if (request.sound && sound_) hints.insert("sound-name", QStringLiteral("dialog-warning"));
  QStringList actions;
  if (request.extra_minutes > 0 && actions_)
    actions << kMoreKey << ToQString(MoreTimeText(request.extra_minutes));
  QDBusMessage notify = Method("Notify")
                        << QStringLiteral("Tarvok") << id_ << QStringLiteral("tarvok")
                        << request.summary << request.body << actions << hints << request.expire_ms;
  sent_warning_ = request.warning;
  notify_watcher_ = Call(notify, [this, offered = !actions.isEmpty()](const QDBusMessage& reply) {
    id_ = reply.arguments().value(0).toUInt();
    server_ = reply.service();  // a server started afresh has a new name
    // Unless something newer waits to replace it.
    offer_shown_ = offered && !next_;
  });
}

bool DesktopNotifier::Connected() {
  if (!bus_) {
    if (connector_) return false;
    if (bus_address_.isEmpty() && SessionBusAddress().empty()) {
      // The D-Bus library would start a bus of its own for the display,
      // which would outlive us.
      bus_ = QDBusConnection(QStringLiteral("no session bus"));
      Complain("DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist");
      return false;
    }
    connector_ = std::make_unique<BusConnector>(bus_address_, QStringLiteral("tarvok-notifier"));
    connect(connector_.get(), &BusConnector::Done, this, [this] {
      if (bus_) return;  // gone without the bus meanwhile
      bus_ = *connector_->Bus();
      if (!bus_->isConnected()) Complain(bus_->lastError().message());
      SendNext();
    });
    return false;
  }
  if (bus_->isConnected()) return true;
  // Lost since: what was to be shown goes unseen, which is said as a bus
  // missing from the start is.
  Complain(QStringLiteral("the connection to the bus was lost"));
  return false;
}

void DesktopNotifier::GoWithoutBus() {
  bus_ = QDBusConnection(QStringLiteral("no session bus"));
  complained_ = true;
  next_.reset();
}

QDBusPendingCallWatcher* DesktopNotifier::Call(const QDBusMessage& message,
                                               std::function<void(const QDBusMessage&)> answered) {
  waiting_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(message, call_timeout_ms_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, answered = std::move(answered)] {
            watcher->deleteLater();
            if (notify_watcher_ == watcher) notify_watcher_.clear();
            waiting_ = false;
            if (watcher->isError()) {
              Complain(watcher->error().message());
            } else {
              answered(watcher->reply());
            }
            SendNext();
          });
  return watcher;
}

void DesktopNotifier::ActionInvoked(uint id, const QString& action_key,
                                    const QDBusMessage& signal) {
  if (signal.service() != server_) return;
  if (!offer_shown_ || id != id_ || action_key != kMoreKey) return;
  offer_shown_ = false;
  emit ExtraTimeAsked();
}

void DesktopNotifier::Complain(const QString& why) {
  if (complained_) return;
  complained_ = true;
  qWarning("tarvok: no desktop notifications: %s", qUtf8Printable(why));
}
