/*
 * Checks the text that tells a user why no display could be opened, and the gathering of the facts
 * behind it. The first test is driven by a table: a row gives the values of the environment
 * variables and says which plugins are installed, and the test packs them into DisplayFacts and
 * compares what DescribeDisplayProblem returns with the whole expected text. The second test goes
 * the other way: it changes the process's own variables and reads them back through
 * CurrentDisplayFacts.
 */
#include "ui/start/display_problem.h"

#include <QtTest>

class DisplayProblemTest : public QObject {
  Q_OBJECT

 private slots:
  void namesWhatIsMissing_data();
  void namesWhatIsMissing();
  void findsTheInstalledPlugins();
};

// An empty string stands for a variable that is not set. A variable that is set while its plugin
// is missing must name the package to install; with the plugin present, the display is reported as
// unreachable instead.
void DisplayProblemTest::namesWhatIsMissing_data() {
  QTest::addColumn<QString>("display");
  QTest::addColumn<QString>("wayland_display");
  QTest::addColumn<QString>("runtime_dir");
  QTest::addColumn<QString>("platform");
  QTest::addColumn<bool>("x11_plugin");
  QTest::addColumn<bool>("wayland_plugin");
  QTest::addColumn<QString>("text");

  const QString run = "/run/user/1000";
  QTest::newRow("nothing set") << ""
                               << "" << run << "" << true << true
                               << "DISPLAY and WAYLAND_DISPLAY are not set";
  QTest::newRow("Wayland without its plugin")
      << ""
      << "wayland-0" << run << "" << true << false
      << "WAYLAND_DISPLAY=wayland-0 is set but Qt's Wayland plugin is not installed (Debian: "
         "qt6-wayland), and DISPLAY is not set";
  QTest::newRow("Wayland unreachable")
      << ""
      << "wayland-9" << run << "" << true << true
      << "WAYLAND_DISPLAY=wayland-9 could not be reached, and DISPLAY is not set";
  // The empty runtime folder adds the remark in brackets, because a relative name such as
  // wayland-0 is looked up inside XDG_RUNTIME_DIR.
  QTest::newRow("Wayland without a runtime folder")
      << ""
      << "wayland-0"
      << ""
      << "" << true << true
      << "WAYLAND_DISPLAY=wayland-0 could not be reached (XDG_RUNTIME_DIR is not set), and "
         "DISPLAY is not set";
  // An absolute path is used as it stands, without the runtime folder, so the empty runtime_dir
  // must not be blamed here.
  QTest::newRow("Wayland by absolute path")
      << ""
      << "/tmp/w"
      << ""
      << "" << true << true
      << "WAYLAND_DISPLAY=/tmp/w could not be reached, and DISPLAY is not set";
  QTest::newRow("X11 unreachable")
      << ":4999"
      << "" << run << "" << true << true
      << "DISPLAY=:4999 could not be reached, and WAYLAND_DISPLAY is not set";
  QTest::newRow("X11 without its plugin")
      << ":0"
      << "" << run << "" << false << true
      << "DISPLAY=:0 is set but Qt's X11 plugin is not installed (Debian: qt6-qpa-plugins), and "
         "WAYLAND_DISPLAY is not set";
  QTest::newRow("both, neither plugin")
      << ":0"
      << "wayland-0" << run << "" << false << false
      << "WAYLAND_DISPLAY=wayland-0 is set but Qt's Wayland plugin is not installed (Debian: "
         "qt6-wayland), and DISPLAY=:0 is set but Qt's X11 plugin is not installed (Debian: "
         "qt6-qpa-plugins)";
  // QT_QPA_PLATFORM limits what was tried, so only that is reported.
  QTest::newRow("forced Wayland") << ":0"
                                  << "" << run << "wayland" << true << true
                                  << "QT_QPA_PLATFORM=wayland: WAYLAND_DISPLAY is not set";
  // WAYLAND_DISPLAY is set and its plugin is missing, yet with xcb forced neither may be
  // mentioned.
  QTest::newRow("forced X11") << ":7"
                              << "wayland-0" << run << "xcb" << true << false
                              << "QT_QPA_PLATFORM=xcb: DISPLAY=:7 could not be reached";
  // Both names in the list are reported on, joined as they are when nothing is forced.
  QTest::newRow("forced list")
      << ""
      << "wayland-0" << run << "wayland;xcb" << true << false
      << "QT_QPA_PLATFORM=wayland;xcb: WAYLAND_DISPLAY=wayland-0 is set but Qt's Wayland plugin "
         "is not installed (Debian: qt6-wayland), and DISPLAY is not set";
  QTest::newRow("forced other") << ":0"
                                << "" << run << "eglfs" << true << true
                                << "QT_QPA_PLATFORM=eglfs could not be started";
}

void DisplayProblemTest::namesWhatIsMissing() {
  QFETCH(QString, display);
  QFETCH(QString, wayland_display);
  QFETCH(QString, runtime_dir);
  QFETCH(QString, platform);
  QFETCH(bool, x11_plugin);
  QFETCH(bool, wayland_plugin);
  QFETCH(QString, text);
  DisplayFacts facts{.display = display.toStdString(),
                     .wayland_display = wayland_display.toStdString(),
                     .runtime_dir = runtime_dir.toStdString(),
                     .platform = platform.toStdString(),
                     .x11_plugin = x11_plugin,
                     .wayland_plugin = wayland_plugin};
  // The comparison is exact, so a change of wording has to be made in the rows too.
  QCOMPARE(QString::fromStdString(DescribeDisplayProblem(facts)), text);
}

// Only the variables and the plugins are looked at, so no X server has to answer at :42.
void DisplayProblemTest::findsTheInstalledPlugins() {
  // The test set-up installs both plugins, in Qt's own plugin folder.
  qputenv("DISPLAY", ":42");
  qunsetenv("WAYLAND_DISPLAY");
  DisplayFacts facts = CurrentDisplayFacts();
  QVERIFY(facts.x11_plugin);
  QVERIFY(facts.wayland_plugin);
  QCOMPARE(facts.display, std::string(":42"));
  QVERIFY(facts.wayland_display.empty());
}

// Starts a QCoreApplication, which itself needs no display.
QTEST_GUILESS_MAIN(DisplayProblemTest)
#include "display_problem_test.moc"
