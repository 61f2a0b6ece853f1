// A Qt program for the close-route tests. It prints "ready" once it has
// done what it was told to, "shown" once its window is first painted,
// "close" when its main window is asked to
// close, "quit" as it quits, and exits with status 0 when asked to quit or
// its window is closed. SIGTERM ends it as a signal does.
//
//   qt_target --application | --main-window | --nothing | --window
//
// The first three are on the session bus with no display (the offscreen
// platform): --application exports the application at /MainApplication, as
// KDE's programs do; --main-window exports it and also a shown main window
// at /qt_target/MainWindow_1; --nothing connects and exports nothing.
// --window shows a main window on the platform Qt finds, with no bus.
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

class MainWindow : public QMainWindow {
 protected:
  void closeEvent(QCloseEvent* event) override {
    Say("close");
    event->accept();
  }
  // Painted once the compositor has taken the window; told once that
  // frame has gone out.
  void paintEvent(QPaintEvent* event) override {
    QMainWindow::paintEvent(event);
    if (!painted_) QTimer::singleShot(0, [] { Say("shown"); });
    painted_ = true;
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  bool on_bus = std::strcmp(mode, "--window") != 0;
  if (on_bus) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MainWindow window;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { Say("quit"); });
  if (!on_bus) {
    window.show();
    QTimer::singleShot(0, [] { Say("ready"); });
    return app.exec();
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return 3;
  bool exported = true;
  if (std::strcmp(mode, "--nothing") != 0) {
    exported = bus.registerObject("/MainApplication", &app, QDBusConnection::ExportAllSlots);
  }
  if (std::strcmp(mode, "--main-window") == 0) {
    window.setAttribute(Qt::WA_QuitOnClose);
    window.show();
    exported = exported && bus.registerObject("/qt_target/MainWindow_1", &window,
                                              QDBusConnection::ExportAllSlots);
  }
  if (!exported) return 4;
  QTimer::singleShot(0, [] { Say("ready"); });
  return app.exec();
}
