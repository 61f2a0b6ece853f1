// Against a real session bus of its own, on which a stand-in for GNOME
// Shell's extensions interface answers as the shell does: a dictionary of
// variants, its numbers doubles.
#include "ui/desktop/gnome_shell_extensions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

// Plays the shell's side of the conversation. A test sets the fields first and the slots then
// answer from them, so one object serves every case. The class info gives the interface name under
// which Qt exports the slots; without it Qt would make up a name from the class, and calls to the
// shell's interface would find no method.
class StandInShell : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")

 public:
  // The dictionary given back as it stands. An empty one is still a reply, and is how the data
  // rows play an extension the shell does not know.
  QVariantMap info;
  bool enabled = true;
  bool silent = false;  // holds the calls, answering none
  QStringList asked;

 public slots:
  QVariantMap GetExtensionInfo(const QString& uuid) {
    // Noted before the check for silence, so a call that gets no reply is still on record.
    asked << "GetExtensionInfo " + uuid;
    // Tells Qt not to send the return value as the reply. No other reply is ever sent, so the
    // caller is left waiting although the slot returns at once.
    if (silent) setDelayedReply(true);
    return info;
  }
  bool EnableExtension(const QString& uuid) {
    asked << "EnableExtension " + uuid;
    if (silent) setDelayedReply(true);
    return enabled;
  }
};

// In milliseconds, and only an upper bound: a QTRY wait ends as soon as its condition holds, so a
// passing run does not spend it.
constexpr int kLongEnough = 30000;

}  // namespace

class GnomeShellExtensionsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void theShellsDictionaryIsRead_data();
  void theShellsDictionaryIsRead();
  void enablingSaysWhatFailed();
  void noShellOrASilentOneIsNoAnswer_data();
  void noShellOrASilentOneIsNoAnswer();
  void noAnswerComesAfterTheClientHasGone();

 private:
  // Puts the stand-in on the bus under the shell's name.
  void Serve() {
    shell_bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), "stand-in shell"));
    QVERIFY(shell_bus_->isConnected());
    // The object goes up before the name is taken: whoever finds the name on the bus also finds
    // the object behind it.
    QVERIFY(
        shell_bus_->registerObject("/org/gnome/Shell", &shell_, QDBusConnection::ExportAllSlots));
    QVERIFY(shell_bus_->registerService("org.gnome.Shell"));
  }

  StandInShell shell_;
  // Null until Serve() has run; cleanup() tells from this whether there is anything to take down.
  std::unique_ptr<QDBusConnection> shell_bus_;
};

void GnomeShellExtensionsTest::init() {
  QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
  shell_.info.clear();
  shell_.enabled = true;
  shell_.silent = false;
  shell_.asked.clear();
}

void GnomeShellExtensionsTest::cleanup() {
  if (!shell_bus_) return;
  shell_bus_->unregisterService("org.gnome.Shell");
  shell_bus_->unregisterObject("/org/gnome/Shell");
  // Qt keeps a named connection until it is told to drop it, and would hand the old one to the
  // next Serve() under the same name.
  QDBusConnection::disconnectFromBus("stand-in shell");
  shell_bus_.reset();
}

void GnomeShellExtensionsTest::theShellsDictionaryIsRead_data() {
  QTest::addColumn<QVariantMap>("info");
  QTest::addColumn<bool>("answered");
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("can_change");
  QTest::addColumn<QString>("error");
  // As GNOME Shell 43 tells an installed extension, with its metadata.
  const QVariantMap installed{{"uuid", "tarvok-close@tarvok"},
                              {"name", "Tarvok close requests"},
                              {"shell-version", QStringList{"43", "44"}},
                              {"type", 2.0},
                              {"state", 6.0},
                              {"path", "/usr/share/gnome-shell/extensions/tarvok-close@tarvok"},
                              {"error", ""},
                              {"hasPrefs", false},
                              {"hasUpdate", false},
                              {"canChange", true}};
  QVariantMap broken = installed;
  broken["state"] = 3.0;
  broken["error"] = "SyntaxError: missing ; before statement";
  broken["canChange"] = false;
  QVariantMap unreadable = installed;
  // A text where a number belongs makes the whole reply unusable: the client reports no answer and
  // does not fall back to state 0. The row's last three columns are therefore not compared.
  unreadable["state"] = "enabled";
  QTest::newRow("installed, never enabled") << installed << true << 6 << true << "";
  QTest::newRow("in error") << broken << true << 3 << false << broken["error"].toString();
  // An empty dictionary counts as an answer, with state 0, no right to change and no error text.
  QTest::newRow("unknown to the shell") << QVariantMap{} << true << 0 << false << "";
  QTest::newRow("a state that is no number") << unreadable << false << 0 << false << "";
}

void GnomeShellExtensionsTest::theShellsDictionaryIsRead() {
  QFETCH(QVariantMap, info);
  QFETCH(bool, answered);
  QFETCH(int, state);
  QFETCH(bool, can_change);
  QFETCH(QString, error);
  Serve();
  shell_.info = info;
  GnomeShellExtensionsOnBus shell;
  // The outer optional says whether the callback has run, the inner one what it was told. A single
  // optional could not tell "not yet" from "no answer".
  std::optional<std::optional<ShellExtensionInfo>> told;
  shell.AskInfo("tarvok-close@tarvok",
                [&](std::optional<ShellExtensionInfo> what) { told = what; });
  // Never before the call has returned.
  QVERIFY(!told);
  QTRY_VERIFY_WITH_TIMEOUT(told, kLongEnough);
  QCOMPARE(shell_.asked, QStringList{"GetExtensionInfo tarvok-close@tarvok"});
  QCOMPARE(told->has_value(), answered);
  if (!answered) return;
  QCOMPARE((*told)->state, state);
  QCOMPARE((*told)->can_change, can_change);
  QCOMPARE((*told)->error, error);
}

void GnomeShellExtensionsTest::enablingSaysWhatFailed() {
  Serve();
  GnomeShellExtensionsOnBus shell;
  // One client makes both calls, so the refusal in the second round also shows that an earlier
  // success leaves nothing behind.
  for (bool enabled : {true, false}) {
    shell_.enabled = enabled;
    // New in each round; otherwise the second wait would be met at once by the first round's
    // result.
    std::optional<QString> failure;
    shell.Enable("tarvok-close@tarvok", [&](const QString& what) { failure = what; });
    QTRY_VERIFY_WITH_TIMEOUT(failure, kLongEnough);
    QCOMPARE(*failure, enabled ? QString() : QString("GNOME Shell does not know the extension"));
  }
  // One call for each round: a refusal is reported, not tried again.
  QCOMPARE(shell_.asked, (QStringList{"EnableExtension tarvok-close@tarvok",
                                      "EnableExtension tarvok-close@tarvok"}));
}

void GnomeShellExtensionsTest::noShellOrASilentOneIsNoAnswer_data() {
  QTest::addColumn<bool>("bus");
  QTest::addColumn<bool>("serve");
  QTest::newRow("no shell on the bus") << true << false;
  QTest::newRow("a silent shell") << true << true;
  QTest::newRow("no session bus") << false << false;
}

void GnomeShellExtensionsTest::noShellOrASilentOneIsNoAnswer() {
  QFETCH(bool, bus);
  QFETCH(bool, serve);
  QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  QByteArray runtime_dir = qgetenv("XDG_RUNTIME_DIR");
  // An empty directory takes the place of the runtime directory, because the D-Bus library looks
  // there for a bus socket when no address is set.
  QTemporaryDir runtime;
  if (!bus) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  }
  if (serve) Serve();
  shell_.silent = serve;
  // A silent shell never replies, so the end of that wait has to come from the client itself.
  GnomeShellExtensionsOnBus shell(200);
  std::optional<std::optional<ShellExtensionInfo>> told;
  std::optional<QString> failure;
  shell.AskInfo("tarvok-close@tarvok",
                [&](std::optional<ShellExtensionInfo> what) { told = what; });
  shell.Enable("tarvok-close@tarvok", [&](const QString& what) { failure = what; });
  // Put back as soon as both calls are made and before the first check, since a failed check
  // returns and would leave the later tests without a bus.
  qputenv("DBUS_SESSION_BUS_ADDRESS", address);
  qputenv("XDG_RUNTIME_DIR", runtime_dir);
  // Even with no bus at all, the callbacks do not run inside the calls that were given them.
  QVERIFY(!told && !failure);
  QTRY_VERIFY_WITH_TIMEOUT(told && failure, kLongEnough);
  QVERIFY(!told->has_value());
  QVERIFY(!failure->isEmpty());
  if (!bus) QCOMPARE(*failure, QString("there is no session bus"));
}

void GnomeShellExtensionsTest::noAnswerComesAfterTheClientHasGone() {
  Serve();
  // Lives outside the block, so that the callback's reference would still be valid if it did run
  // late.
  bool gone_told = false;
  {
    GnomeShellExtensionsOnBus gone;
    gone.AskInfo("tarvok-close@tarvok",
                 [&](std::optional<ShellExtensionInfo>) { gone_told = true; });
  }
  // The bus keeps a connection's replies in order: the first has come
  // once the second has. A client that goes before its bus is connected
  // (off the window's thread) has sent nothing at all.
  GnomeShellExtensionsOnBus shell;
  bool told = false;
  shell.AskInfo("tarvok-close@tarvok", [&](std::optional<ShellExtensionInfo>) { told = true; });
  QTRY_VERIFY_WITH_TIMEOUT(told, kLongEnough);
  // Two calls if the first client had sent its own before it went, one if it had not.
  QVERIFY(!shell_.asked.isEmpty() && shell_.asked.size() <= 2);
  QVERIFY(!gone_told);
}

QTEST_GUILESS_MAIN(GnomeShellExtensionsTest)
#include "gnome_shell_extensions_test.moc"
