/*
 * Keeps one entry per admitted connection in a map by number, with two indexes beside it: the
 * numbers of each address, and the idle entries ordered by when they fell idle. Admission either
 * adds an entry or marks an idle one as asked to close and hands it out, so that the caller can
 * ask it once the lock is released. The newcomer then comes back through Admit or gives up through
 * Withdraw, while the connection's side answers with Forget or KeepOpen. One mutex guards the map
 * and both indexes, which change together.
 */
#include "web/host/connection_registry.h"

#include <algorithm>
#include <utility>

namespace webhost {

ConnectionRegistry::ConnectionRegistry(size_t per_address, size_t total,
                                       std::function<void(bool)> bursting)
    : per_address_(per_address), total_(total), bursting_(std::move(bursting)) {}

ConnectionRegistry::Admission ConnectionRegistry::Admit(const std::string& address,
                                                        uint64_t asked) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1, so the default `asked` of 0 finds nothing. A place left is erased and
  // taken again under one lock, so no other newcomer can slip in between.
  if (auto left = entries_.find(asked); left != entries_.end()) {
    if (left->second.left) {
      EraseLocked(left);
      if (closed_) return {};
      return {AddLocked(address), nullptr};
    }
    // Not ended yet, its close still under way: its asker no longer waits for its place,
    // so its end frees the place as any connection's does (one busy after all has said so).
    if (left->second.asked_to_close) {
      left->second.asked_to_close = false;
      left->second.idle = false;
    }
  }
  // Each turn returns or erases one ended entry, so the loop ends. With a limit of 2 and one of
  // the two idle but gone, the first turn erases it and the second admits.
  for (;;) {
    if (closed_) return {};
    auto longest = entries_.end();
    auto mine = by_address_.find(address);
    // The address's limit is tested first: a full address must give up one of its own, even if
    // others have idle connections.
    if (mine != by_address_.end() && mine->second.size() >= per_address_) {
      longest = LongestIdleLocked(mine->second);
      if (longest == entries_.end()) return {};
    } else if (entries_.size() >= total_) {
      if (idle_.empty()) return {};
      longest = entries_.find(idle_.begin()->second);
    } else {
      return {AddLocked(address), nullptr};
    }
    if (auto connection = longest->second.connection.lock()) {
      longest->second.asked_to_close = true;
      idle_.erase({longest->second.idle_since, longest->first});
      return {0, std::move(connection), longest->first};
    }
    EraseLocked(longest);  // it has just ended: its room is free
  }
}

uint64_t ConnectionRegistry::AddLocked(const std::string& address) {
  const uint64_t id = next_id_++;
  // It starts as not idle, so its still empty weak pointer is not taken for an ended connection
  // before Register.
  entries_.emplace(id, Entry{address, {}, false, false, false, {}});
  by_address_[address].push_back(id);
  CheckBurstLocked();
  return id;
}

ConnectionRegistry::Entries::iterator ConnectionRegistry::LongestIdleLocked(
    const std::vector<uint64_t>& ids) {
  auto longest = entries_.end();
  for (uint64_t id : ids) {
    auto found = entries_.find(id);
    // An entry that has left is still marked as asked to close, so it is passed over here too.
    if (found == entries_.end() || !found->second.idle || found->second.asked_to_close) continue;
    if (longest == entries_.end() || found->second.idle_since < longest->second.idle_since) {
      longest = found;
    }
  }
  return longest;
}

void ConnectionRegistry::Register(uint64_t id, std::weak_ptr<ConnectionBase> connection,
                                  bool idle) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.connection = std::move(connection);
  entry.idle = idle;
  entry.idle_since = std::chrono::steady_clock::now();
  if (idle) idle_.emplace(entry.idle_since, id);
}

void ConnectionRegistry::SetIdle(uint64_t id, bool idle) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  // A repeated word changes nothing: saying idle twice does not restart the idle time.
  if (found == entries_.end() || found->second.idle == idle) return;
  Entry& entry = found->second;
  // The pair is erased by the old `idle_since`, so this must come before the time is set anew.
  if (entry.idle && !entry.asked_to_close) idle_.erase({entry.idle_since, id});
  entry.idle = idle;
  if (idle) {
    entry.idle_since = std::chrono::steady_clock::now();
    if (!entry.asked_to_close) idle_.emplace(entry.idle_since, id);
  }
}

void ConnectionRegistry::Withdraw(uint64_t asked) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(asked);
  if (found == entries_.end() || !found->second.asked_to_close) return;
  if (found->second.left) {
    EraseLocked(found);
    return;
  }
  found->second.asked_to_close = false;
  // The old time is kept, so it regains its rank among the idle.
  if (found->second.idle) idle_.emplace(found->second.idle_since, asked);
}

void ConnectionRegistry::KeepOpen(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return;
  // It was idle by its last word but busy on its own strand: its request has arrived.
  // It says when it is idle again.
  found->second.asked_to_close = false;
  found->second.idle = false;
}

void ConnectionRegistry::Forget(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end() || found->second.left) return;
  if (!found->second.asked_to_close) {
    EraseLocked(found);
    return;
  }
  // The entry still counts towards both limits, and `asked_to_close` stays set so that Withdraw
  // can recognise it.
  found->second.left = true;
  found->second.connection.reset();
}

// The entry supplies the keys for both indexes, so it is erased last.
void ConnectionRegistry::EraseLocked(Entries::iterator entry) {
  const uint64_t id = entry->first;
  if (entry->second.idle && !entry->second.asked_to_close) {
    idle_.erase({entry->second.idle_since, id});
  }
  auto mine = by_address_.find(entry->second.address);
  if (mine != by_address_.end()) {
    std::erase(mine->second, id);
    if (mine->second.empty()) by_address_.erase(mine);
  }
  entries_.erase(entry);
  CheckBurstLocked();
}

// Between the two bounds the state holds: a burst begun at 1024 lasts at 1023 and at 128, and ends
// at 127.
void ConnectionRegistry::CheckBurstLocked() {
  const bool was = burst_;
  if (entries_.size() >= kBurstConnections) burst_ = true;
  if (entries_.size() < kQuietConnections) burst_ = false;
  if (burst_ != was && bursting_) bursting_(burst_);
}

void ConnectionRegistry::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::vector<std::shared_ptr<ConnectionBase>> ConnectionRegistry::Connections() const {
  std::vector<std::shared_ptr<ConnectionBase>> open;
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : entries_) {
    if (auto connection = entry.connection.lock()) open.push_back(std::move(connection));
  }
  return open;
}

// Also counts places left for an asker and entries not yet registered, so it can exceed what
// Connections lists.
size_t ConnectionRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace webhost
