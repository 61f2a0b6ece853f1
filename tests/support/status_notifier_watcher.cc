// A stand-in for a desktop panel's StatusNotifierWatcher, for end-to-end
// runs: it owns org.kde.StatusNotifierWatcher on the session bus, says a
// host is registered, and writes each item that registers to stdout as
// "item SERVICE PATH", after a first line "ready". With --host-after, no
// host is registered until that many seconds have passed; then one is, as
// when a panel starts after its watcher.
//   status_notifier_watcher [--host-after=SECONDS]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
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

  QStringList Items() const { return items_; }
  bool HostRegistered() const { return host_; }
  void RegisterHost() {
    host_ = true;
    emit StatusNotifierHostRegistered();
  }
  int ProtocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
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
  QStringList items_;
  bool host_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  int host_after = -1;
  for (const QString& arg : app.arguments().mid(1)) {
    if (!arg.startsWith("--host-after=")) {
      std::fprintf(stderr, "status_notifier_watcher: unknown argument %s\n", qPrintable(arg));
      return 2;
    }
    host_after = arg.mid(13).toInt();
  }
  Watcher watcher(host_after < 0);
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
  return QCoreApplication::exec();
}

#include "status_notifier_watcher.moc"
