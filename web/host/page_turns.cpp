/*
 * Shares a fixed set of worker threads among the clients' queued pages. Queue files a page under
 * its client and lane and wakes an idle worker; a worker picks a page through TakeLocked, runs it
 * with the mutex released, then gives its counts back through DoneLocked and looks for the next.
 * The methods ending in Locked need mutex_ held. A client's entry lasts while it has pages queued
 * or running, and Join waits until no entry is left.
 */
#include "web/host/page_turns.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace webhost {

namespace {

// All the workers but one, at least one.
int AllButOne(int workers) { return std::max(1, workers - 1); }

}  // namespace

// The bounds stand in the order of Lane. Eight workers give 8, 7 and 2; three give 3, 2 and 1, as
// 3 / 4 comes to 0 and is raised to 1.
PageTurns::PageTurns(int workers)
    : client_bound_(AllButOne(std::max(1, workers))),
      lane_bounds_{std::max(1, workers), AllButOne(std::max(1, workers)),
                   std::max(1, workers / 4)} {
  for (int i = 0; i < std::max(1, workers); ++i) threads_.emplace_back([this] { Work(); });
}

PageTurns::~PageTurns() { Join(); }

void PageTurns::Queue(const std::string& key, Lane lane, Page page) {
  const size_t index = Index(lane);
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    auto [found, added] = clients_.try_emplace(key);
    InLane& in_lane = found->second.lanes[index];
    const bool made = !in_lane.rank.empty();
    try {
      if (!made) {
        Ranks ranks;
        in_lane.rank = ranks.extract(ranks.emplace(0, 0, 0, key).first);
        Line line;
        in_lane.place = line.extract(line.emplace(0, key).first);
      }
      in_lane.pages.push_back(std::move(page));
    } catch (...) {
      if (added) {
        clients_.erase(found);
      } else if (!made) {
        in_lane.rank = {};
        in_lane.place = {};
      }
      throw;
    }
    ++queued_;
    // A client already waiting here keeps its rank and place, so queueing more pages does not move
    // it.
    if (!in_lane.waiting) WaitLocked(key, found->second, index);
    wake = idle_workers_ > 0;
  }
  if (wake) for_pages_.notify_one();
}

void PageTurns::Join() {
  {
    std::unique_lock lock(mutex_);
    // Running pages keep their clients listed too, so a page that called Join would wait for
    // itself.
    idle_.wait(lock, [&] { return clients_.empty(); });
    ending_ = true;
  }
  for_pages_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

size_t PageTurns::queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

void PageTurns::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Page page;
    Entry* client = nullptr;
    size_t lane = 0;
    if (!TakeLocked(&page, &client, &lane)) {
      if (ending_) return;
      ++idle_workers_;
      for_pages_.wait(lock);
      --idle_workers_;
      continue;
    }
    // Another page may run beside this one (a page that ended made room for two).
    if (queued_ > 0 && idle_workers_ > 0) for_pages_.notify_one();
    lock.unlock();
    page();
    page = nullptr;  // what it holds goes before its turn ends
    lock.lock();
    // The entry outlives the unlocked run: its running count keeps it from being erased.
    DoneLocked(client, lane);
  }
}

bool PageTurns::TakeLocked(Page* page, Entry** client, size_t* lane) {
  if (queued_ == 0) return false;
  for (size_t i = 0; i < kLanes; ++i) {
    // With next_lane_ 1 and long pages at their bound, lanes 2 and 0 are tried; if 0 gives the
    // page, lane 1 comes first again.
    const size_t which = (next_lane_ + i) % kLanes;
    if (lanes_[which].running >= lane_bounds_[which]) continue;
    if (TakeFromLocked(which, page, client)) {
      *lane = which;
      next_lane_ = (which + 1) % kLanes;
      return true;
    }
  }
  return false;
}

bool PageTurns::TakeFromLocked(size_t lane, Page* page, Entry** client) {
  LaneState& state = lanes_[lane];
  // Ranks begin with the fewest pages running, so when the first client is at its bound, the
  // others are too.
  if (state.ranks.empty() || std::get<0>(*state.ranks.begin()) >= client_bound_) return false;
  const std::string* first = &std::get<3>(*state.ranks.begin());
  // The front of the line among the clients that may run one more page (those passed over
  // hold all the workers but one each in other lanes, so few); none when no client in the
  // line may.
  const std::string* front = nullptr;
  for (const auto& [arrival, key] : state.line) {
    if (clients_.find(key)->second.running < client_bound_) {
      front = &key;
      break;
    }
  }
  const std::string* chosen = state.front_next && front != nullptr ? front : first;
  // Set only when this turn went by rank past the front. With B, C and D new in line, D came last
  // and ranks first; B was passed over, so B goes next and the flag clears.
  state.front_next = !state.front_next && front != nullptr && *first != *front;
  *client = &*clients_.find(*chosen);
  const std::string& key = (*client)->first;
  Client& taken = (*client)->second;
  InLane& in_lane = taken.lanes[lane];
  try {
    // Numbered from 1, as 0 means none remembered, and stored before WaitLocked below reads it.
    state.last_turns.TryEmplace(key).first = turns_ + 1;
  } catch (...) {
    // Out of memory: the client's turn is not remembered, so it ranks as one never served.
  }
  ++turns_;
  *page = std::move(in_lane.pages.front());
  in_lane.pages.pop_front();
  --queued_;
  ++in_lane.running;
  ++taken.running;
  ++state.running;
  // The counts are raised first, so that WaitLocked ranks the client with this page running and
  // keeps it out of the line.
  LeaveLocked(taken, lane);
  if (!in_lane.pages.empty()) WaitLocked(key, taken, lane);  // out of the line
  RerankLocked(taken);
  return true;
}

void PageTurns::DoneLocked(Entry* client, size_t lane) {
  Client& done = client->second;
  InLane& in_lane = done.lanes[lane];
  --in_lane.running;
  --done.running;
  --lanes_[lane].running;
  RerankLocked(done);
  // Its last page here has ended, so it may stand in line again, with a new arrival number.
  if (in_lane.waiting && in_lane.running == 0) {
    LeaveLocked(done, lane);
    WaitLocked(client->first, done, lane);  // at the line's end
  }
  const bool waits = std::any_of(done.lanes.begin(), done.lanes.end(),
                                 [](const InLane& in_lane) { return in_lane.waiting; });
  if (done.running == 0 && !waits) {
    clients_.erase(clients_.find(client->first));
    if (clients_.empty()) idle_.notify_all();
  }
}

void PageTurns::WaitLocked(const std::string& key, Client& client, size_t lane) {
  LaneState& state = lanes_[lane];
  InLane& in_lane = client.lanes[lane];
  const uint64_t arrival = ++arrivals_;
  if (in_lane.running == 0) {
    in_lane.place.value().first = arrival;
    in_lane.placed = state.line.insert(std::move(in_lane.place)).position;
    in_lane.in_line = true;
  }
  const uint64_t* last_turn = state.last_turns.Find(key);
  Rank& rank = in_lane.rank.value();  // its key stays
  std::get<0>(rank) = client.running;
  std::get<1>(rank) = last_turn ? *last_turn : 0;
  // The complement puts later arrivals first: arrival 6 gives a smaller number than arrival 5.
  std::get<2>(rank) = std::numeric_limits<uint64_t>::max() - arrival;
  in_lane.ranked = state.ranks.insert(std::move(in_lane.rank)).position;
  in_lane.waiting = true;
}

void PageTurns::LeaveLocked(Client& client, size_t lane) {
  InLane& in_lane = client.lanes[lane];
  if (in_lane.waiting) in_lane.rank = lanes_[lane].ranks.extract(in_lane.ranked);
  if (in_lane.in_line) in_lane.place = lanes_[lane].line.extract(in_lane.placed);
  in_lane.waiting = false;
  in_lane.in_line = false;
}

void PageTurns::RerankLocked(Client& client) {
  for (size_t lane = 0; lane < kLanes; ++lane) {
    InLane& in_lane = client.lanes[lane];
    // The waiting test comes first because ranked points into the set only while the client waits.
    if (!in_lane.waiting || std::get<0>(*in_lane.ranked) == client.running) continue;
    Ranks& ranks = lanes_[lane].ranks;
    in_lane.rank = ranks.extract(in_lane.ranked);
    std::get<0>(in_lane.rank.value()) = client.running;
    in_lane.ranked = ranks.insert(std::move(in_lane.rank)).position;
  }
}

}  // namespace webhost
