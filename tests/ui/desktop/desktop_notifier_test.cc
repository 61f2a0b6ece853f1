// Runs under dbus-run-session: the notifier speaks on that session bus, and
// a test notification server, on a connection of its own, owns the name.
#include "ui/desktop/desktop_notifier.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_window.h"
#include "support/notification_server.h"
#include "support/qt_waits.h"
#include "watch/watch_cycle.h"

namespace {

using std::chrono::seconds;
using Received = NotificationServer::Received;

// The body names the whole limit, not the time left, so it is the same at 300, 60 and 45 seconds.
constexpr const char* kBody = "Its 15 minutes are nearly up. Save your work now.";

// A call that waited for its answer would take the whole timeout.
constexpr int kTimeoutMs = 2000;
// A call's timeout that a busy machine stays far below, for the tests that
// show that nothing waits for an answer: they tell a wait by half of it.
constexpr int kLongTimeoutMs = 10000;

// The reason is a pattern, not plain text, so dots in a name need escaping. The anchors at both
// ends make a line with anything added fail to match.
QRegularExpression TheOneLine(const QString& why = ".+") {
  return QRegularExpression("^tarvok: no desktop notifications: " + why + "$");
}

// Hears every ActionInvoked on the session bus connection the notifier
// uses. The signals reach the connection's listeners in the order they
// were sent, so once a later one is heard here, the notifier has heard the
// ones before it.
class ActionsHeard : public QObject {
  Q_OBJECT

 public:
  // The empty service name takes the signal from any sender, so a signal sent by another
  // connection than the server's is counted too. The slot takes no arguments, which Qt allows, as
  // only the number matters.
  ActionsHeard() {
    (void)QDBusConnection::sessionBus().connect({}, "/org/freedesktop/Notifications",
                                                "org.freedesktop.Notifications", "ActionInvoked",
                                                this, SLOT(Heard()));
  }
  /// Waits until `more` signals have been heard since the last wait.
  void Await(int more) {
    // The total grows from call to call, so a signal that came before the wait still counts, and
    // one too many keeps the two numbers from ever being equal.
    expected_ += more;
    TARVOK_TRY_COMPARE(count_, expected_);
  }

 private slots:
  void Heard() { ++count_; }

 private:
  int count_ = 0;
  int expected_ = 0;
};

}  // namespace

class DesktopNotifierTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void aNotificationCarriesWhatServersExpect_data();
  void aNotificationCarriesWhatServersExpect();
  void eachReplacesTheOneBeforeAndAWithdrawnWarningIsClosed();
  void aRestNoticeGivesTheLocalTimeInTheUsersForm_data();
  void aRestNoticeGivesTheLocalTimeInTheUsersForm();
  void aHungServerHoldsUpNothing();
  void aWarningOffersExtraTimeWhereTheServerTakesActions_data();
  void aWarningOffersExtraTimeWhereTheServerTakesActions();
  void anActionCountsOnceAndOnlyOnTheWarningShown();
  void theChosenActionMovesTheWatchsEnd();
  void aWarningWhoseIdComesLateIsTakenAwayOnExit_data();
  void aWarningWhoseIdComesLateIsTakenAwayOnExit();
  void aBusLostMidRunIsOneLine();
  void noServerOrNoBusIsOneLineAndNothingElse_data();
  void noServerOrNoBusIsOneLineAndNothingElse();

 private:
  // The server gets a named connection of its own, so to the notifier it is another peer on the
  // bus, as a real server would be.
  void StartServer(QStringList capabilities, bool hung = false) {
    server_ = std::make_unique<NotificationServer>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, "test-server"), capabilities,
        hung);
    QVERIFY(server_->Start());
  }
  [[nodiscard]] QStringList Methods() const {
    QStringList methods;
    for (const Received& call : server_->calls) methods << call.method;
    return methods;
  }

  // Null in the tests that start no server or keep one of their own, so Methods() may only be
  // called after StartServer().
  std::unique_ptr<NotificationServer> server_;
};

// Each warning fails the test unless it was announced with ignoreMessage(). One announcement
// covers one message, so a second "no desktop notifications" line is a failure as well.
void DesktopNotifierTest::init() { QTest::failOnWarning(QRegularExpression(".*")); }

// Runs after each data row, also a failed one, so recorded calls and capabilities do not reach the
// next row.
void DesktopNotifierTest::cleanup() { server_.reset(); }

// The time left also picks the method to call. Urgency 2 with expire 0 asks the server to keep the
// last warning on screen; 1 with -1 leaves the time to the server. 60 seconds still read as "1
// minute", 45 as "less than a minute". The end report asks for no sound even where the server
// plays them.
void DesktopNotifierTest::aNotificationCarriesWhatServersExpect_data() {
  QTest::addColumn<QStringList>("capabilities");
  QTest::addColumn<int>("left");  // 0 for the end report, -1 for a watch's start
  QTest::addColumn<bool>("critical");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<QString>("body");
  QTest::addColumn<int>("urgency");
  QTest::addColumn<int>("expire");
  QTest::addColumn<QString>("sound");

  QStringList plain{"body", "persistence"};
  QStringList sounding{"body", "sound"};
  QTest::newRow("first warning") << plain << 300 << false << "xclock: 5 minutes left" << kBody << 1
                                 << -1 << "";
  QTest::newRow("last warning") << plain << 45 << true << "xclock: less than a minute left" << kBody
                                << 2 << 0 << "";
  QTest::newRow("first warning, sounds played")
      << sounding << 300 << false << "xclock: 5 minutes left" << kBody << 1 << -1
      << "dialog-warning";
  QTest::newRow("last warning, sounds played")
      << sounding << 60 << true << "xclock: 1 minute left" << kBody << 2 << 0 << "dialog-warning";
  QTest::newRow("end report, sounds played")
      << sounding << 0 << false << "xclock was closed: its 15 minutes are up"
      << "" << 1 << -1 << "";
  QTest::newRow("a watch's start") << plain << -1 << false << "Watching xclock: 15 minutes"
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
  } else if (left == 0) {
    notifier.Ended("xclock", 15);
  } else {
    notifier.WatchStarted("xclock", 15);
  }
  TARVOK_TRY_VERIFY(notifier.Idle());

  // The capabilities are asked for before the first notification, as they decide what it may
  // carry. The call under test is therefore at index 1.
  QCOMPARE(Methods(), QStringList({"GetCapabilities", "Notify"}));
  const Received& call = server_->calls[1];
  QCOMPARE(call.app_name, "Tarvok");
  // Id 0 asks for a new notification; any other would replace the one with that id.
  QCOMPARE(call.id, 0u);
  QCOMPARE(call.app_icon, "tarvok");
  QTEST(call.summary, "summary");
  QTEST(call.body, "body");
  QVERIFY(call.actions.isEmpty());
  QCOMPARE(call.hints.value("desktop-entry"), "tarvok");
  // The hint has to travel as a D-Bus byte. toInt() below would take any number type, so the type
  // is checked on its own.
  QCOMPARE(call.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
  QTEST(call.hints.value("urgency").toInt(), "urgency");
  // A missing hint gives an empty string here, so an empty "sound" column also stands for no hint
  // at all.
  QTEST(call.hints.value("sound-name").toString(), "sound");
  QTEST(call.expire_timeout, "expire");
}

void DesktopNotifierTest::aRestNoticeGivesTheLocalTimeInTheUsersForm_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<bool>("hours");  // the allowed hours' notice, not the rest's
  QTest::addColumn<QString>("summary");
  QTest::newRow("12-hour") << QLocale(QLocale::English, QLocale::UnitedStates) << false
                           << "xclock can be started again at 2:30 PM";
  QTest::newRow("24-hour") << QLocale(QLocale::German, QLocale::Germany) << false
                           << "xclock can be started again at 14:30";
  QTest::newRow("C, whose short form has seconds")
      << QLocale::c() << false << "xclock can be started again at 14:30";
  QTest::newRow("allowed hours, 12-hour") << QLocale(QLocale::English, QLocale::UnitedStates)
                                          << true << "xclock can be started at 2:30 PM";
  QTest::newRow("allowed hours, C") << QLocale::c() << true << "xclock can be started at 14:30";
}

void DesktopNotifierTest::aRestNoticeGivesTheLocalTimeInTheUsersForm() {
  QFETCH(QLocale, locale);
  QFETCH(bool, hours);
  // 2026-12-24 13:30 UTC, 14:30 in Berlin.
  const std::int64_t rest_ends = ManualClock::kWallStart + 5400;
  // In December Berlin is one hour ahead of UTC, so 13:30 UTC has to show as 14:30 or 2:30 PM. A
  // time left in UTC would fail every row.
  qputenv("TZ", "Europe/Berlin");
  QLocale::setDefault(locale);
  StartServer({"body"});
  DesktopNotifier notifier;
  hours ? notifier.OutsideHours("xclock", rest_ends) : notifier.RestingUntil("xclock", rest_ends);
  TARVOK_TRY_VERIFY(notifier.Idle());
  // Put back only when the notifier is idle, as the text depends on both settings, and ahead of
  // the comparisons, as a failed one leaves the function at once.
  QLocale::setDefault(QLocale::system());
  qunsetenv("TZ");

  QCOMPARE(Methods(), QStringList({"GetCapabilities", "Notify"}));
  QTEST(server_->calls[1].summary, "summary");
  QCOMPARE(server_->calls[1].body, "");
  QCOMPARE(server_->calls[1].hints.value("urgency").toInt(), 1);
}

// The server numbers new notifications from 1. The first warning gets 1, the second replaces 1,
// and the withdrawal closes 1. The next gets 2 and is closed, the one after gets 3 and is replaced
// by the end report. The second notifier's warning gets 4 and is closed as the notifier goes.
// Nothing closes 3: an end report stays on screen, a warning does not.
void DesktopNotifierTest::eachReplacesTheOneBeforeAndAWithdrawnWarningIsClosed() {
  StartServer({"body"});
  // GetCapabilities has neither id nor summary, so its line ends in "0 " with the space.
  auto lines = [this] {
    QStringList lines;
    for (const Received& call : server_->calls)
      lines << call.method + " " + QString::number(call.id) + " " + call.summary;
    return lines;
  };
  {
    DesktopNotifier notifier;
    notifier.Warn("pad", seconds(300), 15, false);
    // Waits for the call to arrive, not for its answer, so the next warning may come while the id
    // is still on its way.
    TARVOK_TRY_COMPARE(server_->calls.size(), 2);
    notifier.Warn("pad", seconds(60), 15, true);  // sent once the first has its id
    TARVOK_TRY_COMPARE(server_->calls.size(), 3);
    notifier.Withdraw();
    TARVOK_TRY_COMPARE(server_->calls.size(), 4);
    notifier.Warn("pad", seconds(300), 15, false);
    notifier.Withdraw();  // before the server has answered
    // The sixth call is the close. It carries id 2, so the withdrawal was held until the server
    // had given the id.
    TARVOK_TRY_COMPARE(server_->calls.size(), 6);
    notifier.Warn("pad", seconds(60), 15, true);
    notifier.Ended("pad", 15);
    TARVOK_TRY_VERIFY(notifier.Idle());
  }
  {
    DesktopNotifier notifier;
    notifier.Warn("pad", seconds(60), 15, true);
    TARVOK_TRY_VERIFY(notifier.Idle());
  }  // the watch ends with a warning on screen
  // The last close is sent as the notifier goes and may reach the server only after that, so it is
  // waited for outside the scope.
  TARVOK_TRY_COMPARE(server_->calls.size(), 11);
  QCOMPARE(lines(),
           QStringList(
               {"GetCapabilities 0 ", "Notify 0 pad: 5 minutes left", "Notify 1 pad: 1 minute left",
                "CloseNotification 1 ", "Notify 0 pad: 5 minutes left", "CloseNotification 2 ",
                "Notify 0 pad: 1 minute left", "Notify 3 pad was closed: its 15 minutes are up",
                "GetCapabilities 0 ", "Notify 0 pad: 1 minute left", "CloseNotification 4 "}));
}

void DesktopNotifierTest::aHungServerHoldsUpNothing() {
  StartServer({"body"}, /*hung=*/true);
  // The unanswered question for capabilities ends in this one line. It has to be announced before
  // the notifier runs.
  QTest::ignoreMessage(QtWarningMsg, TheOneLine());
  QElapsedTimer timer;
  {
    // An empty address stands for the session bus.
    DesktopNotifier notifier({}, kLongTimeoutMs);
    FakeTaskServices tasks;
    tasks.Add(20, "notepad");
    ManualClock clock;
    RecordingWindow window;
    WatchCycle watch(tasks, clock, window, notifier);
    WatchSettings settings;
    WatchState state;
    InitWatchSettings(settings, state);
    settings.TargetName = "pad";
    // With a limit of 60 seconds the first tick already finds one minute left, so it warns at once
    // and the tick includes a call to the notifier.
    settings.LimitMinutes = 1;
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
    // Half of the timeout is 5 seconds. A call that waited for the hung server would take the full
    // 10, while a slow machine stays well below 5.
    QVERIFY(tick_ns / 1000000 < kLongTimeoutMs / 2);
    QVERIFY(calls_ns / 1000000 < kLongTimeoutMs / 2);

    TARVOK_TRY_COMPARE(Methods(), QStringList({"GetCapabilities"}));
    // Once the question times out, the newest notification goes out.
    TARVOK_TRY_COMPARE(Methods(), QStringList({"GetCapabilities", "Notify"}));
    // Two warnings came before the end report, but neither is sent late: what was overtaken during
    // the wait is dropped.
    QCOMPARE(server_->calls[1].summary, "pad was closed: its 15 minutes are up");
    // Restarted as the last step in the scope, so the time read after it is that of the
    // destructors, with Notify still unanswered.
    timer.restart();
  }
  qint64 end_ns = timer.nsecsElapsed();
  qInfo("the notifier went in %lld us with a call unanswered", end_ns / 1000);
  QVERIFY(end_ns / 1000000 < kLongTimeoutMs / 2);
}

// Actions travel as pairs of key and label. The label follows the number of minutes, with the
// singular for 1, and 0 gives no action even on a server that takes them.
void DesktopNotifierTest::aWarningOffersExtraTimeWhereTheServerTakesActions_data() {
  QTest::addColumn<QStringList>("capabilities");
  QTest::addColumn<int>("extra");
  QTest::addColumn<QStringList>("actions");
  QStringList taking{"body", "actions"};
  QTest::newRow("5 minutes") << taking << 5 << QStringList{"more", "5 more minutes"};
  QTest::newRow("less left") << taking << 3 << QStringList{"more", "3 more minutes"};
  QTest::newRow("1 minute left") << taking << 1 << QStringList{"more", "1 more minute"};
  QTest::newRow("none left") << taking << 0 << QStringList();
  QTest::newRow("a server without actions") << QStringList{"body", "sound"} << 5 << QStringList();
}

void DesktopNotifierTest::aWarningOffersExtraTimeWhereTheServerTakesActions() {
  QFETCH(QStringList, capabilities);
  QFETCH(int, extra);
  StartServer(capabilities);
  DesktopNotifier notifier;
  // The offer does not depend on the kind of warning, so both kinds have to carry the same
  // actions.
  for (bool critical : {false, true}) {
    notifier.Warn("xclock", seconds(60), 15, critical, static_cast<std::int16_t>(extra));
    TARVOK_TRY_VERIFY(notifier.Idle());
    QTEST(server_->calls.last().actions, "actions");
  }
  // The end report replaces a warning that may have had the offer, and must not keep it.
  notifier.Ended("xclock", 15);
  TARVOK_TRY_VERIFY(notifier.Idle());
  QVERIFY(server_->calls.last().actions.isEmpty());
}

void DesktopNotifierTest::anActionCountsOnceAndOnlyOnTheWarningShown() {
  StartServer({"body", "actions"});
  DesktopNotifier notifier;
  ActionsHeard heard;
  // Counts how often the notifier passes a choice on; each step below compares the running total.
  QSignalSpy asked(&notifier, &DesktopNotifier::ExtraTimeAsked);
  auto warn = [&](std::int16_t extra) {
    notifier.Warn("pad", seconds(60), 15, true, extra);
    TARVOK_TRY_VERIFY(notifier.Idle());
  };
  // Each choice, then a mark; once the mark is heard, so is the choice.
  auto choose = [&](uint id, const char* key = "more") {
    server_->InvokeAction(id, key);
    // The mark has id 0, which no notification on screen has, and another key, so it can't count
    // as a choice itself.
    server_->InvokeAction(0, "mark");
    heard.Await(2);
  };

  warn(5);
  QCOMPARE(server_->calls.last().id, 0u);  // now shown as 1
  // An id that is not on screen, then two wrong keys on the right id. "More" shows that the key is
  // compared with its case.
  choose(2);
  choose(1, "default");
  choose(1, "More");
  QCOMPARE(asked.count(), 0);
  choose(1);
  QCOMPARE(asked.count(), 1);
  choose(1);  // chosen already
  QCOMPARE(asked.count(), 1);

  // A replacement keeps its id, so the warnings up to the withdrawal are all shown as 1. choose(1)
  // then names the right notification, and what refuses it is the missing offer, not the id.
  warn(5);
  warn(0);
  choose(1);
  QCOMPARE(asked.count(), 1);  // replaced by a warning without the offer
  warn(5);
  notifier.Ended("pad", 15);
  TARVOK_TRY_VERIFY(notifier.Idle());
  choose(1);
  QCOMPARE(asked.count(), 1);  // replaced by the end report
  warn(5);
  notifier.Withdraw();
  // Sent right after the withdrawal, without waiting for the close to be done: the offer ends with
  // the call to Withdraw().
  choose(1);
  QCOMPARE(asked.count(), 1);  // taken away

  warn(5);
  QCOMPARE(server_->calls.last().id, 0u);  // now shown as 2
  // The old id is not accepted for the new warning, though that one has an offer open.
  choose(1);
  QCOMPARE(asked.count(), 1);
  // The same signal from another connection than the server's.
  QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
  // Id and key are those of the warning on screen, so the sender is all that tells this signal
  // from a real choice.
  QVERIFY(impostor.send(QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "ActionInvoked")
                        << 2u << QString("more")));
  // No mark follows this signal, so one is awaited and not two.
  heard.Await(1);
  QCOMPARE(asked.count(), 1);
  // The same choice from the server still counts, so the foreign signal has not used up the offer.
  choose(2);
  QCOMPARE(asked.count(), 2);
}

// Follows a choice all the way: server signal, ExtraTimeAsked, AddExtraTime(), and then the moment
// at which the program is closed. The limit is 60 seconds and the extra minute moves the end to
// 120.
void DesktopNotifierTest::theChosenActionMovesTheWatchsEnd() {
  StartServer({"body", "actions"});
  DesktopNotifier notifier;
  ActionsHeard heard;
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
  settings.LimitSeconds = 60;
  settings.PollSeconds = 5;
  settings.ExtraMinutes = 1;
  // Goes up only when the watch accepts the extra time, so a signal that comes too late leaves it
  // as it is.
  int added = 0;
  connect(&notifier, &DesktopNotifier::ExtraTimeAsked, this,
          [&] { added += watch.AddExtraTime(state) ? 1 : 0; });
  // Takes a second counted from the watch's start and advances the clock by the difference, so
  // successive calls have to name rising seconds.
  auto tick_at = [&](int second) {
    clock.Advance(seconds(second) - (clock.Steady() - state.StartSteady));
    watch.Tick(settings, state);
  };

  watch.Tick(settings, state);
  TARVOK_TRY_VERIFY(notifier.Idle());
  QCOMPARE(server_->calls.last().summary, "pad: 1 minute left");
  QCOMPARE(server_->calls.last().actions, QStringList({"more", "1 more minute"}));
  server_->InvokeAction(1, "more");
  heard.Await(1);
  QCOMPARE(added, 1);
  // The warning on screen still says one minute, which is no longer true, so it is taken away.
  TARVOK_TRY_COMPARE(server_->calls.last().method, "CloseNotification");
  // The one extra minute allowed by ExtraMinutes has been given, so nothing is left to offer.
  QCOMPARE(watch.ExtraTimeOffered(state), 0);

  // At second 5 there are 115 seconds left of 120, which are told as 2 minutes. The body names the
  // new limit, and no action comes with it.
  tick_at(5);
  TARVOK_TRY_VERIFY(notifier.Idle());
  QCOMPARE(server_->calls.last().summary, "pad: 2 minutes left");
  QCOMPARE(server_->calls.last().body, "Its 2 minutes are nearly up. Save your work now.");
  QVERIFY(server_->calls.last().actions.isEmpty());
  // Passes the old end at 60 in steps of PollSeconds; nothing may be closed there or at any step
  // up to 115.
  for (int second = 10; second <= 115; second += 5) tick_at(second);
  QVERIFY(tasks.terminated.empty());
  tick_at(120);
  QCOMPARE(tasks.terminated.size(), 1u);
  TARVOK_TRY_VERIFY(notifier.Idle());
  QCOMPARE(server_->calls.last().summary, "pad was closed: its 2 minutes are up");
  server_->InvokeAction(1, "more");  // too late
  heard.Await(1);
  QCOMPARE(added, 1);
}

// A notification can be closed only by its id. After 300 ms the id is there in time and the close
// follows; after 4000 ms the notifier has gone without it, and no close is sent.
void DesktopNotifierTest::aWarningWhoseIdComesLateIsTakenAwayOnExit_data() {
  QTest::addColumn<int>("delay_ms");
  QTest::addColumn<QStringList>("methods");
  QTest::newRow("the id comes within the wait")
      << 300 << QStringList({"GetCapabilities", "Notify", "CloseNotification"});
  // Going waits a second at most, not for the call's timeout.
  QTest::newRow("the id comes after it") << 4000 << QStringList({"GetCapabilities", "Notify"});
}

void DesktopNotifierTest::aWarningWhoseIdComesLateIsTakenAwayOnExit() {
  QFETCH(int, delay_ms);
  StartServer({"body"});
  server_->notify_answer_delay_ms = delay_ms;
  QElapsedTimer timer;
  {
    // A timeout of 60 seconds, far beyond both delays, so the call can't end by itself and cut the
    // wait short.
    DesktopNotifier notifier({}, 6 * kLongTimeoutMs);
    notifier.Warn("pad", seconds(60), 15, true);
    // Makes sure that Notify has reached the server, so the notifier goes with exactly this answer
    // open.
    TARVOK_TRY_COMPARE(Methods(), QStringList({"GetCapabilities", "Notify"}));
    timer.start();
  }  // before the server has given the critical warning's id
  qint64 went_ms = timer.elapsed();
  qInfo("the notifier went in %lld ms", went_ms);
  // 5 seconds against a timeout of 60: the destructor did not sit out the call.
  QVERIFY(went_ms < kLongTimeoutMs / 2);
  QFETCH(QStringList, methods);
  TARVOK_TRY_COMPARE(Methods(), methods);
  if (methods.size() == 3) QCOMPARE(server_->calls[2].id, 1u);  // the first id given
}

// A bus of the test's own, which it kills while the watch runs: what was to
// be shown after that is dropped, and one line says so.
void DesktopNotifierTest::aBusLostMidRunIsOneLine() {
  QProcess daemon;
  // --nofork keeps the daemon as this process's child, so that kill() hits the bus itself.
  // --print-address=1 writes the address to standard output, where it is read below.
  daemon.start("dbus-daemon", {"--config-file=" TARVOK_TEST_BUS, "--nofork", "--print-address=1"});
  QVERIFY(daemon.waitForStarted());
  TARVOK_TRY_VERIFY(daemon.canReadLine());
  // The line ends in a newline, which is not part of the address.
  QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  auto server_bus = QDBusConnection::connectToBus(address, "lost-bus-server");
  // Qt keeps named connections until they are disconnected. The guard is declared before the
  // server and the notifier, so it runs after both are gone, also when a check fails.
  auto forget = qScopeGuard([] {
    QDBusConnection::disconnectFromBus("lost-bus-server");
    QDBusConnection::disconnectFromBus("tarvok-notifier");
  });
  NotificationServer server(server_bus, {"body"});
  QVERIFY(server.Start());
  {
    DesktopNotifier notifier(address, kTimeoutMs);
    notifier.Warn("pad", seconds(60), 15, true);
    TARVOK_TRY_COMPARE(server.calls.size(), 2);
    TARVOK_TRY_VERIFY(notifier.Idle());

    daemon.kill();
    QVERIFY(daemon.waitForFinished());
    // Looks up the notifier's own connection by its name and waits until the loss is noticed
    // there, so the next notification meets a bus known to be lost.
    TARVOK_TRY_VERIFY(!QDBusConnection("tarvok-notifier").isConnected());
    // Announced only now: the same line at an earlier point, while the bus was still up, would
    // fail the test.
    QTest::ignoreMessage(QtWarningMsg, TheOneLine(".*lost.*"));
    notifier.Ended("pad", 15);
    TARVOK_TRY_VERIFY(notifier.Idle());
    notifier.Warn("pad", seconds(60), 15, true);  // said once only
    TARVOK_TRY_VERIFY(notifier.Idle());
  }
}

// The reasons are patterns for TheOneLine(). An empty address means the session bus, so the first
// and the last row differ only in whether that bus can be found.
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
  // Set up before anything is changed and run on each way out, so a failed check does not leave
  // later rows without their bus.
  auto restore = qScopeGuard([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("XDG_RUNTIME_DIR", runtime);
  });
  if (!session_bus_known) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The D-Bus library also looks for a bus socket in this directory, so clearing the address
    // alone would not hide the session bus.
    qunsetenv("XDG_RUNTIME_DIR");
  }
  QTest::ignoreMessage(QtWarningMsg, TheOneLine(why));
  DesktopNotifier notifier(bus, kTimeoutMs);
  // Three rounds with one announced line: the notifier has to remember that it has said so, and
  // still become idle after every call instead of holding on to what it can't show.
  for (int round = 0; round < 3; ++round) {
    notifier.Warn("pad", seconds(300), 15, false);
    TARVOK_TRY_VERIFY(notifier.Idle());
    notifier.Warn("pad", seconds(60), 15, true);
    notifier.Withdraw();
    notifier.Ended("pad", 15);
    TARVOK_TRY_VERIFY(notifier.Idle());
  }
}

// No widgets are used, so this runs without a display; there is still an event loop for the D-Bus
// signals and the waits.
QTEST_GUILESS_MAIN(DesktopNotifierTest)
#include "desktop_notifier_test.moc"
