#include "web/host/sign_in_throttle.h"

#include <algorithm>

#include "platform/log/log.h"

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

bool SignInThrottle::Reserve(const std::string& address, Reservation* reservation) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  if (Prune(address, now) >= static_cast<size_t>(kMaxFailures)) return false;
  if (failures_.size() >= kMaxAddresses) {
    std::erase_if(failures_, [&](const auto& entry) {
      return entry.second.empty() || now - entry.second.back() >= kWindow;
    });
  }
  failures_[address].push_back(now);
  *reservation = now;
  return true;
}

void SignInThrottle::Release(const std::string& address, Reservation reservation) {
  std::lock_guard lock(mutex_);
  auto found = failures_.find(address);
  if (found == failures_.end()) return;
  auto& times = found->second;
  auto it = std::find(times.rbegin(), times.rend(), reservation);
  if (it != times.rend()) times.erase(std::next(it).base());
  if (times.empty()) failures_.erase(found);
}

ClientPasswordChecks::ClientPasswordChecks(SignInThrottle& throttle, web::PageContext& page)
    : throttle_(throttle), page_(page), address_(page.request().ServerVariables("REMOTE_ADDR")) {
  page_.set_password_checks(this);
}

ClientPasswordChecks::~ClientPasswordChecks() { page_.set_password_checks(nullptr); }

bool ClientPasswordChecks::Reserve() {
  SignInThrottle::Reservation reservation;
  if (!throttle_.Reserve(address_, &reservation)) {
    qxlog::Warning("password check for " + address_ + " on " +
                   page_.request().ServerVariables("SCRIPT_NAME") +
                   " refused unchecked: too many refused");
    return false;
  }
  reserved_.push_back(reservation);
  return true;
}

void ClientPasswordChecks::Release() {
  if (reserved_.empty()) return;
  throttle_.Release(address_, reserved_.back());
  reserved_.pop_back();
}

}  // namespace webhost
