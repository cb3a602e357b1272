#include "web/host/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace webhost {
namespace {

// Descriptors the host keeps for itself (listening socket, logs, the site's files) and
// for each page running at once: its worker's database connection (the file and its
// journal) and what a page opens beside it (the registry, a report or export file, the
// ODBC sources), with one to spare.
constexpr size_t kReservedDescriptors = 64;
constexpr size_t kDescriptorsPerWorker = 5;

}  // namespace

DescriptorShares SharesOfDescriptorLimit(int workers) {
  const size_t reserved =
      kReservedDescriptors + kDescriptorsPerWorker * static_cast<size_t>(std::max(workers, 1));
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) limit.rlim_cur = limit.rlim_max = 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const auto usable = static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  const size_t left = usable > reserved ? usable - reserved : 0;
  if (left < 2) return {};
  return {left - left / 4, left / 4};
}

}  // namespace webhost
