/*
 * Runs a modal dialog that turns its fields into the command line of a watch. The constructor
 * builds the widgets, fills them from the parameters over the stored choice, then starts two
 * background readings. Results are left under a mutex and a queued call has the window thread
 * collect them, so the widgets, rows_, apps_ and icons_ are used on that thread alone. Rows and
 * applications may come in either order; either arrival can ask for further icons. Starting a
 * watch checks the fields, asks for confirmation where needed, writes the autostart file if
 * wanted, stores the choice and then accepts.
 */
#include "ui/chooser/chooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QStyle>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "platform/files/desktop_entry_check.h"
#include "platform/files/regular_file.h"
#include "platform/proc/ancestors.h"
#include "programs/desktop_session.h"
#include "settings/autostart_entry.h"
#include "settings/hours.h"
#include "settings/str_to_int.h"
#include "ui/chooser/icon_files.h"
#include "ui/to_qstring.h"
#include "ui/usage/usage_window.h"
#include "ui/window/screen_centre.h"
#include "watch/find_target_task.h"

namespace {

constexpr const char* kHint = "Ends the first program whose name contains this text, ignoring case";
constexpr const char* kHoursHint =
    "Such as 08:00-12:00,14:00-21:00; a range may cross midnight. Empty allows all hours";
// Both the display of edtDayStart and the text that Fields returns use this format. The
// constructor parses with "H:mm" instead, which takes "8:00" as well as "08:00".
constexpr const char* kTimeFormat = "HH:mm";

// Plain text keeps Qt from reading markup into what is shown, such as an error message put into
// lblListState. The buddy gets the focus when the label's "&" shortcut is pressed, so it has to be
// created before its label.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  if (buddy != nullptr) label->setBuddy(buddy);
  return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& accessible_name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(accessible_name);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text,
                        const QString& accessible_name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAccessibleName(accessible_name);
  return button;
}

// An unset, empty or relative XDG_CONFIG_HOME is not an absolute path, so all three fall back to
// .config in the home folder.
QString DefaultAutostartFolder() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
  return QDir(config).filePath("autostart");
}

// The heading over the desktop's own programs, and the role that marks them.
constexpr const char* kDesktopHeading = "The desktop's own programs";
// Qt::UserRole itself holds the bare process name of a row, so the mark takes the next role.
constexpr int kDesktopRole = Qt::UserRole + 1;

// The keys under which the last choice is kept.
constexpr const char* kTargetKey = "chooser/target";
constexpr const char* kLimitKey = "chooser/limit";
constexpr const char* kPollKey = "chooser/poll";
constexpr const char* kRestKey = "chooser/rest";
constexpr const char* kDayStartKey = "chooser/day_start";
constexpr const char* kHoursKey = "chooser/hours";
constexpr const char* kPauseKey = "chooser/pause";

// Each field is read under the key that cmdStartClick writes, so a key changed in one place only
// would lose the stored value. A missing key leaves the default of ChooserFields, except that the
// day start and the hours become empty. Nothing is checked here: a bad stored number goes into its
// box as text and is checked when the watch is started.
ChooserFields LastChoice(QSettings& store) {
  ChooserFields fields;
  fields.target = store.value(kTargetKey, ToQString(fields.target)).toString().toStdString();
  fields.limit = store.value(kLimitKey, ToQString(fields.limit)).toString().toStdString();
  fields.poll = store.value(kPollKey, ToQString(fields.poll)).toString().toStdString();
  fields.rest = store.value(kRestKey, ToQString(fields.rest)).toString().toStdString();
  fields.day_start = store.value(kDayStartKey).toString().toStdString();
  fields.hours = store.value(kHoursKey).toString().toStdString();
  fields.pause = store.value(kPauseKey, fields.pause).toBool();
  return fields;
}

}  // namespace

TfrmChooser::TfrmChooser(std::vector<std::string> params, TaskServices& tasks, Boxes& boxes,
                         QSettings& store, QWidget* parent)
    : QDialog(parent),
      AutostartFolder(DefaultAutostartFolder()),
      ProgramPath(QCoreApplication::applicationFilePath()),
      tasks_(tasks),
      boxes_(boxes),
      store_(store),
      kept_(KeptParameters(params)) {
  // The widgets must exist before the fields are filled. The handlers are connected by then too,
  // which is how ticking chkDayStart below also enables edtDayStart.
  BuildLayout();
  ChooserFields fields = FieldsFromCommandLine(params, LastChoice(store_));
  edtTarget->setText(ToQString(fields.target));
  edtLimit->setText(ToQString(fields.limit));
  edtPoll->setText(ToQString(fields.poll));
  edtRest->setText(ToQString(fields.rest));
  // A time of day that cannot be read leaves the box as it was, unticked.
  QTime day_start = QTime::fromString(ToQString(fields.day_start), "H:mm");
  chkDayStart->setChecked(day_start.isValid());
  if (day_start.isValid()) edtDayStart->setTime(day_start);
  edtHours->setText(ToQString(fields.hours));
  chkPause->setChecked(fields.pause);
  // Set directly because textChanged is emitted only when the text changes: an empty target put
  // into the new, empty box would not reach the handler that disables the button.
  cmdStart->setEnabled(!edtTarget->text().isEmpty());
  // Must be set before StartReadingApps, whose reader posts to this pointer. No other thread has
  // mail_ yet, so the lock is not needed here.
  mail_->chooser = this;
  StartReading();
  StartReadingApps();
}

TfrmChooser::~TfrmChooser() {
  {
    // A slow reader holds this lock while it looks at the pointer and posts. Once the pointer is
    // cleared here, a reader still running drops its result into the mail and posts nothing to a
    // destroyed window.
    std::lock_guard lock(mail_->mutex);
    mail_->chooser = nullptr;
  }
  // This thread captures the chooser itself and uses its members, so it must end before they go.
  // Destroying a std::thread that is still joinable would also end the process.
  if (reader_.joinable()) reader_.join();
}

// The order matters: the Make functions create the widgets that the next three calls place, chain
// and connect.
void TfrmChooser::BuildLayout() {
  setObjectName("frmChooser");
  setWindowTitle("Tarvok: choose a program");
  setAccessibleName("Choose a program to watch");
  MakeProgramList();
  MakeFields();
  ArrangeWidgets();
  SetTabOrder();
  ConnectHandlers();
  resize(460, 520);
  CentreOnScreen(*this);
}

void TfrmChooser::MakeProgramList() {
  edtFilter = MakeEdit(this, "edtFilter", "Filter");
  edtFilter->setPlaceholderText("Part of a name");
  edtFilter->setClearButtonEnabled(true);
  lblFilter = MakeLabel(this, "lblFilter", "&Filter:", edtFilter);
  cmdRefresh = MakeButton(this, "cmdRefresh", "R&efresh", "Refresh");

  lstPrograms = new QTreeWidget(this);
  lstPrograms->setObjectName("lstPrograms");
  lstPrograms->setAccessibleName("Running programs");
  lstPrograms->setColumnCount(2);
  lstPrograms->setHeaderLabels({"Program", "Processes"});
  lstPrograms->setRootIsDecorated(false);
  lstPrograms->setUniformRowHeights(true);
  lstPrograms->setAllColumnsShowFocus(true);
  lstPrograms->header()->setStretchLastSection(false);
  // The name column takes the spare width and the count column only what its contents need, which
  // is why the last section's own stretching is turned off above.
  lstPrograms->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lstPrograms->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lblPrograms = MakeLabel(this, "lblPrograms", "Running &programs:", lstPrograms);
  lblListState = MakeLabel(this, "lblListState", "", nullptr);
  lblListState->setWordWrap(true);
}

void TfrmChooser::MakeFields() {
  edtTarget = MakeEdit(this, "edtTarget", "Text to look for");
  edtTarget->setAccessibleDescription(kHint);
  lblTarget = MakeLabel(this, "lblTarget", "&Text to look for:", edtTarget);
  lblTargetHint = MakeLabel(this, "lblTargetHint", kHint, nullptr);
  lblTargetHint->setWordWrap(true);
  // Disabled only to look dimmed; the same text reaches assistive tools as the description of
  // edtTarget.
  lblTargetHint->setEnabled(false);
  edtLimit = MakeEdit(this, "edtLimit", "Limit in minutes");
  lblLimit = MakeLabel(this, "lblLimit", "&Limit in minutes:", edtLimit);
  edtPoll = MakeEdit(this, "edtPoll", "Poll interval in seconds");
  lblPoll = MakeLabel(this, "lblPoll", "Poll &interval in seconds:", edtPoll);
  edtRest = MakeEdit(this, "edtRest", "Rest in minutes");
  lblRest = MakeLabel(this, "lblRest", "&Rest in minutes:", edtRest);
  chkDayStart = new QCheckBox("Renew the limit &daily at", this);
  chkDayStart->setObjectName("chkDayStart");
  chkDayStart->setAccessibleName("Renew the limit daily");
  // kDefaultDayStart counts minutes from midnight: 330, for example, would give 05:30. The time
  // shows even while the box is unticked, but Fields leaves it out then.
  edtDayStart = new QTimeEdit(QTime(kDefaultDayStart / 60, kDefaultDayStart % 60), this);
  edtDayStart->setObjectName("edtDayStart");
  edtDayStart->setAccessibleName("Time of day the limit renews");
  edtDayStart->setDisplayFormat(kTimeFormat);
  // Matches the unticked chkDayStart. The toggled signal keeps the two in step from then on, but
  // it is not emitted for the initial state.
  edtDayStart->setEnabled(false);
  edtHours = MakeEdit(this, "edtHours", "Allowed hours");
  edtHours->setAccessibleDescription(kHoursHint);
  edtHours->setPlaceholderText("All hours");
  lblHours = MakeLabel(this, "lblHours", "&Allowed hours:", edtHours);
  lblHoursHint = MakeLabel(this, "lblHoursHint", kHoursHint, nullptr);
  lblHoursHint->setWordWrap(true);
  lblHoursHint->setEnabled(false);

  chkPause = new QCheckBox("Pa&use while the screen is locked", this);
  chkPause->setObjectName("chkPause");
  chkPause->setAccessibleName("Pause while the screen is locked");

  chkAtLogin = new QCheckBox("Start at every lo&gin", this);
  chkAtLogin->setObjectName("chkAtLogin");
  chkAtLogin->setAccessibleName("Start at every login");
  chkAtLogin->setChecked(false);
  wgtGnomeClose = new GnomeCloseOffer(this);

  cmdUsage = MakeButton(this, "cmdUsage", "&Usage…", "Usage of the text to look for");
  cmdStart = MakeButton(this, "cmdStart", "&Start watching", "Start watching");
  cmdStart->setDefault(true);
  cmdCancel = MakeButton(this, "cmdCancel", "Cancel", "Cancel");
}

// The outer layout is made on the dialog, and adding the inner layouts to it gives them their
// owner. Only the list has a stretch factor among the rows of the dialog, so a taller window gives
// its extra height to the programs.
void TfrmChooser::ArrangeWidgets() {
  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(lblFilter);
  filter_row->addWidget(edtFilter, 1);
  filter_row->addWidget(cmdRefresh);
  auto* fields = new QFormLayout;
  fields->addRow(lblTarget, edtTarget);
  // With no label the hint sits in the field column, right under the box that it explains.
  fields->addRow(nullptr, lblTargetHint);
  fields->addRow(lblLimit, edtLimit);
  fields->addRow(lblPoll, edtPoll);
  fields->addRow(lblRest, edtRest);
  fields->addRow(chkDayStart, edtDayStart);
  fields->addRow(lblHours, edtHours);
  fields->addRow(nullptr, lblHoursHint);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(cmdUsage);
  buttons->addStretch(1);
  buttons->addWidget(cmdStart);
  buttons->addWidget(cmdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filter_row);
  layout->addWidget(lblPrograms);
  layout->addWidget(lstPrograms, 1);
  layout->addWidget(lblListState);
  layout->addLayout(fields);
  layout->addWidget(chkPause);
  layout->addWidget(chkAtLogin);
  layout->addWidget(wgtGnomeClose);
  layout->addLayout(buttons);
}

// Each call places its second widget after its first, so the calls have to follow the chain from
// start to end. A new control goes in by splitting one pair into two.
void TfrmChooser::SetTabOrder() {
  setTabOrder(edtFilter, lstPrograms);
  setTabOrder(lstPrograms, cmdRefresh);
  setTabOrder(cmdRefresh, edtTarget);
  setTabOrder(edtTarget, edtLimit);
  setTabOrder(edtLimit, edtPoll);
  setTabOrder(edtPoll, edtRest);
  setTabOrder(edtRest, chkDayStart);
  setTabOrder(chkDayStart, edtDayStart);
  setTabOrder(edtDayStart, edtHours);
  setTabOrder(edtHours, chkPause);
  setTabOrder(chkPause, chkAtLogin);
  // The offer is a widget of its own, so the chain goes through the button inside it.
  setTabOrder(chkAtLogin, wgtGnomeClose->cmdGnomeClose);
  setTabOrder(wgtGnomeClose->cmdGnomeClose, cmdUsage);
  setTabOrder(cmdUsage, cmdStart);
  setTabOrder(cmdStart, cmdCancel);
  edtFilter->setFocus();
}

void TfrmChooser::ConnectHandlers() {
  connect(cmdRefresh, &QPushButton::clicked, this, [this] { cmdRefreshClick(cmdRefresh); });
  connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStartClick(cmdStart); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(cmdCancel); });
  connect(cmdUsage, &QPushButton::clicked, this, [this] { cmdUsageClick(cmdUsage); });
  connect(edtFilter, &QLineEdit::textChanged, this, [this] { edtFilterChange(edtFilter); });
  connect(lstPrograms, &QTreeWidget::currentItemChanged, this,
          [this] { lstProgramsPick(lstPrograms); });
  // Activating the row that is already current does not change the current item. This second
  // signal lets the user bring its name back after editing the target by hand.
  connect(lstPrograms, &QTreeWidget::itemActivated, this, [this] { lstProgramsPick(lstPrograms); });
  connect(chkDayStart, &QCheckBox::toggled, edtDayStart, &QWidget::setEnabled);
  connect(edtTarget, &QLineEdit::textChanged, this, [this](const QString& text) {
    cmdStart->setEnabled(!text.isEmpty());
    cmdUsage->setEnabled(!text.isEmpty());
  });
}

// reader_ stays joinable from here until ShowReading has taken the result and joined it, so at
// most one walk of the task list runs at a time.
void TfrmChooser::StartReading() {
  if (reader_.joinable()) return;  // the reading under way will do
  cmdRefresh->setEnabled(false);
  lblListState->setText("Reading the running programs\u2026");
  // An exception leaving the thread's function would end the process, so failures become text in
  // Reading. An empty result without an exception gets a text of its own, and ShowReading tells
  // success from failure by rows alone.
  reader_ = std::thread([this] {
    Reading reading;
    try {
      reading.rows = ReadProgramRows(tasks_);
      if (!reading.rows) reading.error = "the task list cannot be read";
    } catch (const std::exception& error) {
      reading.error = error.what();
    }
    {
      std::lock_guard lock(pending_mutex_);
      pending_ = std::move(reading);
    }
    // The result is stored before the call is posted, so ShowReading finds it. Posting to the
    // chooser from here works because the destructor joins this thread before the object goes.
    QMetaObject::invokeMethod(
        this, [this] { ShowReading(); }, Qt::QueuedConnection);
  });
}

// Hands `take` what `read` gives, on the window thread, if the chooser is
// still there by then.
template <typename Read, typename Take>
std::unique_ptr<SlowReader> TfrmChooser::StartSlowReader(std::shared_ptr<SlowMail> mail, Read read,
                                                         Take take) {
  // The reader shares ownership of the mail and captures no chooser, so it can finish its work
  // after the dialog is gone.
  return std::make_unique<SlowReader>([mail, read, take] {
    // Runs before the lock is taken: a file that does not answer must not hold up the window
    // thread, which takes the same lock in ShowSlowReading and in the destructor.
    auto result = read();
    std::lock_guard lock(mail->mutex);
    // `take` returns a reference to one of the optionals in the mail, so this assignment fills the
    // slot that belongs to the reader.
    take(*mail) = std::move(result);
    // Posted while the chooser cannot go: if it goes before this is
    // delivered, the event goes with it.
    if (TfrmChooser* chooser = mail->chooser)
      QMetaObject::invokeMethod(
          chooser, [chooser] { chooser->ShowSlowReading(); }, Qt::QueuedConnection);
  });
}

void TfrmChooser::StartReadingApps() {
  apps_reader_ = StartSlowReader(
      mail_, [] { return ReadInstalledApps(); },
      [](SlowMail & mail) -> auto& { return mail.apps; });
}

// Called after the rows and after each slow result, because an icon is known only once a row and
// its application are both there. icons_asked_ keeps names whose icon was not found as well;
// without it ShowSlowReading and this method would start the same search again and again.
void TfrmChooser::AskIcons() {
  if (icons_reading_) return;  // asked again once that reading is in
  QStringList names;
  for (const ProgramRow& row : rows_) {
    const InstalledApp* app = AppRunning(apps_, row.name);
    if (app == nullptr || app->icon.empty()) continue;
    QString name = ToQString(app->icon);
    if (icons_asked_.contains(name)) continue;
    icons_asked_.insert(name);
    names << name;
  }
  if (names.isEmpty()) return;
  icons_reading_ = true;
  // The theme is read here, on the window thread; the files there.
  IconSearch search = CurrentIconSearch(lstPrograms->iconSize().isValid()
                                            ? lstPrograms->iconSize().height()
                                            : style()->pixelMetric(QStyle::PM_SmallIconSize));
  // Replaces the reader of an earlier round. icons_reading_ was false on entry, so the result of
  // that round has already been collected.
  icons_reader_ = StartSlowReader(
      mail_,
      [names, search] {
        // The thread produces QImage, which may be used outside the window thread. ShowSlowReading
        // makes the QPixmap, which belongs on the window thread.
        QHash<QString, QImage> images;
        for (const QString& name : names) images.insert(name, ReadIcon(name, search));
        return images;
      },
      [](SlowMail & mail) -> auto& { return mail.icons; });
}

// Collects directly what the queued calls would bring; when those calls arrive later, they find
// nothing left and return.
void TfrmChooser::FinishReading() {
  if (reader_.joinable()) reader_.join();
  ShowReading();
  // The order is needed: showing the applications can start the icon reading that the second round
  // waits for. The loop holds pointers to the members, so it sees an icons_reader_ that was
  // assigned during the first round.
  for (std::unique_ptr<SlowReader>* reader : {&apps_reader_, &icons_reader_}) {
    if (*reader) (*reader)->Wait();
    ShowSlowReading();
  }
}

void TfrmChooser::ShowReading() {
  std::optional<Reading> reading;
  {
    std::lock_guard lock(pending_mutex_);
    // The swap takes the result and empties the slot in one step, so a result is shown once,
    // whether FinishReading or the queued call gets here first.
    reading.swap(pending_);
  }
  if (!reading) return;
  // The thread has stored its result by now and has at most its posting left, so the wait is
  // short. Joining also makes reader_ ready for the next StartReading.
  if (reader_.joinable()) reader_.join();
  if (reading->rows) {
    rows_ = std::move(*reading->rows);
    ShowRows(rows_);
    lblListState->clear();
  } else {
    // Forgetting the old rows matters beyond this moment: ShowSlowReading redraws from rows_ and
    // would otherwise bring back a list that is no longer current.
    rows_.clear();
    lstPrograms->clear();
    lblListState->setText("The running programs cannot be read: " + ToQString(reading->error));
  }
  lblListState->setVisible(!lblListState->text().isEmpty());
  cmdRefresh->setEnabled(true);
  AskIcons();
}

// Serves both slow readers. If both results are in, the first call takes them together and the
// second returns early.
void TfrmChooser::ShowSlowReading() {
  std::optional<std::vector<InstalledApp>> apps;
  std::optional<QHash<QString, QImage>> icons;
  {
    std::lock_guard lock(mail_->mutex);
    apps.swap(mail_->apps);
    icons.swap(mail_->icons);
  }
  if (!apps && !icons) return;
  if (apps) apps_ = std::move(*apps);
  if (icons) {
    // Cleared before AskIcons below, so that names which turned up during the last search can be
    // asked for now. A null image is not stored; IconOf then gives an empty icon.
    icons_reading_ = false;
    for (auto it = icons->cbegin(); it != icons->cend(); ++it)
      if (!it.value().isNull()) icons_.insert(it.key(), QIcon(QPixmap::fromImage(it.value())));
  }
  // The rows are built anew because names and icons are put in by AddRow alone.
  ShowRows(rows_);
  AskIcons();
}

QIcon TfrmChooser::IconOf(const std::string& icon) const { return icons_.value(ToQString(icon)); }

void TfrmChooser::ShowRows(const std::vector<ProgramRow>& rows) {
  // Clearing the list and choosing a current row would emit currentItemChanged, and
  // lstProgramsPick would then overwrite the target that the user typed.
  QSignalBlocker quiet(lstPrograms);
  lstPrograms->clear();
  // The desktop's own programs come last, under a heading: ending one ends
  // the session, or the terminal Tarvok runs in.
  std::vector<const ProgramRow*> others;
  // These point into `rows`, which stays unchanged until the list is built. Within each group the
  // rows keep the order they came in.
  std::vector<const ProgramRow*> desktop;
  for (const ProgramRow& row : rows)
    (IsDesktopProgram(row.name, Ancestors) ? desktop : others).push_back(&row);
  for (const ProgramRow* row : others) AddRow(*row, false);
  if (!desktop.empty()) {
    auto* heading = new QTreeWidgetItem(lstPrograms);
    heading->setText(0, kDesktopHeading);
    // Not a program: the keyboard passes over it and a click picks nothing.
    heading->setFlags(Qt::NoItemFlags);
    heading->setFirstColumnSpanned(true);
    QFont bold = heading->font(0);
    bold.setBold(true);
    heading->setFont(0, bold);
  }
  for (const ProgramRow* row : desktop) AddRow(*row, true);
  // New items start out visible, so the filter has to be applied again after each rebuild.
  ApplyFilter();
}

void TfrmChooser::AddRow(const ProgramRow& row, bool desktop) {
  QString target = edtTarget->text();
  {
    QString module = ToQString(row.name);
    auto* item = new QTreeWidgetItem(lstPrograms);
    // The bare process name is kept apart from the shown text, which may carry the application's
    // name in front: "Some App — someapp" still puts "someapp" into the target.
    item->setData(0, Qt::UserRole, module);
    item->setData(0, kDesktopRole, desktop);
    item->setText(1, QString::number(row.count));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    if (const InstalledApp* app = AppRunning(apps_, row.name)) {
      item->setText(0, ToQString(app->name) + " \u2014 " + module);
      item->setIcon(0, IconOf(app->icon));
    } else {
      item->setText(0, module);
    }
    // Rebuilding loses the current row; it is found again by an exact, case-sensitive match with
    // the target. A target that is only part of a name selects nothing.
    if (module == target) lstPrograms->setCurrentItem(item);
  }
}

// Looks at the shown text, so a row is found by its application's name as well as by its process
// name. An empty filter is contained in every text and shows all rows.
void TfrmChooser::ApplyFilter() {
  QString filter = edtFilter->text();
  QTreeWidgetItem* heading = nullptr;
  bool desktop_shown = false;
  for (int i = 0; i < lstPrograms->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lstPrograms->topLevelItem(i);
    // Only the heading has no data under this role. Its visibility is settled after the loop, when
    // it is known whether a desktop row below it is shown.
    if (!item->data(0, Qt::UserRole).isValid()) {
      heading = item;
      continue;
    }
    bool shown = item->text(0).contains(filter, Qt::CaseInsensitive);
    item->setHidden(!shown);
    if (shown && item->data(0, kDesktopRole).toBool()) desktop_shown = true;
  }
  if (heading != nullptr) heading->setHidden(!desktop_shown);
}

// Goes through rows hidden by the filter too, since the filter has no bearing on what a watch
// would end. The heading has no mark and is skipped; the first match gives the warning.
QString TfrmChooser::DesktopProgramEnded(const QString& target) const {
  for (int i = 0; i < lstPrograms->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lstPrograms->topLevelItem(i);
    if (!item->data(0, kDesktopRole).toBool()) continue;
    std::string module = item->data(0, Qt::UserRole).toString().toStdString();
    if (ModuleHolds(module, target.toStdString()))
      return ToQString(EndingDesktopProgramText(module, Ancestors));
  }
  return {};
}

void TfrmChooser::edtFilterChange(QObject* /*Sender*/) { ApplyFilter(); }

void TfrmChooser::lstProgramsPick(QObject* /*Sender*/) {
  QTreeWidgetItem* item = lstPrograms->currentItem();
  // The current item is null when the list is empty, and the heading carries no process name.
  if (item != nullptr && item->data(0, Qt::UserRole).isValid())
    edtTarget->setText(item->data(0, Qt::UserRole).toString());
}

void TfrmChooser::cmdRefreshClick(QObject* /*Sender*/) { StartReading(); }

void TfrmChooser::cmdCancelClick(QObject* /*Sender*/) { reject(); }

// Puts the fields into parameter form so that the usage query is built by the command line's own
// reader. The day start goes along only if chkDayStart is ticked, as Fields leaves it empty
// otherwise.
void TfrmChooser::cmdUsageClick(QObject* /*Sender*/) {
  ChooserFields fields = Fields();
  std::vector<std::string> params = {"/f:" + fields.target, "/t:" + fields.limit};
  if (!fields.day_start.empty()) params.push_back("/n:" + fields.day_start);
  (void)OpenUsageWindow(UsageQueryFromCommandLine(params), this);
}

ChooserFields TfrmChooser::Fields() const {
  return {edtTarget->text().toStdString(),
          edtLimit->text().toStdString(),
          edtPoll->text().toStdString(),
          edtRest->text().toStdString(),
          chkDayStart->isChecked() ? edtDayStart->time().toString(kTimeFormat).toStdString() : "",
          edtHours->text().toStdString(),
          chkPause->isChecked()};
}

void TfrmChooser::FocusBadField() {
  ChooserFields fields = Fields();
  struct Field {
    QLineEdit* edit;
    std::string ChooserFields::*text;
  };
  for (Field field :
       {Field{edtTarget, &ChooserFields::target}, Field{edtLimit, &ChooserFields::limit},
        Field{edtPoll, &ChooserFields::poll}, Field{edtRest, &ChooserFields::rest},
        Field{edtHours, &ChooserFields::hours}}) {
    // The other fields get values that pass, so an exception can only come from the one under
    // trial. With "abc" as the poll interval, target and limit pass in their turns and the third
    // trial throws, which selects edtPoll. The day start and the pause are not tried, as their
    // controls do not take free text.
    ChooserFields one{"x", "15", "15"};
    one.*field.text = fields.*field.text;
    try {
      (void)CommandLineOf(one, {});
    } catch (const ConvertError&) {
      field.edit->setFocus();
      field.edit->selectAll();
      return;
    }
  }
}

// Returns false only when the user declines to replace a file; failures are thrown and shown by
// cmdStartClick. In both cases the dialog stays open.
bool TfrmChooser::WriteAutostartFile(const std::vector<std::string>& params,
                                     const std::string& target) {
  // What the chooser would write and a launcher read otherwise is refused
  // before anything is asked or written.
  std::string program = ProgramPath.toStdString();
  for (const std::string& word : params) {
    if (auto why = LauncherMisreads(word)) throw std::runtime_error(*why);
  }
  if (auto why = LauncherMisreads(program)) throw std::runtime_error(*why);
  std::string name = AutostartFileName(target);
  QString path = QDir(AutostartFolder).filePath(ToQString(name));
  // A link there, dangling or not, is something there: it is asked about,
  // and then replaced, never written through.
  if (EntryExists(path.toStdString())) {
    bool replace = ConfirmReplace ? ConfirmReplace(path)
                                  : QMessageBox::question(
                                        this, "Tarvok",
                                        "A file that starts a watch at login exists already:\n" +
                                            path + "\n\nReplace it?",
                                        QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No) == QMessageBox::Yes;
    if (!replace) return false;
  }
  // mkpath also succeeds when the folder is there already. It comes after the question, so
  // declining creates nothing.
  if (!QDir().mkpath(AutostartFolder))
    throw std::runtime_error("Cannot write '" + path.toStdString() +
                             "': its folder cannot be made");
  std::string text = AutostartEntryText(program, params, target);
  if (!ReplaceFile(AutostartFolder.toStdString(), name, text, GioAcceptsDesktopEntry)) {
    throw std::runtime_error("Cannot write '" + path.toStdString() +
                             "': the desktop's launchers would not start it");
  }
  return true;
}

// The steps run from the revocable to the final: an error or a declined question leaves before the
// choice is stored, with the dialog still open for changes.
void TfrmChooser::cmdStartClick(QObject* /*Sender*/) {
  try {
    std::vector<std::string> params = CommandLineOf(Fields(), kept_);
    if (params.empty()) return;
    // The fields as the chosen command line gives them: in decimal.
    ChooserFields chosen = FieldsFromCommandLine(params, {});
    if (QString warning = DesktopProgramEnded(ToQString(chosen.target)); !warning.isEmpty()) {
      bool start = ConfirmDesktopProgram
                       ? ConfirmDesktopProgram(warning)
                       : QMessageBox::question(this, "Tarvok", warning + ".\n\nWatch it anyway?",
                                               QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::No) == QMessageBox::Yes;
      if (!start) return;
    }
    // The autostart file comes before the settings, so a choice whose file could not be written is
    // not remembered as the last one.
    if (chkAtLogin->isChecked() && !WriteAutostartFile(params, chosen.target)) return;
    store_.setValue(kTargetKey, ToQString(chosen.target));
    store_.setValue(kLimitKey, ToQString(chosen.limit));
    store_.setValue(kPollKey, ToQString(chosen.poll));
    store_.setValue(kRestKey, ToQString(chosen.rest));
    store_.setValue(kDayStartKey, ToQString(chosen.day_start));
    store_.setValue(kHoursKey, ToQString(chosen.hours));
    store_.setValue(kPauseKey, chosen.pause);
    // Writes the settings out now instead of at some later turn of the event loop.
    store_.sync();
    // Set before accept, so that a caller who sees the dialog accepted finds the command line in
    // place.
    chosen_ = std::move(params);
    accept();
  } catch (const ConvertError& error) {
    // ConvertError derives from std::runtime_error, so its handler has to stand before the general
    // one. Only this kind of error moves the focus to a field.
    boxes_.ShowError(QString::fromUtf8(error.what()));
    FocusBadField();
  } catch (const std::exception& error) {
    boxes_.ShowError(QString::fromUtf8(error.what()));
  }
}

bool RunChooser(std::vector<std::string>& params, TaskServices& tasks, Boxes& boxes) {
  // Declared before the chooser, which keeps a reference to it, and therefore destroyed after it.
  QSettings store("Tarvok", "Tarvok");
  TfrmChooser chooser(params, tasks, boxes, store);
  // Soon enough although the constructor has started the readings: their results are shown by
  // queued calls, which run in the event loop of exec. Without a list of ancestors, none are
  // marked.
  chooser.Ancestors = AncestorNames().value_or(std::vector<std::string>{});
  chooser.wgtGnomeClose->Ask(std::make_unique<GnomeShellExtensionsOnBus>());
  if (chooser.exec() != QDialog::Accepted) return false;
  // Copied while the chooser still exists, as the method returns a reference to its member. After
  // a cancel, `params` keeps what the caller passed.
  params = chooser.ChosenCommandLine();
  return true;
}
