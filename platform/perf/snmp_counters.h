// The load of another machine, asked of its SNMP agent (SNMPv2c): CPU from the UCD-SNMP
// raw CPU counters or the HOST-RESOURCES processor load, memory from the
// HOST-RESOURCES storage table. Each call makes its own session; calls may run on
// several threads at once.
#ifndef QX_PLATFORM_PERF_SNMP_COUNTERS_H_
#define QX_PLATFORM_PERF_SNMP_COUNTERS_H_

#include <chrono>
#include <string>

#include "platform/sync/event.h"

namespace perf {

// Where an agent is and how to speak to it.
struct SnmpAgent {
  std::string host;  // a host name or a dotted IPv4 address
  int port = 161;
  std::string community;
};

// Every request waits this long for its answer, and is sent once more before the agent
// counts as silent.
inline constexpr std::chrono::milliseconds kSnmpRequestTimeout{1000};
inline constexpr int kSnmpRetries = 1;

// The CPU load of the agent's machine in whole percent, rounded down. Where the agent
// serves the raw CPU counters (ssCpuRawUser ... ssCpuRawSteal), they are read twice,
// `interval` apart, and the busy share of the ticks between is the load. Where it has
// none, or they did not move in that time (agents refresh them only every few seconds),
// the load is the mean of the processors' hrProcessorLoad (their load over the last
// minute). False with *error set when neither can be had, the agent does not answer,
// or `stop` (may be null) is set.
bool SampleRemoteCpu(const SnmpAgent& agent, std::chrono::milliseconds interval,
                     const qxsync::Event* stop, int* percent, std::string* error);

// The used share of the agent's virtual memory (the hrStorage row of type
// hrStorageVirtualMemory; hrStorageRam where it has none) in whole percent, rounded
// down. False with *error set when the agent has neither, does not answer, or `stop`
// (may be null) is set.
bool ReadRemoteMemory(const SnmpAgent& agent, const qxsync::Event* stop, int* percent,
                      std::string* error);

}  // namespace perf

#endif  // QX_PLATFORM_PERF_SNMP_COUNTERS_H_
