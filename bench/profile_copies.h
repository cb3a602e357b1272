// Profiles by the thousand for the engine's benchmarks: one saved through the data layer,
// the others copies of its rows, made in one transaction (saving each through the data
// layer would take minutes at 10,000).
#ifndef QUOLVANIX_BENCH_PROFILE_COPIES_H_
#define QUOLVANIX_BENCH_PROFILE_COPIES_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "bench/bench_support.h"
#include "common/data/class_service.h"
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

}  // namespace qxbench

#endif  // QUOLVANIX_BENCH_PROFILE_COPIES_H_
