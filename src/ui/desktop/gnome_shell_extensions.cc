/*
 * Asks GNOME Shell over the session bus about one extension, and asks it to enable one. Both
 * public calls go through Call, which waits for the connector where its bus is not there yet, and
 * then Send, which makes the D-Bus call without blocking. What comes back is either the reply's
 * arguments or a failure text, and each public call turns that into what its own callback takes.
 * This object is the context of every timer and connection, so destroying it drops the answers
 * still pending.
 */
#include "ui/desktop/gnome_shell_extensions.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <QVariantMap>
#include <cmath>

#include "platform/session/session_bus_check.h"

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kShellPath = QStringLiteral("/org/gnome/Shell");
const QString kExtensions = QStringLiteral("org.gnome.Shell.Extensions");

// The shell's dictionary, with the empty one for an extension it does not
// know; nullopt for anything else.
std::optional<ShellExtensionInfo> InfoOf(const QVariantList& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  QVariantMap map = qdbus_cast<QVariantMap>(arguments.front());
  ShellExtensionInfo info;
  if (map.isEmpty()) return info;
  // A number, as JavaScript has them.
  QVariant state = map.value(QStringLiteral("state"));
  // A missing key gives an invalid variant, whose type is not Double, so it ends in nullopt as
  // well. NaN and infinity have no int to become and are turned away before the cast; 1.0 becomes
  // 1, kEnabled.
  if (state.typeId() != QMetaType::Double || !std::isfinite(state.toDouble())) return std::nullopt;
  info.state = static_cast<int>(state.toDouble());
  info.can_change = map.value(QStringLiteral("canChange")).toBool();
  info.error = map.value(QStringLiteral("error")).toString();
  return info;
}

}  // namespace

GnomeShellExtensionsOnBus::GnomeShellExtensionsOnBus(int call_timeout_ms, QObject* parent)
    : QObject(parent), call_timeout_ms_(call_timeout_ms) {}

void GnomeShellExtensionsOnBus::AskInfo(
    const QString& uuid, std::function<void(std::optional<ShellExtensionInfo>)> answered) {
  Call(QStringLiteral("GetExtensionInfo"), uuid,
       [answered = std::move(answered)](std::optional<QVariantList> reply, const QString&) {
         answered(reply ? InfoOf(*reply) : std::nullopt);
       });
}

void GnomeShellExtensionsOnBus::Enable(const QString& uuid,
                                       std::function<void(QString failure)> answered) {
  Call(QStringLiteral("EnableExtension"), uuid,
       [answered = std::move(answered)](std::optional<QVariantList> reply, QString failure) {
         // A call can succeed on the bus and still carry false. Where there is no reply, the text
         // that came with it is kept; on success that text is already empty.
         if (reply && (reply->size() != 1 || !reply->front().toBool()))
           failure = QStringLiteral("GNOME Shell does not know the extension");
         answered(failure);
       });
}

void GnomeShellExtensionsOnBus::Call(
    const QString& method, const QString& uuid,
    std::function<void(std::optional<QVariantList>, QString failure)> answered) {
  // The D-Bus library would start a bus of its own for the display, which
  // would outlive us.
  if (SessionBusAddress().empty()) {
    // The zero timer lets Call return before the callback runs, as the callers are promised.
    QTimer::singleShot(0, this, [answered = std::move(answered)] {
      answered(std::nullopt, QStringLiteral("there is no session bus"));
    });
    return;
  }
  if (!connector_) connector_ = std::make_unique<BusConnector>();
  // Each call made while connecting leaves its own single-shot connection, so several can wait
  // together. They hold copies of the strings, as the caller's references may be gone by then.
  if (!connector_->Bus()) {
    connect(
        connector_.get(), &BusConnector::Done, this,
        [this, method, uuid, answered = std::move(answered)]() mutable {
          Send(method, uuid, std::move(answered));
        },
        Qt::SingleShotConnection);
    return;
  }
  Send(method, uuid, std::move(answered));
}

void GnomeShellExtensionsOnBus::Send(
    const QString& method, const QString& uuid,
    std::function<void(std::optional<QVariantList>, QString failure)> answered) {
  // Not connected, the call fails at once, and says why.
  QDBusConnection bus = *connector_->Bus();
  QDBusMessage call = QDBusMessage::createMethodCall(kShell, kShellPath, kExtensions, method)
                      << uuid;
  // Only a shell that runs is asked: nothing is started for the call.
  call.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, call_timeout_ms_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [answered = std::move(answered)](QDBusPendingCallWatcher* done) {
            // The watcher is the sender of the signal being handled, so it is deleted later and
            // not here.
            done->deleteLater();
            if (done->isError()) {
              answered(std::nullopt, done->error().message());
            } else {
              answered(done->reply().arguments(), QString());
            }
          });
}
