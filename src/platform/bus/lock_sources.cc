/*
 * Keeps one yes-or-no answer for each of three sources and reports when the OR of the three
 * changes. Each source is asked by an asynchronous call whose reply reaches a static handler with
 * its Source as the data; after that, signals keep the answer current. Every reply ends in another
 * call or in Found(), NotThere() or Silent(), which set the state and pass through Settle(). The
 * handlers run inside sd_bus_process(), so the owner has to keep calling Process() for anything to
 * move, and the change is reported only after the messages and deadlines of that turn are dealt
 * with.
 */
#include "platform/bus/lock_sources.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bus/sd_bus_handles.h"

namespace {

// Every call to a source must be answered within this, in microseconds.
constexpr std::uint64_t kAnswerWithin = 1'000'000;

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// The steps that find logind's session of this program, in order.
enum class Step { kSessionById, kSessionByPid, kUser, kDisplay, kLockedHint };

// Microseconds on the monotonic clock, which sd-bus counts its deadlines
// on and the standard library's steady clock reads.
std::uint64_t Now() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The bus itself says that nobody owns the name, which is different from an error sent by logind.
// OnLogind() needs the difference: only in the second case can another way of finding the session
// succeed.
bool IsNotThere(const sd_bus_error* error) {
  return sd_bus_error_has_name(error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
         sd_bus_error_has_name(error, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

}  // namespace

// Must stay at one address: each Source points back to it, and sd-bus holds pointers to the
// sources as callback data.
struct LockSources::Impl {
  struct Source {
    Impl* impl = nullptr;
    const char* name = "";       // its bus name, as the user is told it
    const char* path = "";       // a screen saver's object
    const char* interface = "";  // a screen saver's interface
    sd_bus* bus = nullptr;
    bool locked = false;
    bool found = false;    // it has answered
    bool settled = false;  // it has answered, is not there, or is silent
    bool told = false;     // its silence has been told
    // Taken from the sender of a reply or from NameOwnerChanged. While it is empty no signal
    // passes the sender check, so state comes from the reply alone.
    std::string owner;     // the unique name that speaks for it
    std::string session;   // logind: the session's object
    // All logind replies share OnLogind(), which reads a reply according to this, so it is set
    // before the call goes out.
    Step step = Step::kSessionById;
    // When the call under way is due: sd-bus's own deadline does not run
    // while a bus that does not answer keeps the connection from starting.
    std::uint64_t answer_by = 0;
    // One slot for each source: storing a new call cancels the one before, and a reset means its
    // reply never reaches the handler.
    SdBusSlot call;     // the call under way
    SdBusSlot changes;  // logind: the session's PropertiesChanged
  };

  Impl(std::function<void()> changed, Tell tell)
      : changed_(std::move(changed)), tell_(std::move(tell)) {
    sd_bus* bus = nullptr;
    // A bus that cannot be opened leaves its handle null, and the sources on it then settle at
    // once as not there.
    if (sd_bus_open_system(&bus) >= 0) system_.reset(bus);
    bus = nullptr;
    if (sd_bus_open_user(&bus) >= 0) session_.reset(bus);
    Init(logind_, kLogind, "", "", system_.get());
    Init(gnome_, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver",
         session_.get());
    Init(freedesktop_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
         "org.freedesktop.ScreenSaver", session_.get());
    // With neither bus open, the third of these settles the last source, so tell_ can run before
    // the constructor has returned.
    StartLogind();
    StartScreenSaver(gnome_);
    StartScreenSaver(freedesktop_);
  }

  void Init(Source& source, const char* name, const char* path, const char* interface,
            sd_bus* bus) {
    source.impl = this;
    source.name = name;
    source.path = path;
    source.interface = interface;
    source.bus = bus;
  }

  std::array<Source*, 3> Sources() { return {&logind_, &gnome_, &freedesktop_}; }

  bool Locked() const { return logind_.locked || gnome_.locked || freedesktop_.locked; }

  // The source has answered, is not there or is silent: once all have, a
  // watch that sees none is told so.
  void Settle(Source& source) {
    source.settled = true;
    if (concluded_) return;
    for (Source* s : Sources())
      if (!s->settled) return;
    // Set before the verdict is drawn, so it is drawn once: sources that leave or return later do
    // not bring the line up again.
    concluded_ = true;
    // A silent source already has its own line and is on the bus, so the line below would
    // contradict it.
    for (Source* s : Sources())
      if (s->found || s->told) return;
    tell_(
        "tarvok: /p cannot see the lock here: neither logind nor a screen saver is on the bus; "
        "the limit counts all the time");
  }

  // Also the end for replies that cannot be read and calls that cannot be sent. Dropping the call
  // keeps a late reply from changing the state; `found` is left as it was.
  void NotThere(Source& source) {
    source.locked = false;
    source.answer_by = 0;
    source.call.reset();
    Settle(source);
  }

  // Reached from sd-bus's own timeout or from CheckDeadlines(), whichever notices first; `told`
  // keeps the two from giving two lines. With answer_by at 0, later turns do not find the source
  // overdue again.
  void Silent(Source& source) {
    source.locked = false;
    source.answer_by = 0;
    if (!source.told) {
      source.told = true;
      tell_("tarvok: /p: " + std::string(source.name) +
            " does not answer within 1 s; it counts as unlocked");
    }
    Settle(source);
  }

  // Replies and signals both end here. A signal that comes while a call is under way is as good as
  // its answer, so it clears the deadline too.
  void Found(Source& source, bool locked) {
    source.answer_by = 0;
    source.found = true;
    source.locked = locked;
    Settle(source);
  }

  // An answer that is an error: silence, no such source, or neither.
  // True when the error was handled here.
  bool Failed(Source& source, sd_bus_message* reply) {
    if (!sd_bus_message_is_method_error(reply, nullptr)) return false;
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    // sd-bus reports a call that ran out of time as an error reply to the same handler, so silence
    // is told from absence here.
    if (sd_bus_message_get_errno(reply) == ETIMEDOUT ||
        sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY)) {
      Silent(source);
    } else {
      NotThere(source);
    }
    return true;
  }

  // Sends without waiting. A call that cannot be built or queued settles the source as not there,
  // so callers have no result to check. `types` is an sd-bus signature, and `args` must match it
  // in number and width.
  template <typename... Args>
  void Call(Source& source, const char* path, const char* interface, const char* member,
            sd_bus_message_handler_t handler, const char* types = nullptr, Args... args) {
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(source.bus, &raw, source.name, path, interface, member);
    SdBusMessage message(raw);
    // A source that is not running is not started to answer.
    if (r >= 0) r = sd_bus_message_set_auto_start(message.get(), 0);
    if (r >= 0 && types != nullptr) r = sd_bus_message_append(message.get(), types, args...);
    sd_bus_slot* slot = nullptr;
    if (r >= 0)
      r = sd_bus_call_async(source.bus, &slot, message.get(), handler, &source, kAnswerWithin);
    if (r < 0) {
      NotThere(source);
      return;
    }
    // Replacing the slot cancels an earlier call of this source, so an old reply cannot be read
    // under a newer step.
    source.call.reset(slot);
    source.answer_by = Now() + kAnswerWithin;
  }

  // Without `keep` the match belongs to the connection and lasts as long as it does. With `keep`
  // the caller can drop it, as is needed for a session's object, which changes when logind is
  // looked up again.
  void Match(Source& source, const std::string& rule, sd_bus_message_handler_t handler,
             SdBusSlot* keep = nullptr) {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_match_async(source.bus, keep != nullptr ? &slot : nullptr, rule.c_str(),
                                   handler, nullptr, &source);
    if (r >= 0 && keep != nullptr) keep->reset(slot);
  }

  void WatchOwner(Source& source) {
    Match(source,
          "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
          "member='NameOwnerChanged',arg0='" +
              std::string(source.name) + "'",
          &Impl::OnOwnerChanged);
  }

  // ---- logind

  void StartLogind() {
    if (logind_.bus == nullptr) return NotThere(logind_);
    // Sent ahead of the first question, so that an owner who changes while the question is under
    // way is noticed.
    WatchOwner(logind_);
    FindSession(Step::kSessionById);
  }

  void FindSession(Step step) {
    Source& s = logind_;
    s.step = step;
    // The lookup may be a second one, after logind came back: the old object and its signals no
    // longer count.
    s.session.clear();
    s.changes.reset();
    const char* id = std::getenv("XDG_SESSION_ID");
    switch (step) {
      case Step::kSessionById:
        // An unset and an empty variable are treated alike, and the next step starts without a
        // call.
        if (id == nullptr || *id == '\0') return FindSession(Step::kSessionByPid);
        return Call(s, kLogindPath, kManager, "GetSession", &Impl::OnLogind, "s", id);
      case Step::kSessionByPid:
        return Call(s, kLogindPath, kManager, "GetSessionByPID", &Impl::OnLogind, "u",
                    static_cast<std::uint32_t>(getpid()));
      case Step::kUser:
        return Call(s, kLogindPath, kManager, "GetUser", &Impl::OnLogind, "u",
                    static_cast<std::uint32_t>(getuid()));
      // The calls of kDisplay and kLockedHint need an object path from an earlier reply, so
      // OnLogind() and AskLockedHint() send them.
      default:
        return;
    }
  }

  void FollowSession(const char* path) {
    Source& s = logind_;
    s.session = path;
    // The match goes out before the question: a lock that falls between the two then arrives as a
    // signal instead of being missed.
    Match(s,
          "type='signal',path='" + s.session +
              "',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
              "arg0='org.freedesktop.login1.Session'",
          &Impl::OnSessionChanged, &s.changes);
    AskLockedHint();
  }

  void AskLockedHint() {
    logind_.step = Step::kLockedHint;
    Call(logind_, logind_.session.c_str(), kProperties, "Get", &Impl::OnLogind, "ss",
         "org.freedesktop.login1.Session", "LockedHint");
  }

  // Moves the lookup on by one step with each reply. Where XDG_SESSION_ID is unset and the process
  // belongs to no session, the path is GetSessionByPID (error), GetUser, the user's Display, then
  // LockedHint of the session that Display names.
  static int OnLogind(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& s = *static_cast<Source*>(data);
    Impl& impl = *s.impl;
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      const sd_bus_error* error = sd_bus_message_get_error(reply);
      // No session by one way: the next is tried.
      if (!IsNotThere(error) && sd_bus_message_get_errno(reply) != ETIMEDOUT) {
        if (s.step == Step::kSessionById) return impl.FindSession(Step::kSessionByPid), 0;
        if (s.step == Step::kSessionByPid) return impl.FindSession(Step::kUser), 0;
      }
      impl.Failed(s, reply);
      return 0;
    }
    // Recorded before FollowSession() adds its match, since OnSessionChanged() drops whatever does
    // not come from this name.
    if (const char* sender = sd_bus_message_get_sender(reply)) s.owner = sender;
    const char* path = nullptr;
    int locked = 0;
    switch (s.step) {
      case Step::kSessionById:
      case Step::kSessionByPid:
        // `path` points into the reply, which does not outlive the handler; FollowSession() makes
        // its own copy.
        if (sd_bus_message_read(reply, "o", &path) < 0) return impl.NotThere(s), 0;
        impl.FollowSession(path);
        break;
      case Step::kUser:
        if (sd_bus_message_read(reply, "o", &path) < 0) return impl.NotThere(s), 0;
        s.step = Step::kDisplay;
        impl.Call(s, path, kProperties, "Get", &Impl::OnLogind, "ss", "org.freedesktop.login1.User",
                  "Display");
        break;
      case Step::kDisplay: {
        const char* id = nullptr;
        // Display is a pair of session id and object path. An object path cannot be empty, so
        // logind gives "/" for a user without a graphical session.
        if (sd_bus_message_read(reply, "v", "(so)", &id, &path) < 0 || std::strcmp(path, "/") == 0)
          return impl.NotThere(s), 0;
        impl.FollowSession(path);
        break;
      }
      case Step::kLockedHint:
        if (sd_bus_message_read(reply, "v", "b", &locked) < 0) return impl.NotThere(s), 0;
        impl.Found(s, locked != 0);
        break;
    }
    return 0;
  }

  // The message holds an interface name, a dictionary of changed values and a list of names that
  // changed without a value. They have to be read in that order, each container left before the
  // next is entered.
  static int OnSessionChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& s = *static_cast<Source*>(data);
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr || s.owner != sender) return 0;
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0) return 0;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(message, "s", &key) < 0) return 0;
      int locked = 0;
      // Each value has to be consumed, by reading or by skipping it, or the entry cannot be left
      // and the rest of the dictionary is out of reach.
      if (std::strcmp(key, "LockedHint") == 0 &&
          sd_bus_message_read(message, "v", "b", &locked) >= 0) {
        s.impl->Found(s, locked != 0);
      } else if (sd_bus_message_skip(message, "v") < 0) {
        return 0;
      }
      if (sd_bus_message_exit_container(message) < 0) return 0;
    }
    if (sd_bus_message_exit_container(message) < 0) return 0;
    // A property that changed without its value is asked for.
    if (sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
    const char* name = nullptr;
    while (sd_bus_message_read(message, "s", &name) > 0) {
      if (std::strcmp(name, "LockedHint") == 0) s.impl->AskLockedHint();
    }
    return 0;
  }

  // ---- the screen savers

  void StartScreenSaver(Source& s) {
    if (s.bus == nullptr) return NotThere(s);
    WatchOwner(s);
    // The rule names no sender, so this matches the signal from whoever emits it;
    // OnActiveChanged() does the sorting.
    Match(s, "type='signal',interface='" + std::string(s.interface) + "',member='ActiveChanged'",
          &Impl::OnActiveChanged);
    Call(s, s.path, s.interface, "GetActive", &Impl::OnActive);
  }

  static int OnActive(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto& s = *static_cast<Source*>(data);
    if (s.impl->Failed(s, reply)) return 0;
    int active = 0;
    if (sd_bus_message_read(reply, "b", &active) < 0) return s.impl->NotThere(s), 0;
    // From here on ActiveChanged from this connection is accepted.
    if (const char* sender = sd_bus_message_get_sender(reply)) s.owner = sender;
    s.impl->Found(s, active != 0);
    return 0;
  }

  static int OnActiveChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& s = *static_cast<Source*>(data);
    const char* sender = sd_bus_message_get_sender(message);
    // Another program may send a signal of that name; only the owner of the
    // screen saver's name speaks for it.
    if (sender == nullptr || s.owner != sender) return 0;
    int active = 0;
    if (sd_bus_message_read(message, "b", &active) >= 0) s.impl->Found(s, active != 0);
    return 0;
  }

  // ---- both

  static int OnOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    // Going from ":1.5" to "" leaves the source unlocked with no call under way; going from "" to
    // ":1.9" asks the newcomer. What the old owner said is dropped in both cases, so the source
    // counts as unlocked until a new answer comes.
    auto& s = *static_cast<Source*>(data);
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::strcmp(name, s.name) != 0) return 0;
    s.locked = false;
    s.owner = new_owner;
    s.call.reset();
    s.answer_by = 0;
    s.changes.reset();
    if (s.owner.empty()) return 0;
    // Only logind needs its session looked up afresh; a screen saver's object has a fixed path.
    if (&s == &s.impl->logind_) {
      s.impl->FindSession(Step::kSessionById);
    } else {
      s.impl->Call(s, s.path, s.interface, "GetActive", &Impl::OnActive);
    }
    return 0;
  }

  void Close(sd_bus* bus) {
    for (Source* s : Sources()) {
      if (s->bus != bus) continue;
      // The slots go before the handle below, because they keep the connection alive.
      s->call.reset();
      s->changes.reset();
      s->bus = nullptr;
      NotThere(*s);
    }
    if (system_.get() == bus) system_.reset();
    if (session_.get() == bus) session_.reset();
  }

  void Process(sd_bus* bus) {
    for (;;) {
      // One call handles at most one message, and more may already be read into sd-bus's own
      // queue, where poll() on the descriptor would not show them. Hence the loop until nothing is
      // left; after Close() the pointer must not be used again.
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) {
        Close(bus);
        break;
      }
      if (r == 0) break;
    }
  }

  // Sources whose answer is overdue count as silent; the calls stay, and a
  // late answer is still taken.
  void CheckDeadlines() {
    std::uint64_t now = Now();
    for (Source* s : Sources())
      if (s->answer_by != 0 && now >= s->answer_by) Silent(*s);
  }

  // The earliest deadline of a call under way on `bus`, if any.
  std::uint64_t EarliestDeadline(sd_bus* bus) {
    // Means no deadline, the same value that sd_bus_get_timeout() uses.
    std::uint64_t earliest = UINT64_MAX;
    for (Source* s : Sources())
      if (s->bus == bus && s->answer_by != 0) earliest = std::min(earliest, s->answer_by);
    return earliest;
  }

  // Compares with what was last told, not with each signal: a second source that locks while the
  // first is locked, or a lock and unlock within one turn, gives no call.
  void TellChange() {
    bool locked = Locked();
    if (locked == told_locked_) return;
    told_locked_ = locked;
    changed_();
  }

  std::function<void()> changed_;
  Tell tell_;
  // Before the sources, whose slots hold the connections.
  SdBus system_;
  SdBus session_;
  Source logind_;
  Source gnome_;
  Source freedesktop_;
  bool concluded_ = false;
  bool told_locked_ = false;
};

LockSources::LockSources(std::function<void()> changed, Tell tell)
    : impl_(std::make_unique<Impl>(std::move(changed), std::move(tell))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
LockSources::~LockSources() = default;

bool LockSources::Locked() const { return impl_->Locked(); }

int LockSources::LockedSources() const {
  return impl_->logind_.locked + impl_->gnome_.locked + impl_->freedesktop_.locked;
}

sd_bus* LockSources::Bus(std::size_t bus) const {
  return bus == 0 ? impl_->system_.get() : impl_->session_.get();
}

BusWait LockSources::Wait(std::size_t bus) const {
  sd_bus* connection = Bus(bus);
  if (connection == nullptr) return {};
  BusWait wait;
  wait.fd = sd_bus_get_fd(connection);
  int events = sd_bus_get_events(connection);
  wait.write = events > 0 && (events & POLLOUT) != 0;
  std::uint64_t until = UINT64_MAX;
  // An absolute time on the monotonic clock, so it can be compared with the sources' own
  // deadlines.
  if (sd_bus_get_timeout(connection, &until) <= 0) until = UINT64_MAX;
  until = std::min(until, impl_->EarliestDeadline(connection));
  if (until != UINT64_MAX) {
    std::uint64_t now = Now();
    std::uint64_t left = until > now ? until - now : 0;
    // Rounded up: 1 µs left gives 1 ms and 1500 µs give 2 ms. Rounded down, the loop would wake
    // before the deadline and spin with a timeout of 0.
    wait.timeout = std::chrono::milliseconds((left + 999) / 1000);
  }
  return wait;
}

void LockSources::Process(std::size_t bus) {
  if (sd_bus* connection = Bus(bus)) impl_->Process(connection);
  // Covers the sources of both buses, even when `bus` is closed. The report comes last, so one
  // turn calls `changed` at most once.
  impl_->CheckDeadlines();
  impl_->TellChange();
}
