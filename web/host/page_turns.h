// Which page runs next on the page host's workers: a turn by client (its ClientKey) rather
// than the order pages came in, so that no client, nor many together, can keep another
// waiting behind what they queued, and bounds on what may run at once, so that long pages
// never hold every worker.
//
// Pages come in three lanes: short pages; long pages, whose work grows with the history
// (reports, exports, listings, the live results, logs over a range); and password checks
// (a sign-in, an old password compared: a costly hash each). Every worker runs pages of
// every lane; what runs at once is bounded by lane and by client:
//  - long pages on all the workers but one together (at least one), so that a short page
//    or a check always finds a worker that no long page can take;
//  - password checks on a quarter of the workers together (at least one), taken by any
//    idle worker while fewer run;
//  - one client's pages, of all lanes, on all the workers but one (at least one), so that
//    another client always finds a worker that this one cannot take.
// The lanes take turns at each free worker, so that none of them waits behind another.
//
// In each lane the clients with pages waiting there and none running there stand in a line
// in the order they came to it (a client whose pages there have all ended and that has more
// waiting goes to its end). A free worker takes the next page of the client that ranks
// first now: first the fewest pages running (in all lanes), then the earliest last turn in
// the lane (none remembered: earliest of all; the 10,000 clients served last are
// remembered), then the latest to come; but when the turn before went to another than the
// line's front, this turn goes to the front. So a client with nothing running goes next
// (or, when the turn before passed the front over, in the turn after; of several such, the
// last to come first), however many pages others have queued; and no client in the line
// waits for more than 2k + 1 other turns of its lane in which it may run (k: the clients
// ahead of it when it came), whatever clients come after it. A client's own pages in one
// lane go in their order. How many pages a client has queued is bounded by its caller
// (the host: one request at a time on each of a client's connections).
//
// Safe from any thread. Pages must not throw; they run on the workers, which end at Join.
#ifndef QX_WEB_HOST_PAGE_TURNS_H_
#define QX_WEB_HOST_PAGE_TURNS_H_

#include <array>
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
#include <utility>
#include <vector>

#include "web/host/recent_table.h"

namespace webhost {

enum class Lane { kPages, kLongPages, kPasswordChecks };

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

  // How many pages of `lane` run at once, at most.
  int lane_bound(Lane lane) const { return lane_bounds_[Index(lane)]; }
  // How many pages of one client run at once, at most.
  int client_bound() const { return client_bound_; }
  // Pages queued and not yet begun, in all lanes.
  size_t queued() const;

 private:
  static constexpr size_t kLanes = 3;
  // How a client with pages waiting in a lane ranks: first the fewest pages running, then
  // the earliest last turn (0: none remembered), then the latest to come (the complement of
  // when it came to wait).
  using Rank = std::tuple<int, uint64_t, uint64_t, std::string>;
  using Ranks = std::set<Rank>;
  // The line of a lane: by when each came to it (a number).
  using Line = std::set<std::pair<uint64_t, std::string>>;
  // A client in one lane. Its rank's and its place's nodes are made with it and kept while
  // unused, so that no change of its place needs memory (a worker cannot be left without a
  // turn's bookkeeping).
  struct InLane {
    std::deque<Page> pages;  // queued, in their order
    int running = 0;
    Ranks::node_type rank;   // while it has no pages waiting
    Ranks::iterator ranked;  // while it has
    Line::node_type place;   // while it is not in the line
    Line::iterator placed;   // while it is
    bool waiting = false;    // ranked
    bool in_line = false;
  };
  struct Client {
    int running = 0;  // in all lanes
    std::array<InLane, kLanes> lanes;
  };
  using Clients = std::unordered_map<std::string, Client>;
  // A client's entry, which stays where it is while the map grows (an iterator would not).
  using Entry = Clients::value_type;
  struct LaneState {
    Ranks ranks;
    Line line;
    RecentTable<std::string, uint64_t> last_turns{kRememberedClients};
    int running = 0;
    bool front_next = false;  // the turn before passed the line's front over
  };

  static size_t Index(Lane lane) { return static_cast<size_t>(lane); }
  void Work();
  // Takes the next page that may run now, if any, as begun: its client and lane count it
  // as running.
  bool TakeLocked(Page* page, Entry** client, size_t* lane);
  bool TakeFromLocked(size_t lane, Page* page, Entry** client);
  void DoneLocked(Entry* client, size_t lane);
  // Files `client` of `key` by its rank now among those waiting in `lane`, and in its line
  // when it runs no page there; when it did not wait there, as come to wait now. Needs no
  // memory.
  void WaitLocked(const std::string& key, Client& client, size_t lane);
  // Takes `client` out of the waiting of `lane` and out of its line.
  void LeaveLocked(Client& client, size_t lane);
  // Files it again by its rank now wherever it waits (its pages running have changed).
  void RerankLocked(Client& client);

  const int client_bound_;
  const std::array<int, kLanes> lane_bounds_;
  mutable std::mutex mutex_;
  std::condition_variable for_pages_;  // idle workers wait here
  std::condition_variable idle_;       // Join waits here
  Clients clients_;                    // those with pages queued or running
  std::array<LaneState, kLanes> lanes_;
  size_t next_lane_ = 0;   // the lane whose turn comes first at the next free worker
  uint64_t turns_ = 0;     // turns begun, numbering them
  uint64_t arrivals_ = 0;  // clients come to wait or to a line, numbering them
  size_t queued_ = 0;      // pages queued and not yet begun
  int idle_workers_ = 0;
  bool ending_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_PAGE_TURNS_H_
