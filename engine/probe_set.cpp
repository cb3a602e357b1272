#include "engine/probe_set.h"

namespace engine {
namespace {

int32_t Hand(NetProbeResult result, std::string* status, std::string* response_time,
             std::string* last_update) {
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

}  // namespace

CProbeSet::CProbeSet(StopSignal stop) : pingProbe(stop), portProbe(stop) {
  systemUtil.EnsureCreated();
}

int32_t CProbeSet::RunPing(const std::string& host, const std::string& timeout,
                           const std::string& response_threshold, std::string* status,
                           std::string* response_time, std::string* last_update) const {
  return Hand(pingProbe.Probe(host, timeout, response_threshold), status, response_time,
              last_update);
}

int32_t CProbeSet::RunPortScan(const std::string& host, const std::string& port,
                               const std::string& timeout, const std::string& response_threshold,
                               std::string* status, std::string* response_time,
                               std::string* last_update) const {
  return Hand(portProbe.Probe(host, port, timeout, response_threshold), status, response_time,
              last_update);
}

}  // namespace engine
