/*
 * Walks one row of the chooser through a chain of shell answers. Ask() stores the shell object and
 * queries the extension, ShowInfo() reveals the row only for a state that enabling can change, and
 * a click sends the enable request, after which a second query picks the closing text. The label
 * and button carry the progress the user sees, and the click handler relies on the object Ask()
 * stored.
 */
#include "ui/chooser/gnome_close_offer.h"

#include <QGuiApplication>
#include <QHBoxLayout>

namespace {

constexpr const char* kWhy =
    "Lets GNOME Shell ask a program's windows to close, as their close button does, before "
    "Tarvok ends the program";

}  // namespace

GnomeCloseOffer::GnomeCloseOffer(QWidget* parent)
    : QWidget(parent),
      Wayland(QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
  setObjectName("wgtGnomeClose");
  lblGnomeClose = new QLabel(this);
  lblGnomeClose->setObjectName("lblGnomeClose");
  // Failure texts passed on from the shell end up in this label, so markup in them must show as
  // plain characters.
  lblGnomeClose->setTextFormat(Qt::PlainText);
  lblGnomeClose->setWordWrap(true);
  cmdGnomeClose = new QPushButton("Enable closing &windows on GNOME", this);
  cmdGnomeClose->setObjectName("cmdGnomeClose");
  cmdGnomeClose->setAccessibleName("Enable closing windows on GNOME");
  cmdGnomeClose->setAccessibleDescription(kWhy);
  cmdGnomeClose->setToolTip(kWhy);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(lblGnomeClose, 1);
  row->addWidget(cmdGnomeClose);
  connect(cmdGnomeClose, &QPushButton::clicked, this, [this] { EnableClick(); });
  hide();
}

void GnomeCloseOffer::Ask(std::unique_ptr<GnomeShellExtensions> shell) {
  hide();
  shell_ = std::move(shell);
  shell_->AskInfo(kUuid, [this](std::optional<ShellExtensionInfo> info) { ShowInfo(info); });
}

void GnomeCloseOffer::ShowInfo(const std::optional<ShellExtensionInfo>& info) {
  // An extension in error, or out of date, is not mended by enabling it;
  // one the user may not switch (a locked setting, user extensions off)
  // would be enabled in name only.
  bool offered = info && info->can_change &&
                 (info->state == ShellExtensionInfo::kDisabled ||
                  info->state == ShellExtensionInfo::kInitialized);
  if (!offered) return;
  lblGnomeClose->setText("Tarvok's GNOME Shell extension is off.");
  // An earlier round may have left the button disabled by EnableClick() or hidden by
  // ShowEnabled(), so both are undone.
  cmdGnomeClose->setEnabled(true);
  cmdGnomeClose->show();
  show();
}

void GnomeCloseOffer::EnableClick() {
  // Stays off while the request is pending, so a second click cannot send another; ShowFailure()
  // turns it on again for a retry.
  cmdGnomeClose->setEnabled(false);
  lblGnomeClose->setText("Enabling closing windows on GNOME\u2026");
  shell_->Enable(kUuid, [this](const QString& failure) {
    if (!failure.isEmpty()) {
      ShowFailure(failure);
      return;
    }
    // Whether the shell runs it now, or only once it starts again.
    shell_->AskInfo(kUuid, [this](std::optional<ShellExtensionInfo> info) { ShowEnabled(info); });
  });
}

// Runs only after Enable() reported no failure, so a missing `info` still counts as enabled and
// merely adds the hint about when it takes effect. With kInitialized and Wayland true, the text
// ends in "at the next login."
void GnomeCloseOffer::ShowEnabled(const std::optional<ShellExtensionInfo>& info) {
  if (info && info->state == ShellExtensionInfo::kError) {
    ShowFailure("GNOME Shell could not start it: " + info->error);
    return;
  }
  QString text = "Closing windows on GNOME is enabled.";
  if (!info || info->state != ShellExtensionInfo::kEnabled) {
    text += Wayland
                ? " It takes effect at the next login."
                : " It takes effect once GNOME Shell restarts (Alt+F2, r) or at the next login.";
  }
  cmdGnomeClose->hide();
  lblGnomeClose->setText(text);
}

void GnomeCloseOffer::ShowFailure(const QString& failure) {
  lblGnomeClose->setText("Closing windows on GNOME could not be enabled: " + failure);
  cmdGnomeClose->setEnabled(true);
}
