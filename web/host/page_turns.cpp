#include "web/host/page_turns.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace webhost {

PageTurns::PageTurns(int workers) : check_workers_(std::max(1, workers / 4)) {
  for (int i = 0; i < std::max(1, workers); ++i) {
    threads_.emplace_back([this, checks_first = i < check_workers_] { Work(checks_first); });
  }
}

PageTurns::~PageTurns() { Join(); }

void PageTurns::Queue(const std::string& key, Lane lane, Page page) {
  {
    std::lock_guard lock(mutex_);
    LaneState& state = lanes_[Index(lane)];
    auto [found, added] = state.clients.try_emplace(key);
    Client& client = found->second;
    try {
      if (added) {
        Ranks made;
        client.rank = made.extract(made.emplace(0, 0, 0, key).first);
      }
      client.pages.push_back(std::move(page));
    } catch (...) {
      if (added) state.clients.erase(found);
      throw;
    }
    ++queued_;
    if (client.rank) PlaceLocked(state, key, client);
  }
  for_checks_.notify_one();
  if (lane == Lane::kPages) for_pages_.notify_one();
}

void PageTurns::Join() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return IdleLocked(); });
    ending_ = true;
  }
  for_checks_.notify_all();
  for_pages_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

size_t PageTurns::queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool PageTurns::IdleLocked() const {
  return lanes_[0].clients.empty() && lanes_[1].clients.empty();
}

void PageTurns::Work(bool checks_first) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Page page;
    std::string key;
    LaneState* lane = nullptr;
    for (Lane which : {Lane::kPasswordChecks, Lane::kPages}) {
      if (which == Lane::kPasswordChecks && !checks_first) continue;
      if (TakeLocked(lanes_[Index(which)], &page, &key)) {
        lane = &lanes_[Index(which)];
        break;
      }
    }
    if (lane == nullptr) {
      if (ending_) return;
      (checks_first ? for_checks_ : for_pages_).wait(lock);
      continue;
    }
    lock.unlock();
    page();
    page = nullptr;  // what it holds goes before its turn ends
    lock.lock();
    DoneLocked(*lane, key);
  }
}

bool PageTurns::TakeLocked(LaneState& lane, Page* page, std::string* key) {
  if (lane.waiting.empty()) return false;
  auto next = lane.waiting.begin();
  // Clients with no turn remembered and nothing running come first, by arrival: the last
  // of them and the first take turns.
  const auto newcomers_end = lane.waiting.lower_bound(Rank(0, 1, 0, ""));
  if (next != newcomers_end && std::next(next) != newcomers_end) {
    if (lane.newest_next) next = std::prev(newcomers_end);
    lane.newest_next = !lane.newest_next;
  }
  *key = std::get<3>(*next);
  try {
    lane.last_turns.TryEmplace(*key).first = turns_ + 1;
  } catch (...) {
    // Out of memory: the client's turn is not remembered, so it ranks as a newcomer.
  }
  ++turns_;
  Client& client = lane.clients.at(*key);
  *page = std::move(client.pages.front());
  client.pages.pop_front();
  --queued_;
  ++client.running;
  PlaceLocked(lane, *key, client);
  return true;
}

void PageTurns::DoneLocked(LaneState& lane, const std::string& key) {
  auto found = lane.clients.find(key);
  Client& client = found->second;
  --client.running;
  if (!client.pages.empty()) {
    PlaceLocked(lane, key, client);
  } else if (client.running == 0) {
    lane.clients.erase(found);
    if (IdleLocked()) idle_.notify_all();
  }
}

void PageTurns::PlaceLocked(LaneState& lane, const std::string& key, Client& client) {
  if (!client.rank) {
    client.rank = lane.waiting.extract(client.place);
  } else {
    client.arrival = ++arrivals_;
  }
  if (client.pages.empty()) return;
  const uint64_t* last_turn = lane.last_turns.Find(key);
  Rank& rank = client.rank.value();  // its key stays
  std::get<0>(rank) = client.running;
  std::get<1>(rank) = last_turn ? *last_turn : 0;
  std::get<2>(rank) = client.arrival;
  client.place = lane.waiting.insert(std::move(client.rank)).position;
}

}  // namespace webhost
