/*
 * Builds the program's two kinds of modal box, a plain message dialog and an error box, and shows
 * them. The Make functions return a box that is ready but hidden; the Show functions run it with
 * exec, which blocks in its own event loop until the user closes it, and then destroy it.
 */
#include "ui/message_boxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/screen_centre.h"

std::unique_ptr<QDialog> MakeMessageBox(const QString& text) {
  auto box = std::make_unique<QDialog>();
  box->setWindowTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  box->setWindowModality(Qt::ApplicationModal);
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);

  auto* label = new QLabel(text, box.get());
  label->setObjectName("text");
  // Markup in the text is shown literally, not rendered.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  // On a screen 1920 wide the label wraps at 960; without a screen it has no cap.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    label->setMaximumWidth(screen->geometry().width() / 2);
  }

  // A default button takes Enter; QDialog closes on Esc by itself.
  auto* ok = new QPushButton(QObject::tr("&OK"), box.get());
  ok->setObjectName("ok");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, box.get(), &QDialog::accept);

  auto* layout = new QVBoxLayout(box.get());
  layout->addWidget(label);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  // The user cannot resize the box. Its final size has to be settled before CentreOnScreen, which
  // works from the present size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->activate();
  box->adjustSize();
  CentreOnScreen(*box);
  return box;
}

// Adds the full stop, so messages are passed without one.
QString ErrorBoxText(const QString& message) { return message + "."; }

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& message) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Critical,
                                           QCoreApplication::applicationName().left(63),
                                           ErrorBoxText(message), QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

void ModalBoxes::ShowMessage(const QString& text) { MakeMessageBox(text)->exec(); }

void ModalBoxes::ShowError(const QString& message) { MakeErrorBox(message)->exec(); }
