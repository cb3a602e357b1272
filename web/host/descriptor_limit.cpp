#include "web/host/descriptor_limit.h"

#include <algorithm>

#include "common/descriptor_limit.h"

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
  const size_t usable = qx::RaiseDescriptorLimit();
  const size_t left = usable > reserved ? usable - reserved : 0;
  if (left < 2) return {};
  return {left - left / 4, left / 4};
}

}  // namespace webhost
