/*
 * Checks how a window is started minimized and how it is minimized later. The platform name
 * selects a MinimizedStart: xcb maps the window normally and minimizes it afterwards, while the
 * other names tested ask at mapping and again after the first expose. ShowMinimizedAtStart carries
 * out that choice; its tests write the choice by hand with a zero delay, so both ways run whatever
 * the platform.
 */
#include "ui/window/start_minimized.h"

#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include "support/qt_waits.h"

using std::chrono::milliseconds;

namespace {

// Lets zero-delay timers that are due run, without waiting on a clock.
void RunDueEvents() {
  // Several passes, because handling one event can queue another that only a later pass delivers.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace

class StartMinimizedTest : public QObject {
  Q_OBJECT

 private slots:
  void eachPlatformHasItsWay_data();
  void eachPlatformHasItsWay();
  void x11MapsNormallyThenMinimizesOnce();
  void elsewhereTheEarlyRequestIsRepeatedAfterTheFirstExpose();
  void minimizingAgainReachesTheWindowSystem();
};

void StartMinimizedTest::eachPlatformHasItsWay_data() {
  QTest::addColumn<QString>("platform");
  QTest::addColumn<bool>("minimized_at_map");
  QTest::addColumn<bool>("delayed");
  QTest::newRow("xcb") << "xcb" << false << false;
  QTest::newRow("wayland") << "wayland" << true << true;
  QTest::newRow("wayland-egl") << "wayland-egl" << true << true;
  QTest::newRow("offscreen") << "offscreen" << true << true;
}

void StartMinimizedTest::eachPlatformHasItsWay() {
  QFETCH(QString, platform);
  QFETCH(bool, minimized_at_map);
  QFETCH(bool, delayed);
  MinimizedStart how = MinimizedStartFor(platform);
  QCOMPARE(how.minimized_at_map, minimized_at_map);
  // Only whether there is a delay is compared, so its length can change without touching the
  // table.
  QCOMPARE(how.after_expose > milliseconds(0), delayed);
}

void StartMinimizedTest::x11MapsNormallyThenMinimizesOnce() {
  QWidget window;
  window.setWindowState(Qt::WindowMinimized);
  ShowMinimizedAtStart(window, {.minimized_at_map = false, .after_expose = milliseconds(0)});
  QVERIFY(window.isVisible());
  // Checked before the test lets events run, since the minimizing awaited on the next line would
  // hide a window mapped in the wrong state.
  QVERIFY2(!(window.windowHandle()->windowStates() & Qt::WindowMinimized), "mapped iconic");
  TARVOK_TRY_VERIFY(window.windowState() & Qt::WindowMinimized);

  // Restored and exposed again, it stays restored: only the start minimizes.
  window.setWindowState(Qt::WindowNoState);
  window.hide();
  window.show();
  // A handler still tied to exposes would act only now, so the second expose has to arrive before
  // the final check means anything.
  QVERIFY(QTest::qWaitForWindowExposed(&window, kEventBoundMs));
  RunDueEvents();
  QVERIFY(!(window.windowState() & Qt::WindowMinimized));
}

void StartMinimizedTest::elsewhereTheEarlyRequestIsRepeatedAfterTheFirstExpose() {
  QWidget window;
  window.setWindowState(Qt::WindowMinimized);
  ShowMinimizedAtStart(window, {.minimized_at_map = true, .after_expose = milliseconds(0)});
  QVERIFY(window.windowHandle()->windowStates() & Qt::WindowMinimized);
  // A compositor that dropped the early request leaves the window shown.
  window.setWindowState(Qt::WindowNoState);
  TARVOK_TRY_VERIFY(window.windowState() & Qt::WindowMinimized);
}

void StartMinimizedTest::minimizingAgainReachesTheWindowSystem() {
  // Qt believes the window minimized, but the desktop still shows it:
  // showMinimized() alone would ask for nothing.
  QWidget window;
  window.setWindowState(Qt::WindowMinimized);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window, kEventBoundMs));
  // Attached after the expose, so that changes made while showing the window are not counted as
  // requests.
  QSignalSpy requests(window.windowHandle(), &QWindow::windowStateChanged);
  MinimizeWindow(window);
  QVERIFY(!requests.isEmpty());
  // Other states may come in between, so only the last change has to be the minimized one.
  QCOMPARE(requests.last().first().value<Qt::WindowState>(), Qt::WindowMinimized);
  QVERIFY(window.windowState() & Qt::WindowMinimized);
}

QTEST_MAIN(StartMinimizedTest)
#include "start_minimized_test.moc"
