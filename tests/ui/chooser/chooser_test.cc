/*
 * Drives the chooser dialog through Qt Test and checks what it lists, what it refuses and which
 * command line it hands on. Running programs come from a fake task list, message boxes are
 * recorded instead of shown, and settings, desktop entries and autostart files live in one
 * temporary folder. The desktop entries and the environment are set up once, before the first
 * chooser reads them; the task list, the boxes and the settings are renewed before each test. A
 * test then makes a chooser, fills or picks in its widgets, presses Start or Cancel, and looks at
 * the result, the chosen command line, the settings and the files. Two tests go further: one gives
 * the command line to the main window and compares its settings with those of a typed line, the
 * other lets systemd's generator read the written autostart entry.
 */
#include "ui/chooser/chooser.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "fakes/fake_task_services.h"
#include "fakes/manual_clock.h"
#include "fakes/recording_boxes.h"
#include "programs/desktop_session.h"
#include "settings/autostart_entry.h"
#include "support/qt_waits.h"
#include "ui/window/Main.h"

namespace {

// Keeps the order of the parameters, which matters because the last of two equal switches wins.
std::vector<std::string> Params(const QStringList& list) {
  std::vector<std::string> params;
  for (const QString& param : list) params.push_back(param.toStdString());
  return params;
}

// Makes the parent folders and replaces what the file held. A failed QVERIFY returns only from
// this helper: the test is marked as failed, but its caller goes on to the next line.
void WriteFile(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Applications whose icon is a FIFO, a huge picture (files of the test's
// folder, made by the test about icons), a theme's icon and a missing one.
struct IconApp {
  // The name the program runs under, which also names its desktop file and stands after "env" in
  // its Exec line.
  const char* module;
  // A name ending in ".png" becomes a full path in the test's folder; another is written as it is,
  // for the icon theme to look up.
  const char* icon;
  // Whether the row must end up with an icon.
  bool shown;
};
constexpr IconApp kIconApps[] = {{"fifoapp", "fifo.png", false},
                                 {"hugeapp", "huge.png", false},
                                 {"themedapp", "org.example.Themed", true},
                                 {"missingapp", "org.example.Missing", false}};

// Gives each top-level row as "name | count", for instance "bash | 2". A row without a count, such
// as the heading of the desktop's programs, ends in " | ". With visible_only, rows hidden by the
// filter are left out; without it they are listed too.
QStringList RowTexts(const QTreeWidget& list, bool visible_only = false) {
  QStringList rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list.topLevelItem(i);
    if (!visible_only || !item->isHidden()) rows << item->text(0) + " | " + item->text(1);
  }
  return rows;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once, init before
// each test and before each row of its data. A slot ending in _data fills the table for the slot
// of the same name and is not a test itself. Make and the members below are not slots, so they are
// not run as tests.
class ChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void rowsAreNamedAsTheWatchNamesThemOnePerName();
  void iconsComeOnlyFromRegularFilesOfASaneSize();
  void theFilterHidesRowsAndRefreshKeepsThePick();
  void anUnreadableListIsSaid();
  void anEmptyListIsNoFailure();
  void fieldsStartFromTheCommandLineElseTheLastChoice_data();
  void fieldsStartFromTheCommandLineElseTheLastChoice();
  void aBadFieldIsRefusedInTheCommandLinesWords_data();
  void aBadFieldIsRefusedInTheCommandLinesWords();
  void startGivesTheSettingsOfTheSameCommandLine_data();
  void startGivesTheSettingsOfTheSameCommandLine();
  void theDaysStartAndTheAllowedHoursAsGivenElseTheLastChoice();
  void startAtLoginWritesTheAutostartFileAndAsksBeforeReplacing();
  void anAutostartEntryStartsTheWatchAsChosenOrIsRefused_data();
  void anAutostartEntryStartsTheWatchAsChosenOrIsRefused();
  void enterStartsAndEscCancels();
  void everyControlIsNamedAndReachedByTheKeyboard();
  void theDesktopsOwnProgramsComeLastAndAskFirst();

 private:
  // Makes a chooser on the shared fakes and waits for its list, so a test can compare rows at
  // once. The autostart folder and the program path point into the temporary folder, which keeps
  // the user's real autostart entries out of reach. It needs the store_ that init() made.
  std::unique_ptr<TfrmChooser> Make(const QStringList& params) {
    auto chooser = std::make_unique<TfrmChooser>(Params(params), tasks_, boxes_, *store_);
    chooser->AutostartFolder = dir_.filePath("config/autostart");
    chooser->ProgramPath = ProgramPath();
    chooser->FinishReading();
    return chooser;
  }

  // A program of that name, which launchers look for before they start it.
  QString ProgramPath() const { return dir_.filePath("bin/tarvok"); }

  // Declared first, so it is destroyed last: QSettings may still write its file when store_ goes,
  // and the folder has to be there for that.
  QTemporaryDir dir_;
  FakeTaskServices tasks_;
  RecordingBoxes boxes_;
  // Renewed by init(). Choosers made within one test share it, which is how a test sees what the
  // next chooser remembers.
  std::unique_ptr<QSettings> store_;
};

void ChooserTest::initTestCase() {
  QVERIFY(dir_.isValid());
  // Desktop entries and themed icons are looked up below these folders. GLib keeps the values it
  // first reads, so they are set before any chooser exists.
  qputenv("XDG_DATA_HOME", dir_.filePath("home").toUtf8());
  qputenv("XDG_DATA_DIRS", (dir_.filePath("system") + ":" + dir_.filePath("more")).toUtf8());
  // Makes the German name of an entry the one shown: the game below is listed as "Spiel", not
  // "Game".
  qputenv("LANG", "de_DE.UTF-8");
  WriteFile(ProgramPath(), "#!/bin/sh\n");
  // A launcher takes a program as installed only if it can be executed, so a plain text file would
  // not do.
  QVERIFY(QFile::setPermissions(ProgramPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                   QFile::ExeOwner | QFile::ExeGroup |
                                                   QFile::ExeOther));
  QImage icon(16, 16, QImage::Format_RGB32);
  icon.fill(Qt::red);
  QString icon_path = dir_.filePath("firefox.png");
  QVERIFY(icon.save(icon_path));
  // Menus leave out an entry whose program is not installed.
  QString firefox = dir_.filePath("bin/firefox-esr");
  // QFile::copy takes the permissions along, so the copy can be executed as well.
  QVERIFY(QFile::copy(ProgramPath(), firefox));
  WriteFile(dir_.filePath("system/applications/firefox-esr.desktop"),
            "[Desktop Entry]\nType=Application\nName=Firefox ESR\nIcon=" + icon_path.toUtf8() +
                "\nExec=" + firefox.toUtf8() + " %u\n");
  // The user's own copy of an entry hides the system's.
  WriteFile(dir_.filePath("system/applications/org.example.Game.desktop"),
            "[Desktop Entry]\nType=Application\nName=System Game\nExec=game\n");
  // Eight backslashes here are four in the file. Reading the value as a string halves them to two,
  // and the quoting rules of Exec halve them again, which leaves C:\Games\Game.exe. The program to
  // match is therefore Game.exe, behind env, a variable and wine.
  WriteFile(dir_.filePath("home/applications/org.example.Game.desktop"),
            "[Desktop Entry]\nType=Application\nName=Game\nName[de]=Spiel\n"
            "Exec=env WINEPREFIX=/w wine \"C:\\\\\\\\Games\\\\\\\\Game.exe\"\n");
  // Hidden=true means the entry counts as deleted, so bash must be listed under its bare name and
  // not as "Gone".
  WriteFile(dir_.filePath("more/applications/gone.desktop"),
            "[Desktop Entry]\nType=Application\nName=Gone\nExec=bash\nHidden=true\n");
  // Written before the first read: GIO renews its list of a folder's files
  // on a thread of its own, a moment after the folder changes.
  for (const IconApp& app : kIconApps) {
    QString icon = QString(app.icon).endsWith(".png") ? dir_.filePath(app.icon) : app.icon;
    // The Exec line starts with env, which is installed, so the entry is not left out although no
    // program of the module's name exists.
    WriteFile(dir_.filePath(QString("home/applications/%1.desktop").arg(app.module)),
              "[Desktop Entry]\nType=Application\nName=App " + QByteArray(app.module) +
                  "\nIcon=" + icon.toUtf8() + "\nExec=env " + app.module + "\n");
  }
}

void ChooserTest::init() {
  // Starts from an empty task list with its counters at zero, so that a test can expect exactly
  // one walk from one chooser.
  tasks_ = FakeTaskServices();
  for (const char* module : {"firefox-esr", "Game.exe", "bash", "firefox-esr", "zsh", "bash",
                             "backup.py", "firefox-esr"}) {
    // The growing size gives each task a number of its own, 100 to 107, although names repeat:
    // firefox-esr runs three times and bash twice.
    tasks_.Add(static_cast<std::int32_t>(100 + tasks_.tasks.size()), module);
  }
  boxes_ = RecordingBoxes();
  // Qt keeps what a settings file holds for as long as the program runs, so
  // each test has a file of its own.
  static int tests = 0;
  store_ = std::make_unique<QSettings>(dir_.filePath(QString("store%1.ini").arg(++tests)),
                                       QSettings::IniFormat);
  // An autostart file left by an earlier test would make the next one ask about replacing it, and
  // would break the checks that nothing was written.
  QDir(dir_.filePath("config")).removeRecursively();
}

void ChooserTest::rowsAreNamedAsTheWatchNamesThemOnePerName() {
  auto chooser = Make({"/c"});
  // Opening the chooser reads the running programs once.
  QCOMPARE(tasks_.walks, 1);
  // Eight tasks make five rows, since tasks of one name share a row and are counted there. The
  // order goes by the shown name and ignores case: "Firefox ESR" stands between "bash" and
  // "Spiel", where a comparison of bytes would put the capitals first.
  QCOMPARE(RowTexts(*chooser->lstPrograms),
           (QStringList{"backup.py | 1", "bash | 2", "Firefox ESR \u2014 firefox-esr | 3",
                        "Spiel \u2014 Game.exe | 1", "zsh | 1"}));
  QVERIFY(!chooser->lstPrograms->topLevelItem(2)->icon(0).isNull());
  // No usable desktop entry names bash, so its row has no icon.
  QVERIFY(chooser->lstPrograms->topLevelItem(1)->icon(0).isNull());
  QVERIFY(chooser->lblListState->isHidden());
  // Listing the programs must not end one of them.
  QVERIFY(tasks_.terminated.empty());

  // The target gets the name the program runs under, not the "Spiel" the row starts with, because
  // the watch looks for the running name.
  chooser->lstPrograms->setCurrentItem(chooser->lstPrograms->topLevelItem(3));
  QCOMPARE(chooser->edtTarget->text(), QString("Game.exe"));
}

// A FIFO never gets a writer here: an icon read that opened it waiting
// would never end, and the chooser with it.
void ChooserTest::iconsComeOnlyFromRegularFilesOfASaneSize() {
  QString fifo = dir_.filePath("fifo.png");
  // Opening a FIFO to read blocks until somebody opens it to write. The chooser therefore has to
  // see what kind of file it is before it opens it.
  QVERIFY(mkfifo(fifo.toLocal8Bit().constData(), 0600) == 0);
  // 5600 pixels a side, a few kilobytes of file.
  QString huge = dir_.filePath("huge.png");
  // One bit a pixel and a single colour compress to very little, but at four bytes a pixel the
  // picture takes 5600 x 5600 x 4 = 125,440,000 bytes. The size of the file alone would not give
  // it away.
  QImage big(5600, 5600, QImage::Format_Mono);
  big.fill(1);
  QVERIFY(big.save(huge));
  QImage small(16, 16, QImage::Format_RGB32);
  small.fill(Qt::blue);
  // hicolor is the theme that icon lookup falls back to, so the icon is found whatever theme the
  // desktop uses.
  QVERIFY(QDir().mkpath(dir_.filePath("home/icons/hicolor/16x16/apps")));
  QVERIFY(small.save(dir_.filePath("home/icons/hicolor/16x16/apps/org.example.Themed.png")));
  // The desktop entries of these programs have been there since initTestCase; here their tasks are
  // added, so that they get rows.
  for (const IconApp& app : kIconApps)
    tasks_.Add(static_cast<std::int32_t>(200 + tasks_.tasks.size()), app.module);
  // Made after the pictures are written, because the icons are read while the list is filled.
  auto chooser = Make({"/c"});
  for (const IconApp& app : kIconApps) {
    // A row's text goes on after the application's name with a dash and the module, so only its
    // start is compared.
    auto found =
        chooser->lstPrograms->findItems(QString("App %1").arg(app.module), Qt::MatchStartsWith);
    QVERIFY2(found.size() == 1, app.module);
    // The negation binds first: "has an icon" is compared with what the table expects. A refused
    // icon costs only the picture, since the row itself was found above.
    QVERIFY2(!found[0]->icon(0).isNull() == app.shown, app.module);
  }
}

void ChooserTest::theFilterHidesRowsAndRefreshKeepsThePick() {
  auto chooser = Make({"/c"});
  // Row 1 is bash, the program that has to stay picked through the filtering and the refresh
  // below.
  chooser->lstPrograms->setCurrentItem(chooser->lstPrograms->topLevelItem(1));
  QCOMPARE(chooser->edtTarget->text(), QString("bash"));

  // The application's name counts too, in any case.
  QTest::keyClicks(chooser->edtFilter, "SPI");
  QCOMPARE(RowTexts(*chooser->lstPrograms, true), QStringList{"Spiel \u2014 Game.exe | 1"});
  // Either part of a row may match. "Spiel" holds an s although "Game.exe" does not, and of the
  // five rows only backup.py has none.
  chooser->edtFilter->setText("s");
  QCOMPARE(RowTexts(*chooser->lstPrograms, true),
           (QStringList{"bash | 2", "Firefox ESR \u2014 firefox-esr | 3",
                        "Spiel \u2014 Game.exe | 1", "zsh | 1"}));

  // One more bash raises a count, and steam is a new name, so a refresh that kept old rows would
  // show in both.
  tasks_.Add(300, "bash");
  tasks_.Add(301, "steam");
  // The read that the click asks for is finished explicitly before the rows are compared.
  chooser->cmdRefresh->click();
  chooser->FinishReading();
  QCOMPARE(tasks_.walks, 2);
  // The filter still applies to the rows read anew: steam appears because it holds an s, and
  // backup.py stays hidden.
  QCOMPARE(RowTexts(*chooser->lstPrograms, true),
           (QStringList{"bash | 3", "Firefox ESR \u2014 firefox-esr | 3",
                        "Spiel \u2014 Game.exe | 1", "steam | 1", "zsh | 1"}));
  QCOMPARE(chooser->edtTarget->text(), QString("bash"));
  // The current row is bash again in the new list, with its new count, so the pick survives the
  // rows being replaced.
  QCOMPARE(chooser->lstPrograms->currentItem()->text(0), QString("bash"));
}

void ChooserTest::anUnreadableListIsSaid() {
  // Makes the fake's next reading fail with this text, which has to reach the label unchanged.
  tasks_.walk_error = "Too many open files";
  auto chooser = Make({"/c"});
  QCOMPARE(chooser->lstPrograms->topLevelItemCount(), 0);
  QCOMPARE(chooser->lblListState->text(),
           QString("The running programs cannot be read: Too many open files"));
  // Refresh stays usable after a failure, so the user can try again.
  QVERIFY(chooser->cmdRefresh->isEnabled());
  // A program that is not running can still be typed.
  chooser->edtTarget->setText("game");
  QVERIFY(chooser->cmdStart->isEnabled());
}

// Alone in a PID namespace, the list holds nothing but was read all the same.
void ChooserTest::anEmptyListIsNoFailure() {
  // No tasks and no walk_error: the reading succeeds with nothing in it, unlike the failure in the
  // test before.
  tasks_.tasks.clear();
  auto chooser = Make({"/c"});
  QCOMPARE(tasks_.walks, 1);
  QCOMPARE(chooser->lstPrograms->topLevelItemCount(), 0);
  QVERIFY(!chooser->lblListState->text().contains("cannot be read"));
}

void ChooserTest::fieldsStartFromTheCommandLineElseTheLastChoice_data() {
  QTest::addColumn<QStringList>("params");
  QTest::addColumn<bool>("last_choice");
  QTest::addColumn<QStringList>("fields");

  // The fields are target, limit, poll and rest. With neither a command line nor a last choice
  // they start as an empty target, 15, 15 and 0.
  QTest::newRow("nothing") << QStringList{"/c"} << false << QStringList{"", "15", "15", "0"};
  QTest::newRow("the last choice")
      << QStringList{"/c"} << true << QStringList{"calc", "30", "5", "90"};
  // Values are shown as they were typed: "$1E" is not turned into 30 here. A given "0" counts as
  // given and beats the stored 5.
  QTest::newRow("all given") << QStringList{"/c", "/f:pad", "/t:$1E", "/i:0", "/r:$78"} << true
                             << QStringList{"pad", "$1E", "0", "$78"};
  // "ten" is no number but is shown all the same, so the user can correct it; the refusal comes
  // with Start. The switches not given keep their last choice.
  QTest::newRow("some given, last wins")
      << QStringList{"/t:1", "/choose", "/t:ten"} << true << QStringList{"calc", "ten", "5", "90"};
  // Given but empty is not the same as not given: the stored "calc" must not come back.
  QTest::newRow("an empty /f") << QStringList{"/f:", "/c"} << true
                               << QStringList{"", "30", "5", "90"};
  // "/R" and "/r" are the same switch, so the last of the three, 120, wins.
  QTest::newRow("a rest given, last wins") << QStringList{"/c", "/r:5", "/R:7", "/r:120"} << true
                                           << QStringList{"calc", "30", "5", "120"};
}

void ChooserTest::fieldsStartFromTheCommandLineElseTheLastChoice() {
  QFETCH(QStringList, params);
  QFETCH(bool, last_choice);
  QFETCH(QStringList, fields);
  // Stored before Make, because the chooser fills its fields when it is made.
  if (last_choice) {
    store_->setValue("chooser/target", "calc");
    store_->setValue("chooser/limit", "30");
    store_->setValue("chooser/poll", "5");
    store_->setValue("chooser/rest", "90");
  }
  auto chooser = Make(params);
  QCOMPARE((QStringList{chooser->edtTarget->text(), chooser->edtLimit->text(),
                        chooser->edtPoll->text(), chooser->edtRest->text()}),
           fields);
  // Only an empty target disables Start. A limit such as "ten" leaves it enabled.
  QCOMPARE(chooser->cmdStart->isEnabled(), !fields[0].isEmpty());
  QVERIFY(!chooser->chkAtLogin->isChecked());
  // Opening with a bad value shows no message yet.
  QVERIFY(boxes_.errors.isEmpty());
}

void ChooserTest::aBadFieldIsRefusedInTheCommandLinesWords_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("limit");
  QTest::addColumn<QString>("poll");
  QTest::addColumn<QString>("rest");
  QTest::addColumn<QString>("error");
  QTest::addColumn<QString>("focus");

  // Each row has one bad field. The focus column names the widget the user has to be sent back to,
  // by its object name.
  QTest::newRow("ten") << "game"
                       << "ten"
                       << "15"
                       << "0"
                       << "'ten' is not a valid integer value"
                       << "edtLimit";
  QTest::newRow("empty") << "game"
                         << ""
                         << "15"
                         << "0"
                         << "'' is not a valid integer value"
                         << "edtLimit";
  // The limit has the range of a signed 16-bit number, so 32767 is the largest. The message
  // differs from the one for text that is no number.
  QTest::newRow("too long a limit") << "game"
                                    << "40000"
                                    << "15"
                                    << "0"
                                    << "'40000' is not a valid time limit (-32768 to 32767 minutes)"
                                    << "edtLimit";
  // The poll interval starts at 0 and goes up to 65535, so -1 is refused here, although a limit
  // may be negative.
  QTest::newRow("negative poll") << "game"
                                 << "5"
                                 << "-1"
                                 << "0"
                                 << "'-1' is not a valid poll interval (0 to 65535 seconds)"
                                 << "edtPoll";
  QTest::newRow("a space") << "my game"
                           << "5"
                           << "5"
                           << "0"
                           << "'my game' cannot hold spaces"
                           << "edtTarget";
  // 32768 is one more than the largest rest.
  QTest::newRow("too long a rest") << "game"
                                   << "5"
                                   << "5"
                                   << "32768"
                                   << "'32768' is not a valid rest (0 to 32767 minutes)"
                                   << "edtRest";
  QTest::newRow("a rest in words") << "game"
                                   << "5"
                                   << "5"
                                   << "two"
                                   << "'two' is not a valid integer value"
                                   << "edtRest";
}

void ChooserTest::aBadFieldIsRefusedInTheCommandLinesWords() {
  QFETCH(QString, target);
  QFETCH(QString, limit);
  QFETCH(QString, poll);
  QFETCH(QString, rest);
  QFETCH(QString, error);
  QFETCH(QString, focus);
  auto chooser = Make({"/c"});
  chooser->show();
  // The application has a focus widget only while one of its windows is active, so the window must
  // be shown and activated before the focus can be checked.
  QVERIFY(QTest::qWaitForWindowExposed(chooser.get(), kEventBoundMs));
  chooser->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(chooser.get(), kEventBoundMs));
  chooser->edtTarget->setText(target);
  chooser->edtLimit->setText(limit);
  chooser->edtPoll->setText(poll);
  chooser->edtRest->setText(rest);
  // Ticked so that the check of the folder below means something: a refused field has to stop
  // Start before an autostart file is written.
  chooser->chkAtLogin->setChecked(true);
  chooser->cmdStart->click();
  QCOMPARE(boxes_.errors, QStringList{error});
  // Rejected is also the result of a dialog that was never closed, so the check that it is still
  // visible shows that Start left it open.
  QCOMPARE(chooser->result(), int(QDialog::Rejected));
  QVERIFY(chooser->isVisible());
  QVERIFY(chooser->ChosenCommandLine().empty());
  QCOMPARE(QApplication::focusWidget()->objectName(), focus);
  QVERIFY(!QDir(chooser->AutostartFolder).exists());
  // A refused choice is not remembered for the next chooser.
  QVERIFY(!store_->contains("chooser/target"));
}

void ChooserTest::startGivesTheSettingsOfTheSameCommandLine_data() {
  QTest::addColumn<QStringList>("params");  // what the chooser was started with
  QTest::addColumn<QStringList>("typed");  // target, limit, poll, rest, hours, pause; "" leaves one
  QTest::addColumn<int>("pick");           // a row to pick first, or -1
  QTest::addColumn<QStringList>("command_line");  // the same watch, typed

  QTest::newRow("given whole") << QStringList{"/c", "/f:pad", "/t:5", "/i:2"}
                               << QStringList{"", "", ""} << -1
                               << QStringList{"/f:pad", "/t:5", "/i:2"};
  // "$1E" is hexadecimal for 30, and "+07" is read as 7: a sign and a leading zero are allowed.
  QTest::newRow("typed, hexadecimal") << QStringList{"/c"} << QStringList{"game", "$1E", "+07"}
                                      << -1 << QStringList{"/f:game", "/t:$1E", "/i:7"};
  // Row 2 is Firefox, which must come out as firefox-esr. The typed line has no /i, since the
  // untouched poll field holds the usual 15.
  QTest::newRow("picked") << QStringList{"/c"} << QStringList{"", "1", ""} << 2
                          << QStringList{"/f:firefox-esr", "/t:1"};
  // /d has no field of its own in the chooser and has to be carried over. A negative limit and a
  // poll of 0 are valid.
  QTest::newRow("debug kept") << QStringList{"/d", "/c", "/f:x"} << QStringList{"", "-3", "0"} << -1
                              << QStringList{"/d", "/f:x", "/t:-3", "/i:0"};
  QTest::newRow("a bad number fixed")
      << QStringList{"/c", "/f:x", "/t:ten"} << QStringList{"", "600", ""} << -1
      << QStringList{"/f:x", "/t:600"};
  // Longer than the 127 characters that are kept of a target, so the cut must give the same name
  // on both ways.
  QTest::newRow("long target") << QStringList{"/c"} << QStringList{QString(300, 'n'), "", ""} << -1
                               << QStringList{"/f:" + QString(300, 'n')};
  QTest::newRow("a rest given") << QStringList{"/c", "/f:pad", "/r:$78"}
                                << QStringList{"", "60", "", ""} << -1
                                << QStringList{"/f:pad", "/t:60", "/r:120"};
  // "+0120" is decimal 120, not octal, and replaces the 30 from the command line.
  QTest::newRow("a rest typed") << QStringList{"/c", "/r:30"}
                                << QStringList{"game", "60", "15", "+0120"} << -1
                                << QStringList{"/f:game", "/t:60", "/r:120"};
  // The rest is set to "0" because an empty string in this table leaves the field as it is. A rest
  // of 0 is the same as no /r.
  QTest::newRow("a rest taken away") << QStringList{"/c", "/f:pad", "/r:30"}
                                     << QStringList{"", "", "", "0"} << -1 << QStringList{"/f:pad"};
  // /n without a time means 03:00.
  QTest::newRow("the day's start given") << QStringList{"/c", "/f:pad", "/n"} << QStringList{} << -1
                                         << QStringList{"/f:pad", "/n:03:00"};
  // What is typed replaces the hours given, and hours are brought to two digits. A span such as
  // 22:00-02:00 may run past midnight.
  QTest::newRow("allowed hours typed")
      << QStringList{"/c", "/a:1:00-2:00"}
      << QStringList{"game", "1", "", "", "22:00-2:00,8:00-9:00"} << -1
      << QStringList{"/f:game", "/t:1", "/a:22:00-02:00,08:00-09:00"};
  QTest::newRow("pause given") << QStringList{"/c", "/f:pad", "/pause"} << QStringList{} << -1
                               << QStringList{"/f:pad", "/p"};
  QTest::newRow("pause ticked") << QStringList{"/c"}
                                << QStringList{"game", "60", "15", "", "", "ticked"} << -1
                                << QStringList{"/f:game", "/t:60", "/p"};
  // The box starts ticked because of /p, and unticking it must remove the switch, not just leave
  // it unchanged.
  QTest::newRow("pause taken away")
      << QStringList{"/c", "/f:pad", "/p"} << QStringList{"", "", "", "", "", "unticked"} << -1
      << QStringList{"/f:pad"};
}

void ChooserTest::startGivesTheSettingsOfTheSameCommandLine() {
  QFETCH(QStringList, params);
  QFETCH(QStringList, typed);
  QFETCH(int, pick);
  QFETCH(QStringList, command_line);

  auto chooser = Make(params);
  // Picked before the typing, since a pick fills the target and would overwrite one that was typed
  // first.
  if (pick >= 0) chooser->lstPrograms->setCurrentItem(chooser->lstPrograms->topLevelItem(pick));
  QLineEdit* fields[] = {chooser->edtTarget, chooser->edtLimit, chooser->edtPoll, chooser->edtRest,
                         chooser->edtHours};
  // A shorter list leaves the remaining fields as they are; the sixth entry belongs to the box,
  // not to a text field.
  for (int i = 0; i < typed.size() && i < 5; ++i) {
    if (!typed[i].isEmpty()) fields[i]->setText(typed[i]);
  }
  if (typed.size() > 5) chooser->chkPause->setChecked(typed[5] == "ticked");
  chooser->cmdStart->click();
  QVERIFY(boxes_.errors.isEmpty());
  QCOMPARE(chooser->result(), int(QDialog::Accepted));
  std::vector<std::string> chosen = chooser->ChosenCommandLine();
  QVERIFY(!chosen.empty());

  // Both windows get the same fresh fakes, apart from those of the chooser, so they can differ
  // only through their command lines.
  FakeTaskServices tasks;
  ManualClock clock;
  RecordingBoxes boxes;
  // The chosen line is parsed by the main window just like one from a terminal. That is the real
  // check: the two texts may differ, for instance in a /i:15 written out, as long as they mean the
  // same.
  TfrmMain from_chooser(chosen, tasks, clock, boxes);
  TfrmMain from_terminal(Params(command_line), tasks, clock, boxes);
  QVERIFY(!from_chooser.ProgramEnded());
  QVERIFY(boxes.errors.isEmpty());
  QCOMPARE(from_chooser.Settings().TargetName, from_terminal.Settings().TargetName);
  QCOMPARE(from_chooser.Settings().LimitMinutes, from_terminal.Settings().LimitMinutes);
  QCOMPARE(from_chooser.Settings().PollSeconds, from_terminal.Settings().PollSeconds);
  QCOMPARE(from_chooser.Settings().LimitSeconds, from_terminal.Settings().LimitSeconds);
  QCOMPARE(from_chooser.Settings().RestMinutes, from_terminal.Settings().RestMinutes);
  QCOMPARE(from_chooser.Settings().DayStart, from_terminal.Settings().DayStart);
  QVERIFY(from_chooser.Settings().AllowedHours == from_terminal.Settings().AllowedHours);
  QCOMPARE(from_chooser.Settings().PauseWhileLocked, from_terminal.Settings().PauseWhileLocked);
  // Whether the debug label shows tells if /d came through.
  QCOMPARE(from_chooser.lblDebugLiveTime->isHidden(), from_terminal.lblDebugLiveTime->isHidden());
  QCOMPARE(from_chooser.lblAppToKill->text(), from_terminal.lblAppToKill->text());
  QVERIFY(from_chooser.windowState() & Qt::WindowMinimized);

  // The choice is what the next chooser starts from, in decimal.
  auto next = Make({"/c"});
  // This chooser reads the store the first one wrote to. After "$1E" was typed its limit field
  // shows 30.
  QCOMPARE(next->edtTarget->text().toStdString(), from_terminal.Settings().TargetName);
  QCOMPARE(next->edtLimit->text(), QString::number(from_terminal.Settings().LimitMinutes));
  QCOMPARE(next->edtPoll->text(), QString::number(from_terminal.Settings().PollSeconds));
  QCOMPARE(next->edtRest->text(), QString::number(from_terminal.Settings().RestMinutes));
  QCOMPARE(next->chkPause->isChecked(), from_terminal.Settings().PauseWhileLocked);
  // Nothing is written for login unless asked.
  QVERIFY(!QDir(chooser->AutostartFolder).exists());
}

void ChooserTest::theDaysStartAndTheAllowedHoursAsGivenElseTheLastChoice() {
  {
    auto chooser = Make({"/c"});
    QVERIFY(!chooser->chkDayStart->isChecked());
    QVERIFY(!chooser->edtDayStart->isEnabled());
    // The disabled field already shows 03:00, the time that /n alone stands for.
    QCOMPARE(chooser->edtDayStart->time(), QTime(3, 0));
    QCOMPARE(chooser->edtHours->text(), "");
    chooser->edtTarget->setText("game");
    chooser->chkDayStart->setChecked(true);
    QVERIFY(chooser->edtDayStart->isEnabled());
    chooser->edtDayStart->setTime(QTime(4, 30));
    chooser->edtHours->setText("08:00-25:00");
    chooser->cmdStart->click();
    // The message names only the bad time, not the whole span.
    QCOMPARE(boxes_.errors, QStringList{"'25:00' is not a valid time of day (HH:MM)"});
    // The window is not shown here, so the application has no focus widget to ask; the dialog
    // itself still knows which of its children was last given the focus.
    QCOMPARE(chooser->focusWidget(), chooser->edtHours);
    chooser->edtHours->setText("8:00-20:00");
    chooser->cmdStart->click();
    QCOMPARE(chooser->result(), int(QDialog::Accepted));
    // The limit and the poll are written out even at their usual values, while a rest of 0 and an
    // unticked pause leave no switch. "8:00" has become "08:00".
    QCOMPARE(chooser->ChosenCommandLine(),
             (std::vector<std::string>{"/f:game", "/t:15", "/i:15", "/n:04:30", "/a:08:00-20:00"}));
  }
  auto next = Make({"/c"});
  QVERIFY(next->chkDayStart->isChecked());
  QCOMPARE(next->edtDayStart->time(), QTime(4, 30));
  QCOMPARE(next->edtHours->text(), "08:00-20:00");
  // Both switches are given, so the stored 04:30 and 08:00-20:00 must not come back, although one
  // value cannot be read and the other is empty.
  auto given = Make({"/c", "/n:25:00", "/a:"});
  QVERIFY2(!given->chkDayStart->isChecked(), "a time that cannot be read is not shown");
  QCOMPARE(given->edtHours->text(), "");
}

void ChooserTest::startAtLoginWritesTheAutostartFileAndAsksBeforeReplacing() {
  QStringList asked;
  bool replace = false;
  // Each call is a new chooser with a new Start, so only the file and the settings carry over from
  // one to the next. The question is answered with the current value of replace.
  auto start = [&](const QString& limit) {
    auto chooser = Make({"/c", "/f:Game.exe", "/i:$A", "/p"});
    chooser->ConfirmReplace = [&](const QString& path) {
      asked << path;
      return replace;
    };
    chooser->edtLimit->setText(limit);
    chooser->chkAtLogin->setChecked(true);
    chooser->cmdStart->click();
    return chooser->result() == QDialog::Accepted;
  };
  QString path = dir_.filePath("config/autostart/tarvok-Game.exe.desktop");
  auto read = [&] {
    QFile file(path);
    // A file that does not exist reads as empty, which never equals an expected entry.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  };
  // Built with the program's own AutostartEntryText, so the comparison covers the parameters and
  // the writing, not the format of an entry. "/i:$A" has to arrive as the decimal 10.
  auto expected = [this](const char* limit) {
    return AutostartEntryText(
        ProgramPath().toStdString(),
        std::vector<std::string>{"/f:Game.exe", std::string("/t:") + limit, "/i:10", "/p"},
        "Game.exe");
  };

  QVERIFY(start("$1E"));
  // Without a file of that name there is nothing to ask.
  QVERIFY(asked.isEmpty());
  QCOMPARE(read(), expected("30"));

  // Declined: the file stays, and so does the chooser, for another choice.
  QVERIFY(!start("45"));
  QCOMPARE(asked, QStringList{path});
  QCOMPARE(read(), expected("30"));
  // The limit 45 was typed but not started, so the last choice is still the 30 of the first Start.
  QCOMPARE(store_->value("chooser/limit").toString(), QString("30"));

  replace = true;
  QVERIFY(start("45"));
  // The list is not cleared between the calls: one question from the refusal and one from this
  // Start.
  QCOMPARE(asked.size(), 2);
  QCOMPARE(read(), expected("45"));
  QVERIFY(boxes_.errors.isEmpty());

  // A folder that cannot be made is an error, and nothing starts.
  QDir(dir_.filePath("config")).removeRecursively();
  // A plain file now holds the folder's name, so the folder cannot be made, whatever rights the
  // test runs with.
  WriteFile(dir_.filePath("config/autostart"), "a file, not a folder");
  QVERIFY(!start("45"));
  QCOMPARE(boxes_.errors.size(), 1);
  QVERIFY(boxes_.errors[0].startsWith("Cannot write '" + path + "'"));
}

void ChooserTest::anAutostartEntryStartsTheWatchAsChosenOrIsRefused_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("refusal");  // empty: written and started as chosen
  QTest::addColumn<bool>("linked");      // a link to the user's own file is there
  QTest::newRow("plain") << "supertux2"
                         << "" << false;
  // The link made in the test has the name of the entry for supertux2, so this row needs that
  // target.
  QTest::newRow("plain, over a link") << "supertux2"
                                      << "" << true;
  QTest::newRow("UTF-8") << "Spiel\u00e9"
                         << "" << false;
  // A single character of two UTF-16 units and four UTF-8 bytes, which must come through whole.
  QTest::newRow("beyond the BMP") << "\U0001F3AE"
                                  << "" << false;
  // None of these needs a shell's quoting, because no shell reads the command; they must arrive
  // unchanged.
  QTest::newRow("what a shell reads") << "x;y|z&(w)<v>#~*?"
                                      << "" << false;
  // 130 letters of two UTF-8 bytes each. 127 letters remain, 254 bytes, so the cut counts
  // characters and does not split one.
  QTest::newRow("cut at a character") << QString(130, QChar(0xe9)) << "" << false;
  QTest::newRow("backslash") << "zz\\"
                             << "its \"\\\" otherwise" << false;
  // A backslash and the letter n, not a line break; read as an escape it would become one.
  QTest::newRow("backslash n") << "zz\\n"
                               << "its \"\\\" otherwise" << false;
  QTest::newRow("double quote") << "a\"b"
                                << "its \"\"\" otherwise" << false;
  QTest::newRow("quote") << "it's"
                         << "its \"'\" otherwise" << false;
  QTest::newRow("percent") << "50%"
                           << "its \"%\" otherwise" << false;
  QTest::newRow("dollar") << "$HOME"
                          << "its \"$\" otherwise" << false;
  QTest::newRow("backquote") << "a`b`"
                             << "its \"`\" otherwise" << false;
  QTest::newRow("DEL") << "a\x7f"
                       << "the control character U+007F" << false;
  // U+0085 is two bytes in UTF-8, so it is found only by looking at characters, not at single
  // bytes below 32.
  QTest::newRow("C1 control") << "a\u0085"
                              << "the control character U+0085" << false;
}

// Each file is read by systemd's autostart generator, the login path on
// GNOME and Plasma; GIO has read it before it was kept.
void ChooserTest::anAutostartEntryStartsTheWatchAsChosenOrIsRefused() {
  QFETCH(QString, target);
  QFETCH(QString, refusal);
  QFETCH(bool, linked);
  const QString generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
  if (!QFileInfo(generator).isExecutable()) QSKIP("no systemd-xdg-autostart-generator (systemd)");
  // Each row has a folder of its own, since the generator turns each entry it finds into a unit
  // and the test expects exactly one.
  QTemporaryDir run;
  QVERIFY(run.isValid());
  auto chooser = Make({"/c", "/i:5"});
  chooser->AutostartFolder = run.filePath("config/autostart");
  QDir().mkpath(chooser->AutostartFolder);
  QString care = run.filePath("care.txt");
  if (linked) {
    WriteFile(care, "mine");
    QVERIFY(QFile::link(care, chooser->AutostartFolder + "/tarvok-supertux2.desktop"));
  }
  // Only the row with the link has something to replace; the answer is yes, so that the writing
  // goes ahead.
  chooser->ConfirmReplace = [](const QString&) { return true; };
  boxes_.errors.clear();
  chooser->edtTarget->setText(target);
  chooser->chkAtLogin->setChecked(true);
  chooser->cmdStart->click();
  // QDir::System also lists links that lead nowhere and special files, so a leftover of that kind
  // would be counted too.
  QStringList entries = QDir(chooser->AutostartFolder).entryList(QDir::Files | QDir::System);
  if (!refusal.isEmpty()) {
    QCOMPARE(chooser->result(), int(QDialog::Rejected));
    QCOMPARE(boxes_.errors.size(), 1);
    QVERIFY2(boxes_.errors[0].contains(refusal), qPrintable(boxes_.errors[0]));
    // A refused entry must not leave a file behind, not even one that was written to be tried.
    QVERIFY2(entries.isEmpty(), qPrintable(entries.join(' ')));
    return;
  }
  QVERIFY2(boxes_.errors.isEmpty(), qPrintable(boxes_.errors.value(0)));
  QCOMPARE(chooser->result(), int(QDialog::Accepted));
  QCOMPARE(entries.size(), 1);
  if (linked) {
    // The new entry takes the place of the link. Writing through the link would have overwritten
    // the user's own file, which must still say "mine".
    QVERIFY(!QFileInfo(chooser->AutostartFolder + "/" + entries[0]).isSymLink());
    QFile kept(care);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("mine"));
  }

  QDir().mkpath(run.filePath("units"));
  QDir().mkpath(run.filePath("no-dirs"));
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", run.filePath("config"));
  // An empty place for the system's entries: otherwise the autostart files of the machine would
  // become units too.
  env.insert("XDG_CONFIG_DIRS", run.filePath("no-dirs"));
  process.setProcessEnvironment(env);
  const QString units = run.filePath("units");
  // A generator is called with three output folders, for normal, early and late units. One folder
  // for all three lets the test look in a single place.
  process.start(generator, {units, units, units});
  QVERIFY(process.waitForFinished(kEventBoundMs));
  QStringList made = QDir(units).entryList({"*.service"}, QDir::Files);
  QCOMPARE(made.size(), 1);
  QFile unit(units + "/" + made[0]);
  QVERIFY(unit.open(QIODevice::ReadOnly));
  QString exec_start;
  // The text after "ExecStart=", which is ten characters long, is the command line.
  for (const QByteArray& line : unit.readAll().split('\n'))
    if (line.startsWith("ExecStart=")) exec_start = QString::fromUtf8(line.mid(10));
  // Its command line as systemd reads it: words, some in double quotes,
  // after the prefix that marks no variables to expand.
  QVERIFY2(exec_start.startsWith(':'), qPrintable(exec_start));
  // A small reader of words: a double quote switches quoting on or off, and a space ends a word
  // only outside quotes. For example, :/bin/a "/f:x;y" gives /bin/a and /f:x;y.
  QStringList words;
  QString word;
  bool quoted = false, in_word = false;
  for (QChar c : exec_start.mid(1)) {
    if (c == '"') {
      quoted = !quoted;
      // Even a pair of quotes with nothing between them is a word, an empty one.
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words << word;
      word.clear();
      in_word = false;
    } else {
      // The reader knows no escapes, so a backslash fails the test instead of being read wrongly.
      QVERIFY2(c != '\\', qPrintable(exec_start));
      word += c;
      in_word = true;
    }
  }
  // No space follows the last word, so it is added here.
  if (in_word) words << word;
  QStringList expected{ProgramPath()};
  for (const std::string& param : chooser->ChosenCommandLine())
    expected << QString::fromStdString(param);
  QCOMPARE(words, expected);
  // Makes sure that the comparison above was about this target: both sides could agree on a wrong
  // one.
  QVERIFY(expected.contains("/f:" + target.left(127)));
}

void ChooserTest::enterStartsAndEscCancels() {
  // Gives null when the window does not show or become active in time. QVERIFY cannot be used in
  // here, because it returns without a value; the callers check the pointer.
  auto shown = [this] {
    auto chooser = Make({"/c", "/f:zsh"});
    chooser->show();
    if (!QTest::qWaitForWindowExposed(chooser.get(), kEventBoundMs)) return decltype(chooser)();
    chooser->activateWindow();
    if (!QTest::qWaitForWindowActive(chooser.get(), kEventBoundMs)) return decltype(chooser)();
    return chooser;
  };
  auto chooser = shown();
  QVERIFY(chooser);
  chooser->cmdCancel->click();
  QVERIFY(!chooser->isVisible());
  QCOMPARE(chooser->result(), int(QDialog::Rejected));

  chooser = shown();
  QVERIFY(chooser);
  // Escape in the filter field closes the dialog, as Cancel does.
  QTest::keyClick(chooser->edtFilter, Qt::Key_Escape);
  QVERIFY(!chooser->isVisible());
  QCOMPARE(chooser->result(), int(QDialog::Rejected));
  QVERIFY(chooser->ChosenCommandLine().empty());
  // Cancelling leaves the last choice as it was, here with nothing stored.
  QVERIFY(!store_->contains("chooser/target"));

  // Enter in a field or in the list presses Start watching.
  for (bool in_list : {false, true}) {
    chooser = shown();
    QVERIFY(chooser);
    QWidget* focus = in_list ? static_cast<QWidget*>(chooser->lstPrograms) : chooser->edtLimit;
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    QVERIFY(!chooser->isVisible());
    QCOMPARE(chooser->result(), int(QDialog::Accepted));
    QCOMPARE(chooser->ChosenCommandLine(), Params({"/f:zsh", "/t:15", "/i:15"}));
  }
}

void ChooserTest::everyControlIsNamedAndReachedByTheKeyboard() {
  // A target is given so that Start is enabled; the Tab key passes over a disabled button, and the
  // order below would not hold.
  auto chooser = Make({"/c", "/f:zsh"});
  chooser->show();
  QVERIFY(QTest::qWaitForWindowExposed(chooser.get(), kEventBoundMs));
  chooser->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(chooser.get(), kEventBoundMs));

  // The time of day is passed over while its box is not ticked.
  const QList<QWidget*> order{chooser->edtFilter, chooser->lstPrograms, chooser->cmdRefresh,
                              chooser->edtTarget, chooser->edtLimit,    chooser->edtPoll,
                              chooser->edtRest,   chooser->chkDayStart, chooser->edtHours,
                              chooser->chkPause,  chooser->chkAtLogin,  chooser->cmdUsage,
                              chooser->cmdStart,  chooser->cmdCancel};
  QCOMPARE(QApplication::focusWidget(), chooser->edtFilter);
  // Starts at the second control and takes one step more than there are controls left: 14 % 14 is
  // 0, so the last Tab leads from Cancel back to the filter.
  for (int i = 1; i <= order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
  }
  for (QWidget* control : order) {
    QVERIFY2(!control->objectName().isEmpty(), qPrintable(control->metaObject()->className()));
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
    QVERIFY(access != nullptr);
    QVERIFY2(!access->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
  }
  // A screen reader gets the same hint that the label shows to the eye, so the two texts have to
  // be changed together.
  QCOMPARE(
      QAccessible::queryAccessibleInterface(chooser->edtTarget)->text(QAccessible::Description),
      QString("Ends the first program whose name contains this text, ignoring case"));
  QCOMPARE(chooser->lblTargetHint->text(),
           QString("Ends the first program whose name contains this text, ignoring case"));

  // The labels' letters take the focus to their fields.
  const struct {
    Qt::Key key;
    QWidget* control;
  } mnemonics[] = {{Qt::Key_F, chooser->edtFilter}, {Qt::Key_P, chooser->lstPrograms},
                   {Qt::Key_T, chooser->edtTarget}, {Qt::Key_L, chooser->edtLimit},
                   {Qt::Key_I, chooser->edtPoll},   {Qt::Key_R, chooser->edtRest},
                   {Qt::Key_A, chooser->edtHours}};
  for (const auto& m : mnemonics) {
    // The key goes to the window, not to the focused field, as a letter with Alt works from
    // anywhere in the dialog.
    QTest::keyClick(chooser.get(), m.key, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), m.control);
  }
  // The box's letter presses it, as a click that shows for a moment; Space
  // ticks it once it has the focus.
  QTest::keyClick(chooser.get(), Qt::Key_G, Qt::AltModifier);
  QCOMPARE(QApplication::focusWidget(), chooser->chkAtLogin);
  QVERIFY(chooser->chkAtLogin->isDown());
  // Lets the box up again, so that Space starts from a box that is not pressed.
  chooser->chkAtLogin->setDown(false);
  QTest::keyClick(chooser->chkAtLogin, Qt::Key_Space);
  QVERIFY(chooser->chkAtLogin->isChecked());
}

void ChooserTest::theDesktopsOwnProgramsComeLastAndAskFirst() {
  tasks_.Add(400, "Xorg");
  tasks_.Add(401, "dbus-daemon");
  tasks_.Add(402, "xterm");
  // Not made with Make(), which finishes the reading at once: Ancestors must be set before that,
  // as it decides where zsh and xterm are listed.
  auto chooser = std::make_unique<TfrmChooser>(Params({"/c"}), tasks_, boxes_, *store_);
  chooser->AutostartFolder = dir_.filePath("config/autostart");
  chooser->Ancestors = {"zsh", "xterm"};
  chooser->FinishReading();
  // Programs of the desktop stand after a heading of their own, in an order that ignores case as
  // well. zsh is an ordinary row in the other tests and moves down here only because it is an
  // ancestor; Xorg and dbus-daemon are there by their names.
  QCOMPARE(RowTexts(*chooser->lstPrograms),
           (QStringList{"backup.py | 1", "bash | 2", "Firefox ESR \u2014 firefox-esr | 3",
                        "Spiel \u2014 Game.exe | 1", "The desktop's own programs | ",
                        "dbus-daemon | 1", "Xorg | 1", "xterm | 1", "zsh | 1"}));
  QTreeWidgetItem* heading = chooser->lstPrograms->topLevelItem(4);
  // Without flags the heading can be neither selected nor made current.
  QCOMPARE(heading->flags(), Qt::NoItemFlags);

  // The keyboard passes over the heading, and a click on it picks nothing.
  chooser->lstPrograms->setCurrentItem(chooser->lstPrograms->topLevelItem(3));
  QCOMPARE(chooser->edtTarget->text(), QString("Game.exe"));
  // From row 3 the key goes to row 5, past the heading in row 4.
  QTest::keyClick(chooser->lstPrograms, Qt::Key_Down);
  QCOMPARE(chooser->edtTarget->text(), QString("dbus-daemon"));
  QTest::mouseClick(chooser->lstPrograms->viewport(), Qt::LeftButton, {},
                    chooser->lstPrograms->visualItemRect(heading).center());
  QCOMPARE(chooser->edtTarget->text(), QString("dbus-daemon"));

  // The heading goes with the last of its programs.
  chooser->edtFilter->setText("x");
  QCOMPARE(RowTexts(*chooser->lstPrograms, true),
           (QStringList{"Firefox ESR \u2014 firefox-esr | 3", "Spiel \u2014 Game.exe | 1",
                        "The desktop's own programs | ", "Xorg | 1", "xterm | 1"}));
  chooser->edtFilter->setText("bash");
  QCOMPARE(RowTexts(*chooser->lstPrograms, true), QStringList{"bash | 2"});
  chooser->edtFilter->clear();

  // A target that one of them holds asks first; a no starts nothing.
  QStringList asked;
  bool start = false;
  chooser->ConfirmDesktopProgram = [&](const QString& warning) {
    asked << warning;
    return start;
  };
  struct Case {
    const char* target;
    const char* warning;  // "" when none is asked
  };
  const Case cases[] = {
      {"org", "Ending Xorg ends your desktop session"},
      {"ZSH", "Ending zsh ends the terminal Tarvok was started from"},
      {"supertux2", ""},
  };
  for (const Case& c : cases) {
    for (bool answer : {false, true}) {
      asked.clear();
      start = answer;
      // One chooser serves all the cases, so the result of the case before has to be cleared, or a
      // refused Start would look accepted.
      chooser->setResult(QDialog::Rejected);
      chooser->edtTarget->setText(c.target);
      chooser->cmdStart->click();
      QString warning = c.warning;
      QCOMPARE(asked, warning.isEmpty() ? QStringList{} : QStringList{warning});
      // Without a warning both passes start; with one, only the pass that answers yes does.
      QCOMPARE(chooser->result() == QDialog::Accepted, warning.isEmpty() || answer);
      // Accepting hides the dialog, so it is shown again for the next case.
      if (chooser->result() == QDialog::Accepted) chooser->show();
    }
  }
}

// Brings up a QApplication, which the widgets need, and runs the slots. The class with Q_OBJECT is
// declared in a .cc file, so the code moc makes for it has to be included below.
QTEST_MAIN(ChooserTest)
#include "chooser_test.moc"
