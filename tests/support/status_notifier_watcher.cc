// A stand-in for a desktop panel's StatusNotifierWatcher, for end-to-end
// runs: it owns org.kde.StatusNotifierWatcher on the session bus, says a
// host is registered, and writes each item that registers to stdout as
// "item SERVICE PATH", after a first line "ready". With --host-after, no
// host is registered until that many seconds have passed; then one is, as
// when a panel starts after its watcher. The others make it a bad peer:
//   --slow=SECONDS     each answer comes that late, the watcher busy till then
//   --silent-after-one answers the first registration and none after it; it
//                      asks for more by saying a host registered each second
//   --error            answers each registration with an error
//   --flap=MS          gives up its name and takes it again every MS
//                      milliseconds, ten times, writing "taken" each time
//   status_notifier_watcher [--host-after=SECONDS] [one of the above]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

class Watcher : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)

 public:
  explicit Watcher(bool host) : host_(host) {}

  int slow_seconds = 0;
  bool silent_after_one = false;
  bool error = false;

  QStringList Items() const { return items_; }
  bool HostRegistered() const { return host_; }
  void RegisterHost() {
    host_ = true;
    emit StatusNotifierHostRegistered();
  }
  int ProtocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    if (slow_seconds > 0) QThread::sleep(slow_seconds);
    if (error) {
      sendErrorReply(QDBusError::AccessDenied, "not now");
      std::printf("refused\n");
      std::fflush(stdout);
      return;
    }
    if (silent_after_one && answered_) {
      setDelayedReply(true);
      std::printf("silent\n");
      std::fflush(stdout);
      return;
    }
    answered_ = true;
    // Items name either their bus name or, as some do, only their path.
    QString name = service.startsWith('/') ? message().service() : service;
    QString path = service.startsWith('/') ? service : QStringLiteral("/StatusNotifierItem");
    items_ << name + path;
    std::printf("item %s %s\n", qUtf8Printable(name), qUtf8Printable(path));
    std::fflush(stdout);
    emit StatusNotifierItemRegistered(name + path);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  bool answered_ = false;
  QStringList items_;
  bool host_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  int host_after = -1;
  int slow = 0;
  int flap_ms = 0;
  bool silent = false;
  bool error = false;
  for (const QString& arg : app.arguments().mid(1)) {
    if (arg.startsWith("--host-after=")) {
      host_after = arg.mid(13).toInt();
    } else if (arg.startsWith("--slow=")) {
      slow = arg.mid(7).toInt();
    } else if (arg.startsWith("--flap=")) {
      flap_ms = arg.mid(7).toInt();
    } else if (arg == "--silent-after-one") {
      silent = true;
    } else if (arg == "--error") {
      error = true;
    } else {
      std::fprintf(stderr, "status_notifier_watcher: unknown argument %s\n", qPrintable(arg));
      return 2;
    }
  }
  Watcher watcher(host_after < 0);
  watcher.slow_seconds = slow;
  watcher.silent_after_one = silent;
  watcher.error = error;
  if (host_after >= 0) QTimer::singleShot(host_after * 1000, &watcher, &Watcher::RegisterHost);
  if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService("org.kde.StatusNotifierWatcher")) {
    std::fprintf(stderr, "status_notifier_watcher: cannot take the name: %s\n",
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  QTimer asks;
  if (silent) {
    QObject::connect(&asks, &QTimer::timeout, &watcher, &Watcher::RegisterHost);
    asks.start(1000);
  }
  QTimer flap;
  int flaps = 0;
  if (flap_ms > 0) {
    QObject::connect(&flap, &QTimer::timeout, &watcher, [&] {
      if (flaps++ == 10) {
        flap.stop();
        return;
      }
      // Gone for a moment, then back: each owner is a new watcher.
      bus.unregisterService("org.kde.StatusNotifierWatcher");
      bus.registerService("org.kde.StatusNotifierWatcher");
      std::printf("taken\n");
      std::fflush(stdout);
    });
    flap.start(flap_ms);
  }
  return QCoreApplication::exec();
}

#include "status_notifier_watcher.moc"
