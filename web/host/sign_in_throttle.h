// Slows password guessing: after a number of refused sign-ins from one client address
// within a time window, that address's attempts are answered without a check until the
// oldest failure leaves the window. Safe from any thread.
#ifndef QX_WEB_HOST_SIGN_IN_THROTTLE_H_
#define QX_WEB_HOST_SIGN_IN_THROTTLE_H_

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "web/host/session_store.h"

namespace webhost {

class SignInThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::minutes kWindow{15};

  explicit SignInThrottle(Clock clock) : clock_(std::move(clock)) {}

  // Whether `address` has had kMaxFailures refused sign-ins within the window.
  bool Blocked(const std::string& address);
  void RecordFailure(const std::string& address);

 private:
  // Drops failures older than the window; answers the address's remaining count.
  size_t Prune(const std::string& address, std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_SIGN_IN_THROTTLE_H_
