#include "ui/window/Main.h"

#include <QEvent>
#include <QFontDatabase>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <exception>

#include "settings/str_to_int.h"
#include "ui/desktop/time_of_day_text.h"
#include "ui/to_qstring.h"
#include "ui/window/elided_label.h"
#include "ui/window/screen_centre.h"
#include "ui/window/start_minimized.h"
#include "watch/notice_line.h"
#include "watch/target_status.h"

namespace {

template <typename Label = QLabel>
Label* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new Label(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  label->setGeometry(geometry);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  // Enter presses a focused button, as Space does; outside a dialog this
  // makes no button the window's default.
  button->setAutoDefault(true);
  return button;
}

// The layout's widths were made for a narrower font than most Linux
// desktops have; a fixed text that would be clipped is set narrower instead.
void FitToWidth(QLabel* label) {
  QFont font = label->font();
  for (int stretch = 100; stretch >= 70; stretch -= 5) {
    font.setStretch(stretch);
    if (QFontMetrics(font).horizontalAdvance(label->text()) <= label->width()) break;
  }
  label->setFont(font);
}

void SetTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// Halfway between two colours.
QColor Mix(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The space kept between the target's name and the button beside it.
constexpr int kNameGap = 6;

}  // namespace

TfrmMain::TfrmMain(std::vector<std::string> params, TaskServices& tasks, Clock& clock, Boxes& boxes,
                   WarningOutputs& warnings, RestStore& rests, TimeZone& zone, SessionLock& lock,
                   UsageStore& usage, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      clock_(clock),
      boxes_(boxes),
      watch_(tasks, clock, *this, warnings, rests, zone, lock, usage) {
  BuildLayout();
  notice_timer_ = new QTimer(this);
  notice_timer_->setObjectName("noticeTimer");
  // A coarse timer may fire a few seconds off in a minute.
  notice_timer_->setTimerType(Qt::PreciseTimer);
  notice_timer_->setSingleShot(true);
  connect(notice_timer_, &QTimer::timeout, this, &TfrmMain::ShowNotice);
  connect(this, &TfrmMain::WatchShown, this, &TfrmMain::ShowNotice);
  FormCreate(this);
}

void TfrmMain::BuildLayout() {
  setObjectName("frmMain");
  setWindowTitle("Tarvok");
  // Window managers will not iconify a window that offers no minimizing,
  // and this one starts iconified; so the minimize box stays.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(438, 102);
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  setFont(font);
  setAttribute(Qt::WA_ShowWithoutActivating);

  // Created bottom to top: the bevel lies under the labels it frames.
  Bevel1 = new QFrame(this);
  Bevel1->setObjectName("Bevel1");
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel1->setGeometry(6, 6, 331, 69);

  Label1 = MakeLabel(this, "Label1", "Target Application:", {18, 34, 89, 13});
  lblAppToKill =
      MakeLabel<ElidedLabel>(this, "lblAppToKill", "Target Application Name", {112, 34, 82, 13});
  // Bold in the palette's own text colour, so that it reads in dark colour
  // schemes as well as in the light one the layout was drawn for.
  QFont bold = font;
  bold.setBold(true);
  lblAppToKill->setFont(bold);
  lblAppToKill->adjustSize();

  Label5 = MakeLabel<ElidedLabel>(this, "Label5", ToQString(kTagline), {6, 82, 165, 13});
  Label5->setAutoFillBackground(true);

  lblDebugLiveTime = MakeLabel(this, "lblDebugLiveTime", "L", {290, 82, 32, 13});
  lblDebugInterval = MakeLabel(this, "lblDebugInterval", "I", {330, 82, 32, 13});
  lblAppActive = MakeLabel(this, "lblAppActive", "unknown", {376, 82, 59, 13});
  SetDebugLabelsVisible(false);

  Label2 = MakeLabel(this, "Label2", "Version 1.0", {195, 82, 53, 13});
  Label2->setEnabled(false);
  for (QLabel* label : {Label1, static_cast<QLabel*>(Label5), Label2}) FitToWidth(label);
  ApplyQuietColours();

  cmdMinimize = MakeButton(this, "cmdMinimize", "&Minimize", {344, 6, 89, 25});
  cmdExit = MakeButton(this, "cmdExit", "E&xit", {344, 34, 89, 25});
  cmdTarvokNow = MakeButton(this, "cmdTarvokNow", "Tarvok Now", {201, 28, 123, 25});
  setTabOrder(cmdMinimize, cmdExit);
  setTabOrder(cmdExit, cmdTarvokNow);
  cmdMinimize->setFocus();

  Timer1 = new PollTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->SetEnabled(false);
  Timer1->SetOnTimer([this] { Timer1Timer(Timer1); });

  connect(cmdMinimize, &QPushButton::clicked, this, [this] { cmdMinimizeClick(cmdMinimize); });
  connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExitClick(cmdExit); });
  connect(cmdTarvokNow, &QPushButton::clicked, this, [this] { cmdTarvokNowClick(cmdTarvokNow); });
  CentreOnScreen(*this);
}

template <typename Work>
void TfrmMain::Guarded(Work&& work) {
  try {
    work();
  } catch (const std::exception& error) {
    OpenBox(BoxKind::kError, error.what());
  }
}

void TfrmMain::OpenBox(BoxKind kind, std::string_view text) {
  if (box_open_) return;
  box_open_ = true;
  boxes_.OpenModeless(kind, ToQString(text), *this, [this] { box_open_ = false; });
}

void TfrmMain::FormCreate(QObject* /*Sender*/) {
  try {
    setWindowState(Qt::WindowMinimized);
    InitWatchSettings(settings_, state_);
    reading_command_line_ = true;
    bool target = ParseCommandLine(params_, settings_, *this);
    reading_command_line_ = false;
    if (!target) {
      program_ended_ = true;
      return;
    }
    lblDebugLiveTime->setText(QString::number(settings_.LimitMinutes));
    lblDebugInterval->setText(QString::number(settings_.PollSeconds));
    Timer1->SetInterval(settings_.PollSeconds * 1000);
    Timer1->SetEnabled(true);
  } catch (const std::exception& error) {
    reading_command_line_ = false;
    // The notice says it before the box is closed, as the box says which.
    bad_number_ = dynamic_cast<const ConvertError*>(&error) != nullptr;
    ShowNotice();
    // Before the window is shown and with no timer running, nothing waits
    // for this box.
    boxes_.ShowError(QString::fromUtf8(error.what()));
    return;
  }
  // Its boxes, like every later tick's, wait for nothing.
  Timer1Timer(this);
}

void TfrmMain::Timer1Timer(QObject* /*Sender*/) {
  std::int16_t offered = ExtraTimeOffered();
  Guarded([this] { watch_.Tick(settings_, state_); });
  // The end at the limit takes the offer away with no change of status.
  if (ExtraTimeOffered() != offered) emit WatchShown();
  // A tick may move the end (a target seen again) with no change of status.
  ShowNotice();
}

void TfrmMain::cmdTarvokNowClick(QObject* /*Sender*/) {
  Guarded([this] { watch_.KillNow(settings_, state_); });
}

void TfrmMain::AddExtraTime() {
  Guarded([this] {
    if (watch_.AddExtraTime(state_)) emit WatchShown();
  });
}

void TfrmMain::cmdMinimizeClick(QObject* /*Sender*/) {
  Guarded([this] { MinimizeWindow(*this); });
}

void TfrmMain::cmdExitClick(QObject* /*Sender*/) {
  Guarded([this] { close(); });
}

void TfrmMain::ShowTargetName(std::string_view name) {
  // Grows and shrinks with its text; its left edge stays put. Up to the
  // space before the button beside it: a longer name is cut short there with
  // "…", and the tooltip shows it whole, as typed and never read as markup.
  SetTextIfChanged(lblAppToKill, ToQString(name));
  lblAppToKill->setToolTip(Qt::convertFromPlainText(lblAppToKill->text(), Qt::WhiteSpaceNoWrap));
  lblAppToKill->adjustSize();
  int room = cmdTarvokNow->x() - kNameGap - lblAppToKill->x();
  if (lblAppToKill->width() > room) lblAppToKill->resize(room, lblAppToKill->height());
}

void TfrmMain::ApplyQuietColours() {
  // The tagline is grey on a silver strip and the version greyed out in the
  // light colours the layout was drawn for. Both are taken from the palette,
  // each text halfway between the palette's text and its background, so that
  // they keep that look there and stay readable in a dark colour scheme.
  QPalette window = palette();
  QPalette tagline = Label5->palette();
  QColor strip = window.color(QPalette::Midlight);
  tagline.setColor(QPalette::Window, strip);
  tagline.setColor(QPalette::WindowText, Mix(window.color(QPalette::WindowText), strip));
  Label5->setPalette(tagline);

  QPalette version = Label2->palette();
  version.setColor(QPalette::Disabled, QPalette::WindowText,
                   Mix(window.color(QPalette::Active, QPalette::WindowText),
                       window.color(QPalette::Active, QPalette::Window)));
  Label2->setPalette(version);
}

void TfrmMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ApplyQuietColours();
  // Qt's own title bar on Wayland draws a maximize button whatever the
  // window's hints say, and its click sets the state directly; a window of
  // one fixed size has no maximized state to be in.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
    setWindowState(windowState() & ~Qt::WindowMaximized);
}

void TfrmMain::ShowDebugLabels() { SetDebugLabelsVisible(true); }

void TfrmMain::SetDebugLabelsVisible(bool visible) {
  for (QLabel* label : {lblDebugLiveTime, lblDebugInterval, lblAppActive})
    label->setVisible(visible);
}

void TfrmMain::SetStatusText(std::string_view text) {
  QString status = ToQString(text);
  if (lblAppActive->text() == status) return;
  lblAppActive->setText(status);
  emit WatchShown();
}

void TfrmMain::SetKillNowEnabled(bool enabled) {
  if (cmdTarvokNow->isEnabled() == enabled) return;
  cmdTarvokNow->setEnabled(enabled);
  emit WatchShown();
}

void TfrmMain::ShowNotice() {
  TargetStatus status;
  if (!bad_number_)
    status = CurrentTargetStatus(settings_, state_, Timing(), watch_.TimingClock().Steady(),
                                 clock_.WallSeconds());
  std::string rest_ends;
  if (status.kind == TargetStatus::Kind::Resting || status.kind == TargetStatus::Kind::OutsideHours)
    rest_ends = ShortTimeAhead(status.rest_ends, clock_.WallSeconds()).toStdString();
  QString notice = ToQString(NoticeLineText({bad_number_, status, rest_ends}));
  if (Label5->text() != notice) {
    Label5->setText(notice);
    // Cut short in the layout's width, the notice is whole in its tooltip.
    FitToWidth(Label5);
    Label5->setToolTip(Label5->ShownText() == notice ? QString() : notice);
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(UntilShownMinutesChange(status));
  // A timer holds at most an int of milliseconds; a later end is looked at
  // again in a day.
  wait = std::min(wait, std::chrono::milliseconds(std::chrono::hours(24)));
  if (wait.count() > 0) {
    notice_timer_->start(wait);
  } else {
    notice_timer_->stop();
  }
}

void TfrmMain::ShowMessage(std::string_view text) {
  if (reading_command_line_) {
    boxes_.ShowMessage(ToQString(text));
  } else {
    OpenBox(BoxKind::kMessage, text);
  }
}
