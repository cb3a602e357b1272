#include "engine/sql_helper/launcher.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/sql_helper/system.h"
#include "platform/log/log.h"
#include "platform/sync/event.h"

namespace engine {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to `until` for poll, within [0, 60 s].
int MillisUntil(Clock::time_point until) {
  const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

// Ends a helper that no keeper can take (none could start): the pool can reap it no more.
void EndUnkept(const SqlHelper& helper, const std::string& why) {
  CurrentSqlHelperSystem().Kill(helper.pid);
  ::close(helper.channel);
  qxlog::Error("SQL helper " + std::to_string(helper.pid) + " may be left unreaped: " + why);
}

}  // namespace

SqlHelperLauncher::SqlHelperLauncher(SqlHelperIdle& idle, const std::atomic<int>& in_call)
    : idle_(idle),
      mailbox_([this] { Keep(); }),
      reaper_(mailbox_),
      models_(mailbox_, reaper_, starts_),
      starts_(mailbox_, models_, reaper_, idle),
      draining_(in_call, idle, models_, reaper_) {}

SqlHelperLauncher::~SqlHelperLauncher() = default;

void SqlHelperLauncher::SetProgram(const std::string& path) { mailbox_.SetProgram(path); }

void SqlHelperLauncher::Wake() { mailbox_.Wake(); }

SqlHelperTake SqlHelperLauncher::Start(const std::string& configuration, Clock::time_point limit,
                                       const StopSignal& stop) {
  SqlHelperTake failed;
  if (IsStopRequested(stop)) {
    failed.why = kSqlHelperStartStopped;
    return failed;
  }
  auto answer = std::make_shared<Answer>();
  Request request{Request::Kind::kStart, answer, configuration};
  request.stop = stop;
  if (!mailbox_.Post(request, &failed.why)) return failed;
  if (!mailbox_.Await(answer, limit)) {
    failed.why =
        "no SQL helper started within " + std::to_string(kSqlHelperStartLimit.count()) + " s";
    return failed;
  }
  return std::move(answer->take);
}

int SqlHelperLauncher::End(std::unique_ptr<SqlHelper> helper, Clock::duration wait) {
  const SqlHelper& ended = *helper;
  std::shared_ptr<Answer> answer;
  if (wait > Clock::duration(0)) answer = std::make_shared<Answer>();
  Request request{Request::Kind::kEnd, answer};
  request.helper = std::move(helper);
  std::string why;
  if (!mailbox_.Post(request, &why)) {
    EndUnkept(ended, why);
    return kSqlHelperNotEnded;
  }
  if (!answer || !mailbox_.Await(answer, Clock::now() + wait)) return kSqlHelperNotEnded;
  return answer->status;
}

void SqlHelperLauncher::Drain(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                              Clock::time_point until) {
  Request request{Request::Kind::kDrain};
  request.helper = std::move(helper);
  request.reader = std::move(reader);
  request.until = until;
  std::string why;
  if (!mailbox_.Post(request, &why)) EndUnkept(*request.helper, why);
}

void SqlHelperLauncher::Learn(const std::string& configuration, std::vector<std::string> loaded) {
  Request request{Request::Kind::kLearn, nullptr, configuration};
  request.libraries = std::move(loaded);
  std::string why;
  mailbox_.Post(request, &why);  // without a keeper, the next model loads less ahead
}

bool SqlHelperLauncher::EndAll(Clock::duration wait) {
  auto answer = std::make_shared<Answer>();
  if (!mailbox_.PostToRunning({Request::Kind::kEndAll, answer})) {
    return true;  // no process of the pool lives
  }
  return mailbox_.AwaitEnd(answer, Clock::now() + wait, reaper_.alive());
}

// The keeper.

void SqlHelperLauncher::Keep() {
  ::pthread_setname_np(::pthread_self(), "qx-sql-keeper");  // for an operator's top -H
  for (;;) {
    std::optional<std::vector<Request>> requests = mailbox_.Collect(
        reaper_.Count(), starts_.Count(), std::exchange(ended_all_, {}), Finished());
    if (!requests) return;
    for (Request& request : *requests) Handle(request);
    DoTimedWork();
    Wait(NextTime(), !ended_all_.empty());
  }
}

bool SqlHelperLauncher::Finished() const {
  return reaper_.Alive() == 0 && models_.None() && starts_.Count() == 0 && draining_.Empty() &&
         reaper_.Count() == 0;
}

void SqlHelperLauncher::Handle(Request& request) {
  switch (request.kind) {
    case Request::Kind::kStart: {
      if (IsStopRequested(request.stop)) {
        SqlHelperTake stopped;
        stopped.why = kSqlHelperStartStopped;
        mailbox_.Deliver(request.answer, std::move(stopped), 0);
        break;
      }
      // Room for the new one: the draining helpers stay within their bound.
      draining_.MakeRoom();
      starts_.Ask(std::move(request.answer), std::move(request.stop), request.configuration);
      break;
    }
    case Request::Kind::kEnd:
      reaper_.Kill(std::move(request.helper), std::move(request.answer), "");
      break;
    case Request::Kind::kDrain:
      draining_.Add(std::move(request.helper), std::move(request.reader), request.until);
      break;
    case Request::Kind::kLearn:
      models_.Learn(request.configuration, request.libraries);
      break;
    case Request::Kind::kEndAll:
      EndEverything();
      ended_all_.push_back(std::move(request.answer));
      break;
  }
}

void SqlHelperLauncher::EndEverything() {
  starts_.Outdate();
  models_.EndRetired();
  for (auto& helper : idle_.TakeAll()) reaper_.Kill(std::move(helper));
  draining_.EndAll();
  models_.EndCurrent();
  starts_.EndUnderWay();
}

void SqlHelperLauncher::DoTimedWork() {
  const Clock::time_point real_now = Clock::now();
  const Clock::time_point now = CurrentSqlHelperSystem().Now();
  reaper_.Reap(real_now, [this](pid_t model) { models_.Reaped(model); });
  for (auto& helper : idle_.TakeExpired(now)) reaper_.Kill(std::move(helper));
  draining_.EndOverdue(real_now);
  starts_.GiveUpDue(now);
  models_.EndAged(now);
}

std::optional<Clock::time_point> SqlHelperLauncher::NextTime() {
  const Clock::time_point real_now = Clock::now();
  const Clock::time_point now = CurrentSqlHelperSystem().Now();
  std::optional<Clock::time_point> next;
  auto take = [&next](std::optional<Clock::time_point> when) {
    if (when) next = std::min(next.value_or(*when), *when);
  };
  // Times by the system's clock, as a wait on the steady one.
  auto take_aged = [&](std::optional<Clock::time_point> when) {
    if (when) take(real_now + (*when - now));
  };
  take_aged(idle_.NextExpiry());
  take(draining_.Next());
  take(reaper_.Next());
  take_aged(starts_.Next());
  take_aged(models_.Next());
  return next;
}

void SqlHelperLauncher::Wait(std::optional<Clock::time_point> next, bool at_once) {
  // Each descriptor polled, and what it serves, found again after the poll by its name (a
  // model's id, a start's number, a draining helper's channel): reading one may have
  // ended others (a retried start, the room for a new helper).
  enum class Serves { kWake, kModel, kStarting, kDraining, kStop };
  const int wake = mailbox_.WakeDescriptor();
  std::vector<pollfd> fds{{wake, POLLIN, 0}};
  std::vector<std::pair<Serves, int64_t>> serves{{Serves::kWake, 0}};
  auto watch = [&fds, &serves](int fd, short events, Serves what, int64_t name) {
    fds.push_back({fd, events, 0});
    serves.emplace_back(what, name);
  };
  // The models: what they say, and room for what is yet to be written to them.
  models_.Watch(
      [&watch](int fd, short events, pid_t pid) { watch(fd, events, Serves::kModel, pid); });
  // The starts' channels, and the stops of the callers that wait for them.
  starts_.Watch([&watch](int fd, uint64_t number) {
    watch(fd, POLLIN, Serves::kStarting, static_cast<int64_t>(number));
  });
  for (const qxsync::Event* stop : starts_.Stops()) {
    const int fd = stop->Descriptor();  // none: its callers wait up to their limit
    if (fd >= 0) watch(fd, POLLIN, Serves::kStop, 0);
  }
  draining_.Watch([&watch](int fd) { watch(fd, POLLIN, Serves::kDraining, fd); });
  int wait = at_once ? 0 : next ? MillisUntil(*next) : -1;
  // Without a pipe to wake it, the keeper looks at its mailbox now and then.
  if (wake < 0 && (wait < 0 || wait > 10)) wait = 10;
  const int ready = ::poll(fds.data(), fds.size(), wait);
  if (ready <= 0) return;
  mailbox_.TakeWakes();
  for (size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const int64_t name = serves[i].second;
    switch (serves[i].first) {
      case Serves::kModel:
        models_.Serve(static_cast<pid_t>(name));
        break;
      case Serves::kStarting:
        starts_.Read(static_cast<uint64_t>(name));
        break;
      case Serves::kStop:
        starts_.CutShortByStops();
        break;
      case Serves::kDraining:
        draining_.Read(static_cast<int>(name));
        break;
      case Serves::kWake:
        break;
    }
  }
  models_.TakeOver();
}

}  // namespace engine
