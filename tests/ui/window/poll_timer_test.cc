/*
 * Checks that a PollTimer runs only while it is enabled, has a period above zero and has a
 * handler, that it fires repeatedly, and that a refusal by Qt comes out as a TimerError. A new
 * timer is enabled with a period, so setting the handler is what starts it.
 */
#include "ui/window/poll_timer.h"

#include <QtTest>
#include <thread>

#include "support/qt_waits.h"

class PollTimerTest : public QObject {
  Q_OBJECT

 private slots:
  void runsOnlyWhenEnabledWithAPeriodAndAHandler();
  void firesAtItsPeriod();
  void aRefusedTimerRaisesTheError();
};

void PollTimerTest::runsOnlyWhenEnabledWithAPeriodAndAHandler() {
  PollTimer timer;
  QVERIFY(!timer.Running());  // enabled, with a period, but no handler
  timer.SetOnTimer([] {});
  QVERIFY(timer.Running());
  timer.SetEnabled(false);
  QVERIFY(!timer.Running());
  timer.SetInterval(0);
  timer.SetEnabled(true);
  QVERIFY2(!timer.Running(), "a period of 0 starts no timer");
  timer.SetInterval(100000);
  QVERIFY(timer.Running());
  QCOMPARE(timer.Interval(), 100000);
}

void PollTimerTest::firesAtItsPeriod() {
  PollTimer timer;
  int ticks = 0;
  timer.SetInterval(20);
  timer.SetOnTimer([&] { ++ticks; });
  TARVOK_TRY_VERIFY(ticks >= 3);
}

void PollTimerTest::aRefusedTimerRaisesTheError() {
  // A thread that Qt did not start has no event loop, and Qt refuses it
  // a timer.
  QString message;
  std::thread thread([&] {
    PollTimer timer;
    // Disabled first, so that setting the handler starts nothing and the refusal comes inside the
    // try; an exception leaving the thread's function would terminate the program.
    timer.SetEnabled(false);
    timer.SetOnTimer([] {});
    try {
      timer.SetEnabled(true);
    } catch (const TimerError& error) {
      message = error.what();
    }
  });
  thread.join();
  QCOMPARE(message, QString("Not enough timers available"));
}

QTEST_GUILESS_MAIN(PollTimerTest)
#include "poll_timer_test.moc"
