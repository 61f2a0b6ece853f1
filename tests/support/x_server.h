#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11/xcb_connection.h"
#include "support/child_process.h"

/// Whether a server answers on the local sockets (abstract or in
/// /tmp/.X11-unix) of display `number`.
[[nodiscard]] bool LocalSocketsAnswer(const std::string& number);

/// A private X server (Xvfb) for one test, with openbox as its window
/// manager where asked. It holds a connection of its own for as long as it
/// runs, so the server does not reset when the test's clients come and go.
class XServer {
 public:
  enum class Manager { kNone, kOpenbox };
  /// Whether the server can tell which process a local client is
  /// (X-Resource), as Xvfb and Xorg can, or not.
  enum class ClientProcesses { kKnown, kUnknown };

  /// Whether it also takes clients over TCP, on port 6000 + its number, or
  /// only there.
  enum class Tcp { kNo, kYes, kOnly };

  /// Starts the server (and the manager, until it has taken the root),
  /// keeping the manager's files in `dir`. With `auth`, it takes only the
  /// clients that show a cookie of that authority file.
  XServer(Manager manager, const TempDir& dir,
          ClientProcesses client_processes = ClientProcesses::kKnown, Tcp tcp = Tcp::kNo,
          const std::filesystem::path& auth = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  /// The display's name, such as ":3".
  [[nodiscard]] const std::string& display() const { return display_; }
  /// Its number, such as "3".
  [[nodiscard]] std::string number() const { return display_.substr(1); }
  /// "DISPLAY=..." for a client's environment.
  [[nodiscard]] std::string DisplayEnv() const { return "DISPLAY=" + display_; }

  /// Leaves on the root what a window manager that closed windows leaves
  /// when it has gone: its properties, naming a check window that no longer
  /// exists.
  void LeaveGoneManagersProperties();
  /// Stops the server, as one that hangs: it takes connections but answers
  /// nothing until Thaw(), which the destructor also does.
  void Freeze();
  void Thaw();
  /// Sends `window` a client message of the type named `type` and waits
  /// until the server has handled it.
  void SendMessage(std::uint32_t window, const std::string& type);
  /// Waits until the window manager, if there is one, has handled every
  /// request sent to it so far, and sent whatever it sends in answer.
  void SyncWithManager();

 private:
  xcb_atom_t Intern(const std::string& name);
  [[nodiscard]] xcb_connection_t* c() const { return connection_->get(); }

  std::unique_ptr<ChildProcess> xvfb_;
  std::unique_ptr<ChildProcess> manager_;
  std::string display_;
  std::unique_ptr<XcbConnection> connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};
