// Which page runs next on the page host's workers: a turn by client (its ClientKey) rather
// than the order pages came in, so that no client, nor many together, can keep another
// waiting behind what they queued.
//
// Pages run in one of two lanes. Password checks (a sign-in, an old password compared:
// a costly hash each) run on at most a quarter of the workers, at least one; those
// workers run other pages while no check waits, and the others never run a check, so
// pages that check no password never wait behind checks and checks never wait behind
// other pages for all the workers. In each lane a client goes before another when it has
// fewer pages running there, then when its last turn there began earlier; a client with
// no turn remembered goes first of all (the clients remembered are the 10,000 that had
// their turn last). Among those first ones, the one that came last and the one that has
// waited longest take turns: a newcomer goes next even while a crowd that came just before
// it waits, and none of them waits for more than twice those that came before it. A
// client's own pages go in their order. How many pages a client has queued is bounded by
// its caller (the host: one request at a time on each of a client's connections).
//
// Safe from any thread. Pages must not throw; they run on the workers, which end at Join.
#ifndef QX_WEB_HOST_PAGE_TURNS_H_
#define QX_WEB_HOST_PAGE_TURNS_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "web/host/recent_table.h"

namespace webhost {

enum class Lane { kPages, kPasswordChecks };

class PageTurns {
 public:
  using Page = std::function<void()>;
  // Clients whose last turn is remembered, in each lane.
  static constexpr size_t kRememberedClients = 10000;

  // Starts `workers` threads (at least one).
  explicit PageTurns(int workers);
  // Joins.
  ~PageTurns();
  PageTurns(const PageTurns&) = delete;
  PageTurns& operator=(const PageTurns&) = delete;

  // Runs `page` of the client `key` in `lane` when its turn comes. Not after Join.
  void Queue(const std::string& key, Lane lane, Page page);
  // Runs every page queued, then ends the workers and returns.
  void Join();

  // The workers that run password checks (and other pages while none waits).
  int check_workers() const { return check_workers_; }
  // Pages queued and not yet begun, in both lanes.
  size_t queued() const;

 private:
  // Where a client with pages queued stands in its lane: first the fewest pages running,
  // then the earliest last turn (0: none remembered), then the earliest arrival (when it
  // began to wait, a number).
  using Rank = std::tuple<int, uint64_t, uint64_t, std::string>;
  using Ranks = std::set<Rank>;
  // Its rank's node is made with it and kept while it does not wait, so that no change of
  // its place needs memory (a worker cannot be left without a turn's bookkeeping).
  struct Client {
    std::deque<Page> pages;  // queued, in their order
    int running = 0;
    uint64_t arrival = 0;
    Ranks::node_type rank;  // while it has no place among the waiting
    Ranks::iterator place;  // while it has one
  };
  struct LaneState {
    std::unordered_map<std::string, Client> clients;  // those with pages queued or running
    Ranks waiting;                                    // one rank for each client with pages queued
    RecentTable<std::string, uint64_t> last_turns{kRememberedClients};
    bool newest_next = true;  // among clients with no turn remembered
  };

  static size_t Index(Lane lane) { return lane == Lane::kPages ? 0 : 1; }
  void Work(bool checks_first);
  // Takes the next page of `lane`, if any, as begun: its client counts it as running.
  bool TakeLocked(LaneState& lane, Page* page, std::string* key);
  void DoneLocked(LaneState& lane, const std::string& key);
  // Files `client` of `key` among the waiting by its rank now (or takes it out when it has
  // no page queued); a new arrival when it did not wait before. Needs no memory.
  void PlaceLocked(LaneState& lane, const std::string& key, Client& client);
  bool IdleLocked() const;

  const int check_workers_;
  mutable std::mutex mutex_;
  std::condition_variable for_checks_;  // check workers wait here
  std::condition_variable for_pages_;   // the other workers wait here
  std::condition_variable idle_;        // Join waits here
  LaneState lanes_[2];
  uint64_t turns_ = 0;     // turns begun, numbering them
  uint64_t arrivals_ = 0;  // arrivals, numbering them
  size_t queued_ = 0;      // pages queued and not yet begun
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_PAGE_TURNS_H_
