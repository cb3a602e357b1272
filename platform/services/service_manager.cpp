/*
 * Talks to systemd over one D-Bus connection and turns its unit data into service records. Connect
 * picks the local bus, a given address or an ssh tunnel, waits for the bus's greeting under a
 * deadline and hands the connection to the new object, which closes it when destroyed. List takes
 * all units from one call and then asks each running one for its freezer state; Query gets
 * everything about one unit from a single property reply. Both derive the state through
 * StateFromUnit, so they agree on it.
 */
#include "platform/services/service_manager.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdint>
#include <cstring>

namespace services {
namespace {

constexpr char kDestination[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";
constexpr char kServiceSuffix[] = ".service";
// In microseconds, so 10 seconds. The timeout message in WaitReady and ssh's ConnectTimeout in
// RemoteAddress spell out the same limit and have to change with it.
constexpr uint64_t kTimeoutUsec = 10'000'000;

// Frees the error at the end of a scope.
struct BusError {
  sd_bus_error e = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&e); }
};

// Drops the reference a call handed over. Strings read from a message point into it, so they must
// be copied before this runs.
struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;

// Prefers the message of the bus error, which says more than a number. Otherwise `r` is read as an
// errno value of either sign, since sd-bus returns them negated: -ETIMEDOUT gives the text of
// ETIMEDOUT.
std::string Describe(std::string_view what, int r, const sd_bus_error* e = nullptr) {
  std::string text(what);
  text += ": ";
  if (e != nullptr && sd_bus_error_is_set(e) && e->message != nullptr) {
    text += e->message;
  } else {
    text += std::strerror(r < 0 ? -r : r);
  }
  return text;
}

bool EndsWith(std::string_view text, std::string_view end) {
  // The length is compared first, because for a shorter text the subtraction would wrap around and
  // substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A host for ssh: "[user@]host" made of name characters only, never an option.
bool IsHostText(std::string_view host) {
  // ssh would read a leading '-' as an option, and a leading '@' leaves the user name empty.
  if (host.empty() || host.front() == '-' || host.front() == '@') return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == '@' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// A value of a D-Bus address: bytes other than the always-safe ones as %XX.
std::string EscapeAddressValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte from 0x80 up could be negative as a plain char and c >> 4 would then
  // index before kHex. '=' is 0x3d and becomes "%3d".
  for (unsigned char c : value) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '/' || c == '.' || c == '*';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The remote system bus through ssh and the remote stdio bridge. BatchMode keeps ssh
// from asking for a password on a terminal nobody watches.
std::string RemoteAddress(std::string_view host) {
  // The order matters: "--" ends ssh's options, so what follows is the host and then the command
  // to run there.
  const std::string_view args[] = {"-xT", "-oBatchMode=yes",     "-oConnectTimeout=10", "--",
                                   host,  "systemd-stdio-bridge"};
  std::string address = "unixexec:path=ssh";
  for (size_t i = 0; i < std::size(args); ++i) {
    // Numbering starts at 1 because argv0 is the program's own name. The host "admin@far-host" is
    // the fifth argument and becomes ",argv5=admin%40far-host"; a bare comma or '=' in a value
    // would break up the address.
    address += ",argv" + std::to_string(i + 1) + "=" + EscapeAddressValue(args[i]);
  }
  return address;
}

// The monotonic clock keeps a deadline right when the wall clock is set during the wait.
uint64_t NowUsec() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// Runs the connection until its greeting is answered, at most kTimeoutUsec; the bus's
// own limit for that is far longer.
bool WaitReady(sd_bus* bus, std::string* error) {
  const uint64_t deadline = NowUsec() + kTimeoutUsec;
  for (;;) {
    int r = sd_bus_is_ready(bus);
    if (r > 0) return true;
    if (r < 0) {
      *error = Describe("service manager connection", r);
      return false;
    }
    r = sd_bus_process(bus, nullptr);
    if (r < 0) {
      *error = Describe("service manager connection", r);
      return false;
    }
    // Something was handled and more may already be queued, so go round again; sleeping is right
    // only when there was nothing to do.
    if (r > 0) continue;
    uint64_t now = NowUsec();
    // Checked before the subtraction below, which is unsigned and would wrap to a huge wait once
    // the deadline has passed.
    if (now >= deadline) {
      *error = "service manager connection: no answer within 10 seconds";
      return false;
    }
    r = sd_bus_wait(bus, deadline - now);
    if (r < 0) {
      *error = Describe("service manager connection", r);
      return false;
    }
  }
}

// Reads the unit properties this layer uses out of a GetAll reply (an a{sv} array),
// skipping all others.
bool ReadUnitProperties(sd_bus_message* reply, ServiceInfo* info, std::string* load_state,
                        std::string* active_state, std::string* freezer_state) {
  if (sd_bus_message_enter_container(reply, 'a', "{sv}") < 0) return false;
  for (;;) {
    // Answers 0 at the end of the array, which is the normal way out of the loop.
    int r = sd_bus_message_enter_container(reply, 'e', "sv");
    if (r < 0) return false;
    if (r == 0) break;
    const char* key = nullptr;
    if (sd_bus_message_read(reply, "s", &key) < 0) return false;
    std::string* target = nullptr;
    std::string_view k = key;
    if (k == "Id")
      target = &info->name;
    else if (k == "Description")
      target = &info->display_name;
    else if (k == "LoadState")
      target = load_state;
    else if (k == "ActiveState")
      target = active_state;
    else if (k == "FreezerState")
      target = freezer_state;
    if (target != nullptr) {
      const char* value = nullptr;
      // Reads a variant that must hold a string; a wanted property of another type makes the whole
      // reply malformed.
      if (sd_bus_message_read(reply, "v", "s", &value) < 0) return false;
      *target = value;
    } else if (sd_bus_message_skip(reply, "v") < 0) {
      return false;
    }
    // An entry can be left only once its key and value are both consumed, which is why unwanted
    // values are skipped explicitly.
    if (sd_bus_message_exit_container(reply) < 0) return false;
  }
  return sd_bus_message_exit_container(reply) >= 0;
}

}  // namespace

// The freezer state counts only for a unit that is up: "reloading" with "freezing" is pause
// pending, while "deactivating" with "frozen" stays stop pending. An empty or unfamiliar freezer
// state leaves such a unit running.
ServiceState StateFromUnit(std::string_view active_state, std::string_view freezer_state) {
  if (active_state == "active" || active_state == "reloading" || active_state == "refreshing") {
    if (freezer_state == "frozen") return ServiceState::kPaused;
    if (freezer_state == "freezing") return ServiceState::kPausePending;
    if (freezer_state == "thawing") return ServiceState::kContinuePending;
    return ServiceState::kRunning;
  }
  if (active_state == "activating") return ServiceState::kStartPending;
  if (active_state == "deactivating") return ServiceState::kStopPending;
  if (active_state == "inactive" || active_state == "failed") return ServiceState::kStopped;
  return ServiceState::kUnknown;
}

std::unique_ptr<ServiceManager> ServiceManager::Connect(const ManagerLocation& location,
                                                        std::string* error) {
  sd_bus* raw = nullptr;
  int r;
  // With both fields empty the library finds the system bus itself. When both are set, the host
  // wins and bus_address is ignored.
  if (location.host.empty() && location.bus_address.empty()) {
    r = sd_bus_open_system(&raw);
    if (r < 0) {
      *error = Describe("system bus", r);
      return nullptr;
    }
  } else {
    std::string address;
    if (!location.host.empty()) {
      if (!IsHostText(location.host)) {
        *error = "service manager of \"" + location.host + "\": not a host name";
        return nullptr;
      }
      address = RemoteAddress(location.host);
    } else {
      address = location.bus_address;
    }
    r = sd_bus_new(&raw);
    if (r < 0) {
      *error = Describe("service manager connection", r);
      return nullptr;
    }
    Bus bus(raw);
    // Address and client mode must be set before the start. Client mode makes the connection
    // introduce itself with the Hello call that a message bus expects from a peer.
    if ((r = sd_bus_set_address(raw, address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(raw, 1)) < 0 || (r = sd_bus_start(raw)) < 0) {
      *error = Describe("service manager connection", r);
      return nullptr;
    }
    // Gives up ownership without closing, so that the guard below, shared by both branches, is the
    // only owner; two would close the connection twice.
    bus.release();
  }
  Bus bus(raw);
  // Becomes the default limit of the later method calls, which set none of their own. WaitReady
  // keeps a separate limit for the greeting.
  if ((r = sd_bus_set_method_call_timeout(raw, kTimeoutUsec)) < 0) {
    *error = Describe("service manager connection", r);
    return nullptr;
  }
  // Opening or starting only begins the handshake, so a host that ssh cannot reach shows up here.
  // That is why the host's name is added to this error.
  if (!WaitReady(raw, error)) {
    if (!location.host.empty()) *error = "host \"" + location.host + "\": " + *error;
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot call it. From here the object owns the
  // connection.
  return std::unique_ptr<ServiceManager>(new ServiceManager(bus.release()));
}

ServiceManager::~ServiceManager() { BusUnref()(bus_); }

bool ServiceManager::FreezerState(const char* path, std::string* state, std::string* error) {
  BusError e;
  char* value = nullptr;
  int r = sd_bus_get_property_string(bus_, kDestination, path, kUnitInterface, "FreezerState", &e.e,
                                     &value);
  if (r < 0) {
    // Managers older than the freezer have no such property: such a unit is never frozen.
    if (sd_bus_error_has_name(&e.e, SD_BUS_ERROR_UNKNOWN_PROPERTY)) {
      state->clear();
      return true;
    }
    *error = Describe(std::string("freezer state of ") + path, r, &e.e);
    return false;
  }
  *state = value;
  // sd-bus hands this string over as a malloc'd copy, unlike strings read from a message.
  std::free(value);
  return true;
}

bool ServiceManager::List(bool active_only, std::vector<ServiceInfo>* services,
                          std::string* error) {
  services->clear();
  BusError e;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "ListUnits", &e.e,
                             &raw, "");
  Message reply(raw);
  if (r < 0) {
    *error = Describe("list of services", r, &e.e);
    return false;
  }
  constexpr char kBadReply[] = "list of services: malformed answer of the service manager";
  if (sd_bus_message_enter_container(raw, 'a', "(ssssssouso)") < 0) {
    *error = kBadReply;
    return false;
  }
  struct Unit {
    ServiceInfo info;
    std::string active_state;
    std::string path;
  };
  // Collected before any freezer query, keeping the path to ask about and the raw active state
  // that StateFromUnit needs a second time.
  std::vector<Unit> units;
  for (;;) {
    const char *name, *description, *load_state, *active_state, *sub_state, *following, *path,
        *job_type, *job_path;
    uint32_t job_id;
    // Each unit is a struct of ten fields. All have to be read to reach the next unit, though only
    // five are used.
    r = sd_bus_message_read(raw, "(ssssssouso)", &name, &description, &load_state, &active_state,
                            &sub_state, &following, &path, &job_id, &job_type, &job_path);
    if (r < 0) {
      *error = kBadReply;
      return false;
    }
    if (r == 0) break;
    // Units that are only referenced somewhere, without a unit file, are no services.
    if (!EndsWith(name, kServiceSuffix) || std::string_view(load_state) == "not-found") continue;
    // With no freezer state yet, this state is provisional: a frozen unit counts as running here,
    // which is what selects it for the question below.
    units.push_back({{name, description, StateFromUnit(active_state, "")}, active_state, path});
  }
  for (Unit& unit : units) {
    // Only a running unit can be frozen; ListUnits does not tell, so ask those.
    if (unit.info.state == ServiceState::kRunning) {
      std::string freezer;
      // One failed question fails the whole list. `services` may then hold the units handled so
      // far, so it means something only after true.
      if (!FreezerState(unit.path.c_str(), &freezer, error)) return false;
      unit.info.state = StateFromUnit(unit.active_state, freezer);
    }
    // Tested after the freezer state is in: a frozen unit is paused, not stopped, and stays in the
    // list.
    if (active_only && unit.info.state == ServiceState::kStopped) continue;
    services->push_back(std::move(unit.info));
  }
  return true;
}

bool ServiceManager::Query(std::string_view name, std::optional<ServiceInfo>* info,
                           std::string* error) {
  // Cleared first, so each return below that finds no service leaves it empty, whatever the caller
  // passed in.
  info->reset();
  std::string unit(name);
  // The suffix also keeps other unit types out: "tick.socket" is asked for as
  // "tick.socket.service", which is not that socket.
  if (!EndsWith(unit, kServiceSuffix)) unit += kServiceSuffix;

  BusError e;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(bus_, kDestination, kManagerPath, kManagerInterface, "GetUnit", &e.e,
                             &raw, "s", unit.c_str());
  Message reply(raw);
  if (r < 0) {
    if (sd_bus_error_has_name(&e.e, "org.freedesktop.systemd1.NoSuchUnit")) return true;
    *error = Describe("service " + unit, r, &e.e);
    return false;
  }
  const char* path = nullptr;
  if (sd_bus_message_read(raw, "o", &path) < 0) {
    *error = "service " + unit + ": malformed answer of the service manager";
    return false;
  }
  std::string unit_path = path;

  sd_bus_message* raw_props = nullptr;
  // One call brings all the properties. A manager without a freezer just leaves FreezerState out,
  // so freezer_state stays empty and the unknown-property case of FreezerState() does not arise.
  r = sd_bus_call_method(bus_, kDestination, unit_path.c_str(), "org.freedesktop.DBus.Properties",
                         "GetAll", &e.e, &raw_props, "s", kUnitInterface);
  Message props(raw_props);
  if (r < 0) {
    *error = Describe("service " + unit, r, &e.e);
    return false;
  }
  ServiceInfo found;
  std::string load_state, active_state, freezer_state;
  if (!ReadUnitProperties(raw_props, &found, &load_state, &active_state, &freezer_state)) {
    *error = "service " + unit + ": malformed answer of the service manager";
    return false;
  }
  // GetUnit also succeeds for a unit that others merely refer to; like List, this treats it as no
  // service.
  if (load_state == "not-found") return true;
  // The manager's own Id is preferred, since it can differ from the name asked for when that is an
  // alias.
  if (found.name.empty()) found.name = unit;
  found.state = StateFromUnit(active_state, freezer_state);
  *info = std::move(found);
  return true;
}

}  // namespace services
