// The test notification server as a program of its own, for end-to-end
// runs: it owns the service's name on the session bus and writes each call
// it gets to stdout, one line each (see NotificationServer::Received).
// Its InvokeAction method, called over the bus (dbus-send), plays a user
// who chooses an action.
//   notification_server [--hung] [--capabilities=body,sound,actions]
// "ready" is the first line once the name is taken.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "support/notification_server.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList capabilities{"body"};
  bool hung = false;
  for (const QString& arg : app.arguments().mid(1)) {
    if (arg == "--hung") {
      hung = true;
    } else if (arg.startsWith("--capabilities=")) {
      capabilities = arg.mid(15).split(',', Qt::SkipEmptyParts);
    } else {
      std::fprintf(stderr, "notification_server: unknown argument %s\n", qPrintable(arg));
      return 2;
    }
  }
  NotificationServer server(QDBusConnection::sessionBus(), capabilities, hung);
  server.on_call = [](const NotificationServer::Received& call) {
    std::printf("%s\n", qUtf8Printable(call.ToLine()));
    std::fflush(stdout);
  };
  if (!server.Start()) {
    std::fprintf(stderr, "notification_server: cannot take the name: %s\n",
                 qPrintable(QDBusConnection::sessionBus().lastError().message()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
