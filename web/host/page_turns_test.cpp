// Which page the workers run next: the order of page starts, each page held at its
// worker until the test lets it go, so that every case waits for the starts it means.
#include "web/host/page_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/web/page_gate.h"

namespace webhost {
namespace {

using qxwebtest::Turnstile;

// A page that enters `turnstile` by `name`.
PageTurns::Page Enter(Turnstile& turnstile, std::string name) {
  return [&turnstile, name] { turnstile.Enter(name); };
}

// Workers whose pages wait at the test's turnstiles, all let go when the test ends.
class PageTurnsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (Turnstile* turnstile : {&pages_, &held_, &checks_}) turnstile->PassAll();
    turns_.reset();
  }
  PageTurns& Start(int workers) { return turns_.emplace(workers); }

  Turnstile pages_;
  Turnstile held_;
  Turnstile checks_;
  std::optional<PageTurns> turns_;
};

// The client a page name belongs to: its first letter.
std::string ClientOf(const std::string& page) { return page.substr(0, 1); }

// One worker, held by a page of A while B, C and D queue three pages each; B, C and D
// then take turns, each page of one client in its order, and E, coming while they wait,
// goes next, before any of them has a second turn.
TEST_F(PageTurnsTest, ANewcomerGoesNextAndTheOthersTakeTurns) {
  PageTurns& turns = Start(1);
  turns.Queue("A", Lane::kPages, Enter(pages_, "A1"));
  pages_.Started(1);
  for (const std::string client : {"B", "C", "D"}) {
    for (int i = 1; i <= 3; ++i) {
      turns.Queue(client, Lane::kPages, Enter(pages_, client + std::to_string(i)));
    }
  }
  std::vector<std::string> first_turns;
  for (size_t nth = 2; nth <= 4; ++nth) {
    pages_.Pass();
    first_turns.push_back(pages_.StartedAt(nth));
  }
  EXPECT_EQ(std::set<std::string>(first_turns.begin(), first_turns.end()),
            (std::set<std::string>{"B1", "C1", "D1"}));
  turns.Queue("E", Lane::kPages, Enter(pages_, "E1"));
  pages_.Pass();
  EXPECT_EQ(pages_.StartedAt(5), "E1");
  // Then B, C and D in the order of their first turns, twice.
  std::vector<std::string> expected;
  for (const std::string number : {"2", "3"}) {
    for (const std::string& first : first_turns) expected.push_back(ClientOf(first) + number);
  }
  for (size_t nth = 6; nth <= 11; ++nth) pages_.Pass();
  const std::vector<std::string> started = pages_.Started(11);
  EXPECT_EQ(std::vector<std::string>(started.begin() + 5, started.end()), expected);
}

// Two workers: A's first page runs on, B's page has run and ended. A client with a page
// running waits for those with none, though its last turn began earlier.
TEST_F(PageTurnsTest, AClientWithAPageRunningWaitsForThoseWithNone) {
  PageTurns& turns = Start(2);
  turns.Queue("A", Lane::kPages, Enter(held_, "A1"));
  held_.Started(1);
  turns.Queue("B", Lane::kPages, Enter(pages_, "B1"));
  pages_.Started(1);
  // The other worker takes the next page only once B1 has ended.
  turns.Queue("A", Lane::kPages, Enter(pages_, "A2"));
  turns.Queue("B", Lane::kPages, Enter(pages_, "B2"));
  pages_.Pass();
  EXPECT_EQ(pages_.StartedAt(2), "B2");
}

// Four workers: password checks run on one of them. Checks of five clients wait while
// pages of three others start at once on the other workers; then, once each of the five
// has had a check, a sixth client's check goes next.
TEST_F(PageTurnsTest, PasswordChecksRunOnAShareOfTheWorkersAndAFreshClientsCheckGoesNext) {
  PageTurns& turns = Start(4);
  EXPECT_EQ(turns.check_workers(), 1);
  for (const std::string client : {"A", "B", "C", "D", "E"}) {
    for (int i = 1; i <= 2; ++i) {
      turns.Queue(client, Lane::kPasswordChecks, Enter(checks_, client + std::to_string(i)));
    }
  }
  checks_.Started(1);
  for (const std::string client : {"P", "Q", "R"}) {
    turns.Queue(client, Lane::kPages, Enter(pages_, client));
  }
  pages_.Started(3);  // while every check but one waits
  EXPECT_EQ(checks_.count(), 1u);
  std::set<std::string> clients = {ClientOf(checks_.StartedAt(1))};
  for (size_t nth = 2; nth <= 5; ++nth) {
    checks_.Pass();
    clients.insert(ClientOf(checks_.StartedAt(nth)));
  }
  EXPECT_EQ(clients.size(), 5u);
  turns.Queue("F", Lane::kPasswordChecks, Enter(checks_, "F1"));
  checks_.Pass();
  EXPECT_EQ(checks_.StartedAt(6), "F1");
}

// Join runs what is queued before it ends the workers.
TEST_F(PageTurnsTest, JoinRunsEveryPageQueued) {
  std::atomic<int> ran = 0;
  PageTurns turns(2);
  for (int i = 0; i < 100; ++i) {
    turns.Queue(std::to_string(i % 7), i % 3 == 0 ? Lane::kPasswordChecks : Lane::kPages,
                [&] { ++ran; });
  }
  turns.Join();
  EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace webhost
