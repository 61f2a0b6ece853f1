// Reads and works a StatusNotifierItem over the session bus the way a
// panel does, for end-to-end runs. One command per run:
//   sni_probe SERVICE PATH tooltip        the tooltip's title
//   sni_probe SERVICE PATH icon           each IconPixmap's size, "WxH"
//   sni_probe SERVICE PATH icon-shows L   exit 0 if every pixmap is the
//                                         status icon drawn with label L
//   sni_probe SERVICE PATH activate       a click on the icon
//   sni_probe SERVICE PATH token T        an activation token given first, as
//                                         GNOME's AppIndicator extension does
//   sni_probe SERVICE PATH menu           "LABEL|enabled" or "LABEL|disabled",
//                                         for each item shown
//   sni_probe SERVICE PATH click LABEL    a click on the menu item LABEL
// Exits 1 with a line on stderr when the item does not answer.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QList>
#include <cstdio>
#include <cstdlib>

#include "ui/desktop/status_icon_painter.h"

namespace {

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";

QString service;
QString path;

[[noreturn]] void Fail(const QString& why) {
  std::fprintf(stderr, "sni_probe: %s\n", qUtf8Printable(why));
  std::exit(1);
}

QDBusMessage Call(const QString& at, const char* interface, const char* method,
                  const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, at, interface, method);
  call.setArguments(args);
  QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ErrorMessage)
    Fail(QString("%1: %2").arg(method, reply.errorMessage()));
  return reply;
}

QVariant Property(const char* name) {
  QDBusMessage reply =
      Call(path, "org.freedesktop.DBus.Properties", "Get", {QString(kItem), QString(name)});
  return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// a(iiay): ARGB32 pixels in network byte order.
QList<QImage> Pixmaps(const QDBusArgument& arg) {
  QList<QImage> images;
  arg.beginArray();
  while (!arg.atEnd()) {
    int width = 0, height = 0;
    QByteArray bytes;
    arg.beginStructure();
    arg >> width >> height >> bytes;
    arg.endStructure();
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + (y * width + x) * 4;
        image.setPixel(x, y, qRgba(p[1], p[2], p[3], p[0]));
      }
    images << image;
  }
  arg.endArray();
  return images;
}

QList<QImage> IconPixmaps() { return Pixmaps(Property("IconPixmap").value<QDBusArgument>()); }

struct MenuItem {
  int id = 0;
  QString label;
  bool enabled = true;
};

// (ia{sv}av): an item, its properties and its children.
QList<MenuItem> Children(const QDBusArgument& layout) {
  QList<MenuItem> items;
  int id = 0;
  QVariantMap properties;
  layout.beginStructure();
  layout >> id >> properties;
  layout.beginArray();
  while (!layout.atEnd()) {
    QDBusVariant child;
    layout >> child;
    const QDBusArgument inner = child.variant().value<QDBusArgument>();
    int child_id = 0;
    QVariantMap child_properties;
    inner.beginStructure();
    inner >> child_id >> child_properties;
    inner.endStructure();
    // A panel leaves out what is not to be shown.
    if (!child_properties.value("visible", true).toBool()) continue;
    items.push_back({child_id, child_properties.value("label").toString(),
                     child_properties.value("enabled", true).toBool()});
  }
  layout.endArray();
  layout.endStructure();
  return items;
}

QList<MenuItem> Menu() {
  QString menu = Property("Menu").value<QDBusObjectPath>().path();
  if (menu.isEmpty()) Fail("no menu");
  QDBusMessage reply = Call(menu, kMenu, "GetLayout", {0, -1, QStringList()});
  return Children(reply.arguments().value(1).value<QDBusArgument>());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.size() < 3) Fail("usage: sni_probe SERVICE PATH COMMAND [ARG]");
  service = args[0];
  path = args[1];
  const QString command = args[2];
  const QString arg = args.value(3);
  if (command == "tooltip") {
    // (sa(iiay)ss): icon name, pixmaps, title, text.
    const QDBusArgument tip = Property("ToolTip").value<QDBusArgument>();
    QString name, title, text;
    tip.beginStructure();
    tip >> name;
    (void)Pixmaps(tip);
    tip >> title >> text;
    tip.endStructure();
    std::printf("%s\n", qUtf8Printable(title));
  } else if (command == "icon") {
    for (const QImage& image : IconPixmaps()) std::printf("%dx%d\n", image.width(), image.height());
  } else if (command == "icon-shows") {
    QList<QImage> images = IconPixmaps();
    if (images.isEmpty()) return 1;
    for (const QImage& image : images) {
      QImage expected = PaintStatusIcon(arg, image.width(), QApplication::palette())
                            .convertToFormat(QImage::Format_ARGB32);
      if (image != expected) return 1;
    }
  } else if (command == "activate") {
    Call(path, kItem, "Activate", {0, 0});
  } else if (command == "token") {
    Call(path, kItem, "ProvideXdgActivationToken", {arg});
  } else if (command == "menu") {
    for (const MenuItem& item : Menu())
      std::printf("%s|%s\n", qUtf8Printable(item.label), item.enabled ? "enabled" : "disabled");
  } else if (command == "click") {
    QString menu = Property("Menu").value<QDBusObjectPath>().path();
    for (const MenuItem& item : Menu()) {
      if (item.label != arg) continue;
      Call(menu, kMenu, "Event",
           {item.id, QString("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
      return 0;
    }
    Fail("no menu item " + arg);
  } else {
    Fail("unknown command " + command);
  }
  return 0;
}
