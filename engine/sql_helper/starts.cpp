#include "engine/sql_helper/starts.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "engine/sql_helper/system.h"
#include "platform/log/log.h"

namespace engine {
namespace {

// Why a start asked for before the pool was ended is not made.
constexpr char kEndedMeanwhile[] = "the SQL helpers were ended as it started";

}  // namespace

SqlHelperStarts::SqlHelperStarts(SqlHelperMailbox& mailbox, SqlHelperModels& models,
                                 SqlHelperReaper& reaper, SqlHelperIdle& idle)
    : mailbox_(mailbox), models_(models), reaper_(reaper), idle_(idle) {}

void SqlHelperStarts::Ask(std::shared_ptr<Answer> answer, StopSignal stop,
                          const std::string& configuration) {
  Ask(std::move(answer), std::move(stop), configuration, 1);
}

void SqlHelperStarts::Ask(std::shared_ptr<Answer> answer, StopSignal stop,
                          const std::string& configuration, int tries) {
  SqlHelperTake failed;
  const pid_t model = models_.For(configuration, &failed.why, &failed.installFault);
  if (model < 0) {
    mailbox_.Deliver(answer, std::move(failed), 0);
    return;
  }
  // Its request is written as the model's channel has room: a burst of starts waits for
  // the model to read them, each caller up to its limit.
  const uint64_t number = ++starts_;
  Starting& starting = starting_[number];
  starting.configuration = configuration;
  starting.answer = std::move(answer);
  starting.stop = std::move(stop);
  starting.until = CurrentSqlHelperSystem().Now() + kSqlHelperIdleTime;
  starting.ends = ends_;
  starting.tries = tries;
  starting.model = model;
  models_.Queue(number);
}

bool SqlHelperStarts::Booked(uint64_t number) const { return starting_.count(number) != 0; }

std::optional<int> SqlHelperStarts::Write(uint64_t number, int channel) {
  auto found = starting_.find(number);
  // A start whose caller went before its request was written is not made: no helper
  // starts for no one.
  if (found == starting_.end() || !mailbox_.Awaited(found->second.answer)) {
    if (found != starting_.end()) starting_.erase(found);
    return std::nullopt;
  }
  Starting& starting = found->second;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    SqlHelperTake failed;
    failed.why = std::string("no channel for an SQL helper: ") + std::strerror(errno);
    mailbox_.Deliver(starting.answer, std::move(failed), 0);
    starting_.erase(found);
    return std::nullopt;
  }
  Descriptor mine(ends[0]), theirs(ends[1]);
  const int error = WriteSqlFork(channel, theirs.get());
  if (error == 0) {
    starting.sent = true;
    starting.channel = mine.release();
    starting.reader = SqlChannelReader(starting.channel);
  }
  return error;
}

void SqlHelperStarts::Reported(uint64_t number, int64_t pid) {
  const auto found = starting_.find(number);
  if (found == starting_.end()) return;  // its helper said it started first
  // Only a child of this process that has not been reaped is ever killed.
  const bool running = pid > 0 && !ReapIfEnded(static_cast<pid_t>(pid));
  found->second.pid = running ? static_cast<pid_t>(pid) : -1;
  Settle(number);
}

void SqlHelperStarts::NotStarted(uint64_t number) {
  Starting& starting = starting_.at(number);
  std::shared_ptr<Answer> answer = std::exchange(starting.answer, nullptr);
  const StopSignal stop = starting.stop;
  const std::string configuration = starting.configuration;
  const int tries = starting.tries;
  const bool ended_since = starting.ends != ends_;
  Settle(number);
  if (!answer) return;
  SqlHelperTake failed;
  if (ended_since) {
    failed.why = kEndedMeanwhile;
    mailbox_.Deliver(answer, std::move(failed), 0);
    return;
  }
  // The model may have ended as it started: that is read first.
  const int ended_at_start = models_.ReadCurrent();
  if (ended_at_start == 1 && tries < 2) {
    Ask(std::move(answer), stop, configuration, tries + 1);
    return;
  }
  if (ended_at_start >= 2) {
    failed.installFault = true;
    failed.why =
        "model SQL helpers ended as they started, twice running (their standard "
        "error says why)";
  } else {
    failed.why = "the model SQL helper could not start a helper (its standard error says why)";
  }
  mailbox_.Deliver(answer, std::move(failed), 0);
}

void SqlHelperStarts::Read(uint64_t number) {
  const auto found = starting_.find(number);
  if (found == starting_.end() || found->second.channel < 0) return;
  Starting& starting = found->second;
  const std::optional<SqlMessage> hello = starting.reader.Next(Clock::now());
  if (!hello) return;  // not all of it yet
  if (hello->tag != 'P' || hello->pid <= 0) {
    CloseChannel(starting);
    NotStarted(number);
    return;
  }
  Starting entry = std::move(starting);
  starting_.erase(found);
  SqlHelperTake failed;
  // The id it gives is that of a child of this process that runs, or it is never killed.
  const pid_t pid = static_cast<pid_t>(hello->pid);
  if (ReapIfEnded(pid)) {
    ::close(entry.channel);
    failed.why = "an SQL helper ended as it started, or is no child of this process";
    mailbox_.Deliver(entry.answer, std::move(failed), 0);
    return;
  }
  auto helper = std::make_unique<SqlHelper>();
  helper->pid = pid;
  helper->channel = entry.channel;
  helper->configuration = std::move(entry.configuration);
  reaper_.HelperStarted();
  if (entry.ends != ends_) {  // the pool was ended since it was asked for
    reaper_.Kill(std::move(helper));
    failed.why = kEndedMeanwhile;
    mailbox_.Deliver(entry.answer, std::move(failed), 0);
    return;
  }
  helper = mailbox_.Deliver(entry.answer, {std::move(helper)}, 0);
  // It started after its caller gave up, or its start was given up: kept for the next call.
  if (helper) idle_.Put(std::move(helper), CurrentSqlHelperSystem().Now());
}

void SqlHelperStarts::CutShortByStops() {
  for (auto it = starting_.begin(); it != starting_.end();) {
    Starting& starting = it->second;
    if (!starting.answer || !IsStopRequested(starting.stop)) {
      ++it;
      continue;
    }
    SqlHelperTake stopped;
    stopped.why = kSqlHelperStartStopped;
    mailbox_.Deliver(std::exchange(starting.answer, nullptr), std::move(stopped), 0);
    // One not sent yet is not made; one sent is kept for the next call once it starts.
    it = starting.sent ? std::next(it) : starting_.erase(it);
  }
}

void SqlHelperStarts::GiveUpDue(Clock::time_point now) {
  std::vector<uint64_t> due;
  for (const auto& [number, starting] : starting_) {
    if (now >= starting.until) due.push_back(number);
  }
  for (uint64_t number : due) {
    if (starting_.count(number) != 0) GiveUp(number);
  }
}

void SqlHelperStarts::EndUnderWay() {
  // A helper the model has said is ended now; the others end with their model, or as
  // they say they started.
  std::vector<uint64_t> numbers;
  for (const auto& [number, starting] : starting_) numbers.push_back(number);
  for (uint64_t number : numbers) {
    const auto found = starting_.find(number);
    if (found == starting_.end()) continue;
    Starting& starting = found->second;
    if (starting.answer) {
      SqlHelperTake failed;
      failed.why = kEndedMeanwhile;
      mailbox_.Deliver(std::exchange(starting.answer, nullptr), std::move(failed), 0);
    }
    if (starting.pid > 0 && starting.channel >= 0) {
      CloseChannel(starting);
      Settle(number);
    }
  }
}

std::optional<SqlHelperStarts::Clock::time_point> SqlHelperStarts::Next() const {
  std::optional<Clock::time_point> next;
  for (const auto& [number, starting] : starting_) {
    if (starting.until != Clock::time_point::max()) {
      next = std::min(next.value_or(starting.until), starting.until);
    }
  }
  return next;
}

void SqlHelperStarts::Watch(const std::function<void(int fd, uint64_t number)>& watch) const {
  for (const auto& [number, starting] : starting_) {
    if (starting.channel >= 0) watch(starting.channel, number);
  }
}

std::vector<const qxsync::Event*> SqlHelperStarts::Stops() const {
  std::vector<const qxsync::Event*> stops;
  for (const auto& [number, starting] : starting_) {
    if (starting.answer && starting.stop &&
        std::find(stops.begin(), stops.end(), starting.stop.get()) == stops.end()) {
      stops.push_back(starting.stop.get());
    }
  }
  return stops;
}

void SqlHelperStarts::Settle(uint64_t number) {
  const auto found = starting_.find(number);
  if (found == starting_.end()) return;
  const Starting& starting = found->second;
  // Until its channel ends its helper may say it started; until the model says which
  // helper it made, that helper is not known.
  if (starting.channel >= 0 || (starting.sent && starting.pid == 0)) return;
  if (starting.pid > 0) reaper_.EndChild(starting.pid);
  starting_.erase(found);
}

void SqlHelperStarts::CloseChannel(Starting& starting) {
  ::close(starting.channel);
  starting.channel = -1;
  starting.reader = SqlChannelReader(-1);
}

void SqlHelperStarts::GiveUp(uint64_t number) {
  Starting& starting = starting_.at(number);
  starting.until = Clock::time_point::max();
  if (starting.answer) {
    SqlHelperTake failed;
    failed.why = "no SQL helper started";
    mailbox_.Deliver(std::exchange(starting.answer, nullptr), std::move(failed), 0);
  }
  if (!starting.sent) {
    starting_.erase(number);
    return;
  }
  const std::string time = std::to_string(kSqlHelperIdleTime.count()) + " s";
  if (starting.pid > 0) {
    qxlog::Error("SQL helper " + std::to_string(starting.pid) + " had not said it started " + time +
                 " after it was asked for; it was ended");
    if (starting.channel >= 0) CloseChannel(starting);
    Settle(number);
    return;
  }
  // A model that has not said the helper it made by then is ended; that helper, if it
  // made one, is told by its channel.
  if (starting.pid != 0 || !models_.Keeps(starting.model)) return;
  qxlog::Error("the model SQL helper had not started a helper " + time +
               " after it was asked for one; it was ended");
  models_.End(starting.model);
}

}  // namespace engine
