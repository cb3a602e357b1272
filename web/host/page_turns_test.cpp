// Which page the workers run next: the order of page starts, each page held at its worker
// until the test lets it go by name, so that every case waits for the starts it means and
// the host's choice is made each time with the same pages waiting and running.
#include "web/host/page_turns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace webhost {
namespace {

using namespace std::chrono_literals;

// Pages held at their workers until the test releases them by name; records the order in
// which they started. Safe from any thread.
class HeldPages {
 public:
  // A page that says it started, then waits until `name` is released.
  PageTurns::Page Page(std::string name) {
    return [this, name] {
      std::unique_lock lock(mutex_);
      started_.push_back(name);
      changed_.notify_all();
      changed_.wait(lock, [&] { return all_ || released_.contains(name); });
    };
  }
  void Release(const std::string& name) {
    std::lock_guard lock(mutex_);
    released_.insert(name);
    changed_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(mutex_);
    all_ = true;
    changed_.notify_all();
  }
  // The `nth` page to start (from 1), once it has; "" when none starts within a minute
  // (a fault of the turns: the case fails rather than hangs).
  std::string StartedAt(size_t nth) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 60s, [&] { return started_.size() >= nth; })) return "";
    return started_[nth - 1];
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return started_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  std::set<std::string> released_;
  bool all_ = false;
};

// The client a page name belongs to: its letters before the first digit.
std::string ClientOf(const std::string& page) {
  return page.substr(0, page.find_first_of("0123456789"));
}

// Workers whose pages the test holds; every page let go when the case ends.
class PageTurnsTest : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }
  // Starts `workers` afresh, with no page held nor seen.
  void Start(int workers) {
    Stop();
    pages_.emplace();
    seen_ = 0;
    turns_.emplace(workers);
  }
  void Stop() {
    if (pages_) pages_->ReleaseAll();
    turns_.reset();
  }
  void Queue(const std::string& name, Lane lane = Lane::kPages) {
    turns_->Queue(ClientOf(name), lane, pages_->Page(name));
  }
  void Release(const std::string& name) { pages_->Release(name); }
  // The next `count` pages to start, in their order.
  std::vector<std::string> Next(size_t count) {
    std::vector<std::string> next;
    for (size_t i = 0; i < count; ++i) next.push_back(pages_->StartedAt(++seen_));
    return next;
  }
  std::string Next() { return Next(1).front(); }

  std::optional<HeldPages> pages_;
  std::optional<PageTurns> turns_;
  size_t seen_ = 0;  // starts the case has looked at
};

// A case as a script of steps, separated by spaces:
//   +A1  queue page A1 of client A among the short pages, *A1 among the long pages, ?A1
//        among the password checks;
//   -A1  let page A1 go (it ends);
//   =A1  the next page to start is A1; =A1,B2 the next two are A1 and B2, in either order
//        (pages taken by idle workers at once start in no fixed order).
struct Scenario {
  const char* name;
  int workers;
  const char* script;
};

const Scenario kScenarios[] = {
    // One worker, held by A while B, C and D queue three pages each. The newest of those
    // never served goes first; the turn after it goes to the front of the line (B), then C,
    // the front and the first ranked at once. E, coming while they wait, goes next, before
    // any of them has a second turn; then they take turns in the order of their last turns.
    {"ANewcomerGoesNextAndTheOthersTakeTurns", 1,
     "+A1 =A1 +B1 +B2 +B3 +C1 +C2 +C3 +D1 +D2 +D3 "
     "-A1 =D1 -D1 =B1 -B1 =C1 +E1 -C1 =E1 -E1 =D2 -D2 =B2 -B2 =C2 -C2 =D3 -D3 =B3 -B3 =C3"},
    // Two workers: A's first page runs on, B's page has run and ended. A client with a page
    // running waits for those with none, though its last turn began earlier.
    {"AClientWithAPageRunningWaitsForThoseWithNone", 2,
     "+A1 =A1 +B1 =B1 +C1 +A2 +B2 -B1 =C1 -C1 =B2"},
    // Four workers: one client's pages take three of them, never the fourth, though it is
    // idle; another client's page takes it at once, and the first client's fourth page
    // runs when one of its others ends.
    {"AClientNeverHoldsTheLastWorker", 4,
     "+A1 +A2 +A3 +A4 =A1,A2,A3 +B1 =B1 -A1 =A4 -B1 +A5 +C1 =C1"},
    // Two workers: a client runs one page at a time while another may come.
    {"OfTwoWorkersAClientHoldsOne", 2, "+A1 +A2 =A1 +B1 =B1 -A1 =A2"},
    // Four workers: long pages of four clients take three of them; a short page, a password
    // check and another short page find the fourth at once while the fourth long page waits for a
    // long one to end.
    {"LongPagesNeverTakeTheLastWorker", 4,
     "*A1 =A1 *B1 =B1 *C1 =C1 *D1 +E1 =E1 -E1 ?F1 =F1 -F1 +G1 =G1 -A1 =D1"},
    // One worker: long pages run on it all the same, the lanes taking turns.
    {"OfOneWorkerLongPagesTakeItInTurn", 1, "*A1 =A1 *B1 +C1 -A1 =C1 -C1 =B1"},
    // Four workers: password checks one at a time (a quarter of the workers), on whichever
    // worker is idle: three short pages held, a check takes the fourth worker; a second
    // check waits while a short page, coming after it, takes the worker that frees, and
    // goes when the first ends.
    {"PasswordChecksAreBoundedByHowManyRunOnAnyWorker", 4,
     "+A1 =A1 +B1 =B1 +C1 =C1 ?D1 =D1 ?E1 -A1 +F1 =F1 -D1 =E1 -E1 -B1 ?G1 =G1"},
    // Eight workers: two checks at once beside six long pages; a third check waits, and a
    // seventh long page takes the first worker that frees (the lanes take turns); an eighth
    // waits though a worker is idle, which a short page then takes.
    {"PasswordChecksTakeAQuarterOfTheWorkers", 8,
     "*A1 =A1 *B1 =B1 *C1 =C1 *D1 =D1 *E1 =E1 *F1 =F1 ?G1 =G1 ?H1 =H1 ?J1 *K1 -G1 =K1 *M1 "
     "-H1 =J1 -J1 +N1 =N1"},
};

TEST_F(PageTurnsTest, Scenarios) {
  for (const Scenario& scenario : kScenarios) {
    SCOPED_TRACE(scenario.name);
    Start(scenario.workers);
    std::istringstream steps(scenario.script);
    for (std::string step; steps >> step;) {
      SCOPED_TRACE(step);
      const std::string what = step.substr(1);
      switch (step[0]) {
        case '+':
          Queue(what);
          break;
        case '*':
          Queue(what, Lane::kLongPages);
          break;
        case '?':
          Queue(what, Lane::kPasswordChecks);
          break;
        case '-':
          Release(what);
          break;
        case '=': {
          std::multiset<std::string> expected;
          std::istringstream names(what);
          for (std::string name; std::getline(names, name, ',');) expected.insert(name);
          const std::vector<std::string> next = Next(expected.size());
          ASSERT_EQ(std::multiset<std::string>(next.begin(), next.end()), expected);
          break;
        }
        default:
          FAIL() << "no such step";
      }
    }
  }
}

// The bounds the turns keep, by the number of workers, as pages run: of more pages than
// its bound queued in a lane (each of another client), or by one client, as many start as
// the bound lets and the next waits, though a worker is idle (a page of a new client
// takes it at once), until one of them ends.
TEST_F(PageTurnsTest, BoundsByWorkers) {
  const struct {
    int workers, client, pages, long_pages, checks;
  } cases[] = {
      {1, 1, 1, 1, 1}, {2, 1, 2, 1, 1}, {4, 3, 4, 3, 1}, {8, 7, 8, 7, 2}, {16, 15, 16, 15, 4},
  };
  for (const auto& c : cases) {
    const struct {
      const char* name;
      Lane lane;
      bool one_client;
      int bound;
    } bounds[] = {
        {"short pages", Lane::kPages, false, c.pages},
        {"long pages", Lane::kLongPages, false, c.long_pages},
        {"password checks", Lane::kPasswordChecks, false, c.checks},
        {"one client", Lane::kPages, true, c.client},
    };
    for (const auto& b : bounds) {
      SCOPED_TRACE(testing::Message() << c.workers << " workers, " << b.name);
      Start(c.workers);
      std::vector<std::string> queued;
      for (int i = 0; i <= b.bound; ++i) {
        // "A1", "A2", ... of one client; "Ca1", "Cb1", ... of as many clients.
        queued.push_back(b.one_client ? "A" + std::to_string(i + 1)
                                      : "C" + std::string(1, static_cast<char>('a' + i)) + "1");
        Queue(queued.back(), b.lane);
      }
      const std::vector<std::string> running = Next(b.bound);
      std::set<std::string> waiting(queued.begin(), queued.end());
      for (const std::string& page : running) {
        ASSERT_EQ(waiting.erase(page), 1u)
            << (page.empty() ? "fewer pages than the bound started within a minute" : page);
      }
      if (b.bound < c.workers) {
        Queue("New1");
        ASSERT_EQ(Next(), "New1") << "an idle worker was left to a page past the bound";
      }
      Release(running.front());
      ASSERT_EQ(Next(), *waiting.begin());
    }
  }
}

// One worker. A client served before (R) waits behind `ahead` others served before, while a
// stream of clients never served comes, one more each turn, each of which would rank
// first: R's page begins within 2 * ahead + 2 turns all the same, in each lane.
TEST_F(PageTurnsTest, AStreamOfNewClientsDelaysAClientServedBeforeByABoundedNumberOfTurns) {
  for (Lane lane : {Lane::kPages, Lane::kLongPages, Lane::kPasswordChecks}) {
    for (int ahead : {0, 1, 3, 8}) {
      SCOPED_TRACE(testing::Message()
                   << "lane " << static_cast<int>(lane) << ", " << ahead << " ahead");
      Start(1);
      // Every client of the case served once, R first.
      std::vector<std::string> served = {"R"};
      for (int i = 0; i < ahead; ++i) served.push_back("S" + std::string(1, 'a' + i));
      for (const std::string& client : served) {
        Queue(client + "1", lane);
        ASSERT_EQ(Next(), client + "1");
        Release(client + "1");
      }
      Queue("X1", lane);  // holds the worker
      ASSERT_EQ(Next(), "X1");
      for (size_t i = 1; i < served.size(); ++i) Queue(served[i] + "2", lane);
      Queue("R2", lane);
      std::string running = "X1";
      int turns = 0;
      for (int n = 1; n <= 100 && running != "R2"; ++n) {
        Queue("N" + std::string(n / 26 + 1, static_cast<char>('a' + n % 26)) + "1", lane);
        Release(running);
        running = Next();
        ++turns;
      }
      EXPECT_EQ(running, "R2");
      EXPECT_LE(turns, 2 * ahead + 2);
    }
  }
}

// Two workers, a short page held on one: a long page waits beside a stream of short pages
// of clients never served for at most its lane's turn, not until the stream ends.
TEST_F(PageTurnsTest, ALongPageIsNotStarvedByShortOnes) {
  Start(2);
  Queue("A1");
  ASSERT_EQ(Next(), "A1");
  Queue("B1");
  ASSERT_EQ(Next(), "B1");
  Queue("L1", Lane::kLongPages);
  std::string running = "B1";
  int turns = 0;
  for (int n = 1; n <= 50 && running != "L1"; ++n) {
    Queue("N" + std::string(n / 26 + 1, static_cast<char>('a' + n % 26)) + "1");
    Release(running);
    running = Next();
    ++turns;
  }
  EXPECT_EQ(running, "L1");
  EXPECT_LE(turns, 2);
}

// Join runs what is queued before it ends the workers, pages of many clients coming while
// others run.
TEST(PageTurnsJoinTest, JoinRunsEveryPageQueued) {
  std::atomic<int> ran = 0;
  PageTurns turns(2);
  const Lane lanes[] = {Lane::kPages, Lane::kLongPages, Lane::kPasswordChecks};
  for (int i = 0; i < 3000; ++i) {
    turns.Queue(std::to_string(i % 700), lanes[i % 3], [&] { ++ran; });
  }
  turns.Join();
  EXPECT_EQ(ran, 3000);
}

}  // namespace
}  // namespace webhost
