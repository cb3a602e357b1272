// Polls the engine could not make for want of its own resources: a descriptor for a
// socket, file or pipe, memory, a thread, a helper process, room for its temporary files.
// Such a poll says nothing of its peer: the probe throws PollNotMade instead of answering
// a status, the profile keeps the status it had, nothing of the poll is logged in the poll
// log, and the poll is tried again at the profile's next period. The engine counts those
// polls in one PollShortageLog, which says them on standard error once a minute.
#ifndef QX_ENGINE_PROBES_POLL_SHORTAGE_H_
#define QX_ENGINE_PROBES_POLL_SHORTAGE_H_

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// A poll the engine could not make; what() is its cause, such as "the engine is out of
// descriptors (Too many open files)".
class PollNotMade : public std::runtime_error {
 public:
  explicit PollNotMade(const std::string& cause) : std::runtime_error(cause) {}
};

// Whether `error` (an errno), met while the engine opens a socket, file or pipe or starts
// a thread or process, is a shortage of the engine's own: out of descriptors (EMFILE,
// ENFILE), memory (ENOMEM, ENOBUFS), local ports (EADDRNOTAVAIL, EAGAIN of a connect),
// threads or processes (EAGAIN), or room (ENOSPC, EDQUOT).
bool IsShortage(int error);

// The cause of a poll not made for the shortage `error` (IsShortage).
std::string ShortageCause(int error);

// Throws PollNotMade when `error` is a shortage; returns otherwise.
void ThrowIfShortage(int error);

// For a probe whose failure carries no errno (a library's text): throws PollNotMade when
// this process cannot open one more descriptor now, so that a probe that failed for want
// of one does not report its peer down; returns otherwise.
void ThrowIfOutOfDescriptors();

// The product's setting `name` as registry::Setting reads it, for a poll that depends on
// it: when the registry cannot be read for want of a descriptor, throws PollNotMade
// instead of answering `default_value`, with which the poll would probe its peer otherwise
// than its settings ask (a private authority's certificate refused, another community).
std::string PollSetting(std::string_view name, std::string_view default_value);

// The descriptors the engine holds outside its polls' own and that grow with its work:
// the channel to each SQL helper alive (SqlHelpersAlive), and the descriptors on which
// threads wait for events (qxsync::EventWaitDescriptors: one per wait shard of each
// manual-reset event that a thread has waited on, such as the stop event every worker
// sleeps on and the end of each thread joined with a time-out), and what the pinger keeps
// between pings: the signals that raw pings wait on and its send sockets beyond the first
// (qxicmp::KeptDescriptors). The pool's own (its keeper's wake pipe, the model's channel
// and its successor's) and the pinger's own (its receiving socket, its first send socket
// and its reader's end) are among DescriptorBudget::kKept.
size_t DescriptorsOutsidePolls();

// The descriptors the engine's polls may hold at once: the process's limit less those
// kept for the engine itself (its database and registry files, logs, the SQL helpers'
// pool, the program that hosts it) and less those it holds outside its polls now
// (DescriptorsOutsidePolls), so that polls that wait on silent peers never take the
// descriptors that writing their rows, the SQL helpers and the threads' waits need. Safe
// from any thread.
class DescriptorBudget {
 public:
  // Descriptors kept for the engine itself.
  static constexpr size_t kKept = 256;

  // What `limit` (the soft descriptor limit) leaves the polls: limit - kKept, and at
  // least 16, less what `outside` answers at each Take (DescriptorsOutsidePolls unless a
  // test counts otherwise).
  explicit DescriptorBudget(size_t limit,
                            std::function<size_t()> outside = DescriptorsOutsidePolls);

  // Descriptors held by one poll until its end.
  class Ticket {
   public:
    Ticket(DescriptorBudget& budget, size_t count) : budget_(&budget), count_(count) {}
    ~Ticket() { budget_->used_.fetch_sub(count_); }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;

   private:
    DescriptorBudget* budget_;
    size_t count_;
  };
  // Takes `count` descriptors for a poll; throws PollNotMade (out of descriptors) when
  // fewer are left.
  Ticket Take(size_t count);
  // The descriptors a poll could take now.
  size_t Left() const;

  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  const std::function<size_t()> outside_;
  std::atomic<size_t> used_{0};
};

// Counts the polls not made, by cause, and says them on standard error: the first of a
// cause at once, then every minute while polls keep failing for it, "N polls not made in
// the last minute: <cause>". Flush says the count not said yet once its minute is over
// (and at once with `now_too`, at the engine's stop). Safe from any thread.
class PollShortageLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kPeriod{60};

  // `clock` answers the time (tests drive it; the steady clock by default).
  explicit PollShortageLog(std::function<Clock::time_point()> clock = Clock::now);

  // A poll not made for `cause`.
  void NotMade(std::string_view cause);
  // Says the counts whose minute is over; all of them with `now_too`.
  void Flush(bool now_too = false);

 private:
  struct Count {
    Clock::time_point since;  // the start of the minute counted
    int64_t polls = 0;        // not said yet
  };
  void SayCount(const std::string& cause, Count& count, Clock::time_point now);

  const std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  std::map<std::string, Count, std::less<>> counts_;  // under mutex_; causes of the last minute
  std::atomic<bool> counting_{false};                 // counts_ holds a cause: Flush has work
};

}  // namespace engine

#endif  // QX_ENGINE_PROBES_POLL_SHORTAGE_H_
