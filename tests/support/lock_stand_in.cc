// A lock source for tests, on the bus at the address given: logind (with
// one session whose LockedHint it sets) or a screen saver of the given name
// (GetActive, ActiveChanged). SIGUSR1 locks, SIGUSR2 unlocks, SIGTERM ends
// it. It prints "ready" once its name is taken.
//
//   lock_stand_in ADDRESS logind [no-session]   GetSession and GetSessionByPID
//                                               fail: the session is found
//                                               through GetUser's Display
//   lock_stand_in ADDRESS org.gnome.ScreenSaver [hang]   takes calls and
//                                                        never answers them
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kSession[] = "/org/freedesktop/login1/session/_31";
constexpr char kUser[] = "/org/freedesktop/login1/user/_1000";

// Set by main and SetLocked and read by the bus callbacks, which run inside sd_bus_process on this
// same thread, so no locking is needed.
bool locked = false;
bool hang = false;
bool no_session = false;
std::string name;
std::string path;

int Fail(const char* what, int r) {
  std::fprintf(stderr, "lock_stand_in: %s: %s\n", what, std::strerror(-r));
  return 1;
}

// Serves both lookups and never reads the argument, so whatever session id or PID is asked for,
// the answer is the one session. The negative value from sd_bus_error_set makes sd-bus send the
// error as the reply.
int GetSession(sd_bus_message* call, void*, sd_bus_error* error) {
  if (no_session)
    return sd_bus_error_set(error, "org.freedesktop.login1.NoSuchSession", "no session");
  return sd_bus_reply_method_return(call, "o", kSession);
}

int GetUser(sd_bus_message* call, void*, sd_bus_error*) {
  return sd_bus_reply_method_return(call, "o", kUser);
}

int GetLocked(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
              sd_bus_error*) {
  // "b" takes an int from the variable arguments, which a bool is promoted to.
  return sd_bus_message_append(reply, "b", locked);
}

// Answers even under no-session, which leaves this property as the way to the session's path.
int GetDisplay(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
               sd_bus_error*) {
  return sd_bus_message_append(reply, "(so)", "31", kSession);
}

int GetActive(sd_bus_message* call, void*, sd_bus_error*) {
  // A positive result marks the call as handled, so sd-bus sends no error in its place and the
  // caller waits until its own timeout.
  if (hang) return 1;  // taken, never answered
  return sd_bus_reply_method_return(call, "b", locked);
}

const sd_bus_vtable kManager[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetSession", "s", "o", GetSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSessionByPID", "u", "o", GetSession, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetUser", "u", "o", GetUser, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};

// The change flag is what lets SetLocked announce LockedHint through
// sd_bus_emit_properties_changed.
const sd_bus_vtable kSessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("LockedHint", "b", GetLocked, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kUserTable[] = {SD_BUS_VTABLE_START(0),
                                    SD_BUS_PROPERTY("Display", "(so)", GetDisplay, 0, 0),
                                    SD_BUS_VTABLE_END};

const sd_bus_vtable kScreenSaver[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetActive", "", "b", GetActive, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ActiveChanged", "b", 0), SD_BUS_VTABLE_END};

// The flag is stored before the signal goes out, because sd-bus calls GetLocked to fill in the new
// LockedHint. A repeated lock is announced again, as the old value is not compared.
int SetLocked(sd_bus* bus, bool now) {
  locked = now;
  if (name == "logind")
    return sd_bus_emit_properties_changed(bus, kSession, "org.freedesktop.login1.Session",
                                          "LockedHint", nullptr);
  return sd_bus_emit_signal(bus, path.c_str(), name.c_str(), "ActiveChanged", "b", locked);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  name = argv[2];
  for (int i = 3; i < argc; ++i) {
    hang = hang || std::strcmp(argv[i], "hang") == 0;
    no_session = no_session || std::strcmp(argv[i], "no-session") == 0;
  }
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT}) sigaddset(&signals, s);
  // Blocked before the connection is made: a SIGUSR1 that comes during setup stays pending for
  // signal_fd, where its default action would have ended the process.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, argv[1]);
  // Makes sd-bus introduce itself to the bus daemon on start, without which no name could be
  // requested.
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r < 0) return Fail("connect", r);
  if (name == "logind") {
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", kManager, nullptr);
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus, nullptr, kSession, "org.freedesktop.login1.Session",
                                   kSessionTable, nullptr);
    if (r >= 0)
      r = sd_bus_add_object_vtable(bus, nullptr, kUser, "org.freedesktop.login1.User", kUserTable,
                                   nullptr);
    // Requested after the objects are in place, so a client that sees the name appear finds them
    // there.
    if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
  } else {
    // The name serves as interface too, and gives the path: org.gnome.ScreenSaver becomes
    // /org/gnome/ScreenSaver.
    path = "/" + name;
    for (char& c : path)
      if (c == '.') c = '/';
    r = sd_bus_add_object_vtable(bus, nullptr, path.c_str(), name.c_str(), kScreenSaver, nullptr);
    if (r >= 0) r = sd_bus_request_name(bus, name.c_str(), 0);
  }
  if (r < 0) return Fail("serve", r);
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    // Each call handles at most one message, so this runs until nothing is left. A message already
    // read into sd-bus's queue would not wake the poll below.
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) return Fail("process", r);
    r = sd_bus_flush(bus);
    pollfd fds[] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0},
                    {signal_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Bus traffic alone goes back to the top, where sd_bus_process takes it.
    if ((fds[1].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    if (read(signal_fd, &info, sizeof info) != sizeof info) continue;
    // One signal is read per round; if another is pending, signal_fd stays readable and the next
    // poll returns at once.
    if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2) {
      r = SetLocked(bus, info.ssi_signo == SIGUSR1);
      if (r < 0) return Fail("signal", r);
      sd_bus_flush(bus);
    } else {
      sd_bus_flush_close_unref(bus);
      return 0;
    }
  }
}
