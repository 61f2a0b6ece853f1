#include "ui/start/quit_on_signals.h"

#include <QDialog>
#include <QTimer>
#include <QtTest>
#include <csignal>

class QuitOnSignalsTest : public QObject {
  Q_OBJECT

 private slots:
  void closesTheWindowAndLeavesEveryLoop_data();
  void closesTheWindowAndLeavesEveryLoop();
  void aSignalBeforeTheLoopIsHeardByTheFirstLoop();
};

void QuitOnSignalsTest::closesTheWindowAndLeavesEveryLoop_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGINT") << SIGINT;
  QTest::newRow("SIGHUP") << SIGHUP;
}

// The signal comes while a box runs its own loop, as an error box would
// (a box of its own, as the program's boxes are, which closing the window
// leaves open): both loops must end, or the program waits for a click that
// never comes.
void QuitOnSignalsTest::closesTheWindowAndLeavesEveryLoop() {
  QFETCH(int, signal);
  QWidget window;
  window.show();
  QuitSignals caught;
  QuitOnSignals quit(caught);
  quit.Close(window);
  bool box_returned = false;
  QTimer::singleShot(0, &window, [&] {
    QDialog box;
    QTimer::singleShot(0, &box, [signal] { std::raise(signal); });
    box.exec();
    box_returned = true;
  });
  QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });  // a bound, should it hang
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(box_returned);
  QVERIFY(!window.isVisible());
  QVERIFY(quit.Heard());
}

// Caught before Qt is asked for anything: the signal that comes while the
// program starts up is kept until a loop runs, and that loop ends at once.
void QuitOnSignalsTest::aSignalBeforeTheLoopIsHeardByTheFirstLoop() {
  QuitSignals caught;
  std::raise(SIGTERM);
  QuitOnSignals quit(caught);
  QVERIFY(!quit.Heard());
  QDialog box;  // the usage text's box, say, before there is a window
  bool bound = false;
  QTimer::singleShot(10000, [&] {  // a bound, should it hang
    bound = true;
    QCoreApplication::exit(1);
  });
  box.exec();
  QVERIFY(!bound);
  QVERIFY(quit.Heard());
}

QTEST_MAIN(QuitOnSignalsTest)
#include "quit_on_signals_test.moc"
