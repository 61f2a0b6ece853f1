#pragma once

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <vector>

class QAction;

/// One picture of an icon as a panel takes it: a(iiay), ARGB32 in network
/// byte order.
struct SniPixmap {
  int width = 0;
  int height = 0;
  QByteArray bytes;
};
using SniPixmaps = QList<SniPixmap>;

/// A tooltip as a panel takes it: (sa(iiay)ss).
struct SniToolTip {
  QString icon_name;
  SniPixmaps pixmaps;
  QString title;
  QString text;
};

/// One menu item and its children, as com.canonical.dbusmenu gives them:
/// (ia{sv}av).
struct DBusMenuLayout {
  int id = 0;
  QVariantMap properties;
  QList<DBusMenuLayout> children;
};

/// One item's properties, a(ia{sv}).
struct DBusMenuItemProperties {
  int id = 0;
  QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

/// One event of EventGroup, (isvu).
struct DBusMenuEvent {
  int id = 0;
  QString event_id;
  QDBusVariant data;
  uint timestamp = 0;
};
using DBusMenuEvents = QList<DBusMenuEvent>;

Q_DECLARE_METATYPE(SniPixmap)
Q_DECLARE_METATYPE(SniToolTip)
Q_DECLARE_METATYPE(DBusMenuLayout)
Q_DECLARE_METATYPE(DBusMenuItemProperties)
Q_DECLARE_METATYPE(DBusMenuEvent)

/// `image` as the pictures of an icon, one for each of `sizes`.
[[nodiscard]] SniPixmaps SniPixmapsOf(const QList<QImage>& images);

/// The menu of the item, com.canonical.dbusmenu at /MenuBar: the visible
/// state, labels and enabled state of `actions`, in order, whose ids are
/// their places from 1. A click ("clicked") triggers the action. It only
/// answers and sends signals: it never waits for a panel.
class DBusMenuExporter final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ Version)
  Q_PROPERTY(QString TextDirection READ TextDirection)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(QStringList IconThemePath READ IconThemePath)

 public:
  /// `actions` must outlive this.
  explicit DBusMenuExporter(std::vector<QAction*> actions, QObject* parent = nullptr);

  [[nodiscard]] uint Version() const { return 3; }
  [[nodiscard]] QString TextDirection() const { return QStringLiteral("ltr"); }
  [[nodiscard]] QString Status() const { return QStringLiteral("normal"); }
  [[nodiscard]] QStringList IconThemePath() const { return {}; }

 public slots:
  uint GetLayout(int parent_id, int depth, const QStringList& names, DBusMenuLayout& layout);
  DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& names);
  QDBusVariant GetProperty(int id, const QString& name);
  void Event(int id, const QString& event_id, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const DBusMenuEvents& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& id_errors);

 signals:
  void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList& updated,
                              const DBusMenuItemPropertiesList& removed);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  [[nodiscard]] QVariantMap PropertiesOf(int id) const;
  [[nodiscard]] DBusMenuLayout Root() const;

  std::vector<QAction*> actions_;
  uint revision_ = 1;
};

/// The item a panel shows, org.kde.StatusNotifierItem at
/// /StatusNotifierItem: what it shows is set from outside and goes out as
/// signals; activation and tokens come in as calls, which it answers at once.
class StatusNotifierItem final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
  Q_PROPERTY(QString Category READ Category)
  Q_PROPERTY(QString Id READ Id)
  Q_PROPERTY(QString Title READ Title)
  Q_PROPERTY(QString Status READ Status)
  Q_PROPERTY(int WindowId READ WindowId)
  Q_PROPERTY(QString IconName READ IconName)
  Q_PROPERTY(SniPixmaps IconPixmap READ IconPixmap)
  Q_PROPERTY(QString OverlayIconName READ IconName)
  Q_PROPERTY(SniPixmaps OverlayIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionIconName READ IconName)
  Q_PROPERTY(SniPixmaps AttentionIconPixmap READ NoPixmaps)
  Q_PROPERTY(QString AttentionMovieName READ IconName)
  Q_PROPERTY(QString IconThemePath READ IconName)
  Q_PROPERTY(SniToolTip ToolTip READ ToolTip)
  Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
  Q_PROPERTY(QDBusObjectPath Menu READ Menu)

 public:
  explicit StatusNotifierItem(QObject* parent = nullptr) : QObject(parent) {}

  /// Called for a click on the icon.
  std::function<void()> activated;
  /// Called with each activation token a panel gives before it activates.
  std::function<void(const QString&)> token_given;

  void SetIcon(SniPixmaps pixmaps);
  void SetToolTip(const QString& title);

  [[nodiscard]] QString Category() const { return QStringLiteral("ApplicationStatus"); }
  [[nodiscard]] QString Id() const { return QStringLiteral("tarvok"); }
  [[nodiscard]] QString Title() const { return QStringLiteral("Tarvok"); }
  [[nodiscard]] QString Status() const { return QStringLiteral("Active"); }
  [[nodiscard]] int WindowId() const { return 0; }
  [[nodiscard]] QString IconName() const { return {}; }
  [[nodiscard]] SniPixmaps IconPixmap() const { return pixmaps_; }
  [[nodiscard]] SniPixmaps NoPixmaps() const { return {}; }
  [[nodiscard]] SniToolTip ToolTip() const { return {{}, {}, tooltip_, {}}; }
  [[nodiscard]] bool ItemIsMenu() const { return false; }
  [[nodiscard]] QDBusObjectPath Menu() const { return QDBusObjectPath("/MenuBar"); }

 public slots:
  void Activate(int x, int y);
  void SecondaryActivate(int x, int y);
  void ContextMenu(int x, int y);
  void Scroll(int delta, const QString& orientation);
  void ProvideXdgActivationToken(const QString& token);

 signals:
  void NewTitle();
  void NewIcon();
  void NewAttentionIcon();
  void NewOverlayIcon();
  void NewToolTip();
  void NewStatus(const QString& status);
  void NewMenu();

 private:
  SniPixmaps pixmaps_;
  QString tooltip_;
};

/// Registers the D-Bus types above; once, before the objects are exported.
void RegisterStatusNotifierTypes();
