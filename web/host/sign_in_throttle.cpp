/*
 * Keeps for each key the times of its counted checks: Reserve drops the expired ones and adds the
 * current time, and Release removes one equal to the time it is handed. ClientPasswordChecks
 * stacks the times given to one page, so its Release undoes its latest Reserve. Both throttle
 * methods hold the mutex throughout, so concurrent checks cannot pass on the same count.
 */
#include "web/host/sign_in_throttle.h"

#include <algorithm>

#include "platform/log/log.h"
#include "web/host/client_key.h"

namespace webhost {

bool SignInThrottle::Reserve(const std::string& address, Reservation* reservation) {
  std::lock_guard lock(mutex_);
  auto now = clock_();
  auto& times = failures_.TryEmplace(address).first;
  while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
  if (times.size() >= static_cast<size_t>(kMaxFailures)) return false;
  times.push_back(now);
  *reservation = now;
  return true;
}

void SignInThrottle::Release(const std::string& address, Reservation reservation) {
  std::lock_guard lock(mutex_);
  auto* times = failures_.Find(address);
  if (!times) return;
  auto it = std::find(times->rbegin(), times->rend(), reservation);
  // A reverse iterator's base() is one past its element: with t2 found in t1 t2 t3, it.base() is
  // t3 and std::next(it).base() is t2.
  if (it != times->rend()) times->erase(std::next(it).base());
  if (times->empty()) failures_.Erase(address);
}

ClientPasswordChecks::ClientPasswordChecks(SignInThrottle& throttle, web::PageContext& page)
    : throttle_(throttle),
      page_(page),
      address_(page.request().ServerVariables("REMOTE_ADDR")),
      key_(ClientKey(address_)) {
  page_.set_password_checks(this);
}

ClientPasswordChecks::~ClientPasswordChecks() { page_.set_password_checks(nullptr); }

bool ClientPasswordChecks::Reserve() {
  SignInThrottle::Reservation reservation;
  if (!throttle_.Reserve(key_, &reservation)) {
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
  throttle_.Release(key_, reserved_.back());
  reserved_.pop_back();
}

}  // namespace webhost
