/*
 * Drives the real main window over fake task services, a clock moved by hand and message boxes
 * that only record, so no process is ended and no box blocks the run. Make() builds the window,
 * and its constructor already reads the parameters and runs the first tick; a target that this
 * tick is to see must be added before. Later ticks are made by calling the timer's handler
 * directly instead of waiting. The window starts minimized, so tests of focus, keys and tooltips
 * first restore it and wait until it is on screen.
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
#include "fakes/recording_boxes.h"
#include "ui/Main.h"

namespace {

constexpr const char* kUsage = "Usage: tarvok /f:appname [/t:minutes] [/i:seconds]";

// Only the parameters themselves, with no program name in front, converted to UTF-8.
std::vector<std::string> Params(const QStringList& list) {
  std::vector<std::string> params;
  for (const QString& param : list) params.push_back(param.toStdString());
  return params;
}

// The WCAG contrast ratio of two colours, from 1 to 21.
double Contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto linear = [](double v) {
      // Undoes the gamma curve of one channel; the weights below apply to linear light only.
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. White on black
  // gives 1.05 / 0.05 = 21, two equal colours give 1.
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
  void whatIsShownOutsideIsToldOfEachChange();
  void anErrorInATickIsShownAndTheTimerRunsOn();
  void controlsSitWhereTheLayoutPutsThem_data();
  void controlsSitWhereTheLayoutPutsThem();
  void focusAndKeyboard();
  void enterAndSpacePressTheFocusedButton_data();
  void enterAndSpacePressTheFocusedButton();
  void theTargetNameReadsInLightAndDarkPalettes_data();
  void theTargetNameReadsInLightAndDarkPalettes();
  void theTargetNamesTooltipShowsItWhole_data();
  void theTargetNamesTooltipShowsItWhole();
  void minimizeAndExitButtons();
  void labelsAreReadByAssistiveTechnology();

 private:
  std::unique_ptr<TfrmMain> Make(const QStringList& params) {
    return std::make_unique<TfrmMain>(Params(params), tasks_, clock_, boxes_);
  }
  // Shows the window restored from its minimized start; false if it was
  // never exposed.
  static bool ShowRestored(TfrmMain& frm) {
    // A minimized window would never be exposed, and the wait below would run out.
    frm.setWindowState(Qt::WindowNoState);
    frm.show();
    return QTest::qWaitForWindowExposed(&frm);
  }
  // The same, and the window takes the keyboard; false if it never did.
  static bool ShowRestoredAndActive(TfrmMain& frm) {
    if (!ShowRestored(frm)) return false;
    // Activation is only asked for here; the window system grants it later, hence the wait.
    frm.activateWindow();
    return QTest::qWaitForWindowActive(&frm);
  }

  // These outlive the windows, which the tests hold in locals. A window already made sees later
  // changes to them, which is how a test starts or ends a target between two ticks.
  FakeTaskServices tasks_;
  ManualClock clock_;
  RecordingBoxes boxes_;
};

void MainWindowTest::init() {
  // The fakes are assigned to, not made anew. The clock is left where the last test moved it, so a
  // test may count only on the time it advances itself.
  tasks_ = FakeTaskServices();
  // A process that no test has as its target, so that the walk always has something to pass over.
  tasks_.Add(3, "bash");
  boxes_ = RecordingBoxes();
}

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
  // An interval of 0 is taken as given: the timer stays enabled but does not run, and the first
  // tick is the only one.
  QTest::newRow("/i:0") << QStringList{"/f:notepad", "/i:0", "/d"} << true << "15"
                        << "0" << 0 << false;
  QTest::newRow("/i:100") << QStringList{"/f:notepad", "/i:100"} << false << "15"
                          << "100" << 100000 << true;
  // The period is the interval in milliseconds, here 65535 * 1000. A negative limit is accepted,
  // and /d may come before the target.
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
  for (QLabel* label : {frm->lblDebugLiveTime, frm->lblDebugInterval, frm->lblAppActive}) {
    // Asks isHidden() because the window has not been shown: isVisible() would be false for each
    // label, with or without /d.
    QCOMPARE(!label->isHidden(), debug);
  }
  QCOMPARE(frm->lblDebugLiveTime->text(), limit);
  QCOMPARE(frm->lblDebugInterval->text(), interval);
  QCOMPARE(frm->Timer1->Interval(), period);
  QVERIFY(frm->Timer1->Enabled());
  QCOMPARE(frm->Timer1->Running(), timer);
  // The first tick has run already, before any message loop.
  QCOMPARE(tasks_.walks, 1);
  // The status is kept up to date without /d too, when its label is hidden.
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
  QVERIFY(boxes_.messages.isEmpty());
  QVERIFY(boxes_.errors.isEmpty());
}

void MainWindowTest::noTargetShowsTheUsageAndEnds_data() {
  QTest::addColumn<QStringList>("params");
  QTest::newRow("nothing") << QStringList{};
  QTest::newRow("/d alone") << QStringList{"/d"};
  // An empty name counts as no target, whatever else is given.
  QTest::newRow("/f: empty") << QStringList{"/f:", "/t:5"};
  // Switches are case-sensitive, so this one names no target.
  QTest::newRow("upper-case /F") << QStringList{"/F:x"};
}

void MainWindowTest::noTargetShowsTheUsageAndEnds() {
  QFETCH(QStringList, params);
  auto frm = Make(params);
  // The constructor returns as usual even then; this flag is how a caller learns that there is
  // nothing to run.
  QVERIFY(frm->ProgramEnded());
  QCOMPARE(boxes_.messages, QStringList{kUsage});
  QCOMPARE(tasks_.walks, 0);
  QVERIFY(!frm->Timer1->Running());
  QVERIFY(!frm->isVisible());
}

void MainWindowTest::aBadNumberStopsStartUpButLeavesKillNowWorking() {
  // Reading stops at the bad number. The two parameters before it have taken effect, the one after
  // it has not, so the target stays "notepad".
  auto frm = Make({"/d", "/f:notepad", "/t:x", "/f:other"});
  QVERIFY(!frm->ProgramEnded());
  QCOMPARE(boxes_.errors, QStringList{"'x' is not a valid integer value"});
  QCOMPARE(frm->lblAppToKill->text(), QString("notepad"));
  QVERIFY(!frm->lblAppActive->isHidden());
  // This text and the "L" below are what the labels hold before start-up fills them in.
  QCOMPARE(frm->lblAppActive->text(), QString("unknown"));
  QCOMPARE(frm->lblDebugLiveTime->text(), QString("L"));
  QVERIFY(frm->cmdTarvokNow->isEnabled());
  QVERIFY(!frm->Timer1->Running());
  QCOMPARE(tasks_.walks, 0);

  // No tick has ever run, so the button has to look for the target itself and then bring the
  // status up to date.
  tasks_.Add(9, "notepad");
  frm->cmdTarvokNow->click();
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(tasks_.terminated[0].pid, 9);
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
}

void MainWindowTest::ticksDriveTheStatusAndTheButton() {
  auto frm = Make({"/f:pad", "/t:1"});
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  // The target "pad" is found in "notepad": part of the process's name is enough.
  tasks_.Add(20, "notepad");
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  QVERIFY(frm->cmdTarvokNow->isEnabled());
  // The full limit of one minute; reaching it is enough, it need not be passed.
  clock_.Advance(std::chrono::seconds(60));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  // This tick found the target running and then ended it. Only the next one finds it gone and
  // disables the button.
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
  QSignalSpy shown(frm.get(), &TfrmMain::WatchShown);
  // There are 10 minutes to give, but none on offer while the target is not running.
  QCOMPARE(frm->ExtraTimeOffered(), 0);
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(shown.count(), 0);
  tasks_.Add(20, "notepad");
  frm->Timer1Timer(frm->Timer1);
  // The number of signals at the first sighting is left open; the spy is cleared below so that the
  // later counts are exact.
  QVERIFY(shown.count() > 0);
  QCOMPARE(frm->ExtraTimeOffered(), 5);
  shown.clear();
  frm->AddExtraTime();
  QCOMPARE(shown.count(), 1);
  // One minute and the five added: 60 + 300 = 360 seconds. Of the 10 extra minutes 5 are left, so
  // the same offer stands again.
  QCOMPARE(frm->Timing().limit_seconds, 360.0);
  QCOMPARE(frm->ExtraTimeOffered(), 5);
  clock_.Advance(std::chrono::seconds(15));
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(shown.count(), 1);
  // The tick that ends the target at its limit leaves the status as it was,
  // but takes the offer away.
  clock_.Advance(std::chrono::seconds(345));
  // 15 + 345 seconds make up the extended limit of 360.
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  // Five minutes were never used, but they are no longer on offer once the target has been ended.
  QCOMPARE(frm->ExtraTimeOffered(), 0);
  QCOMPARE(shown.count(), 2);
  // With nothing on offer this changes nothing, so no signal follows.
  frm->AddExtraTime();
  QCOMPARE(shown.count(), 2);
}

void MainWindowTest::killNowEndsTheTargetAtOnce() {
  tasks_.Add(20, "notepad");
  // With an interval of 0 no further tick can come, so the change of status below is the click's
  // own doing.
  auto frm = Make({"/f:notepad", "/i:0"});
  QCOMPARE(frm->lblAppActive->text(), QString("Active"));
  frm->cmdTarvokNow->click();
  QCOMPARE(tasks_.terminated.size(), std::size_t(1));
  QCOMPARE(frm->lblAppActive->text(), QString("Inactive"));
  QVERIFY(!frm->cmdTarvokNow->isEnabled());
}

void MainWindowTest::anErrorInATickIsShownAndTheTimerRunsOn() {
  auto frm = Make({"/f:notepad"});
  // Set after the window is made, so the tick at start-up still succeeds.
  tasks_.throw_on_walk = true;
  // Plays the timer going off while the error box is open. If that tick were not skipped, it would
  // fail as well and open a box on top of the first.
  boxes_.while_open = [&] { frm->Timer1Timer(frm->Timer1); };
  frm->Timer1Timer(frm->Timer1);
  QCOMPARE(boxes_.errors, QStringList{"the walk failed"});  // the tick in the box was skipped
  // The button walks the tasks too, and shows its error in the same way as a tick.
  frm->cmdTarvokNowClick(frm->cmdTarvokNow);
  QCOMPARE(boxes_.errors, (QStringList{"the walk failed", "the walk failed"}));
  // An error does not stop the watch; the next tick tries again.
  QVERIFY(frm->Timer1->Running());
}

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
  // A long name and all debug labels shown, so the row also proves that the growing label moves
  // none of the others.
  auto frm = Make({"/f:a-rather-long-target-name", "/d"});
  QCOMPARE(frm->size(), QSize(438, 102));
  QCOMPARE(frm->windowTitle(), QString("Tarvok"));
  // Found by object name, so renaming a control's object breaks its row here.
  auto* widget = frm->findChild<QWidget*>(name);
  QVERIFY(widget != nullptr);
  QCOMPARE(widget->geometry(), geometry);

  // The target label keeps its left edge and grows with its text.
  QCOMPARE(frm->lblAppToKill->x(), 112);
  QCOMPARE(frm->lblAppToKill->y(), 34);
  // The name needs more than 82 pixels, so the label must have grown.
  QVERIFY(frm->lblAppToKill->width() > 82);
  QVERIFY(frm->lblAppToKill->font().bold());
  QVERIFY(!frm->Label2->isEnabled());

  // The fixed texts are whole, whatever the desktop's font.
  for (QLabel* label : {frm->Label1, frm->Label2, frm->Label5}) {
    // The positions are fixed, so a wider font would cut the text off instead of moving its
    // neighbours.
    QVERIFY2(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width(),
             qPrintable(label->objectName()));
  }
}

void MainWindowTest::focusAndKeyboard() {
  // The target has to be running: Tab passes over a disabled button, and the third stop would
  // never be reached.
  tasks_.Add(20, "notepad");
  auto frm = Make({"/f:notepad"});
  // Qt reports a focus widget only for the active window.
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
  QTRY_VERIFY(frm->windowState() & Qt::WindowMinimized);
  // Alt+M has just minimized the window; it is restored so that the next key goes to an open one.
  frm->setWindowState(Qt::WindowNoState);
  QTest::keyClick(frm.get(), Qt::Key_X, Qt::AltModifier);
  QTRY_VERIFY(!frm->isVisible());
  QVERIFY2(tasks_.terminated.empty(), "exit leaves the target running");
}

void MainWindowTest::enterAndSpacePressTheFocusedButton_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("key");
  for (const char* button : {"cmdMinimize", "cmdExit", "cmdTarvokNow"}) {
    // Return and the keypad's Enter are different keys in Qt, and each has to be handled.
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
  // Exactly once: a key handled both by the button and by the window would click twice.
  QCOMPARE(clicked.count(), 1);
  for (QPushButton* other : {frm->cmdMinimize, frm->cmdExit, frm->cmdTarvokNow}) {
    // No other button may be left looking pressed.
    if (other != focused) QVERIFY2(!other->isDown(), qPrintable(other->objectName()));
  }
  // Each button has its own effect only: one ends the target, and leaving does not.
  QCOMPARE(tasks_.terminated.size(), std::size_t(focused == frm->cmdTarvokNow ? 1 : 0));
  // A minimized window still counts as visible in Qt, so only cmdExit makes this false.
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
  // Set on the window, not on the label, so the label has to take its colours from there.
  frm->setPalette(palette);
  QVERIFY(frm->lblAppToKill->font().bold());

  // The pixel that stands out most from the background is the text's own.
  QImage drawn = frm->grab(frm->lblAppToKill->geometry()).toImage();
  // Equal colours have a contrast of 1, so a label that drew nothing would stay there and fail.
  double best = 1;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      best = std::max(best, Contrast(drawn.pixelColor(x, y), window));
    }
  }
  // Smoothed strokes may not quite reach the full colour. Black on the light background has a
  // contrast of about 18.3, so about 16.4 is asked for.
  QVERIFY2(best >= 0.9 * Contrast(text, window), qPrintable(QString::number(best)));
}

void MainWindowTest::theTargetNamesTooltipShowsItWhole_data() {
  QTest::addColumn<QString>("name");
  QTest::newRow("short") << "pad";
  // 240 characters, far more than the window is wide.
  QTest::newRow("wider than its room") << QString("a-very-long-target-name-").repeated(10);
  // Taken as markup this would read "x&"; the tooltip must show the characters as they were typed.
  QTest::newRow("looks like markup") << "<b>x</b>&amp;";
}

void MainWindowTest::theTargetNamesTooltipShowsItWhole() {
  QFETCH(QString, name);
  auto frm = Make({"/f:" + name});
  QCOMPARE(frm->lblAppToKill->text(), name);
  QVERIFY(ShowRestored(*frm));

  QPoint inside(5, 5);
  // Sent by hand in place of a mouse resting on the label, which would depend on the pointer and a
  // delay.
  QHelpEvent help(QEvent::ToolTip, inside, frm->lblAppToKill->mapToGlobal(inside));
  QApplication::sendEvent(frm->lblAppToKill, &help);
  QTRY_VERIFY(QToolTip::isVisible());
  // Reads the tooltip as rich text and takes the plain text back, which gives what the user sees,
  // whatever escaping was used.
  QTextDocument shown;
  shown.setHtml(QToolTip::text());
  QCOMPARE(shown.toPlainText(), name);
  // The next row would otherwise find this tooltip still up and take its wait as met.
  QToolTip::hideText();
}

void MainWindowTest::minimizeAndExitButtons() {
  auto frm = Make({"/f:notepad"});
  QVERIFY(ShowRestored(*frm));
  frm->cmdMinimize->click();
  QVERIFY(frm->windowState() & Qt::WindowMinimized);
  // Exit is pressed while the window is still minimized and has to work from there.
  frm->cmdExit->click();
  QVERIFY(!frm->isVisible());
}

void MainWindowTest::labelsAreReadByAssistiveTechnology() {
  auto frm = Make({"/f:notepad", "/d"});
  for (QWidget* widget : std::initializer_list<QWidget*>{frm->Label1, frm->lblAppToKill,
                                                         frm->lblAppActive, frm->Label2}) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    // The name a screen reader speaks is the label's current text, not its object name.
    QCOMPARE(accessible->text(QAccessible::Name), qobject_cast<QLabel*>(widget)->text());
  }
}

// Widgets need a full QApplication, so unlike the tests on the bus this one needs a display
// platform.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
