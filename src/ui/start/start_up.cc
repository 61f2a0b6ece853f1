#include "ui/start/start_up.h"

#include <QApplication>
#include <QIcon>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/proc/proc_task_services.h"
#include "platform/session/descriptor_limit.h"
#include "platform/session/local_time_zone.h"
#include "platform/session/quit_signals.h"
#include "platform/session/session_bus_check.h"
#include "platform/session/system_clock.h"
#include "platform/state/history_file_store.h"
#include "platform/state/rest_file_store.h"
#include "settings/command_line.h"
#include "settings/str_to_int.h"
#include "ui/chooser/chooser.h"
#include "ui/desktop/desktop_notifier.h"
#include "ui/desktop/screen_lock.h"
#include "ui/desktop/status_icon.h"
#include "ui/start/display_problem.h"
#include "ui/start/quit_on_signals.h"
#include "ui/usage/usage_window.h"
#include "ui/window/Main.h"
#include "ui/window/message_boxes.h"
#include "ui/window/start_minimized.h"
#include "watch/watch_state.h"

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

// The parameter that a conversion error of the whole line came from. Each
// number is read from its own parameter alone, so the first parameter that
// fails on its own is the one.
std::string FailingParameter(const std::vector<std::string>& params) {
  SilentOutputs silent;
  for (const std::string& param : params) {
    WatchSettings settings;
    WatchState state;
    InitWatchSettings(settings, state);
    try {
      (void)ParseCommandLine(std::span(&param, 1), settings, silent);
    } catch (const ConvertError&) {
      return param;
    }
  }
  return {};
}

// Someone who typed the command in a terminal sees the usage text or a bad
// number there too, one line each, worded as in the boxes; a bad number's
// line also names the parameter, since a terminal shows no window beside it.
// This runs before the display is opened, so that it is said even when none
// can be.
void EchoCommandLineToTerminal(const std::vector<std::string>& params) {
  WatchSettings settings;
  WatchState state;
  InitWatchSettings(settings, state);
  // The usage line points to the list of every option.
  class Terminal final : public MessagesOnlyOutputs {
   public:
    void ShowMessage(std::string_view text) override {
      if (text != kUsageText) return MessagesOnlyOutputs::ShowMessage(text);
      MessagesOnlyOutputs::ShowMessage(std::string(text) + " (tarvok --help lists every option)");
    }
  } terminal;
  try {
    (void)ParseCommandLine(params, settings, terminal);
  } catch (const ConvertError& error) {
    terminal.ShowMessage("tarvok: " + FailingParameter(params) + ": " +
                         ErrorBoxText(QString::fromUtf8(error.what())).toStdString());
  }
}

// Qt hangs, rather than fail, when it runs out of file descriptors, with 16
// it barely starts; the watch needs a few more for each end under way.
constexpr std::uint64_t kDescriptorsNeeded = 64;
// What the program raises its soft limit to, where it may. More would buy
// nothing, and a library that still waits with select() fails on a
// descriptor numbered from FD_SETSIZE (1024) up.
constexpr std::uint64_t kDescriptorsWanted = 1024;

// Raises the soft limit on descriptors; false, with the reason on the
// terminal, when the program may not open enough of them.
bool EnoughDescriptors() {
  DescriptorLimit descriptors = RaiseDescriptorLimit(kDescriptorsWanted);
  if (descriptors.soft >= kDescriptorsNeeded) return true;
  std::fprintf(stderr,
               "tarvok: too few file descriptors: it may open %llu (ulimit -n; hard limit "
               "%llu) and needs at least %llu\n",
               static_cast<unsigned long long>(descriptors.soft),
               static_cast<unsigned long long>(descriptors.hard),
               static_cast<unsigned long long>(kDescriptorsNeeded));
  return false;
}

// Within the application: the chooser where asked for, then the main window,
// its status icon and notifications, until the window closes.
int RunWindows(std::vector<std::string> params, bool choose, bool with_bus,
               QuitSignals& quit_signals) {
  // The title captions the error boxes.
  QCoreApplication::setApplicationName("Tarvok");
  QApplication::setWindowIcon(QIcon(":/icons/tarvok.png"));
  QuitOnSignals quit(quit_signals);

  ProcTaskServices tasks;
  // The word that an end is over comes from the services' own thread; the
  // watch hears it on the window's, between its other events.
  tasks.DeliverEndsThrough([](std::function<void()> work) {
    QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection);
  });
  SystemClock clock;
  ScreenBoxes boxes;
  DesktopNotifier notifier;
  if (!with_bus) notifier.GoWithoutBus();
  if (choose && !RunChooser(params, tasks, boxes)) return 0;
  // The watch's windows belong to a hidden entry of their own, so that the
  // desktop never takes the menu's Tarvok for running and raises a watch
  // in place of opening the chooser. The chooser's window, made before,
  // keeps tarvok's.
  QGuiApplication::setDesktopFileName(QStringLiteral("tarvok-watch"));
  FileRestStore rests(StateFolderFromEnvironment());
  FileUsageStore usage(StateFolderFromEnvironment());
  LocalTimeZone zone;
  // Only a watch that pauses asks the buses about the lock.
  std::optional<ScreenLock> lock;
  if (LastValueOf(params, "/p")) lock.emplace();
  TfrmMain frmMain(std::move(params), tasks, clock, boxes, notifier, rests, zone,
                   lock ? static_cast<SessionLock&>(*lock) : NeverLocked(), usage);
  // A signal in the loop of a start-up box has asked every loop to end,
  // one not yet started included.
  if (frmMain.ProgramEnded() || quit.Heard()) return 0;
  // The chooser closes without a word; this says that the watch is on.
  if (choose && !frmMain.StoppedAtABadNumber())
    notifier.WatchStarted(frmMain.Settings().TargetName, frmMain.Settings().LimitMinutes);
  QObject::connect(&notifier, &DesktopNotifier::ExtraTimeAsked, &frmMain,
                   [&frmMain] { frmMain.AddExtraTime(); });
  quit.Close(frmMain);
  StatusIcon status_icon(frmMain, frmMain.TimingClock());
  ShowMinimizedAtStart(frmMain, MinimizedStartFor(QGuiApplication::platformName()));
  QApplication::exec();
  return 0;
}

// The usage window alone, until it is closed or a signal to quit comes.
int RunUsageView(const std::vector<std::string>& params, QuitSignals& quit_signals) {
  QCoreApplication::setApplicationName("Tarvok");
  QApplication::setWindowIcon(QIcon(":/icons/tarvok.png"));
  QuitOnSignals quit(quit_signals);
  quit.Close(*OpenUsageWindow(UsageQueryFromCommandLine(params)));
  QApplication::exec();
  return 0;
}

}  // namespace

int RunTarvok(int argc, char** argv) {
  std::vector<std::string> params = SplitParameters(argc, argv);
  // Before anything that needs a display, so that it works without one.
  if (WantsHelp(params)) {
    std::fwrite(HelpText().data(), 1, HelpText().size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  // With /c the fields are checked in the chooser, not on the terminal.
  bool choose = WantsChooser(params);
  bool view = !choose && WantsUsageView(params);
  if (!choose && !view) EchoCommandLineToTerminal(params);
  if (!EnoughDescriptors()) return 1;
  // From the start and before any thread, which then has the signals
  // blocked too, so that a signal that comes before the window is made,
  // or while a box of the start-up is open, ends the program as Exit does
  // and not by the signal's own action.
  QuitSignals quit_signals;
  // Before Qt, which would wait for a session bus that does not answer.
  bool with_bus = SessionBusAnswers();

  // The command line is Tarvok's alone: Qt would act on options of its own
  // in it (-platform, -display, -qwindowtitle, ...), so it is given only the
  // program's name and takes the display and scale from the environment.
  int qt_argc = argc > 0 ? 1 : 0;
  char* qt_argv[] = {argc > 0 ? argv[0] : nullptr, nullptr};

  QtMessageHandler previous = qInstallMessageHandler(WhileConnecting);
  QApplication app(qt_argc, qt_argv);
  qInstallMessageHandler(previous);
  if (view) return RunUsageView(params, quit_signals);
  return RunWindows(std::move(params), choose, with_bus, quit_signals);
}
