/*
 * Puts a tray icon and its menu on D-Bus: it marshals their structures, turns images into pixel
 * bytes and answers the panel's calls. Menu items are numbered by place, with 0 for the root and
 * id n for actions_[n - 1], so the order of that list is part of what the panel sees. Changes are
 * stored first and then announced by a signal, upon which the panel reads them back. Clicks and
 * activations are queued, so that the panel has its answer before they run.
 */
#include "ui/desktop/status_notifier_item.h"

#include <QAction>
#include <QDBusMetaType>
#include <QtEndian>

// The order of the fields makes the structure's D-Bus signature, so each reader has to take them
// in the order its writer put them.
QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& pixmap) {
  arg.beginStructure();
  arg << pixmap.width << pixmap.height << pixmap.bytes;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& pixmap) {
  arg.beginStructure();
  arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& tip) {
  arg.beginStructure();
  arg << tip.icon_name << tip.pixmaps << tip.title << tip.text;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& tip) {
  arg.beginStructure();
  arg >> tip.icon_name >> tip.pixmaps >> tip.title >> tip.text;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& layout) {
  arg.beginStructure();
  arg << layout.id << layout.properties;
  // A D-Bus signature cannot contain itself, so each child travels in a variant, which brings its
  // own. The element type is named up front so that an item without children still writes a typed
  // array.
  arg.beginArray(QMetaType::fromType<QDBusVariant>());
  for (const DBusMenuLayout& child : layout.children)
    arg << QDBusVariant(QVariant::fromValue(child));
  arg.endArray();
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& layout) {
  arg.beginStructure();
  arg >> layout.id >> layout.properties;
  // A layout that is read into twice would otherwise keep its earlier children.
  layout.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // The variant still holds the child in marshalled form; the cast runs this same operator on
    // it, and so goes down level by level.
    layout.children.push_back(qdbus_cast<DBusMenuLayout>(child.variant()));
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemProperties& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemProperties& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
  arg.beginStructure();
  arg << event.id << event.event_id << event.data << event.timestamp;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
  arg.beginStructure();
  arg >> event.id >> event.event_id >> event.data >> event.timestamp;
  arg.endStructure();
  return arg;
}

// Qt can marshal these types only once they are registered, so this has to run before objects that
// use them are exported. The lists are types of their own and are registered beside their
// elements.
void RegisterStatusNotifierTypes() {
  qDBusRegisterMetaType<SniPixmap>();
  qDBusRegisterMetaType<SniPixmaps>();
  qDBusRegisterMetaType<SniToolTip>();
  qDBusRegisterMetaType<DBusMenuLayout>();
  qDBusRegisterMetaType<DBusMenuItemProperties>();
  qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
  qDBusRegisterMetaType<DBusMenuEvent>();
  qDBusRegisterMetaType<DBusMenuEvents>();
}

SniPixmaps SniPixmapsOf(const QList<QImage>& images) {
  SniPixmaps pixmaps;
  for (const QImage& image : images) {
    // This format has plain, not premultiplied, alpha and one 32-bit value for each pixel.
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap{argb.width(), argb.height(), {}};
    // The leading qsizetype makes the whole product that wide, not an int. A 22 by 22 image takes
    // 4 * 22 * 22 = 1936 bytes.
    pixmap.bytes.resize(qsizetype{4} * argb.width() * argb.height());
    auto* out = reinterpret_cast<quint32*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
      const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
      // Alpha goes first whatever the machine's byte order: 0xFF102030 is sent as FF 10 20 30.
      for (int x = 0; x < argb.width(); ++x) *out++ = qToBigEndian(line[x]);
    }
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

DBusMenuExporter::DBusMenuExporter(std::vector<QAction*> actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {
  // The revision is raised before the signal goes out, so a GetLayout that follows returns at
  // least the number announced.
  for (QAction* action : actions_) {
    // A label, a visibility or an enabled state that changed: the panel
    // reads the layout again.
    connect(action, &QAction::changed, this, [this] { emit LayoutUpdated(++revision_, 0); });
  }
}

QVariantMap DBusMenuExporter::PropertiesOf(int id) const {
  if (id == 0) return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
  // Ids come from the panel and may be out of range: with four actions, 1 to 4 are found and 5
  // gives an empty map. Testing for less than 1 first keeps a negative id from wrapping into a
  // huge index.
  if (id < 1 || static_cast<std::size_t>(id) > actions_.size()) return {};
  const QAction* action = actions_[static_cast<std::size_t>(id) - 1];
  return {{QStringLiteral("label"), action->text()},
          {QStringLiteral("enabled"), action->isEnabled()},
          {QStringLiteral("visible"), action->isVisible()}};
}

DBusMenuLayout DBusMenuExporter::Root() const {
  DBusMenuLayout root{0, PropertiesOf(0), {}};
  for (int id = 1; id <= static_cast<int>(actions_.size()); ++id)
    root.children.push_back({id, PropertiesOf(id), {}});
  return root;
}

uint DBusMenuExporter::GetLayout(int parent_id, int depth, const QStringList& /*names*/,
                                 DBusMenuLayout& layout) {
  // The menu is one level deep, so depth matters only at 0, which leaves the root without
  // children. For another parent the answer is that item alone, with empty properties where the id
  // is unknown.
  layout = Root();
  if (parent_id != 0) {
    layout = {parent_id, PropertiesOf(parent_id), {}};
  } else if (depth == 0) {
    layout.children.clear();
  }
  return revision_;
}

DBusMenuItemPropertiesList DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                const QStringList& /*names*/) {
  DBusMenuItemPropertiesList items;
  for (int id : ids) items.push_back({id, PropertiesOf(id)});
  return items;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name) {
  return QDBusVariant(PropertiesOf(id).value(name));
}

void DBusMenuExporter::Event(int id, const QString& event_id, const QDBusVariant& /*data*/,
                             uint /*timestamp*/) {
  if (event_id != QStringLiteral("clicked") || id < 1 ||
      static_cast<std::size_t>(id) > actions_.size())
    return;
  QAction* action = actions_[static_cast<std::size_t>(id) - 1];
  // After the answer: what the click does may take a while (a window to
  // show, a target to end), and the panel waits for the answer.
  if (action->isEnabled() && action->isVisible())
    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
}

QList<int> DBusMenuExporter::EventGroup(const DBusMenuEvents& events) {
  for (const DBusMenuEvent& event : events)
    Event(event.id, event.event_id, event.data, event.timestamp);
  return {};
}

// False tells the panel that it need not read the layout again before showing the menu; changes
// have been announced by LayoutUpdated already.
bool DBusMenuExporter::AboutToShow(int /*id*/) { return false; }

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& /*ids*/, QList<int>& id_errors) {
  id_errors.clear();
  return {};
}

void StatusNotifierItem::SetIcon(SniPixmaps pixmaps) {
  // Stored before the signal, since the panel answers the signal by reading the pictures.
  pixmaps_ = std::move(pixmaps);
  emit NewIcon();
}

void StatusNotifierItem::SetToolTip(const QString& title) {
  tooltip_ = title;
  emit NewToolTip();
}

void StatusNotifierItem::Activate(int /*x*/, int /*y*/) {
  if (activated) QMetaObject::invokeMethod(this, activated, Qt::QueuedConnection);
}

void StatusNotifierItem::SecondaryActivate(int x, int y) { Activate(x, y); }

// The panel shows the menu of /MenuBar itself.
void StatusNotifierItem::ContextMenu(int /*x*/, int /*y*/) {}

void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

void StatusNotifierItem::ProvideXdgActivationToken(const QString& token) {
  // Called at once, unlike the queued activation, so a token that arrives ahead of a click is in
  // place when the click is handled.
  if (token_given) token_given(token);
}
