// A stand-in for KWin's scripting interface on the session bus, for the
// KWin close route. It owns org.kde.KWin and offers, as KWin 5 does,
// /Scripting's loadScript(path, plugin) and unloadScript(plugin), and each
// loaded script's run() at /ID. It stands for windows of the processes
// whose PIDs it is given. Running a script, it checks what the script was
// told: the script must name exactly one number, one of those PIDs, and lie
// in a folder only its owner can enter; then it "closes" that process's
// window by sending the process SIGINT, and where the script ends by
// calling unloadScript over the bus, so does it. It writes "ready", then a line for
// each thing it does:
//   load PLUGIN / private / named PID / close PID / unload PLUGIN
//   refused REASON   (a script that names anything else, or is not private)
//
//   kwin_scripting PID...
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>

namespace {

void Say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

class Script : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

 public:
  Script(QString path, const QSet<qint64>& windows) : path_(std::move(path)), windows_(windows) {}

 public slots:
  void run() {
    struct stat folder {};
    QString dir = QFileInfo(path_).absolutePath();
    if (stat(QFile::encodeName(dir).constData(), &folder) != 0 || (folder.st_mode & 0077) != 0 ||
        folder.st_uid != geteuid()) {
      Refuse("the folder is not private");
      return;
    }
    Say("private");
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
      Refuse("unreadable");
      return;
    }
    QString text = QString::fromUtf8(file.readAll());
    QSet<qint64> named;
    for (const auto& match : QRegularExpression("[0-9]+").globalMatch(text)) {
      named.insert(match.captured().toLongLong());
    }
    if (named.size() != 1 || !windows_.contains(*named.begin())) {
      Refuse("names something else: " + text.simplified());
      return;
    }
    qint64 pid = *named.begin();
    Say("named " + QString::number(pid));
    if (text.contains("closeWindow")) {
      kill(static_cast<pid_t>(pid), SIGINT);
      Say("close " + QString::number(pid));
    }
    QRegularExpressionMatch unload =
        QRegularExpression(
            "callDBus\\(\"org\\.kde\\.KWin\", \"/Scripting\", "
            "\"org\\.kde\\.kwin\\.Scripting\", \"unloadScript\",\\s*\"([^\"]*)\"\\);")
            .match(text);
    if (unload.hasMatch()) emit Unload(unload.captured(1));
  }

 signals:
  void Unload(const QString& plugin);

 private:
  void Refuse(const QString& reason) {
    Say("refused " + reason);
    sendErrorReply(QDBusError::Failed, reason);
  }

  QString path_;
  QSet<qint64> windows_;
};

class Scripting : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

 public:
  explicit Scripting(QSet<qint64> windows) : windows_(std::move(windows)) {}

 public slots:
  int loadScript(const QString& path, const QString& plugin) {
    if (scripts_.contains(plugin)) return -1;
    int id = next_++;
    auto* script = new Script(path, windows_);
    script->setParent(this);
    // As KWin does a script's callDBus: later, from the event loop.
    connect(script, &Script::Unload, this, &Scripting::unloadScript, Qt::QueuedConnection);
    scripts_.insert(plugin, script);
    QDBusConnection::sessionBus().registerObject("/" + QString::number(id), script,
                                                 QDBusConnection::ExportAllSlots);
    ids_.insert(plugin, id);
    Say("load " + plugin);
    return id;
  }
  bool unloadScript(const QString& plugin) {
    if (!scripts_.contains(plugin)) return false;
    QDBusConnection::sessionBus().unregisterObject("/" + QString::number(ids_.take(plugin)));
    scripts_.take(plugin)->deleteLater();
    Say("unload " + plugin);
    return true;
  }

 private:
  QSet<qint64> windows_;
  QMap<QString, Script*> scripts_;
  QMap<QString, int> ids_;
  int next_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QSet<qint64> windows;
  for (int i = 1; i < argc; ++i) windows.insert(QString(argv[i]).toLongLong());
  Scripting scripting(windows);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/Scripting", &scripting, QDBusConnection::ExportAllSlots) ||
      !bus.registerService("org.kde.KWin")) {
    return 3;
  }
  Say("ready");
  return QCoreApplication::exec();
}

#include "kwin_scripting.moc"
