// D-Bus peers for tests: a private bus daemon listening on a socket in its own folder, a
// stand-in of the service manager (its unit list and unit properties) on such a bus, and
// an ssh that reaches the private bus as if it were a remote host's system bus. Each
// ends with its object. Used from the test's main thread.
#ifndef QX_TESTS_SUPPORT_PRIVATE_BUS_H_
#define QX_TESTS_SUPPORT_PRIVATE_BUS_H_

#include <memory>
#include <string>
#include <vector>

#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace qxtest {

class PrivateBus {
 public:
  // Starts the daemon and waits for it to listen; a failure is a test failure.
  PrivateBus();
  // The bus's D-Bus address ("unix:path=...,guid=..."); empty when it did not start.
  const std::string& address() const { return address_; }
  // The path of the bus's socket.
  std::string socket_path() const { return dir_.File("bus"); }

 private:
  TempDir dir_;
  std::unique_ptr<PeerProcess> daemon_;
  std::string address_;
};

// One unit of the stand-in service manager. An empty freezer_state makes the unit
// answer, as older managers do, that it has no such property.
struct StandInUnit {
  std::string name;  // e.g. "cron.service"
  std::string description;
  std::string active_state;  // "active", "inactive", "activating", ...
  std::string freezer_state = "running";
  std::string load_state = "loaded";
  std::string sub_state = "running";
};

class ServiceManagerStandIn {
 public:
  // Owns the service manager's bus name on `bus` and answers ListUnits, GetUnit and the
  // units' properties from `units`, in their order. Returns once the name is owned.
  ServiceManagerStandIn(const PrivateBus& bus, const std::vector<StandInUnit>& units);

 private:
  TempDir dir_;
  std::unique_ptr<PeerProcess> process_;
};

// Puts an "ssh" first on PATH for the life of the object: it records its arguments and
// joins `bus`, as the remote host's stdio bridge would join that host's system bus.
class SshStandIn {
 public:
  explicit SshStandIn(const PrivateBus& bus);
  // The arguments of the last run, one a line.
  std::string Arguments() const { return ReadFile(dir_.File("arguments")); }
  // The process id of the last run; 0 before any.
  pid_t Pid() const;

 private:
  TempDir dir_;
  ScopedEnv path_;
  ScopedEnv folder_;
  ScopedEnv socket_;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_PRIVATE_BUS_H_
