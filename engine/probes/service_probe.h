// CServiceProbe: the probe of the "Windows Service" profiles. It lists the services of a
// machine's service manager and turns the state of the one with the profile's display
// name into a status word. It keeps nothing between calls but what it has said of
// managers that cannot be reached (once per cause, qxlog::OncePerCause), so the workers
// of one probe set may all run it at once.
#ifndef QX_ENGINE_PROBES_SERVICE_PROBE_H_
#define QX_ENGINE_PROBES_SERVICE_PROBE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/log/once_per_cause.h"
#include "platform/services/service_manager.h"

namespace engine {

// The status word of a service state: "RUNNING", "STOPPED", "PAUSED", "PENDING" for the
// states on the way between them, and "UNKNOWN" for a state without a word.
std::string_view ServiceStateWord(services::ServiceState state);

struct ServiceProbeResult {
  int32_t found = 0;       // 1 when the service was found
  std::string status;      // its state's word; "NO RESPONSE" when not found
  std::string lastUpdate;  // local time "%Y/%m/%d %H:%M:%S"
};

class CServiceProbe {
 public:
  // The state of the first service of `server` whose display name (its description)
  // equals `display_name` exactly. `server` is this computer when IsThisComputer says
  // so; any other text names the machine to ask over ssh, a dotted address by the name
  // its reverse look-up finds. A manager that cannot be reached or listed, and a name
  // no service has, give "NO RESPONSE". Why a machine's manager cannot be listed is said
  // once per cause, and that it is listed again once. A manager not reached while this
  // process had no descriptor to spare is no poll: throws PollNotMade (poll_shortage.h).
  ServiceProbeResult Probe(const std::string& server, const std::string& display_name) const;

 private:
  mutable qxlog::OncePerCause faults_;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_SERVICE_PROBE_H_
