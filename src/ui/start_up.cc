#include "ui/start_up.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/proc_task_services.h"
#include "platform/system_clock.h"
#include "settings/watch_settings.h"
#include "ui/Main.h"
#include "ui/desktop_notifier.h"

namespace {

std::string DisplayDescription() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool has_x11 = x11 != nullptr && *x11 != '\0';
  bool has_wayland = wayland != nullptr && *wayland != '\0';
  if (!has_x11 && !has_wayland) return "DISPLAY and WAYLAND_DISPLAY are not set";
  std::string text;
  if (has_x11) text = std::string("DISPLAY=") + x11;
  if (has_wayland) text += std::string(has_x11 ? ", " : "") + "WAYLAND_DISPLAY=" + wayland;
  return text;
}

// While Qt connects to the display its complaints are held back; should it
// give up, one line says why and the program ends instead of aborting.
void WhileConnecting(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "tarvok: cannot open a display: %s\n", DisplayDescription().c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int RunTarvok(int argc, char** argv) {
  // Read before Qt takes the options it knows out of argv.
  std::vector<std::string> params = SplitParameters(argc, argv);

  QtMessageHandler previous = qInstallMessageHandler(WhileConnecting);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);

  // The title captions the error boxes.
  QCoreApplication::setApplicationName("Tarvok");
  QApplication::setWindowIcon(QIcon(":/icons/tarvok.png"));

  ProcTaskServices tasks;
  SystemClock clock;
  ModalBoxes boxes;
  DesktopNotifier notifier;
  TfrmMain frmMain(std::move(params), tasks, clock, boxes, notifier);
  if (frmMain.ProgramEnded()) return 0;
  frmMain.show();
  QApplication::exec();
  return 0;
}
