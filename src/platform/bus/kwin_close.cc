#include "platform/bus/kwin_close.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/bus/bus_connection.h"
#include "platform/unique_fd.h"

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kKWin = "org.kde.KWin";
constexpr const char* kScripting = "/Scripting";
constexpr const char* kScriptingInterface = "org.kde.kwin.Scripting";
constexpr const char* kScriptInterface = "org.kde.kwin.Script";

// The script, with the PID in each gap. KWin 6 lists windows with
// windowList(), KWin 5 with clientList(); only an X11 window has a
// windowId. Last, it unloads itself: the target's end may cut our own
// connection before we can. It holds no other number, so that the PID is
// plainly the only thing it is told.
constexpr std::string_view kScriptParts[] = {
    "var windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
    "windows.forEach(function (window) {\n"
    "  if (window.pid === ",
    " && window.windowId === undefined) window.closeWindow();\n"
    "});\n"
    "callDBus(\"org.kde.KWin\", \"/Scripting\", \"org.kde.kwin.Scripting\", \"unloadScript\",\n"
    "         \"tarvok-close-",
    "\");\n",
};

// The plugin's name, unique while the script is loaded: KWin refuses a
// name it has loaded, and two requests for one process are one too many.
std::string PluginName(std::int32_t pid) { return "tarvok-close-" + std::to_string(pid); }

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  return true;
}

// A folder of our own (mode 0700, made by mkdtemp) holding the script,
// removed with it.
class ScriptFile {
 public:
  explicit ScriptFile(std::int32_t pid) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string folder = (base / "tarvok-kwin-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    std::string path = folder_ + "/close.js";
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) return;
    path_ = path;
    std::string script(kScriptParts[0]);
    for (std::size_t part = 1; part < std::size(kScriptParts); ++part) {
      script += std::to_string(pid);
      script += kScriptParts[part];
    }
    if (!WriteAll(fd.get(), script) || close(fd.Release()) != 0) Remove();
  }
  ~ScriptFile() { Remove(); }
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  /// Empty where it could not be written.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  void Remove() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
  }

  std::string folder_;
  std::string path_;
};

class KWinCloseRoute final : public CloseRoute {
 public:
  explicit KWinCloseRoute(std::string address) : address_(std::move(address)) {}

  CloseAnswer Ask(const CloseTarget& target) override { return {AskOnce(target), nullptr}; }

 private:
  int AskOnce(const CloseTarget& target) {
    BusConnection bus(address_, target.deadline);
    if (!bus.ok()) return 0;
    std::string owner = Owner(bus);
    if (owner.empty() || !target.may_send()) return 0;
    ScriptFile script(target.pid);
    if (script.path().empty()) return 0;
    std::string plugin = PluginName(target.pid);
    BusMessage loaded = bus.Call(
        owner.c_str(), kScripting, kScriptingInterface, "loadScript", [&](sd_bus_message* m) {
          return sd_bus_message_append(m, "ss", script.path().c_str(), plugin.c_str());
        });
    std::int32_t id = -1;
    if (!loaded || sd_bus_message_read(loaded.get(), "i", &id) <= 0 || id < 0) return 0;
    int asked = Run(bus, owner, id, target) ? 1 : 0;
    // Where the script ran, it has unloaded itself already.
    (void)bus.Call(
        owner.c_str(), kScripting, kScriptingInterface, "unloadScript",
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", plugin.c_str()); });
    return asked;
  }

  // The unique name that owns KWin's name now; empty where none does.
  static std::string Owner(BusConnection& bus) {
    BusMessage reply = bus.Call(kBus, kBusPath, kBus, "GetNameOwner", [](sd_bus_message* m) {
      return sd_bus_message_append(m, "s", kKWin);
    });
    const char* name = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "s", &name) <= 0 || name[0] != ':') return {};
    return name;
  }

  // KWin answers run() once the script has been read and run. KWin 6 keeps
  // the script at /Scripting/Script<id>, KWin 5 at /<id>.
  static bool Run(BusConnection& bus, const std::string& owner, std::int32_t id,
                  const CloseTarget& target) {
    for (std::string path :
         {std::string(kScripting) + "/Script" + std::to_string(id), "/" + std::to_string(id)}) {
      if (!target.may_send()) return false;
      if (bus.Call(owner.c_str(), path.c_str(), kScriptInterface, "run")) return true;
    }
    return false;
  }

  const std::string address_;
};

}  // namespace

std::unique_ptr<CloseRoute> MakeKWinCloseRoute(std::string address) {
  return std::make_unique<KWinCloseRoute>(std::move(address));
}
