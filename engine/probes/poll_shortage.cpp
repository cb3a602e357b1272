/*
 * Tells the engine's own shortages from failures of a peer, and limits and reports them. An errno
 * is classified, worded and thrown as PollNotMade; the budget throws the same before a poll starts
 * to use descriptors it cannot have. The log groups such polls by the text of their cause, so the
 * wording made here also decides what is counted together. Its map of counts is guarded by one
 * mutex, with an atomic flag beside it that lets a flush with nothing to do return early.
 */
#include "engine/probes/poll_shortage.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine/sql_helper/pool.h"
#include "platform/icmp/icmp.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "platform/sync/event.h"

namespace engine {

bool IsShortage(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
    case EADDRNOTAVAIL:
    case EAGAIN:
    case ENOSPC:
    case EDQUOT:
      return true;
    default:
      return false;
  }
}

// Keep in step with IsShortage: a code added only there gets the general words. EMFILE and ENFILE
// share their words but differ in the system's text, so they are counted as two causes.
std::string ShortageCause(int error) {
  const char* what = "the engine is short of a resource";
  switch (error) {
    case EMFILE:
    case ENFILE:
      what = "the engine is out of descriptors";
      break;
    case ENOMEM:
    case ENOBUFS:
      what = "the engine is out of memory";
      break;
    case EADDRNOTAVAIL:
      what = "the engine is out of local ports";
      break;
    case EAGAIN:
      what = "the engine cannot start a thread or process, or is out of local ports";
      break;
    case ENOSPC:
    case EDQUOT:
      what = "the engine's temporary folder is full";
      break;
    default:
      break;
  }
  return std::string(what) + " (" + std::strerror(error) + ")";
}

void ThrowIfShortage(int error) {
  if (IsShortage(error)) throw PollNotMade(ShortageCause(error));
}

void ThrowIfOutOfDescriptors() {
  // Duplicating standard error needs a free descriptor but no path or peer, so running out shows
  // as EMFILE. The answer holds for this moment only.
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  // A closed standard error (EBADF) says nothing of the limit.
  if (errno == EMFILE || errno == ENFILE) ThrowIfShortage(errno);
}

std::string PollSetting(std::string_view name, std::string_view default_value) {
  try {
    if (auto value = registry::Store::Default().GetString(registry::kSettingsKey, name))
      return *value;
  } catch (const registry::Error& e) {
    // A shortage leaves by this throw; any other registry error is logged and the default is used,
    // as it is for a setting that is absent.
    ThrowIfShortage(e.code());
    qxlog::Error(std::string("setting ") + std::string(name) + ": " + e.what());
  }
  return std::string(default_value);
}

size_t DescriptorsOutsidePolls() {
  // A negative count turned into size_t would become a huge number and make the budget refuse
  // every poll.
  return static_cast<size_t>(std::max(SqlHelpersAlive(), 0)) + qxsync::EventWaitDescriptors() +
         qxicmp::KeptDescriptors();
}

DescriptorBudget::DescriptorBudget(size_t limit, std::function<size_t()> outside)
    : capacity_(limit > kKept + 16 ? limit - kKept : 16), outside_(std::move(outside)) {}

DescriptorBudget::Ticket DescriptorBudget::Take(size_t count) {
  const size_t outside = outside_();
  // Reserves first and checks after, so two threads cannot both take the last descriptors. With a
  // capacity of 100, 30 outside and 60 held, a take of 11 makes 101 and is refused, while 10 just
  // fits. A refused take is counted until it is given back, so another at that moment may be
  // refused as well.
  if (used_.fetch_add(count) + count + outside > capacity_) {
    used_.fetch_sub(count);
    throw PollNotMade(ShortageCause(EMFILE));
  }
  // The ticket gives the count back when destroyed, through a pointer to this budget, which must
  // therefore outlive it.
  return Ticket(*this, count);
}

size_t DescriptorBudget::Left() const {
  const size_t taken = used_.load() + outside_();
  // The outside count can grow while tickets are held, so the sum may pass the capacity: 70 held
  // and 31 outside of 100 gives 0, not a wrapped difference.
  return taken < capacity_ ? capacity_ - taken : 0;
}

PollShortageLog::PollShortageLog(std::function<Clock::time_point()> clock)
    : clock_(std::move(clock)) {}

void PollShortageLog::NotMade(std::string_view cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = clock_();
  auto found = counts_.find(cause);
  if (found == counts_.end()) {
    // Starts at 0 because this poll is said at once below: polls at 0, 1, 59 and 60 s give the
    // first line and then "3 polls".
    counts_.emplace(std::string(cause), Count{now, 0});
    counting_.store(true, std::memory_order_relaxed);
    qxlog::Error("a poll not made: " + std::string(cause) +
                 "; such polls are tried again at their next period, and counted here once a "
                 "minute while they last");
    return;
  }
  ++found->second.polls;
  if (now - found->second.since >= kPeriod) SayCount(found->first, found->second, now);
}

void PollShortageLog::Flush(bool now_too) {
  // Called after every poll: without a cause counted it takes no lock.
  if (!counting_.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const Clock::time_point now = clock_();
  for (auto it = counts_.begin(); it != counts_.end();) {
    Count& count = it->second;
    if (!now_too && now - count.since < kPeriod) {
      ++it;
    } else if (count.polls > 0) {
      SayCount(it->first, count, now);
      // A cause just counted stays for another minute, its start reset by SayCount; at the stop it
      // is dropped.
      it = now_too ? counts_.erase(it) : std::next(it);
    } else {
      // A minute without such a poll: the shortage is over, its next one is said at once.
      it = counts_.erase(it);
    }
  }
  counting_.store(!counts_.empty(), std::memory_order_relaxed);
}

// Called with mutex_ held and at least one poll counted; it restarts the count it has said.
void PollShortageLog::SayCount(const std::string& cause, Count& count, Clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - count.since);
  // 60 and 61 whole seconds read as "minute", which allows for a flush that comes a little late;
  // 59 or 62 are given as seconds.
  const std::string span = seconds > kPeriod + std::chrono::seconds(1) || seconds < kPeriod
                               ? std::to_string(seconds.count()) + " s"
                               : std::string("minute");
  qxlog::Error(std::to_string(count.polls) + (count.polls == 1 ? " poll" : " polls") +
               " not made in the last " + span + ": " + cause);
  count.since = now;
  count.polls = 0;
}

}  // namespace engine
