// Profiles by the thousand for the engine's benchmarks, in the database of their install
// folder: one saved through the data layer, the others copies of its rows, made in one
// transaction (saving each through the data layer would take minutes at 10,000). A program
// that uses it defines QX_SHIPPED_DATABASE, the shipped database's path.
#ifndef QUOLVANIX_BENCH_PROFILE_COPIES_H_
#define QUOLVANIX_BENCH_PROFILE_COPIES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "platform/com/class_registry.h"

namespace qxbench {

// Answers a new instance of the class `prog_id`, or ends the benchmark.
template <class T>
com::ComPtr<T> Create(const char* prog_id) {
  com::ComPtr<T> object;
  if (com::Failed(com::CreateInstance<T>(prog_id, &object))) Fail(std::string("no ") + prog_id);
  return object;
}

// Saves `service` as a new profile named `prefix` and 0, with `periodMs` and the data
// collected, into the database of the install folder `folder`, and adds `count - 1`
// copies of its rows named `prefix` and 1, 2, .... Copy i takes the SQL value
// `parameter(i)` for every parameter of the first; without `parameter` it keeps the
// first's values. Answers the index of each profile number, the first's 0.
std::map<int32_t, int> SaveWithCopies(const std::filesystem::path& folder,
                                      qx::IClassService& service, int count,
                                      const std::string& prefix, int32_t periodMs,
                                      const std::function<std::string(int)>& parameter = {});

// The install folder's database afresh: a copy of the shipped one.
void FreshDatabase(const std::filesystem::path& folder);

// Adds the service type `type` of the TCP port `port`, or ends the benchmark.
void AddPortType(const std::string& type, int port);

// Saves `count` profiles of the service type `type` (a TCP port's, or "ping") with copies
// (SaveWithCopies), response threshold and time-out 5000 ms: the first targets `url`, copy
// i the SQL value `address(i)`, or `url` too without `address`.
std::map<int32_t, int> AddTargetProfiles(const std::filesystem::path& folder,
                                         const std::string& type, int count,
                                         const std::string& prefix, int32_t periodMs,
                                         const std::string& url,
                                         const std::function<std::string(int)>& address = {});

}  // namespace qxbench

#endif  // QUOLVANIX_BENCH_PROFILE_COPIES_H_
