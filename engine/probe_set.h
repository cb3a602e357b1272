// CProbeSet: one probe of each kind and a utility client, as one set. The Monitor
// object has a set for its one-shot calls; the engine has one that all its workers
// share (the probes keep nothing between calls). The utility client belongs to the
// thread that built the set.
#ifndef QX_ENGINE_PROBE_SET_H_
#define QX_ENGINE_PROBE_SET_H_

#include <cstdint>
#include <string>

#include "engine/probes/net_probe.h"
#include "engine/probes/ping_probe.h"
#include "engine/probes/port_probe.h"
#include "engine/system_util_proxy.h"

namespace engine {

class CProbeSet {
 public:
  // `stop` ends running probes early (null: none). Creates the utility object.
  explicit CProbeSet(StopSignal stop);
  CProbeSet(const CProbeSet&) = delete;
  CProbeSet& operator=(const CProbeSet&) = delete;

  // Pings a host; the texts of NetProbeResult into the out arguments. Answers 1.
  int32_t RunPing(const std::string& host, const std::string& timeout,
                  const std::string& response_threshold, std::string* status,
                  std::string* response_time, std::string* last_update) const;
  // Connects to a host's TCP port; the texts of NetProbeResult into the out arguments.
  // Answers 1.
  int32_t RunPortScan(const std::string& host, const std::string& port, const std::string& timeout,
                      const std::string& response_threshold, std::string* status,
                      std::string* response_time, std::string* last_update) const;

  CSystemUtilProxy systemUtil;
  const CPingProbe pingProbe;
  const CPortProbe portProbe;
};

}  // namespace engine

#endif  // QX_ENGINE_PROBE_SET_H_
