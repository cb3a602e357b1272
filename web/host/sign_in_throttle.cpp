#include "web/host/sign_in_throttle.h"

namespace webhost {
namespace {
// Addresses remembered at most; beyond it, addresses without a recent failure go.
constexpr size_t kMaxAddresses = 10000;
}  // namespace

size_t SignInThrottle::Prune(const std::string& address,
                             std::chrono::steady_clock::time_point now) {
  auto found = failures_.find(address);
  if (found == failures_.end()) return 0;
  auto& times = found->second;
  while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
  size_t count = times.size();
  if (count == 0) failures_.erase(found);
  return count;
}

bool SignInThrottle::Blocked(const std::string& address) {
  std::lock_guard lock(mutex_);
  return Prune(address, clock_()) >= static_cast<size_t>(kMaxFailures);
}

void SignInThrottle::RecordFailure(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  if (failures_.size() >= kMaxAddresses) {
    std::erase_if(failures_, [&](const auto& entry) {
      return entry.second.empty() || now - entry.second.back() >= kWindow;
    });
  }
  failures_[address].push_back(now);
}

}  // namespace webhost
