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
#include "ui/display_problem.h"
#include "ui/start_minimized.h"

namespace {

// While Qt connects to the display its complaints are held back; should it
// give up, one line says why and the program ends instead of aborting.
void WhileConnecting(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "tarvok: cannot open a display: %s\n",
               DescribeDisplayProblem(CurrentDisplayFacts()).c_str());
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
  TfrmMain frmMain(std::move(params), tasks, clock, boxes);
  if (frmMain.ProgramEnded()) return 0;
  ShowMinimizedAtStart(frmMain, MinimizedStartFor(QGuiApplication::platformName()));
  QApplication::exec();
  return 0;
}
