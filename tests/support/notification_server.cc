/*
 * Takes notification calls from the bus through its slots and keeps them for a test to look at.
 * The recorded slots build a Received and hand it to Record, which stores it, runs on_call and, on
 * a hung server, holds back the reply. Start must succeed before calls can arrive over the bus,
 * and the destructor gives up the object and the name.
 */
#include "support/notification_server.h"

#include <QTimer>

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

}  // namespace

QString NotificationServer::Received::ToLine() const {
  QStringList parts{method};
  if (method == "Notify") {
    QStringList hint_texts;
    // The map iterates in key order, so the line doesn't depend on the order in which the sender
    // listed its hints.
    for (auto it = hints.begin(); it != hints.end(); ++it) {
      // A byte would print as a character.
      bool byte = it.value().metaType() == QMetaType::fromType<uchar>();
      hint_texts << it.key() + "=" +
                        (byte ? QString::number(it.value().toUInt()) : it.value().toString());
    }
    parts << "app=" + app_name << "replaces=" + QString::number(id) << "icon=" + app_icon
          << "summary=" + summary << "body=" + body
          << "actions=" + QString::number(actions.size()) +
                 (actions.isEmpty() ? QString() : ":" + actions.join(','))
          << "hints=" + hint_texts.join(",") << "expire=" + QString::number(expire_timeout);
  } else if (method == "CloseNotification") {
    parts << "id=" + QString::number(id);
  }
  // Closing id 7 gives "CloseNotification|id=7"; GetCapabilities gives its bare name.
  return parts.join('|');
}

NotificationServer::NotificationServer(QDBusConnection bus, QStringList capabilities, bool hung)
    : bus_(std::move(bus)), capabilities_(std::move(capabilities)), hung_(hung) {}

NotificationServer::~NotificationServer() {
  bus_.unregisterObject(kPath);
  (void)bus_.unregisterService(kService);
}

bool NotificationServer::Start() {
  // The object goes first, so that whoever sees the name can already call it; if that fails, the
  // name is not requested.
  return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
         bus_.registerService(kService);
}

void NotificationServer::Record(Received call) {
  if (hung_) {
    // Stops Qt from sending the slot's return value as the reply.
    setDelayedReply(true);
    unanswered_ << message();
  }
  calls << call;
  // Runs before the slot returns, hence before an ordinary reply is sent.
  if (on_call) on_call(calls.back());
}

QStringList NotificationServer::GetCapabilities() {
  Received call;
  call.method = "GetCapabilities";
  Record(call);
  return capabilities_;
}

uint NotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints,
                                int expire_timeout) {
  Record(
      {"Notify", app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
  // A replaced notification keeps its id, as the protocol says.
  uint id = replaces_id != 0 ? replaces_id : ++last_id_;
  if (notify_answer_delay_ms > 0 && !hung_) {
    setDelayedReply(true);
    // The reply is built now, while message() still refers to this call. With this as context, the
    // timer is dropped if the server is destroyed first.
    QTimer::singleShot(notify_answer_delay_ms, this,
                       [this, reply = message().createReply(id)] { bus_.send(reply); });
  }
  return id;
}

void NotificationServer::CloseNotification(uint id) {
  Received call;
  call.method = "CloseNotification";
  call.id = id;
  Record(call);
}

void NotificationServer::InvokeAction(uint id, const QString& action_key) {
  (void)bus_.send(
      QDBusMessage::createSignal(kPath, "org.freedesktop.Notifications", "ActionInvoked")
      << id << action_key);
}

// Qt sends the reference parameters as further output values after the returned name.
QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& spec_version) {
  vendor = "Tarvok tests";
  version = "1";
  spec_version = "1.2";
  return "recording";
}
