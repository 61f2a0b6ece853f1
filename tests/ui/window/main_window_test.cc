/*
 * Drives the main window through start-up, ticks, clicks, locking and layout, with fakes for the
 * task list and the clock and, but for one test, for the message boxes. The constructor runs the
 * start-up sequence itself, first tick included, so a test prepares the tasks, builds the window
 * with Make and can read the labels at once. From there the test moves time by hand: it advances
 * the manual clock, then calls the tick handler or fires the notice timer, and compares. The fakes
 * are fields shared by the tests, and init renews the task list and the boxes.
 */
#include <QAccessible>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/manual_lock.h"
#include "fakes/recording_boxes.h"
#include "support/qt_waits.h"
#include "ui/desktop/status_icon_painter.h"
#include "ui/window/Main.h"
#include "watch/notice_line.h"
#include "watch/target_status.h"
#include "watch/warning_texts.h"

namespace {

constexpr const char* kUsage = "Usage: tarvok /f:appname [/t:minutes] [/i:seconds]";

std::vector<std::string> Params(const QStringList& list) {
  std::vector<std::string> params;
  for (const QString& param : list) params.push_back(param.toStdString());
  return params;
}

// The WCAG contrast ratio of two colours, from 1 to 21.
double Contrast(QColor a, QColor b) {
  // Relative luminance: each channel is turned from its stored sRGB value into linear light, then
  // weighted. Black gives 0 and white 1.
  auto luminance = [](QColor c) {
    auto linear = [](double v) {
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21, and two equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void startUpRunsTheSequence_data();
  void startUpRunsTheSequence();
  void noTargetShowsTheUsageAndEnds_data();
  void noTargetShowsTheUsageAndEnds();
  void aBadNumberStopsStartUpButLeavesKillNowWorking();
  void ticksDriveTheStatusAndTheButton();
  void killNowEndsTheTargetAtOnce();
  void aBoxFromATickHoldsUpNothingAndHoldsBackTheNext_data();
  void aBoxFromATickHoldsUpNothingAndHoldsBackTheNext();
  void theUsageBoxAloneWaits();
  void exitWorksWhileABoxIsOpen();
  void whatIsShownOutsideIsToldOfEachChange();
  void theStatusReadsPausedWhileLocked_data();
  void theStatusReadsPausedWhileLocked();
  void controlsSitWhereTheLayoutPutsThem_data();
  void controlsSitWhereTheLayoutPutsThem();
  void focusAndKeyboard();
  void enterAndSpacePressTheFocusedButton_data();
  void enterAndSpacePressTheFocusedButton();
  void theTargetNameReadsInLightAndDarkPalettes_data();
  void theTargetNameReadsInLightAndDarkPalettes();
  void aLongTargetNameIsCutShortBeforeTheButton_data();
  void aLongTargetNameIsCutShortBeforeTheButton();
  void theTaglineAndVersionReadInLightAndDarkPalettes_data();
  void theTaglineAndVersionReadInLightAndDarkPalettes();
  void theTargetNamesTooltipShowsItWhole_data();
  void theTargetNamesTooltipShowsItWhole();
  void minimizeAndExitButtons();
  void theSizeIsFixedAndNothingMaximizes();
  void labelsAreReadByAssistiveTechnology();
  void theNoticeLineSaysHowTheWatchStands_data();
  void theNoticeLineSaysHowTheWatchStands();
  void theNoticeLineCountsDownOnItsTimer();
  void theMinutesLeftReadAlikeEverywhere_data();
  void theMinutesLeftReadAlikeEverywhere();

 private:
  // The notice line's own timer, fired now: the notice is told again.
  static void FireNoticeTimer(TfrmMain& frm) {
    // Found by its object name, so renaming the timer in the window breaks the tests that use it.
    auto* timer = frm.findChild<QTimer*>("noticeTimer");
    QVERIFY(timer != nullptr);
    // Stopped first, so that afterwards it is active only if the window started it again. The
    // countdown test ends its loop on that.
    timer->stop();
    // QTimer::timeout is a private signal that code outside the class cannot emit, so it is
    // invoked by name.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
  }
  // The window works on the fixture's own fakes, which is why a task added or a failure set after
  // this call shows at the next tick.
  std::unique_ptr<TfrmMain> Make(const QStringList& params) {
    return std::make_unique<TfrmMain>(Params(params), tasks_, clock_, boxes_);
  }
  // Shows the window restored from its minimized start; false if it was
  // never exposed.
  static bool ShowRestored(TfrmMain& frm) {
    // The window starts minimized, and a minimized window may never be exposed, so the state is
    // cleared before it is shown.
    frm.setWindowState(Qt::WindowNoState);
    frm.show();
    return QTest::qWaitForWindowExposed(&frm, kEventBoundMs);
  }
  // The same, and the window takes the keyboard; false if it never did.
  static bool ShowRestoredAndActive(TfrmMain& frm) {
    if (!ShowRestored(frm)) return false;
    frm.activateWindow();
    return QTest::qWaitForWindowActive(&frm, kEventBoundMs);
  }

  // Changed by the tests while a window is using them. A test's window is a local of that test, so
  // it is gone before init assigns new values here.
  FakeTaskServices tasks_;
  ManualClock clock_;
  RecordingBoxes boxes_;
};

// Qt Test runs this before each test function and again before each data row. The one task left in
// the list matches none of the targets, so the list is readable and not empty, yet the target is
// absent. The clock is not set back: the tests rely only on how far they advance it.
void MainWindowTest::init() {
  tasks_ = FakeTaskServices();
  tasks_.Add(3, "bash");
  boxes_ = RecordingBoxes();
}

// The period is the interval in milliseconds: 100 seconds give 100000, and the largest interval
// here, 65535 seconds, gives 65535000, which still fits an int. Without /t and /i both values are
// 15. A negative limit is taken and shown as given.
void MainWindowTest::startUpRunsTheSequence_data() {
  QTest::addColumn<QStringList>("params");
  QTest::addColumn<bool>("debug");
  QTest::addColumn<QString>("limit");
  QTest::addColumn<QString>("interval");
  QTest::addColumn<int>("period");
  QTest::addColumn<bool>("timer");

  QTest::newRow("/f:notepad /d") << QStringList{"/f:notepad", "/d"} << true << "15"
                                 << "15" << 15000 << true;
  QTest::newRow("/f:notepad") << QStringList{"/f:notepad"} << false << "15"
                              << "15" << 15000 << true;
  QTest::newRow("/i:0") << QStringList{"/f:notepad", "/i:0", "/d"} << true << "15"
                        << "0" << 0 << false;
  QTest::newRow("/i:100") << QStringList{"/f:notepad", "/i:100"} << false << "15"
                          << "100" << 100000 << true;
  QTest::newRow("/t:-3 /i:65535") << QStringList{"/d", "/f:notepad", "/t:-3", "/i:65535"} << true
                                  << "-3"
                                  << "65535" << 65535000 << true;
}

void MainWindowTest::startUpRunsTheSequence() {
  QFETCH(QStringList, params);
  QFETCH(bool, debug);
  QFETCH(QString, limit);
  QFETCH(QString, interval);
  QFETCH(int, period);
  QFETCH(bool, timer);

  auto frm = Make(params);
  QVERIFY(!frm->ProgramEnded());
  QVERIFY(frm->windowState() & Qt::WindowMinimized);
  QCOMPARE(frm->lblAppToKill->text(), QString("notepad"));
  // isHidden tells whether the label itself was hidden. isVisible would be false for a label in a
  // window not yet shown, whatever /d says.
  for (QLabel* label : {frm->lblDebugLiveTime, frm->lblDebugInterval, frm->lblAppActive}) {
    QCOMPARE(!label->isHidden(), debug);
  }
  QCOMPARE(frm->lblDebugLiveTime->text(), limit);
  QCOMPARE(frm->lblDebugInterval->text(), interval);
  QCOMPARE(frm->Timer1->Interval(), period);
  // With /i:0 the timer counts as enabled and still does not run, so the two are checked apart.
  QVERIFY(frm->Timer1->Enabled());
  QCOMPARE(frm->Timer1->Running(), timer);
  // The first tick has run already, before any message loop.
  QCOMPARE(tasks_.walks, 1);
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  // Only bash is in the list, so there is nothing to kill and the button is off.
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
  QVERIFY(boxes_.messages.isEmpty());
  QVERIFY(boxes_.errors.isEmpty());
}

// Four ways to end up without a target: no parameters, only /d, an empty name, and a switch in
// upper case, which is not recognized.
void MainWindowTest::noTargetShowsTheUsageAndEnds_data() {
  QTest::addColumn<QStringList>("params");
  QTest::newRow("nothing") << QStringList{};
  QTest::newRow("/d alone") << QStringList{"/d"};
  QTest::newRow("/f: empty") << QStringList{"/f:", "/t:5"};
  QTest::newRow("upper-case /F") << QStringList{"/F:x"};
}

void MainWindowTest::noTargetShowsTheUsageAndEnds() {
  QFETCH(QStringList, params);
  auto frm = Make(params);
  QVERIFY(frm->ProgramEnded());
  QCOMPARE(boxes_.messages, QStringList{kUsage});
  // The task list was never read: start-up ended before its first tick.
  QCOMPARE(tasks_.walks, 0);
  QVERIFY(!frm->Timer1->Running());
  QVERIFY(!frm->isVisible());
}

void MainWindowTest::aBadNumberStopsStartUpButLeavesKillNowWorking() {
  // Parameters are taken in order up to the bad one. /d and the first /f have already worked, so
  // the debug labels show and the target is notepad; /f:other comes after /t:x and is never
  // reached.
  auto frm = Make({"/d", "/f:notepad", "/t:x", "/f:other"});
  QVERIFY(!frm->ProgramEnded());
  QCOMPARE(boxes_.errors, QStringList{"'x' is not a valid integer value"});
  QCOMPARE(frm->lblAppToKill->text(), QString("notepad"));
  QVERIFY(!frm->lblAppActive->isHidden());
  // This and the L below are the texts the labels hold until a first tick or a limit replaces
  // them.
  QCOMPARE(frm->lblAppActive->text(), QString("unknown"));
  QCOMPARE(frm->lblDebugLiveTime->text(), QString("L"));
  QVERIFY(frm->cmdTarvokNow->isEnabled());
  QVERIFY(!frm->Timer1->Running());
  QCOMPARE(tasks_.walks, 0);

  // With no timer running, the click has to read the task list by itself to find the process.
  tasks_.Add(9, "notepad");
  frm->cmdTarvokNow->click();
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(tasks_.terminated[0].pid, 9);
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
}

void MainWindowTest::ticksDriveTheStatusAndTheButton() {
  // The target pad is found inside the name notepad: part of a process name is enough.
  auto frm = Make({"/f:pad", "/t:1"});
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  tasks_.Add(20, "notepad");
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  QVERIFY(frm->cmdTarvokNow->isEnabled());
  // Sixty seconds are exactly the limit of one minute, and reaching it is enough to end the
  // target.
  clock_.Advance(std::chrono::seconds(60));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  // The status comes from the list as this tick read it, with the target still in it. Only the
  // next tick finds it gone.
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
}

// The status icon reads the watch again at WatchShown: an extension and
// the end of the extra time on offer say so, as a change of status does; a
// tick that changes nothing says nothing.
void MainWindowTest::whatIsShownOutsideIsToldOfEachChange() {
  auto frm = Make({"/f:pad", "/t:1", "/e:10"});
  // Attached after the constructor, so what start-up itself signals is not counted.
  QSignalSpy shown(frm.get(), &TfrmMain::WatchShown);
  QCOMPARE(frm->ExtraTimeOffered(), 0);
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(shown.count(), 0);
  tasks_.Add(20, "notepad");
  frm->Timer1Timer(frm->Timer1);
  QVERIFY(shown.count() > 0);
  // Of the ten extra minutes, five are on offer at a time.
  QCOMPARE(frm->ExtraTimeOffered(), 5);
  shown.clear();
  frm->AddExtraTime();
  QCOMPARE(shown.count(), 1);
  // One minute and the five added: 60 + 300 = 360 seconds. Five of the ten are left, so the offer
  // stays at 5.
  QCOMPARE(frm->Timing().limit_seconds, 360.0);
  QCOMPARE(frm->ExtraTimeOffered(), 5);
  clock_.Advance(std::chrono::seconds(15));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(shown.count(), 1);
  // The tick that ends the target at its limit leaves the status as it was,
  // but takes the offer away.
  clock_.Advance(std::chrono::seconds(345));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  QCOMPARE(frm->ExtraTimeOffered(), 0);
  QCOMPARE(shown.count(), 2);
  // With nothing on offer the call changes nothing, so nothing is signalled.
  frm->AddExtraTime();
  QCOMPARE(shown.count(), 2);
}

void MainWindowTest::theStatusReadsPausedWhileLocked_data() {
  QTest::addColumn<QStringList>("params");
  QTest::addColumn<QString>("locked");  // the status while locked
  QTest::newRow("with /p") << QStringList{"/f:notepad", "/p", "/d"} << "Paused";
  QTest::newRow("without") << QStringList{"/f:notepad", "/d"} << "Active";
}

void MainWindowTest::theStatusReadsPausedWhileLocked() {
  QFETCH(QStringList, params);
  QFETCH(QString, locked);
  // Declared before the window, so it is destroyed after it: the window follows the lock while it
  // lives.
  ManualLock lock;
  auto frm = std::make_unique<TfrmMain>(Params(params), tasks_, clock_, boxes_, NoWarnings(),
                                        MemoryRests(), Utc(), lock);
  QSignalSpy shown(frm.get(), &TfrmMain::WatchShown);
  // Locked with no target: nothing to pause.
  lock.Set(true);
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  // The target appears while the screen is already locked, so with /p its first status is Paused,
  // without passing through Active.
  tasks_.Add(20, "notepad");
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(frm->lblAppActive->text(), locked);
  // The change shows at once, between two ticks, and what shows it outside
  // is told.
  shown.clear();
  lock.Set(false);
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  // Without /p the status was Active all along, so unlocking changes nothing and is not signalled.
  QCOMPARE(shown.count(), locked == "Active" ? 0 : 1);
  lock.Set(true);
  QCOMPARE(frm->lblAppActive->text(), locked);
  // The notice line says so too, and its time left stands still.
  QString notice = frm->Label5->text();
  QCOMPARE(notice.endsWith(", paused while the screen is locked"), locked == "Paused");
  clock_.Advance(std::chrono::minutes(2));
  frm->Timer1Timer(frm->Timer1);
  // Both rows are checked by one comparison: with /p the text must be unchanged after two minutes,
  // without it the minutes left must have gone down.
  QCOMPARE(frm->Label5->text() == notice, locked == "Paused");
}

void MainWindowTest::killNowEndsTheTargetAtOnce() {
  tasks_.Add(20, "notepad");
  // An interval of 0 means no tick follows the one at start-up, so the new status below can only
  // come from the click.
  auto frm = Make({"/f:notepad", "/i:0"});
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  frm->cmdTarvokNow->click();
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
}

// The two kinds of failure go to different boxes: an exception while the list is read gives an
// error box, a list that cannot be read gives a message box.
void MainWindowTest::aBoxFromATickHoldsUpNothingAndHoldsBackTheNext_data() {
  QTest::addColumn<bool>("error");  // an error in the tick, or an unreadable list
  QTest::addColumn<bool>("click");  // the box comes from Tarvok Now, not a tick
  QTest::newRow("error box") << true << false;
  QTest::newRow("task list box") << false << false;
  QTest::newRow("error box from a click") << true << true;
}

// The box opens and the handler returns; ticks go on while it is open, each
// retrying, with no second box. Once the cause has gone the watch does its
// work, and leaves the box for the user to close.
void MainWindowTest::aBoxFromATickHoldsUpNothingAndHoldsBackTheNext() {
  QFETCH(bool, error);
  QFETCH(bool, click);
  // With a limit of 0 the target can be ended without moving the clock.
  auto frm = Make({"/f:notepad", "/t:0"});
  auto fail = [&](bool failing) {
    if (error) {
      tasks_.throw_on_walk = failing;
    } else {
      tasks_.readable = !failing;
    }
  };
  // Counts the boxes shown so far of the kind this row expects, the closed ones included.
  // OpenCount tells how many are still open.
  auto boxes = [&] { return (error ? boxes_.errors : boxes_.messages).size(); };
  fail(true);
  if (click) {
    // The handler is called directly: the target is absent, so the button is disabled, and click()
    // does nothing on a disabled button.
    frm->cmdTarvokNowClick(frm->cmdTarvokNow);
  } else {
    frm->Timer1Timer(frm->Timer1);
  }
  QCOMPARE(boxes(), 1);
  QCOMPARE(boxes_.OpenCount(), 1);
  // One walk at start-up and one for the failed attempt.
  QCOMPARE(tasks_.walks, 2);

  frm->Timer1Timer(frm->Timer1);
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.walks, 4);  // each tick retried
  QCOMPARE(boxes(), 1);       // and showed no second box

  fail(false);
  // The first tick after this sees the target, and by the second it has been ended, once. The box
  // from the earlier failure is still open throughout.
  tasks_.Add(9, "notepad");
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(boxes_.OpenCount(), 1);
  QVERIFY(frm->Timer1->Running());

  // Closed, it lets the next failure show a box of its own.
  boxes_.CloseOpen();
  fail(true);
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(boxes(), 2);
  QCOMPARE(boxes_.OpenCount(), 1);
}

// Without a target the program is about to end, so this box is waited for. It is recorded among
// the messages, but by the time the constructor returns it is no longer open.
void MainWindowTest::theUsageBoxAloneWaits() {
  auto frm = Make({"/d"});
  QCOMPARE(boxes_.messages, QStringList{kUsage});
  QCOMPARE(boxes_.OpenCount(), 0);
  QVERIFY(frm->ProgramEnded());
}

// With the program's own boxes: while the lookup's box is open, a click on
// Exit closes the window, and with it the program: the box keeps neither
// open.
void MainWindowTest::exitWorksWhileABoxIsOpen() {
  ScreenBoxes boxes;
  // Built with the real boxes, declared before the window so that they outlive it.
  TfrmMain frm(Params({"/f:notepad"}), tasks_, clock_, boxes);
  QVERIFY(ShowRestored(frm));
  tasks_.readable = false;
  bool box_open = false;
  bool bound = false;
  // Both zero timers fire in the order they were started, so the failing tick comes before the
  // click.
  QTimer::singleShot(0, &frm, [&] { frm.Timer1Timer(frm.Timer1); });
  // Runs once the tick has returned, or inside the box's loop should the
  // tick wait there.
  QTimer::singleShot(0, &frm, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
        box_open = true;
    }
    // Through the window, as the platform delivers a click: a modal box
    // would hold it back.
    QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, {}, frm.cmdExit->geometry().center());
  });
  QTimer::singleShot(10000, [&] {  // a bound, should the program not end
    bound = true;
    QCoreApplication::exit(1);
  });
  QApplication::exec();
  // Without this the test would also pass if no box had opened, and would prove nothing.
  QVERIFY(box_open);
  QVERIFY(!frm.isVisible());
  QVERIFY2(!bound, "the program did not end");
}

// Left, top, width and height in the window, by object name. The target's label is not in the
// table because its width follows its text.
void MainWindowTest::controlsSitWhereTheLayoutPutsThem_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("Bevel1") << "Bevel1" << QRect(6, 6, 331, 69);
  QTest::newRow("Label1") << "Label1" << QRect(18, 34, 89, 13);
  QTest::newRow("Label5") << "Label5" << QRect(6, 82, 165, 13);
  QTest::newRow("lblDebugLiveTime") << "lblDebugLiveTime" << QRect(290, 82, 32, 13);
  QTest::newRow("lblDebugInterval") << "lblDebugInterval" << QRect(330, 82, 32, 13);
  QTest::newRow("lblAppActive") << "lblAppActive" << QRect(376, 82, 59, 13);
  QTest::newRow("Label2") << "Label2" << QRect(195, 82, 53, 13);
  QTest::newRow("cmdMinimize") << "cmdMinimize" << QRect(344, 6, 89, 25);
  QTest::newRow("cmdExit") << "cmdExit" << QRect(344, 34, 89, 25);
  QTest::newRow("cmdTarvokNow") << "cmdTarvokNow" << QRect(201, 28, 123, 25);
}

void MainWindowTest::controlsSitWhereTheLayoutPutsThem() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  // A long name and the debug labels are both shown, so the test also finds out whether either
  // pushes another control from its place.
  auto frm = Make({"/f:a-rather-long-target-name", "/d"});
  QCOMPARE(frm->size(), QSize(438, 102));
  QCOMPARE(frm->windowTitle(), QString("Tarvok"));
  auto* widget = frm->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->geometry(), geometry);

  // The target label keeps its left edge and grows with its text.
  QCOMPARE(frm->lblAppToKill->x(), 112);
  QCOMPARE(frm->lblAppToKill->y(), 34);
  QVERIFY(frm->lblAppToKill->width() > 82);
  QVERIFY(frm->lblAppToKill->font().bold());
  QVERIFY(!frm->Label2->isEnabled());

  // The fixed texts are whole, whatever the desktop's font.
  for (QLabel* label : {frm->Label1, frm->Label2, static_cast<QLabel*>(frm->Label5)}) {
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
             qPrintable(label->objectName()));
  }
}

void MainWindowTest::focusAndKeyboard() {
  // The target must be running, or Tarvok Now would be disabled and Tab would pass over it.
  tasks_.Add(20, "notepad");
  auto frm = Make({"/f:notepad"});
  QVERIFY(ShowRestoredAndActive(*frm));
  QCOMPARE(QApplication::focusWidget(), frm->cmdMinimize);
  QTest::keyClick(frm.get(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), frm->cmdExit);
  QTest::keyClick(frm.get(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), frm->cmdTarvokNow);

  // Disabling the focused button moves the focus off it.
  tasks_.tasks.clear();
  frm->Timer1Timer(frm->Timer1);
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
  QVERIFY(QApplication::focusWidget() != frm->cmdTarvokNow);

  QTest::keyClick(frm.get(), Qt::Key_M, Qt::AltModifier);
  TARVOK_TRY_VERIFY(frm->windowState() & Qt::WindowMinimized);
  // Restored first, so that the next shortcut goes to a window that is not minimized.
  frm->setWindowState(Qt::WindowNoState);
  QTest::keyClick(frm.get(), Qt::Key_X, Qt::AltModifier);
  TARVOK_TRY_VERIFY(!frm->isVisible());
  QVERIFY2(tasks_.terminated.empty(), "exit leaves the target running");
}

void MainWindowTest::enterAndSpacePressTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  // Return and the keypad's Enter are different keys to Qt, so each has a row: three buttons and
  // three keys give nine.
  for (const char* button : {"cmdMinimize", "cmdExit", "cmdTarvokNow"}) {
    QTest::addRow("%s Enter", button) << button << int(Qt::Key_Return);
    QTest::addRow("%s keypad Enter", button) << button << int(Qt::Key_Enter);
    QTest::addRow("%s Space", button) << button << int(Qt::Key_Space);
  }
}

void MainWindowTest::enterAndSpacePressTheFocusedButton() {
  QFETCH(QString, button);
  QFETCH(int, key);
  tasks_.Add(20, "notepad");
  auto frm = Make({"/f:notepad"});
  QVERIFY(ShowRestoredAndActive(*frm));
  auto* focused = frm->findChild<QPushButton*>(button);
  focused->setFocus();
  QCOMPARE(QApplication::focusWidget(), focused);

  QSignalSpy clicked(focused, &QPushButton::clicked);
  QTest::keyClick(focused, Qt::Key(key));
  // keyClick sends a press and a release. Exactly one click must come of the two, even if both are
  // handled.
  QCOMPARE(clicked.count(), 1);
  for (QPushButton* other : {frm->cmdMinimize, frm->cmdExit, frm->cmdTarvokNow}) {
    if (other != focused) QVERIFY2(!other->isDown(), qPrintable(other->objectName()));
  }
  // Only Tarvok Now may end the target. The expected number is 1 for that button and 0 for the
  // others.
  QCOMPARE(tasks_.terminated.size(), std::size_t(focused == frm->cmdTarvokNow ? 1 : 0));
  // A minimized window still counts as visible in Qt, so of the three buttons only Exit makes this
  // false.
  QCOMPARE(frm->isVisible(), focused != frm->cmdExit);
}

void MainWindowTest::theTargetNameReadsInLightAndDarkPalettes_data() {
  QTest::addColumn<QColor>("window");
  QTest::addColumn<QColor>("text");
  QTest::newRow("light") << QColor(0xef, 0xef, 0xef) << QColor(Qt::black);
  QTest::newRow("dark") << QColor(0x2a, 0x2a, 0x2a) << QColor(0xee, 0xee, 0xee);
}

void MainWindowTest::theTargetNameReadsInLightAndDarkPalettes() {
  QFETCH(QColor, window);
  QFETCH(QColor, text);
  auto frm = Make({"/f:notepad"});
  QPalette palette = frm->palette();
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  frm->setPalette(palette);
  QVERIFY(frm->lblAppToKill->font().bold());

  // The pixel that stands out most from the background is the text's own.
  QImage drawn = frm->grab(frm->lblAppToKill->geometry()).toImage();
  // 1 is the lowest ratio there is, and what a label without any visible text would give.
  double best = 1;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      best = std::max(best, Contrast(drawn.pixelColor(x, y), window));
    }
  }
  // Thin strokes are blended with the background and may miss the full colour, so a tenth is
  // allowed. Black on the light window has a ratio of about 18.3, so some pixel must reach about
  // 16.4.
  QVERIFY2(best >= 0.9 * Contrast(text, window), qPrintable(QString::number(best)));
}

// The label starts at 112 and the button at 201, which leaves at most 89 pixels for the name.
void MainWindowTest::aLongTargetNameIsCutShortBeforeTheButton_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("cut");
  QTest::newRow("short") << "pad" << false;
  QTest::newRow("forty characters") << "a-target-name-of-forty-characters-abcdef" << true;
  QTest::newRow("the longest kept") << QString(255, 'W') << true;
}

void MainWindowTest::aLongTargetNameIsCutShortBeforeTheButton() {
  QFETCH(QString, name);
  QFETCH(bool, cut);
  auto frm = Make({"/f:" + name});
  ElidedLabel* label = frm->lblAppToKill;
  QCOMPARE(label->text(), name);  // whole, for the tooltip and screen readers
  QCOMPARE(label->x(), 112);
  // right() is the last column inside the label. A label 89 wide ends at 112 + 89 - 1 = 200, just
  // before the button.
  QVERIFY2(label->geometry().right() < frm->cmdTarvokNow->x(),
           qPrintable(QString("ends at %1").arg(label->geometry().right())));
  if (cut) {
    QVERIFY(label->ShownText().endsWith(QChar(0x2026)));
    // Without its last character, the ellipsis, the shown text must be the beginning of the name.
    // The next line rules out an ellipsis standing alone.
    QVERIFY(name.startsWith(label->ShownText().chopped(1)));
    QVERIFY(label->ShownText().size() > 1);
  } else {
    QCOMPARE(label->ShownText(), name);
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(name));
  }

  // What is drawn stays inside the label: beyond its right edge, up to the
  // button, the window shows only its background.
  QVERIFY(ShowRestored(*frm));
  // From the column after the label to the one before the button. If the label ended at 199, this
  // would be column 200 alone: 201 - 199 - 1 = 1.
  QRect gap(label->geometry().right() + 1, label->y(),
            frm->cmdTarvokNow->x() - label->geometry().right() - 1, label->height());
  QImage drawn = frm->grab(gap).toImage();
  QColor background = frm->palette().color(QPalette::Window);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) QCOMPARE(drawn.pixelColor(x, y), background);
  }
}

void MainWindowTest::theTaglineAndVersionReadInLightAndDarkPalettes_data() {
  QTest::addColumn<QPalette>("palette");
  QTest::addColumn<bool>("light");
  QPalette light = QApplication::palette();
  light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  light.setColor(QPalette::WindowText, Qt::black);
  QTest::newRow("light") << light << true;
  // Colours like those of Adwaita's dark variant.
  QPalette dark(QColor(0xee, 0xee, 0xec), QColor(0x35, 0x35, 0x35), QColor(0x4a, 0x4a, 0x4a),
                QColor(0x20, 0x20, 0x20), QColor(0x2b, 0x2b, 0x2b), QColor(0xee, 0xee, 0xec),
                Qt::white, QColor(0x2d, 0x2d, 0x2d), QColor(0x35, 0x35, 0x35));
  // On this window colour the disabled text colour has a contrast of only about 1.4, so a label
  // drawn with the palette's own disabled colour would miss the ratio of 3 asked for in the test.
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x4a, 0x4a, 0x4a));
  QTest::newRow("dark") << dark << false;
}

void MainWindowTest::theTaglineAndVersionReadInLightAndDarkPalettes() {
  QFETCH(QPalette, palette);
  QFETCH(bool, light);
  auto frm = Make({"/f:notepad"});
  frm->setPalette(palette);
  QVERIFY(ShowRestored(*frm));

  // Each label's background is its most common colour; the pixel that
  // stands out most from it is its text's.
  for (QLabel* label : {static_cast<QLabel*>(frm->Label5), frm->Label2}) {
    QImage drawn = frm->grab(label->geometry()).toImage();
    // The background is counted from the pixels and not taken from the palette, because the
    // tagline stands on a strip with a colour of its own.
    QHash<QRgb, int> counts;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) ++counts[drawn.pixel(x, y)];
    }
    QRgb background =
        std::max_element(counts.keyValueBegin(), counts.keyValueEnd(), [](auto a, auto b) {
          return a.second < b.second;
        })->first;
    double best = 1;
    // The distinct colours are enough here; how often one occurs no longer matters.
    for (QRgb pixel : counts.keys())
      best = std::max(best, Contrast(QColor(pixel), QColor(background)));
    QVERIFY2(best >= 3, qPrintable(label->objectName() + ": " + QString::number(best)));
    // Greyed, as the light layout has them: less than the window's own text.
    QVERIFY2(best < Contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)),
             qPrintable(label->objectName()));
  }
  // The tagline keeps its strip: lighter than the window in a dark scheme
  // and darker in the light one.
  QImage strip = frm->grab(frm->Label5->geometry()).toImage();
  // The bottom right corner is read as the strip's own colour.
  QColor corner = strip.pixelColor(strip.width() - 1, strip.height() - 1);
  int window = palette.color(QPalette::Window).lightness();
  QVERIFY2(light ? corner.lightness() < window : corner.lightness() > window,
           qPrintable(corner.name()));
}

void MainWindowTest::theTargetNamesTooltipShowsItWhole_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("short") << "pad";
  // 24 characters ten times over, 240 in all, so the label has to cut it while the tooltip may
  // not.
  QTest::newRow("wider than its room") << QString("a-very-long-target-name-").repeated(10);
  QTest::newRow("looks like markup") << "<b>x</b>&amp;";
}

void MainWindowTest::theTargetNamesTooltipShowsItWhole() {
  QFETCH(QString, name);
  auto frm = Make({"/f:" + name});
  QCOMPARE(frm->lblAppToKill->text(), name);
  QVERIFY(ShowRestored(*frm));

  QPoint inside(5, 5);
  // Sent straight to the label, so the test does not have to wait for the mouse to rest there.
  QHelpEvent help(QEvent::ToolTip, inside, frm->lblAppToKill->mapToGlobal(inside));
  QApplication::sendEvent(frm->lblAppToKill, &help);
  TARVOK_TRY_VERIFY(QToolTip::isVisible());
  // Reads the tooltip as rich text, the way it would be displayed. A name put in unescaped would
  // lose its tags: the markup row would come back as x& and fail.
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  QCOMPARE(shown.toPlainText(), name);
  // A tooltip left open would satisfy the wait for the next row before its own had appeared.
  QToolTip::hideText();
}

void MainWindowTest::minimizeAndExitButtons() {
  auto frm = Make({"/f:notepad"});
  QVERIFY(ShowRestored(*frm));
  frm->cmdMinimize->click();
  QVERIFY(frm->windowState() & Qt::WindowMinimized);
  frm->cmdExit->click();
  QVERIFY(!frm->isVisible());
}

void MainWindowTest::theSizeIsFixedAndNothingMaximizes() {
  auto frm = Make({"/f:notepad"});
  // Shown first, because windowHandle() is null until the window has a native one.
  QVERIFY(ShowRestored(*frm));
  // The size hints a compositor is told: one size, the layout's.
  QCOMPARE(frm->windowHandle()->minimumSize(), QSize(438, 102));
  QCOMPARE(frm->windowHandle()->maximumSize(), QSize(438, 102));
  QVERIFY(!(frm->windowHandle()->flags() & Qt::WindowMaximizeButtonHint));
  // As Qt's Wayland title bar does on a click of its maximize button.
  frm->windowHandle()->setWindowStates(Qt::WindowMaximized);
  TARVOK_TRY_VERIFY(!(frm->windowHandle()->windowStates() & Qt::WindowMaximized));
  QVERIFY(!frm->isMaximized());
  QCOMPARE(frm->size(), QSize(438, 102));
}

void MainWindowTest::labelsAreReadByAssistiveTechnology() {
  auto frm = Make({"/f:notepad", "/d"});
  // The name given to a screen reader must be the text on the label, so a label whose text changes
  // needs no second update.
  for (QWidget* widget : std::initializer_list<QWidget*>{frm->Label1, frm->lblAppToKill,
                                                         frm->lblAppActive, frm->Label2}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), qobject_cast<QLabel*>(widget)->text());
  }
}

void MainWindowTest::theNoticeLineSaysHowTheWatchStands_data() {
  QTest::addColumn<QStringList>("params");
  QTest::addColumn<bool>("running");
  QTest::addColumn<int>("after_ms");
  QTest::addColumn<QString>("notice");
  // Built from data and size, so it does not depend on a closing zero byte.
  const QString tagline = QString::fromUtf8(kTagline.data(), kTagline.size());
  QTest::newRow("nothing running") << QStringList{"/f:notepad"} << false << 0 << tagline;
  QTest::newRow("timed") << QStringList{"/f:notepad"} << true << 0 << "15 minutes left";
  QTest::newRow("timed, with /d") << QStringList{"/d", "/f:notepad", "/t:2"} << true << 0
                                  << "2 minutes left";
  // 900 seconds less 730 leave 170, and a started minute counts as a whole one.
  QTest::newRow("2:50 left") << QStringList{"/f:notepad"} << true << 730'000 << "3 minutes left";
  QTest::newRow("the last minute")
      << QStringList{"/f:notepad", "/t:1"} << true << 1'000 << "less than a minute left";
  // With no ticks nothing would end the target at its limit, so a time left would be untrue and
  // the line keeps the tagline.
  QTest::newRow("nothing ever ends it")
      << QStringList{"/f:notepad", "/i:0"} << true << 0 << tagline;
  QTest::newRow("bad number") << QStringList{"/f:notepad", "/t:x"} << true << 0
                              << "Not watching: the command line has a bad number";
  QTest::newRow("bad number, with /d") << QStringList{"/d", "/f:notepad", "/i:$"} << true << 0
                                       << "Not watching: the command line has a bad number";
  // 40000 is a well-formed number, yet it is refused with the same words as one that cannot be
  // read.
  QTest::newRow("a limit out of range") << QStringList{"/f:notepad", "/t:40000"} << false << 0
                                        << "Not watching: the command line has a bad number";
}

void MainWindowTest::theNoticeLineSaysHowTheWatchStands() {
  QFETCH(QStringList, params);
  QFETCH(bool, running);
  QFETCH(int, after_ms);
  QFETCH(QString, notice);
  // Added before the window is built, so the start-up tick finds the target and its time begins
  // there.
  if (running) tasks_.Add(20, "notepad");
  auto frm = Make(params);
  clock_.Advance(std::chrono::milliseconds(after_ms));
  // The clock alone changes nothing on screen: the line is worked out again when its timer fires
  // or a tick runs.
  FireNoticeTimer(*frm);
  QCOMPARE(frm->Label5->text(), notice);
  // The layout's place is kept; a text cut short there is whole in the
  // tooltip and for assistive technology.
  QCOMPARE(frm->Label5->geometry(), QRect(6, 82, 165, 13));
  if (frm->Label5->ShownText() != notice) QCOMPARE(frm->Label5->toolTip(), notice);
  // Kill-now leaves nothing timed.
  if (running && notice.endsWith("left")) {
    frm->cmdTarvokNow->click();
    QCOMPARE(frm->Label5->text(), QString::fromUtf8(kTagline.data(), kTagline.size()));
    QVERIFY(!frm->findChild<QTimer*>("noticeTimer")->isActive());
  }
}

void MainWindowTest::theNoticeLineCountsDownOnItsTimer() {
  tasks_.Add(20, "notepad");
  auto frm = Make({"/f:notepad", "/t:3"});
  auto* timer = frm->findChild<QTimer*>("noticeTimer");
  QStringList shown{frm->Label5->text()};
  QList<int> waits;
  // Each wait ends at the moment the shown minutes change, and no sooner.
  while (timer->isActive() && waits.size() < 10) {
    // Read before the timer is fired, because the window may then set another interval.
    int wait = timer->interval();
    waits << wait;
    // Checks both sides of the change: one millisecond before the end of the wait the text is
    // still the old one, and at the end it is the new one.
    clock_.Advance(std::chrono::milliseconds(wait) - std::chrono::milliseconds(1));
    FireNoticeTimer(*frm);
    QCOMPARE(frm->Label5->text(), shown.last());
    clock_.Advance(std::chrono::milliseconds(1));
    FireNoticeTimer(*frm);
    shown << frm->Label5->text();
  }
  QCOMPARE(shown, (QStringList{"3 minutes left", "2 minutes left", "1 minute left",
                               "less than a minute left"}));
  // Half a second is taken off before rounding up, so the text changes at 120.5, 60.5 and 59.5
  // seconds left. From 180 seconds that makes waits of 59.5, 60 and 1 seconds. Under a minute the
  // words stay the same, so the timer is not started again.
  QCOMPARE(waits, (QList<int>{59'500, 60'000, 1'000}));
}

// Seconds left, and what the window, the status icon and its tooltip, and a
// warning given then show: one rule, up to the next whole minute.
void MainWindowTest::theMinutesLeftReadAlikeEverywhere_data() {
  QTest::addColumn<int>("left_ms");
  QTest::addColumn<QString>("icon");
  QTest::addColumn<QString>("words");
  QTest::newRow("15:00") << 900'000 << "15"
                         << "15 minutes left";
  QTest::newRow("14:59") << 899'000 << "15"
                         << "15 minutes left";
  QTest::newRow("3:01") << 181'000 << "4"
                        << "4 minutes left";
  QTest::newRow("3:00") << 180'000 << "3"
                        << "3 minutes left";
  QTest::newRow("2:50") << 170'000 << "3"
                        << "3 minutes left";
  // One millisecond decides: 120.501 less 0.5 is 120.001, which rounds up to 121 seconds and so to
  // 3 minutes. In the next row 120.5 less 0.5 is exactly 120 seconds, and 2 minutes.
  QTest::newRow("2:00.501") << 120'501 << "3"
                            << "3 minutes left";
  QTest::newRow("2:00.5") << 120'500 << "2"
                          << "2 minutes left";
  QTest::newRow("1:01") << 61'000 << "2"
                        << "2 minutes left";
  QTest::newRow("1:00") << 60'000 << "1"
                        << "1 minute left";
  QTest::newRow("0:59.5") << 59'500 << "<1"
                          << "less than a minute left";
  QTest::newRow("0:59") << 59'000 << "<1"
                        << "less than a minute left";
  QTest::newRow("0:01") << 1'000 << "<1"
                        << "less than a minute left";
  QTest::newRow("0:00") << 0 << "<1"
                        << "less than a minute left";
}

void MainWindowTest::theMinutesLeftReadAlikeEverywhere() {
  QFETCH(int, left_ms);
  QFETCH(QString, icon);
  QFETCH(QString, words);
  tasks_.Add(20, "notepad");
  auto frm = Make({"/f:notepad"});
  // The default limit is 15 minutes, 900'000 milliseconds, so this leaves left_ms. No tick is run
  // afterwards: in the last row it would end the target instead of showing the time.
  clock_.Advance(std::chrono::milliseconds(900'000 - left_ms));
  FireNoticeTimer(*frm);
  // Worked out from the window's own settings, state and timing at the same moment of the clock,
  // so a difference below can only come from how the minutes are rounded or worded.
  TargetStatus status = CurrentTargetStatus(frm->Settings(), frm->State(), frm->Timing(),
                                            clock_.Steady(), clock_.WallSeconds());
  QCOMPARE(frm->Label5->text(), words);
  QCOMPARE(StatusIconLabel(status), icon);
  QCOMPARE(QString::fromStdString(TargetStatusText("notepad", status)), "notepad: " + words);
  // A tick hands a warning the whole seconds left, rounded as it rounds
  // its elapsed time.
  auto tick_left = std::chrono::ceil<std::chrono::seconds>(std::chrono::milliseconds(left_ms) -
                                                           std::chrono::milliseconds(500));
  QCOMPARE(QString::fromStdString(WarningSummary("notepad", tick_left)), "notepad: " + words);
}

// Starts a full QApplication, which the widgets need, so unlike a test without a GUI this one
// needs a platform plugin that can start.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
