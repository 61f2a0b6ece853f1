// Runs under dbus-run-session: the notifier speaks on that session bus, and
// a test notification server, on a connection of its own, owns the name.
#include "ui/desktop_notifier.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_window.h"
#include "support/notification_server.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::seconds;
using Received = NotificationServer::Received;

// Fits the 15 that the tests pass to Warn() as the limit; both the first and the last warning
// carry it.
constexpr const char* kBody = "Its 15 minutes are nearly up. Save your work now.";

// A call that waited for its answer would take the whole timeout.
constexpr int kTimeoutMs = 2000;

// Anchored at both ends, so the whole line must match. The reason is itself a pattern: dots meant
// literally have to be escaped by the caller, and the default takes any reason but an empty one.
QRegularExpression TheOneLine(const QString& why = ".+") {
  return QRegularExpression("^tarvok: no desktop notifications: " + why + "$");
}

}  // namespace

class DesktopNotifierTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void aNotificationCarriesWhatServersExpect_data();
  void aNotificationCarriesWhatServersExpect();
  void eachReplacesTheOneBeforeAndAWithdrawnWarningIsClosed();
  void aHungServerHoldsUpNothing();
  void aBusLostMidRunIsOneLine();
  void noServerOrNoBusIsOneLineAndNothingElse_data();
  void noServerOrNoBusIsOneLineAndNothingElse();

 private:
  // The server has its own named connection, so the notifier's calls go over the bus to it. A hung
  // server records its calls but does not answer them.
  void StartServer(QStringList capabilities, bool hung = false) {
    server_ = std::make_unique<NotificationServer>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-server"), capabilities,
        hung);
    QVERIFY(server_->Start());
  }
  // The calls in the order the server received them, which is what the tests compare.
  [[nodiscard]] QStringList Methods() const {
    QStringList methods;
    for (const Received& call : server_->calls) methods << call.method;
    return methods;
  }

  std::unique_ptr<NotificationServer> server_;
};

// Any warning fails the test unless ignoreMessage() has announced it. One announcement covers one
// message, so this is also what proves that a failure is told once and not again.
void DesktopNotifierTest::init() { QTest::failOnWarning(QRegularExpression(".*")); }

void DesktopNotifierTest::cleanup() { server_.reset(); }

void DesktopNotifierTest::aNotificationCarriesWhatServersExpect_data() {
  QTest::addColumn<QStringList>("capabilities");
  QTest::addColumn<int>("left");  // 0 for the end report
  QTest::addColumn<bool>("critical");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("urgency");
  QTest::addColumn<int>("expire");
  QTest::addColumn<QString>("sound");

  // The two servers differ in "sound". Only a server that lists it is sent a sound name, and then
  // only with a warning, not with the end report.
  QStringList plain{"body", "persistence"};
  QStringList sounding{"body", "sound"};
  // A first warning goes out with urgency 1 and leaves its time on screen to the server (-1). A
  // last one has urgency 2 and stays until it is closed (0).
  QTest::newRow("first warning") << plain << 300 << false << "xclock will be closed in 5 minutes"
                                 << kBody << 1 << -1 << "";
  QTest::newRow("last warning") << plain << 45 << true << "xclock will be closed in 45 seconds"
                                << kBody << 2 << 0 << "";
  QTest::newRow("first warning, sounds played")
      << sounding << 300 << false << "xclock will be closed in 5 minutes" << kBody << 1 << -1
      << "dialog-warning";
  QTest::newRow("last warning, sounds played")
      << sounding << 60 << true << "xclock will be closed in 1 minute" << kBody << 2 << 0
      << "dialog-warning";
  QTest::newRow("end report, sounds played")
      << sounding << 0 << false << "xclock was closed: its 15 minutes are up"
      << "" << 1 << -1 << "";
}

void DesktopNotifierTest::aNotificationCarriesWhatServersExpect() {
  QFETCH(QStringList, capabilities);
  QFETCH(int, left);
  QFETCH(bool, critical);
  StartServer(capabilities);
  DesktopNotifier notifier;
  if (left > 0) {
    notifier.Warn("xclock", seconds(left), 15, critical);
  } else {
    notifier.Ended("xclock", 15);
  }
  // The calls return before the server has answered, so the list may be read only once the
  // notifier is idle.
  QTRY_VERIFY(notifier.Idle());

  // The capabilities are asked for first, since the sound hint depends on them.
  QCOMPARE(Methods(), QStringList({"GetCapabilities", "Notify"}));
  const Received& call = server_->calls[1];
  QCOMPARE(call.app_name, "Tarvok");
  // Zero replaces nothing: this is the notifier's first notification.
  QCOMPARE(call.id, 0u);
  QCOMPARE(call.app_icon, "tarvok");
  QTEST(call.summary, "summary");
  QTEST(call.body, "body");
  QVERIFY(call.actions.isEmpty());
  QCOMPARE(call.hints.value("desktop-entry"), "tarvok");
  // Servers expect a byte here. An int would pass the comparison of values below, so the type is
  // checked by itself.
  QCOMPARE(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  QTEST(call.hints.value("urgency").toInt(), "urgency");
  // A missing hint reads as an empty text, which is what the rows without a sound expect.
  QTEST(call.hints.value("sound-name").toString(), "sound");
  QTEST(call.expire_timeout, "expire");
}

void DesktopNotifierTest::eachReplacesTheOneBeforeAndAWithdrawnWarningIsClosed() {
  StartServer({"body"});
  // Each call as method, id and summary. A question for capabilities has neither id nor summary,
  // hence "GetCapabilities 0 " with its trailing space in the list below.
  auto lines = [this] {
    QStringList lines;
    for (const Received& call : server_->calls)
      lines << call.method + " " + QString::number(call.id) + " " + call.summary;
    return lines;
  };
  {
    DesktopNotifier notifier;
    notifier.Warn("pad", seconds(300), 15, false);
    QTRY_COMPARE(server_->calls.size(), 2);
    notifier.Warn("pad", seconds(60), 15, true);  // sent once the first has its id
    QTRY_COMPARE(server_->calls.size(), 3);
    notifier.Withdraw();
    QTRY_COMPARE(server_->calls.size(), 4);
    // The warning before it was withdrawn, so this one starts afresh with id 0. Its own withdrawal
    // has to wait until the server has given it id 2.
    notifier.Warn("pad", seconds(300), 15, false);
    notifier.Withdraw();  // before the server has answered
    QTRY_COMPARE(server_->calls.size(), 6);
    // The end report takes the place of the warning, under id 3, and is left on screen when the
    // notifier goes.
    notifier.Warn("pad", seconds(60), 15, true);
    notifier.Ended("pad", 15);
    QTRY_VERIFY(notifier.Idle());
  }
  {
    DesktopNotifier notifier;
    notifier.Warn("pad", seconds(60), 15, true);
    QTRY_VERIFY(notifier.Idle());
  }  // the watch ends with a warning on screen
  // The closing call is sent as the notifier is destroyed and arrives later, so it has to be
  // waited for. The count is eight calls from the first notifier and three from the second.
  QTRY_COMPARE(server_->calls.size(), 11);
  QCOMPARE(lines(),
           QStringList({"GetCapabilities 0 ", "Notify 0 pad will be closed in 5 minutes",
                        "Notify 1 pad will be closed in 1 minute", "CloseNotification 1 ",
                        "Notify 0 pad will be closed in 5 minutes", "CloseNotification 2 ",
                        "Notify 0 pad will be closed in 1 minute",
                        "Notify 3 pad was closed: its 15 minutes are up", "GetCapabilities 0 ",
                        "Notify 0 pad will be closed in 1 minute", "CloseNotification 4 "}));
}

void DesktopNotifierTest::aHungServerHoldsUpNothing() {
  StartServer({"body"}, /*hung=*/true);
  QTest::ignoreMessage(QtWarningMsg, TheOneLine());
  QElapsedTimer timer;
  {
    // The empty address stands for the session bus, where the hung server is.
    DesktopNotifier notifier({}, kTimeoutMs);
    FakeTaskServices tasks;
    tasks.Add(20, "notepad");
    ManualClock clock;
    RecordingWindow window;
    WatchCycle watch(tasks, clock, window, notifier);
    WatchSettings settings;
    WatchState state;
    InitWatchSettings(settings, state);
    settings.TargetName = "pad";
    settings.LimitMinutes = 1;
    // The same limit as the one minute above. All of it is within reach of the last warning, so
    // the very first tick has something to show.
    settings.LimitSeconds = 60;
    settings.PollSeconds = 5;

    timer.start();
    watch.Tick(settings, state);  // the first sighting: the last warning
    qint64 tick_ns = timer.nsecsElapsed();
    timer.restart();
    notifier.Warn("pad", seconds(300), 15, false);
    notifier.Withdraw();
    notifier.Ended("pad", 15);
    qint64 calls_ns = timer.nsecsElapsed();
    qInfo("with a hung server: a tick took %lld us, three more calls %lld us", tick_ns / 1000,
          calls_ns / 1000);
    // Waiting for a single answer would take 2000 ms. Half of that leaves a slow machine 1000 ms
    // and still catches one blocking call.
    QVERIFY(tick_ns / 1000000 < kTimeoutMs / 2);
    QVERIFY(calls_ns / 1000000 < kTimeoutMs / 2);

    // The question has reached the server, and the notifications are held back until it is
    // settled.
    QTRY_COMPARE(Methods(), QStringList({"GetCapabilities"}));
    // Once the question times out, the newest notification goes out.
    QTRY_COMPARE_WITH_TIMEOUT(Methods(), QStringList({"GetCapabilities", "Notify"}),
                              2 * kTimeoutMs);
    // The tick's warning and the one withdrawn were overtaken while the question was open, and are
    // not sent late.
    QCOMPARE(server_->calls[1].summary, "pad was closed: its 15 minutes are up");
    // Started again as the last step in the block, so that the time measured is that of the
    // destructors, with Notify still unanswered.
    timer.restart();
  }
  qint64 end_ns = timer.nsecsElapsed();
  qInfo("the notifier went in %lld us with a call unanswered", end_ns / 1000);
  QVERIFY(end_ns / 1000000 < kTimeoutMs / 2);
}

// A bus of the test's own, which it kills while the watch runs: what was to
// be shown after that is dropped, and one line says so.
void DesktopNotifierTest::aBusLostMidRunIsOneLine() {
  // A daemon of its own can be killed without taking the session bus from the other tests.
  QProcess daemon;
  daemon.start("dbus-daemon", {"--config-file=" TARVOK_TEST_BUS, "--nofork", "--print-address=1"});
  QVERIFY(daemon.waitForStarted());
  // The daemon prints its address once it has one; a whole line must be there before it is read.
  QTRY_VERIFY(daemon.canReadLine());
  QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  auto server_bus = QDBusConnection::connectToBus(address, "lost-bus-server");
  // Declared before the server and the notifier, so it runs after both are gone, also when a check
  // fails. Qt would otherwise keep the dead connections under their names.
  auto forget = qScopeGuard([] {
    QDBusConnection::disconnectFromBus("lost-bus-server");
    QDBusConnection::disconnectFromBus("tarvok-notifier");
  });
  NotificationServer server(server_bus, {"body"});
  QVERIFY(server.Start());
  {
    DesktopNotifier notifier(address, kTimeoutMs);
    notifier.Warn("pad", seconds(60), 15, true);
    // The first warning gets through, so what fails later is a bus that was lost, not one that
    // never worked.
    QTRY_COMPARE(server.calls.size(), 2);
    QTRY_VERIFY(notifier.Idle());

    daemon.kill();
    QVERIFY(daemon.waitForFinished());
    // The process has ended, but Qt learns of it only in the event loop. Without this wait the
    // next call might still find the connection up.
    QTRY_VERIFY(!QDBusConnection("tarvok-notifier").isConnected());
    // Announced only now: a warning printed before the loss would fail the test.
    QTest::ignoreMessage(QtWarningMsg, TheOneLine(".*lost.*"));
    notifier.Ended("pad", 15);
    QTRY_VERIFY(notifier.Idle());
    notifier.Warn("pad", seconds(60), 15, true);  // said once only
    QTRY_VERIFY(notifier.Idle());
  }
}

void DesktopNotifierTest::noServerOrNoBusIsOneLineAndNothingElse_data() {
  QTest::addColumn<QString>("bus");
  QTest::addColumn<bool>("session_bus_known");
  QTest::addColumn<QString>("why");
  QTest::newRow("no server on the bus")
      << QString() << true << ".*org\\.freedesktop\\.Notifications.*";
  QTest::newRow("no bus at the address")
      << "unix:path=/nonexistent/tarvok-test-bus" << true << ".+";
  // The D-Bus library would start a bus for the display, where there is one.
  QTest::newRow("no session bus known")
      << QString() << false << "DBUS_SESSION_BUS_ADDRESS is not set.*";
}

void DesktopNotifierTest::noServerOrNoBusIsOneLineAndNothingElse() {
  QFETCH(QString, bus);
  QFETCH(bool, session_bus_known);
  QFETCH(QString, why);
  QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // Runs on every way out, including a failed check, so later tests find the environment as it
  // was.
  auto restore = qScopeGuard([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
  });
  if (!session_bus_known) {
    // Both have to go, as the D-Bus library also looks for a bus in the runtime directory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
  }
  QTest::ignoreMessage(QtWarningMsg, TheOneLine(why));
  DesktopNotifier notifier(bus, kTimeoutMs);
  // One line is allowed for all three rounds, so a warning in a later call or round fails the
  // test. Each round must also come to rest, with nothing left waiting for a bus that is not
  // there.
  for (int round = 0; round < 3; ++round) {
    notifier.Warn("pad", seconds(300), 15, false);
    QTRY_VERIFY(notifier.Idle());
    notifier.Warn("pad", seconds(60), 15, true);
    notifier.Withdraw();
    notifier.Ended("pad", 15);
    QTRY_VERIFY(notifier.Idle());
  }
}

QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "desktop_notifier_test.moc"
