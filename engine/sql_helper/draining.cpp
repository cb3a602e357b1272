/*
 * Keeps helpers whose call ran past its time-out for a grace period, in case they still answer.
 * Watch and Next give a waiting loop the channels and the earliest deadline; Read and EndOverdue
 * then act on what became readable or expired. An entry leaves the list by an answer, which may
 * return the helper to the idle ones, or by being handed to the reaper. The list owns its helpers,
 * and each path moves the helper out before erasing its entry.
 */
#include "engine/sql_helper/draining.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/sql_helper/system.h"
#include "platform/log/log.h"

namespace engine {

SqlHelperDraining::SqlHelperDraining(const std::atomic<int>& in_call, SqlHelperIdle& idle,
                                     SqlHelperModels& models, SqlHelperReaper& reaper)
    : in_call_(in_call), idle_(idle), models_(models), reaper_(reaper) {}

// The reader comes along with the helper because it may already hold the first bytes of the
// answer.
void SqlHelperDraining::Add(std::unique_ptr<SqlHelper> helper, SqlChannelReader reader,
                            Clock::time_point until) {
  draining_.push_back({std::move(helper), std::move(reader), until});
}

void SqlHelperDraining::MakeRoom() {
  // With 20 calls running the bound is 2 + 20 / 8 = 4, with none it is 2. The max keeps a negative
  // count from becoming a huge size_t.
  const size_t bound = 2 + static_cast<size_t>(std::max(in_call_.load(), 0)) / 8;
  while (draining_.size() > bound) {
    auto longest =
        std::min_element(draining_.begin(), draining_.end(),
                         [](const Draining& a, const Draining& b) { return a.until < b.until; });
    // The earliest `until` has had most of its grace used up, so that helper goes first.
    std::unique_ptr<SqlHelper> helper = std::move(longest->helper);
    draining_.erase(longest);
    reaper_.Kill(std::move(helper));
  }
}

void SqlHelperDraining::Read(int channel) {
  auto found = std::find_if(draining_.begin(), draining_.end(),
                            [channel](const Draining& d) { return d.helper->channel == channel; });
  // The entry may have been removed since its channel was found readable.
  if (found == draining_.end()) return;
  std::optional<SqlMessage> message;
  do {  // a connect in time, told as the probe gave up, may come first
    // A deadline of now makes this a look without waiting; a half-received answer gives nullopt
    // and the entry stays for a later Read.
    message = found->reader.Next(Clock::now());
  } while (message && message->tag == 'C');
  if (!message) return;
  Draining entry = std::move(*found);
  draining_.erase(found);
  if (message->tag == 'A') {
    KeepReturned(std::move(entry.helper), message->answer);
    return;
  }
  // It ended its channel itself: it has exited, or is about to.
  const std::string refused = entry.reader.refused();
  // Anything but an answer lands here, including the tag 0 of an ended channel; a refusal's reason
  // is added to the text, where there is one.
  const std::string told =
      "SQL helper " + std::to_string(entry.helper->pid) + " ended a call past its time-out: ";
  if (refused.empty()) {
    reaper_.Kill(std::move(entry.helper), nullptr, told, true);
  } else {
    reaper_.Kill(std::move(entry.helper), nullptr, told + "it sent " + refused);
  }
}

void SqlHelperDraining::EndOverdue(Clock::time_point now) {
  for (auto it = draining_.begin(); it != draining_.end();) {
    if (now < it->until) {
      ++it;
      continue;
    }
    qxlog::Info("SQL helper " + std::to_string(it->helper->pid) +
                " had not ended a call past its time-out by its grace; it was ended");
    std::unique_ptr<SqlHelper> helper = std::move(it->helper);
    // erase yields the following entry, so the iterator is advanced by hand just for the entries
    // kept.
    it = draining_.erase(it);
    reaper_.Kill(std::move(helper));
  }
}

void SqlHelperDraining::EndAll() {
  // The list is emptied first, so it holds no moved-out helpers while the kills run.
  std::vector<Draining> draining = std::exchange(draining_, {});
  for (Draining& entry : draining) reaper_.Kill(std::move(entry.helper));
}

std::optional<SqlHelperDraining::Clock::time_point> SqlHelperDraining::Next() const {
  std::optional<Clock::time_point> next;
  for (const Draining& draining : draining_) {
    // value_or makes the first entry compare with itself; an empty list gives nullopt, meaning no
    // deadline.
    next = std::min(next.value_or(draining.until), draining.until);
  }
  return next;
}

void SqlHelperDraining::Watch(const std::function<void(int fd)>& watch) const {
  for (const Draining& draining : draining_) watch(draining.helper->channel);
}

void SqlHelperDraining::KeepReturned(std::unique_ptr<SqlHelper> helper, const SqlAnswer& answer) {
  // Libraries are learned just when the helper's configuration still equals the current one. This
  // precedes PutAfterCall, as the helper is moved away there.
  if (!answer.loaded.empty() && helper->configuration == DriverManagerConfiguration()) {
    models_.Learn(helper->configuration, answer.loaded);
  }
  // A helper handed back was not kept among the idle ones and is ended here; null means nothing is
  // left to do.
  if (auto retired =
          idle_.PutAfterCall(std::move(helper), answer, CurrentSqlHelperSystem().Now())) {
    reaper_.Kill(std::move(retired));
  }
}

}  // namespace engine
