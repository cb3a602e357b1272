/*
 * Works the store as a stack: helpers are added and taken at the back of one vector, so those near
 * the front are the likeliest to age out. Each way out hands over ownership under the lock and
 * leaves the ending to the caller. Put stamps a helper with the time its caller passes, and expiry
 * is measured from that stamp, so both must come from the same clock.
 */
#include "engine/sql_helper/idle.h"

#include <poll.h>

#include <algorithm>
#include <utility>

namespace engine {

bool HasSpoken(const SqlHelper& helper) {
  pollfd p{helper.channel, POLLIN, 0};
  // A zero time-out keeps this from blocking, so it can run under the store's lock. A hang-up
  // counts though only POLLIN is asked for, and so does a failed poll (-1).
  return ::poll(&p, 1, 0) != 0;
}

bool SqlHelperIdle::Put(std::unique_ptr<SqlHelper> helper, Clock::time_point now) {
  helper->idleSince = now;
  qx::MutexLock lock(mutex_);
  const bool was_empty = helpers_.empty();
  helpers_.push_back(std::move(helper));
  return was_empty;
}

std::unique_ptr<SqlHelper> SqlHelperIdle::PutAfterCall(std::unique_ptr<SqlHelper> helper,
                                                       const SqlAnswer& answer,
                                                       Clock::time_point now, bool* was_empty) {
  // Counted before the test, so the call that reaches kSqlHelperCalls already retires the helper.
  ++helper->calls;
  if (helper->calls >= kSqlHelperCalls || answer.residentKb * 1024 > kSqlHelperSoftMemory) {
    return helper;
  }
  const bool empty = Put(std::move(helper), now);
  if (was_empty != nullptr) *was_empty = empty;
  return nullptr;
}

std::unique_ptr<SqlHelper> SqlHelperIdle::Take(const std::string& configuration,
                                               std::vector<std::unique_ptr<SqlHelper>>& ending) {
  qx::MutexLock lock(mutex_);
  // The most recently used first: the others may go idle long enough to end.
  while (!helpers_.empty()) {
    std::unique_ptr<SqlHelper> candidate = std::move(helpers_.back());
    helpers_.pop_back();
    // With B on top of A, a request for A's configuration moves B to `ending`, then returns A if
    // its channel is quiet.
    if (candidate->configuration == configuration && !HasSpoken(*candidate)) return candidate;
    ending.push_back(std::move(candidate));
  }
  return nullptr;
}

std::vector<std::unique_ptr<SqlHelper>> SqlHelperIdle::TakeExpired(Clock::time_point now) {
  std::vector<std::unique_ptr<SqlHelper>> expired;
  qx::MutexLock lock(mutex_);
  for (auto it = helpers_.begin(); it != helpers_.end();) {
    // Inclusive, so a keeper woken exactly at NextExpiry finds the helper expired.
    if (now - (*it)->idleSince >= kSqlHelperIdleTime) {
      expired.push_back(std::move(*it));
      it = helpers_.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

std::vector<std::unique_ptr<SqlHelper>> SqlHelperIdle::TakeAll() {
  qx::MutexLock lock(mutex_);
  return std::exchange(helpers_, {});
}

std::optional<SqlHelperIdle::Clock::time_point> SqlHelperIdle::NextExpiry() {
  qx::MutexLock lock(mutex_);
  std::optional<Clock::time_point> next;
  for (const auto& helper : helpers_) {
    // All are scanned: callers read `now` before taking the lock, so the stamps need not be in
    // order.
    next = std::min(next.value_or(helper->idleSince), helper->idleSince);
  }
  if (next) *next += kSqlHelperIdleTime;
  return next;
}

int SqlHelperIdle::Count() {
  qx::MutexLock lock(mutex_);
  return static_cast<int>(helpers_.size());
}

}  // namespace engine
