/*
 * Checks the chooser's offer to enable a GNOME Shell extension: when it shows, how mouse and
 * keyboard reach it, and what it says afterwards. Make() builds a chooser and hands its offer a
 * FakeShell, which writes each call into script_ and keeps the callback instead of answering. The
 * test then calls the kept callback itself, so it can look at the state before an answer and right
 * after it. A callback exists only once the matching call was made, so info has to be answered
 * before the button can lead to enable.
 */
#include "ui/chooser/gnome_close_offer.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/recording_boxes.h"
#include "support/qt_waits.h"
#include "ui/chooser/chooser.h"

namespace {

// What the chooser asked of the shell, and the answers it waits for, which
// the test gives.
struct ShellScript {
  // One line per call in the order made, the method and then the uuid, so a single comparison
  // checks the order, the arguments and that nothing else was asked.
  QStringList calls;
  // Empty until the first question, and a call then would throw std::bad_function_call. A second
  // question overwrites it, so the answer goes to the latest one.
  std::function<void(std::optional<ShellExtensionInfo>)> info;
  std::function<void(QString)> enable;
};

class FakeShell final : public GnomeShellExtensions {
 public:
  explicit FakeShell(ShellScript& script) : script_(script) {}
  void AskInfo(const QString& uuid,
               std::function<void(std::optional<ShellExtensionInfo>)> answered) override {
    script_.calls << "GetExtensionInfo " + uuid;
    script_.info = std::move(answered);
  }
  void Enable(const QString& uuid, std::function<void(QString failure)> answered) override {
    script_.calls << "EnableExtension " + uuid;
    script_.enable = std::move(answered);
  }

 private:
  // A reference, because the offer takes ownership of the fake while the test still has to reach
  // the calls and callbacks.
  ShellScript& script_;
};

// -1 for no answer.
std::optional<ShellExtensionInfo> Info(int state, bool can_change = true, QString error = {}) {
  if (state < 0) return std::nullopt;
  return ShellExtensionInfo{state, can_change, std::move(error)};
}

const QString kAsk = "GetExtensionInfo tarvok-close@tarvok";
const QString kEnable = "EnableExtension tarvok-close@tarvok";

}  // namespace

class GnomeCloseOfferTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void offeredOnlyForAnInstalledExtensionThatIsOff_data();
  void offeredOnlyForAnInstalledExtensionThatIsOff();
  void theButtonEnablesItAndSaysHowThatWent_data();
  void theButtonEnablesItAndSaysHowThatWent();

 private:
  // A chooser that has asked the scripted shell.
  std::unique_ptr<TfrmChooser> Make() {
    auto chooser =
        std::make_unique<TfrmChooser>(std::vector<std::string>{"/c"}, tasks_, boxes_, *store_);
    // Done before the shell is asked, so each test starts from a chooser that has finished
    // reading.
    chooser->FinishReading();
    chooser->wgtGnomeClose->Ask(std::make_unique<FakeShell>(script_));
    return chooser;
  }

  // Declared before store_ and so destroyed after it: the settings can still write their file
  // while the directory exists.
  QTemporaryDir dir_;
  FakeTaskServices tasks_;
  RecordingBoxes boxes_;
  std::unique_ptr<QSettings> store_;
  ShellScript script_;
};

void GnomeCloseOfferTest::init() {
  QVERIFY(dir_.isValid());
  store_ = std::make_unique<QSettings>(dir_.filePath("store.ini"), QSettings::IniFormat);
  // Runs before each data row. It clears the calls of the row before and drops callbacks kept from
  // a chooser that is already gone.
  script_ = ShellScript();
}

// An offer needs both an extension that is off (state 6 or 2) and can_change. State 2 appears
// twice, so that can_change alone makes the difference. For -1 Info() gives no value, and
// can_change is not used.
void GnomeCloseOfferTest::offeredOnlyForAnInstalledExtensionThatIsOff_data() {
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("can_change");
  QTest::addColumn<bool>("offered");
  QTest::newRow("loaded, never enabled") << 6 << true << true;
  QTest::newRow("disabled") << 2 << true << true;
  QTest::newRow("not installed") << 0 << false << false;
  QTest::newRow("enabled") << 1 << true << false;
  QTest::newRow("off, but the setting is locked") << 2 << false << false;
  QTest::newRow("in error") << 3 << true << false;
  QTest::newRow("out of date") << 4 << false << false;
  QTest::newRow("no shell, no answer or an error") << -1 << false << false;
}

void GnomeCloseOfferTest::offeredOnlyForAnInstalledExtensionThatIsOff() {
  QFETCH(int, state);
  QFETCH(bool, can_change);
  QFETCH(bool, offered);
  auto chooser = Make();
  QCOMPARE(script_.calls, QStringList{kAsk});
  // Nothing is shown while the shell has not answered.
  QVERIFY(!chooser->wgtGnomeClose->isVisibleTo(chooser.get()));
  // The answer is a plain call into the offer, so its effect can be compared on the next line
  // without waiting.
  script_.info(Info(state, can_change));
  // The chooser is not shown yet, so isVisible() would be false either way. isVisibleTo() tells
  // whether the offer would appear along with the chooser.
  QCOMPARE(chooser->wgtGnomeClose->isVisibleTo(chooser.get()), offered);
  QCOMPARE(script_.calls, QStringList{kAsk});
  // Focus changes and Alt shortcuts need an active window, so the keyboard part waits for one.
  chooser->show();
  QVERIFY(QTest::qWaitForWindowExposed(chooser.get(), kEventBoundMs));
  chooser->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(chooser.get(), kEventBoundMs));
  if (!offered) {
    // Nor does its letter reach it.
    QTest::keyClick(chooser.get(), Qt::Key_W, Qt::AltModifier);
    QVERIFY(!chooser->wgtGnomeClose->cmdGnomeClose->isDown());
    QCOMPARE(script_.calls, QStringList{kAsk});
    return;
  }
  QCOMPARE(chooser->wgtGnomeClose->cmdGnomeClose->text(),
           QString("Enable closing &windows on GNOME"));
  QVERIFY(chooser->wgtGnomeClose->cmdGnomeClose->isEnabled());
  // Reached by the keyboard, between the login box and Usage.
  chooser->chkAtLogin->setFocus();
  QTest::keyClick(chooser->chkAtLogin, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), chooser->wgtGnomeClose->cmdGnomeClose);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), chooser->cmdUsage);
  // Its letter presses it, as a click that shows for a moment.
  QTest::keyClick(chooser.get(), Qt::Key_W, Qt::AltModifier);
  // A shortcut makes Qt hold the button down briefly and click on release, so the call to the
  // shell comes later and is waited for.
  QVERIFY(chooser->wgtGnomeClose->cmdGnomeClose->isDown());
  TARVOK_TRY_COMPARE(script_.calls, (QStringList{kAsk, kEnable}));
}

// state_after and error_after count only where failure is empty, as the shell is not asked again
// after a refusal. Wayland changes the text only when the extension starts later.
void GnomeCloseOfferTest::theButtonEnablesItAndSaysHowThatWent_data() {
  QTest::addColumn<QString>("failure");
  QTest::addColumn<int>("state_after");  // what the shell tells once enabled
  QTest::addColumn<QString>("error_after");
  QTest::addColumn<bool>("wayland");
  QTest::addColumn<QString>("said");
  QTest::addColumn<bool>("button_after");
  const QString enabled = "Closing windows on GNOME is enabled.";
  const QString failed = "Closing windows on GNOME could not be enabled: ";
  QTest::newRow("running at once, Wayland") << "" << 1 << "" << true << enabled << false;
  QTest::newRow("running at once, X11") << "" << 1 << "" << false << enabled << false;
  QTest::newRow("at the next start, Wayland")
      << "" << 6 << "" << true << enabled + " It takes effect at the next login." << false;
  QTest::newRow("at the next start, X11")
      << "" << 6 << "" << false
      << enabled + " It takes effect once GNOME Shell restarts (Alt+F2, r) or at the next login."
      << false;
  // Enabling was accepted here, so silence to the second question still reads as enabled, with the
  // text for a later start.
  QTest::newRow("no answer after, Wayland")
      << "" << -1 << "" << true << enabled + " It takes effect at the next login." << false;
  QTest::newRow("refused") << "GNOME Shell does not know the extension" << 0 << "" << true
                           << failed + "GNOME Shell does not know the extension" << true;
  QTest::newRow("no answer") << "Did not receive a reply" << 0 << "" << false
                             << failed + "Did not receive a reply" << true;
  QTest::newRow("the extension failed")
      << "" << 3 << "TypeError: exported is null" << true
      << failed + "GNOME Shell could not start it: TypeError: exported is null" << true;
}

void GnomeCloseOfferTest::theButtonEnablesItAndSaysHowThatWent() {
  QFETCH(QString, failure);
  QFETCH(int, state_after);
  QFETCH(QString, error_after);
  QFETCH(bool, wayland);
  QFETCH(QString, said);
  QFETCH(bool, button_after);
  auto chooser = Make();
  GnomeCloseOffer& offer = *chooser->wgtGnomeClose;
  // Set by hand, so that both texts can be tested in whatever session the test runs.
  offer.Wayland = wayland;
  script_.info(Info(2));
  QVERIFY(offer.isVisibleTo(chooser.get()));

  // Unlike the shortcut, this sends press and release at once, so the call is there on return.
  QTest::mouseClick(offer.cmdGnomeClose, Qt::LeftButton);
  QCOMPARE(script_.calls, (QStringList{kAsk, kEnable}));
  // Pressed once while the shell is asked.
  QVERIFY(!offer.cmdGnomeClose->isEnabled());
  script_.enable(failure);
  // An empty failure means the shell accepted. The offer then asks for the state again, and that
  // answer decides the text: state 3 turns an accepted call into a failure and brings the button
  // back.
  if (failure.isEmpty()) {
    QCOMPARE(script_.calls, (QStringList{kAsk, kEnable, kAsk}));
    script_.info(Info(state_after, true, error_after));
  } else {
    QCOMPARE(script_.calls, (QStringList{kAsk, kEnable}));
  }
  QCOMPARE(offer.lblGnomeClose->text(), said);
  QVERIFY(offer.isVisibleTo(chooser.get()));
  QCOMPARE(offer.cmdGnomeClose->isVisibleTo(chooser.get()), button_after);
  QCOMPARE(offer.cmdGnomeClose->isEnabled(), button_after);
  // A failure is told in the label alone, never in an error box.
  QVERIFY(boxes_.errors.isEmpty());
}

QTEST_MAIN(GnomeCloseOfferTest)
#include "gnome_close_offer_test.moc"
