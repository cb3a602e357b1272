/*
 * Keeps the killed processes in a list from their SIGKILL until waitpid collects them, so that
 * none is left a zombie. Kill, EndChild and EndModel send the signal and add an entry; Reap,
 * called again at the time that Next gives, collects those that have exited and passes on their
 * wait status. HelperStarted must come before the Kill of the same helper, because reaping it
 * lowers the count that HelperStarted raised.
 */
#include "engine/sql_helper/reaper.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "engine/sql_helper/system.h"
#include "platform/log/log.h"

namespace engine {

SqlHelperReaper::SqlHelperReaper(SqlHelperMailbox& mailbox) : mailbox_(mailbox) {}

void SqlHelperReaper::HelperStarted() {
  ++alive_;
  ++started_;
}

void SqlHelperReaper::Kill(std::unique_ptr<SqlHelper> helper, std::shared_ptr<Answer> answer,
                           std::string told, bool with_status) {
  // The signal and the close come first, since the helper object is destroyed when this method
  // returns and only its pid goes on in the list.
  CurrentSqlHelperSystem().Kill(helper->pid);
  ::close(helper->channel);
  // Due at once: the next Reap looks at it without waiting, and only a process found still running
  // is put off by the pause.
  ending_.push_back({helper->pid, Ending::Kind::kHelper, Clock::now(), std::chrono::milliseconds(1),
                     std::move(answer), std::move(told), with_status});
}

void SqlHelperReaper::EndChild(pid_t pid) {
  CurrentSqlHelperSystem().Kill(pid);
  ending_.push_back(
      {pid, Ending::Kind::kUnserved, Clock::now(), std::chrono::milliseconds(1), nullptr, ""});
}

void SqlHelperReaper::EndModel(pid_t pid) {
  CurrentSqlHelperSystem().Kill(pid);
  ending_.push_back(
      {pid, Ending::Kind::kModel, Clock::now(), std::chrono::milliseconds(10), nullptr, ""});
}

void SqlHelperReaper::Reap(Clock::time_point now, const std::function<void(pid_t)>& model_reaped) {
  // Those not yet exited are looked at again later and later, up to a second apart.
  std::vector<std::pair<Ending, int>> reaped;
  for (auto it = ending_.begin(); it != ending_.end();) {
    if (it->next > now) {
      ++it;
      continue;
    }
    const std::optional<int> status = ReapIfEnded(it->pid);
    if (!status) {
      it->next = now + it->pause;
      // The pause doubles after each look that finds it running: 1 ms, 2, 4 and so on to 512 ms,
      // then 1 s instead of 1024 ms.
      it->pause = std::min<Clock::duration>(it->pause * 2, std::chrono::seconds(1));
      ++it;
      continue;
    }
    // Moved out before the erase destroys it, and acted on only after the loop, so that a callback
    // that adds to the list cannot invalidate the iterator.
    reaped.emplace_back(std::move(*it), *status);
    it = ending_.erase(it);
  }
  for (auto& [ended, status] : reaped) {
    switch (ended.kind) {
      case Ending::Kind::kHelper:
        --alive_;
        break;
      case Ending::Kind::kModel:
        model_reaped(ended.pid);
        break;
      case Ending::Kind::kUnserved:
        break;
    }
    if (!ended.told.empty()) {
      qxlog::Info(ended.withStatus ? ended.told + DescribeSqlHelperEnd(status) : ended.told);
    }
    mailbox_.Deliver(ended.answer, {}, status);
  }
}

std::optional<SqlHelperReaper::Clock::time_point> SqlHelperReaper::Next() const {
  std::optional<Clock::time_point> next;
  // The first entry is compared with itself, which gives the minimum a start; an empty list leaves
  // it without a value.
  for (const Ending& ending : ending_) next = std::min(next.value_or(ending.next), ending.next);
  return next;
}

}  // namespace engine
