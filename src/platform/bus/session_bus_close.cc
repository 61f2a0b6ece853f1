/*
 * Finds the bus connections that a process holds, maps the objects each one exports, and sends the
 * gentlest close request that those objects offer. Ask() opens a fresh connection bound to the
 * target's deadline, and the names go one by one to AskConnection() until one returns more than 0.
 * The result counts the requests that were taken, and 0 means that nothing was. Since the walk
 * takes many calls, may_send() is asked again before each call to the program, so the work stops
 * once the target may no longer be reached.
 */
#include "platform/bus/session_bus_close.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/bus/bus_connection.h"

namespace {

constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// A program's tree is walked this far at most: each node costs a call.
constexpr std::size_t kMostNodes = 128;

struct ObjectNode {
  std::string path;
  std::vector<std::string> interfaces;

  [[nodiscard]] bool Has(std::string_view interface) const {
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
  }
};

// The values of attribute `name="..."` in every `<tag ` of `xml`.
std::vector<std::string> Attributes(std::string_view xml, std::string_view tag) {
  // A plain text search, enough for introspection data. For the tag "node", `<node name="a"/>`
  // gives "a".
  std::vector<std::string> values;
  std::string open = "<" + std::string(tag);
  for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
    std::size_t end = xml.find('>', at);
    std::string_view element = xml.substr(at, end == std::string_view::npos ? end : end - at);
    // The tag name must end here, or "node" would also match a longer name. A bare `<node>` gives
    // an element of 5 characters, as long as `open`, and the size test rejects it before the
    // character after it is read.
    if (element.size() <= open.size() ||
        (element[open.size()] != ' ' && element[open.size()] != '\t' &&
         element[open.size()] != '\n')) {
      continue;
    }
    std::size_t name = element.find("name=\"");
    if (name == std::string_view::npos) continue;
    // Past the 6 characters of `name="`, to the first of the value.
    name += 6;
    std::size_t close = element.find('"', name);
    if (close == std::string_view::npos) continue;
    values.emplace_back(element.substr(name, close - name));
  }
  return values;
}

// The root is a case of its own: "/" and "a" give "/a", where plain joining would give "//a",
// which is not a valid object path. "/a" and "b" give "/a/b".
std::string Child(const std::string& path, const std::string& name) {
  return path == "/" ? "/" + name : path + "/" + name;
}

class SessionBusCloseRoute final : public CloseRoute {
 public:
  explicit SessionBusCloseRoute(std::string address) : address_(std::move(address)) {}

  CloseAnswer Ask(const CloseTarget& target) override { return {AskOnce(target), nullptr}; }

 private:
  int AskOnce(const CloseTarget& target) {
    BusConnection bus(address_, target.deadline);
    if (!bus.ok()) return 0;
    std::vector<std::string> names = NamesOf(bus, target.pid);
    for (const std::string& name : names) {
      int asked = AskConnection(bus, name, target);
      if (asked > 0) return asked;
    }
    return 0;
  }

  // The unique names that process `pid` holds on the bus.
  static std::vector<std::string> NamesOf(BusConnection& bus, std::int32_t pid) {
    std::vector<std::string> held;
    BusMessage reply = bus.Call(kBus, kBusPath, kBus, "ListNames");
    // The names are copied out first, and then the bus is asked about each. A connection that has
    // left in the meantime gives no reply and is passed over.
    std::vector<std::string> unique;
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return held;
    const char* name = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &name) > 0) {
      if (name[0] == ':') unique.emplace_back(name);
    }
    for (const std::string& candidate : unique) {
      BusMessage owner = bus.Call(
          kBus, kBusPath, kBus, "GetConnectionUnixProcessID",
          [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", candidate.c_str()); });
      std::uint32_t owner_pid = 0;
      if (owner && sd_bus_message_read(owner.get(), "u", &owner_pid) > 0 &&
          owner_pid == static_cast<std::uint32_t>(pid)) {
        held.push_back(candidate);
      }
    }
    return held;
  }

  // The objects that connection `name` exports, from `/` down.
  static std::vector<ObjectNode> Tree(BusConnection& bus, const std::string& name,
                                      const CloseTarget& target) {
    // Walks depth first with `paths` as the stack. An object that does not answer is left out, and
    // so is what lies below it.
    std::vector<ObjectNode> nodes;
    std::vector<std::string> paths{"/"};
    while (!paths.empty() && nodes.size() < kMostNodes) {
      std::string path = std::move(paths.back());
      paths.pop_back();
      // An empty tree leaves AskConnection() with nothing to ask, even if part of the tree is
      // already known.
      if (!target.may_send()) return {};
      BusMessage reply =
          bus.Call(name.c_str(), path.c_str(), "org.freedesktop.DBus.Introspectable", "Introspect");
      const char* xml = nullptr;
      if (!reply || sd_bus_message_read(reply.get(), "s", &xml) <= 0) continue;
      for (const std::string& child : Attributes(xml, "node")) {
        // A child is named relative to its parent. An absolute name is the described object naming
        // itself, and following it would not lead downwards.
        if (!child.empty() && child[0] != '/') paths.push_back(Child(path, child));
      }
      // The path is moved only now, since the children above were built from it.
      nodes.push_back({std::move(path), Attributes(xml, "interface")});
    }
    return nodes;
  }

  static int AskConnection(BusConnection& bus, const std::string& name, const CloseTarget& target) {
    std::vector<ObjectNode> nodes = Tree(bus, name, target);
    // True only if the request was sent and a reply came back; only such requests are counted.
    auto call = [&](const ObjectNode& node, const char* interface, const char* member) {
      return target.may_send() && bus.Call(name.c_str(), node.path.c_str(), interface, member);
    };
    int asked = 0;
    for (const ObjectNode& node : nodes) {
      // "/app/MainWindow_1" gives "MainWindow_1", and "/" gives an empty leaf. Paths here start
      // with '/', so rfind() finds one.
      std::string_view leaf = std::string_view(node.path).substr(node.path.rfind('/') + 1);
      if (leaf.starts_with("MainWindow") && node.Has("org.qtproject.Qt.QWidget") &&
          call(node, "org.qtproject.Qt.QWidget", "close")) {
        ++asked;
      }
    }
    // Every main window is asked before this. A quit on top of that could end the program while a
    // window is still asking about unsaved work.
    if (asked > 0) return asked;
    for (const ObjectNode& node : nodes) {
      if (node.path == "/MainApplication" && node.Has("org.qtproject.Qt.QCoreApplication") &&
          call(node, "org.qtproject.Qt.QCoreApplication", "quit")) {
        return 1;
      }
    }
    for (const ObjectNode& node : nodes) {
      // The order matters: the cheap look at the known interfaces spares a List call to the other
      // objects, and may_send() is asked again because List took time.
      if (node.Has("org.gtk.Actions") && OffersQuit(bus, name, node, target) && target.may_send() &&
          bus.Call(name.c_str(), node.path.c_str(), "org.gtk.Actions", "Activate",
                   [](sd_bus_message* m) {
                     // The action's name, then its parameters and the platform data; the two zeros
                     // are the element counts of an empty array and an empty dictionary.
                     return sd_bus_message_append(m, "sava{sv}", "quit", 0, 0);
                   })) {
        return 1;
      }
    }
    return 0;
  }

  static bool OffersQuit(BusConnection& bus, const std::string& name, const ObjectNode& node,
                         const CloseTarget& target) {
    if (!target.may_send()) return false;
    BusMessage reply = bus.Call(name.c_str(), node.path.c_str(), "org.gtk.Actions", "List");
    if (!reply || sd_bus_message_enter_container(reply.get(), 'a', "s") < 0) return false;
    const char* action = nullptr;
    while (sd_bus_message_read(reply.get(), "s", &action) > 0) {
      if (std::string_view(action) == "quit") return true;
    }
    return false;
  }

  const std::string address_;
};

}  // namespace

std::unique_ptr<CloseRoute> MakeSessionBusCloseRoute(std::string address) {
  return std::make_unique<SessionBusCloseRoute>(std::move(address));
}
