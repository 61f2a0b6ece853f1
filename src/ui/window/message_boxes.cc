#include "ui/window/message_boxes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/window/screen_centre.h"

namespace {

// The width a title bar needs to show `caption` whole: the caption in a bold
// title font, beside a window icon and up to three buttons, each about a
// title bar's height square, and some padding.
int CaptionWidth(const QWidget& window, const QString& caption) {
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(caption) +
         5 * window.style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

// A message box takes its final size as it is shown; it is centred then,
// before it is mapped.
class CentredMessageBox final : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    CentreOnScreen(*this);
  }
};

}  // namespace

std::unique_ptr<QDialog> MakeMessageBox(const QString& text) {
  auto box = std::make_unique<QDialog>();
  box->setWindowTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
  box->setWindowModality(Qt::ApplicationModal);
  box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                      Qt::WindowCloseButtonHint);

  auto* label = new QLabel(text, box.get());
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);

  // A default button takes Enter; QDialog closes on Esc by itself.
  auto* ok = new QPushButton(QObject::tr("&OK"), box.get());
  ok->setObjectName("ok");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, box.get(), &QDialog::accept);

  auto* layout = new QVBoxLayout(box.get());
  layout->addWidget(label);
  layout->addWidget(ok, 0, Qt::AlignHCenter);

  // Left to itself a wrapping label picks a narrow width and breaks short
  // texts early. It gets the width its text takes, up to half the screen,
  // and no less than the caption needs, so that the caption is not cut.
  int half = QWIDGETSIZE_MAX;
  if (QScreen* screen = QGuiApplication::primaryScreen()) half = screen->geometry().width() / 2;
  int text_width = label->fontMetrics()
                       .boundingRect(QRect(0, 0, half, QWIDGETSIZE_MAX), Qt::TextWordWrap, text)
                       .width();
  QMargins margins = layout->contentsMargins();
  int caption_width = CaptionWidth(*box, box->windowTitle()) - margins.left() - margins.right();
  label->setFixedWidth(std::max(std::min(text_width, half), caption_width));

  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->activate();
  box->adjustSize();
  CentreOnScreen(*box);
  return box;
}

QString ErrorBoxText(const QString& message) { return message + "."; }

std::unique_ptr<QMessageBox> MakeErrorBox(const QString& message) {
  auto box = std::make_unique<CentredMessageBox>(QMessageBox::Critical,
                                                 QCoreApplication::applicationName().left(63),
                                                 ErrorBoxText(message), QMessageBox::Ok);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::ApplicationModal);
  return box;
}

void ScreenBoxes::ShowMessage(const QString& text) { MakeMessageBox(text)->exec(); }

void ScreenBoxes::ShowError(const QString& message) { MakeErrorBox(message)->exec(); }

ScreenBoxes::~ScreenBoxes() {
  for (const QPointer<QDialog>& box : open_) delete box.data();
}

void ScreenBoxes::OpenModeless(BoxKind kind, const QString& text, QObject& context,
                               std::function<void()> closed) {
  std::erase_if(open_, [](const QPointer<QDialog>& box) { return box.isNull(); });
  std::unique_ptr<QDialog> box;
  if (kind == BoxKind::kError) {
    box = MakeErrorBox(text);
  } else {
    box = MakeMessageBox(text);
  }
  // The watch goes on while it is open, and the main window with it: its
  // Exit button most of all, for a box that nobody sees behind a
  // fullscreen game.
  box->setWindowModality(Qt::NonModal);
  // Nor does it keep the program going once the main window has closed.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box.get(), &QDialog::finished, &context, std::move(closed));
  open_.emplace_back(box.get());
  box.release()->show();
}
