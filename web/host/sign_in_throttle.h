// Slows password guessing: every password check of a client (its ClientKey, called its
// address here) is counted before it is made and taken back only when the password
// matched, so that after a number of refused checks within a time window (sign-ins and old
// passwords of the password page alike) that address gets no check until the oldest leaves
// the window, however many of its requests run at once. ClientPasswordChecks lends the
// throttle to the components of one page. The throttle is safe from any thread; a
// ClientPasswordChecks belongs to its page's request.
#ifndef QX_WEB_HOST_SIGN_IN_THROTTLE_H_
#define QX_WEB_HOST_SIGN_IN_THROTTLE_H_

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/web/page_host.h"
#include "web/host/recent_table.h"
#include "web/host/session_store.h"

namespace webhost {

class SignInThrottle {
 public:
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::minutes kWindow{15};
  // Addresses remembered at most; beyond it, the address unused longest is forgotten.
  static constexpr size_t kMaxAddresses = 10000;
  using Reservation = std::chrono::steady_clock::time_point;

  explicit SignInThrottle(Clock clock) : clock_(std::move(clock)) {}

  // Counts one check of a password from `address` before it is made. False, and nothing
  // counted, when the address already has kMaxFailures counted within the window.
  bool Reserve(const std::string& address, Reservation* reservation);
  // The reserved check matched: it no longer counts.
  void Release(const std::string& address, Reservation reservation);

 private:
  Clock clock_;
  std::mutex mutex_;
  // The times of the checks counted, oldest first, by address.
  RecentTable<std::string, std::deque<std::chrono::steady_clock::time_point>> failures_{
      kMaxAddresses};
};

// The throttle's password checks for the client of `page`, set on the page while this
// lives. A check refused for too many failures is logged with the client's whole address.
class ClientPasswordChecks : public web::PasswordChecks {
 public:
  ClientPasswordChecks(SignInThrottle& throttle, web::PageContext& page);
  ~ClientPasswordChecks() override;
  ClientPasswordChecks(const ClientPasswordChecks&) = delete;
  ClientPasswordChecks& operator=(const ClientPasswordChecks&) = delete;

  bool Reserve() override;
  void Release() override;

 private:
  SignInThrottle& throttle_;
  web::PageContext& page_;
  std::string address_;  // the client's whole address, for the log
  std::string key_;      // what its checks are counted under (ClientKey)
  std::vector<SignInThrottle::Reservation> reserved_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_SIGN_IN_THROTTLE_H_
