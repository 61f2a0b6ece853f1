/*
 * Checks the message and error boxes in three ways. Boxes from the two Make functions are examined
 * directly for text, caption, size and keys. The blocking calls of ScreenBoxes are closed by a
 * timer started beforehand, and its modeless boxes are found among the top-level widgets and
 * closed by a key. The application name is state shared by the whole run, since error captions are
 * compared with it.
 */
#include "ui/window/message_boxes.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include "support/qt_waits.h"

// Qt Test runs the private slots in the order declared, with initTestCase before the others. A
// slot ending in _data fills the table for the test of the same name, which then runs once per
// row.
class MessageBoxesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCoreApplication::setApplicationName("Tarvok"); }
  void theMessageBoxIsPlainWithOneOkButton();
  void theMessageBoxWrapsAtHalfTheScreen();
  void aShortTextStaysOnOneLineUnderAWholeCaption_data();
  void aShortTextStaysOnOneLineUnderAWholeCaption();
  void enterAndEscBothCloseTheMessageBox_data();
  void enterAndEscBothCloseTheMessageBox();
  void theErrorBoxAddsAFullStopUnderTheTitle();
  void theErrorBoxCaptionKeepsAtMost63Characters();
  void modalBoxesReturnOnceClosed();
  void anOpenedBoxReturnsAtOnceAndHoldsUpNoWindow_data();
  void anOpenedBoxReturnsAtOnceAndHoldsUpNoWindow();
};

void MessageBoxesTest::theMessageBoxIsPlainWithOneOkButton() {
  auto box = MakeMessageBox("Usage: tarvok /f:appname");
  // The plain box is captioned with the executable's file name, whereas the error box takes the
  // application name.
  QCOMPARE(box->windowTitle(), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  QCOMPARE(box->windowModality(), Qt::ApplicationModal);
  auto buttons = box->findChildren<QPushButton*>();
  QCOMPARE(buttons.size(), 1);
  QCOMPARE(buttons[0]->text(), QString("&OK"));
  auto labels = box->findChildren<QLabel*>();
  QCOMPARE(labels.size(), 1);  // the text, and no icon beside it
  QCOMPARE(labels[0]->text(), QString("Usage: tarvok /f:appname"));
  QVERIFY(labels[0]->wordWrap());

  box->show();
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred before the frame's size is known, so off by half of it at most.
  QPoint offset = box->frameGeometry().center() - screen.center();
  // manhattanLength adds the two axes, so 3 pixels off across and 3 down just passes.
  QVERIFY(offset.manhattanLength() <= 6);
}

void MessageBoxesTest::theMessageBoxWrapsAtHalfTheScreen() {
  // 400 copies of five characters make 2000, meant to be far too long for one line of half the
  // screen.
  auto box = MakeMessageBox(QString("word ").repeated(400));
  box->show();
  int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
  auto* label = box->findChild<QLabel*>("text");
  QVERIFY(label->width() <= half);
  // The lower bound rejects a tall, narrow column: on a 1920-pixel screen the label must be wider
  // than 480 and at most 960.
  QVERIFY(label->width() > half / 2);
}

void MessageBoxesTest::aShortTextStaysOnOneLineUnderAWholeCaption_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("usage") << "Usage: tarvok /f:appname [/t:minutes] [/i:seconds]";
  QTest::newRow("task list") << "TaskFirst(@Task) retrieve failure";
  QTest::newRow("one letter") << "x";
}

void MessageBoxesTest::aShortTextStaysOnOneLineUnderAWholeCaption() {
  QFETCH(QString, text);
  auto box = MakeMessageBox(text);
  box->show();
  auto* label = box->findChild<QLabel*>("text");
  QFontMetrics metrics(label->font());
  // A precondition: were the text wider than half the screen, it would have to wrap and the
  // one-line check below would mean nothing.
  QVERIFY(metrics.horizontalAdvance(text) <
          QGuiApplication::primaryScreen()->geometry().width() / 2);
  // One line's height shows that the text did not wrap.
  QCOMPARE(label->height(), metrics.height());
  QVERIFY(label->width() >= metrics.horizontalAdvance(text));

  // A window manager's title bar holds the caption beside a window icon and
  // up to three buttons about as wide as the bar is high.
  QFont title = QApplication::font("QMdiSubWindowTitleBar");
  title.setBold(true);
  int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  // Four bar heights stand for the icon and three buttons. With a 20-pixel bar and a 100-pixel
  // caption, the box must be at least 180 wide, even for the text "x".
  QVERIFY(box->width() >= QFontMetrics(title).horizontalAdvance(box->windowTitle()) + 4 * bar);
}

void MessageBoxesTest::enterAndEscBothCloseTheMessageBox_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Enter") << int(Qt::Key_Return);
  QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void MessageBoxesTest::enterAndEscBothCloseTheMessageBox() {
  QFETCH(int, key);
  auto box = MakeMessageBox("text");
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box.get(), kEventBoundMs));
  QTest::keyClick(box.get(), Qt::Key(key));
  QVERIFY(!box->isVisible());
}

void MessageBoxesTest::theErrorBoxAddsAFullStopUnderTheTitle() {
  auto box = MakeErrorBox("'x' is not a valid integer value");
  QCOMPARE(box->text(), QString("'x' is not a valid integer value."));
  QCOMPARE(box->windowTitle(), QString("Tarvok"));
  QCOMPARE(box->icon(), QMessageBox::Critical);
  QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
}

void MessageBoxesTest::theErrorBoxCaptionKeepsAtMost63Characters() {
  QCoreApplication::setApplicationName(QString(70, 'T'));
  auto box = MakeErrorBox("oops");
  // Restored before the comparison, because a failing QCOMPARE returns at once and would leave the
  // long name to later tests.
  QCoreApplication::setApplicationName("Tarvok");
  QCOMPARE(box->windowTitle(), QString(63, 'T'));
}

void MessageBoxesTest::modalBoxesReturnOnceClosed() {
  ScreenBoxes boxes;
  QString seen;
  // Returns false while no modal box is up, so the poller tries again. Otherwise it gathers the
  // text of the labels, then presses Return.
  auto closeTheBox = [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return false;
    for (auto* label : modal->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) seen += label->text();
    }
    QTest::keyClick(modal, Qt::Key_Return);
    return true;
  };
  QTimer poller;
  connect(&poller, &QTimer::timeout, [&] {
    if (closeTheBox()) poller.stop();
  });
  // Must start before ShowMessage, which holds this function until the box closes; the timer fires
  // from the event loop running meanwhile.
  poller.start(10);
  boxes.ShowMessage("first");
  QCOMPARE(seen, QString("first"));

  seen.clear();
  poller.start(10);
  boxes.ShowError("second");
  // Looks for the text within the whole, as an error box may have further labels that add to it.
  QVERIFY(seen.contains("second."));
}

void MessageBoxesTest::anOpenedBoxReturnsAtOnceAndHoldsUpNoWindow_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("shown");
  QTest::newRow("message") << int(BoxKind::kMessage) << "TaskFirst(@Task) retrieve failure";
  QTest::newRow("error") << int(BoxKind::kError) << "TaskFirst(@Task) retrieve failure.";
}

void MessageBoxesTest::anOpenedBoxReturnsAtOnceAndHoldsUpNoWindow() {
  QFETCH(int, kind);
  QFETCH(QString, shown);
  QWidget window;
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window, kEventBoundMs));
  // Declared outside the block so that it outlives the boxes whose callbacks refer to it.
  int closed = 0;
  {
    ScreenBoxes boxes;
    boxes.OpenModeless(BoxKind(kind), "TaskFirst(@Task) retrieve failure", window,
                       [&] { ++closed; });
    QDialog* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // QMessageBox derives from QDialog, so one cast finds either kind, while the plain QWidget
      // window is passed over.
      if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
        box = dialog;
    }
    QVERIFY(box != nullptr);
    QVERIFY(box->findChildren<QLabel*>().size() >= 1);
    bool shows = false;
    for (auto* label : box->findChildren<QLabel*>()) shows |= label->text() == shown;
    QVERIFY(shows);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(closed, 0);
    QTest::keyClick(box, Qt::Key_Escape);
    // The callback has run by the time keyClick returns, so no wait is needed.
    QCOMPARE(closed, 1);

    // One still open when the boxes go is closed with them, and tells nobody.
    boxes.OpenModeless(BoxKind(kind), "later", window, [&] { ++closed; });
  }
  // Hidden dialogs count too, so this holds only once both boxes are destroyed, not merely closed.
  auto no_dialog = [] {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::none_of(windows.cbegin(), windows.cend(),
                        [](QWidget* w) { return qobject_cast<QDialog*>(w) != nullptr; });
  };
  TARVOK_TRY_VERIFY(no_dialog());
  // Still 1 from the Esc key; a callback from the second box would have made it 2.
  QCOMPARE(closed, 1);
}

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
