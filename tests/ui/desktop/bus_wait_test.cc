#include <QTimer>
#include <QtTest>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_boxes.h"
#include "support/child_process.h"
#include "support/fake_bus_server.h"
#include "ui/desktop/desktop_notifier.h"
#include "ui/desktop/status_icon.h"
#include "ui/window/Main.h"

// The session bus of this test is a server that takes the connection and
// never says a word: connecting to it never ends by itself before libdbus's
// own deadline. It is the first bus this process meets, as the session bus
// is connected only once.
class BusWaitTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowServesEventsWhileTheSessionBusSaysNothing();
};

void BusWaitTest::theWindowServesEventsWhileTheSessionBusSaysNothing() {
  TempDir dir;
  FakeServer bus(FakeServer::Where::kPath, (dir.path() / "bus").string(),
                 FakeServer::Server::kListens);
  bus.Serve();
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  constexpr int kBound = std::chrono::milliseconds(kEventBound).count();

  FakeTaskServices tasks;
  tasks.Add(3, "bash");
  ManualClock clock;
  RecordingBoxes boxes;
  TfrmMain window({"/f:tarvok-bus-wait-target"}, tasks, clock, boxes);
  auto notifier = std::make_unique<DesktopNotifier>();
  auto icon = std::make_unique<StatusIcon>(window, clock);
  notifier->Warn("tarvok-bus-wait-target", std::chrono::minutes(1), 15, false);

  // A window thread that waited for the bus would serve this only once the
  // connect had failed, and the warning had been dropped with it.
  bool served = false;
  QTimer::singleShot(0, this, [&] { served = true; });
  QTRY_VERIFY_WITH_TIMEOUT(served, kBound);
  QVERIFY(!notifier->Idle());
  QTRY_VERIFY_WITH_TIMEOUT(bus.Holds(), kBound);
  QVERIFY(!notifier->Idle());
  QVERIFY(!icon->Shown());

  // Going cuts the connect under way, which then ends at once; each thread
  // is joined.
  notifier.reset();
  icon.reset();
  QTRY_VERIFY_WITH_TIMEOUT(!bus.Holds(), kBound);
}

QTEST_MAIN(BusWaitTest)
#include "bus_wait_test.moc"
