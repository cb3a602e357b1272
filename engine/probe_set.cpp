#include "engine/probe_set.h"

#include "engine/probes/http_probe.h"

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

CProbeSet::CProbeSet(StopSignal stop, WebProbeUse web_use)
    : sqlProbe(stop), pingProbe(stop), portProbe(stop), stop_(stop), webUse_(web_use) {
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

int32_t CProbeSet::RunHttpMonitor(const std::string& name, const std::string& url,
                                  const std::string& timeout, const std::string& response_threshold,
                                  const std::string& completion_threshold,
                                  const std::string& throughput_threshold, int32_t includes,
                                  int32_t /*delete_file_after_monitor*/, std::string* status,
                                  std::string* response_time, std::string* completion_time,
                                  std::string* throughput, std::string* completion_time_include,
                                  std::string* last_update) const {
  CHttpProbe probe(ProfileTempFolder(webUse_, name), stop_);
  HttpProbeResult result = probe.Run({name, url, timeout, response_threshold, completion_threshold,
                                      throughput_threshold, includes != 0});
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *completion_time = std::move(result.completionTime);
  *throughput = std::move(result.throughput);
  *completion_time_include = std::move(result.completionTimeInclude);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

int32_t CProbeSet::RunQuerySql(const std::string& data_source, const std::string& login,
                               const std::string& password, const std::string& statement,
                               const std::string& response_threshold,
                               const std::string& completion_threshold,
                               const std::string& throughput_threshold, const std::string& timeout,
                               std::string* status, std::string* response_time,
                               std::string* completion_time, std::string* throughput,
                               std::string* last_update) const {
  SqlProbeResult result =
      sqlProbe.Probe({data_source, login, password, statement, response_threshold,
                      completion_threshold, throughput_threshold, timeout});
  *status = std::move(result.status);
  *response_time = std::move(result.responseTime);
  *completion_time = std::move(result.completionTime);
  *throughput = std::move(result.throughput);
  *last_update = std::move(result.lastUpdate);
  return 1;
}

}  // namespace engine
