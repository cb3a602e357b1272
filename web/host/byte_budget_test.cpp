// The byte budget on its own: requests, answers and handshakes held within their caps,
// each address within its share, waiters of one address in their order and no address
// waiting on another, answers' pieces taken before their pages run, the spool's shares, the
// headroom and the small room that newcomers find while others fill the caps, withdrawals,
// how waits end, and bursts told in their order.
#include "web/host/byte_budget.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace webhost {
namespace {

constexpr size_t kMb = 1 << 20;
constexpr size_t kKb = 1 << 10;

ByteLimits Limits() {
  ByteLimits limits;
  limits.requests_per_address = 2 * kMb;
  limits.requests = 4 * kMb;
  limits.answers_per_address = 2 * kMb;
  limits.answers = 4 * kMb;
  limits.headroom = 1 * kMb;
  limits.headroom_per_address = kMb / 2;
  limits.burst = 5 * kMb;
  limits.quiet = 1 * kMb;
  limits.small = 16 * kKb;
  limits.small_room = 0;  // none unless a case asks
  return limits;
}

// Waiters of requests, pages or handshakes, each with the room it was given once resumed.
struct Waiters {
  std::vector<std::string> addresses;
  std::vector<std::optional<ByteBudget::Held>> given;
  std::vector<ByteBudget::Ticket> tickets;

  // Asks for `bytes` of request room (or for a page's room, or a handshake's) for
  // `address`: true when taken at once (then kept here as given too).
  bool Take(ByteBudget& budget, const std::string& address, size_t bytes = 0,
            ByteBudget::Kind kind = ByteBudget::Kind::kRequest) {
    const size_t index = given.size();
    addresses.push_back(address);
    given.emplace_back();
    tickets.push_back(0);
    auto resume = [this, index](ByteBudget::Held held) { given[index] = std::move(held); };
    ByteBudget::Held held;
    bool taken = false;
    switch (kind) {
      case ByteBudget::Kind::kRequest:
        taken = budget.TakeRequest(address, bytes, held, resume, &tickets[index]);
        break;
      case ByteBudget::Kind::kAnswer:
        taken = budget.TakeAnswer(address, held, resume, &tickets[index]);
        break;
      case ByteBudget::Kind::kHandshake:
        taken = budget.TakeHandshake(address, held, resume, &tickets[index]);
        break;
      case ByteBudget::Kind::kSpool:
        ADD_FAILURE() << "the spool is taken without waiting (Spool)";
        break;
    }
    if (taken) given[index] = std::move(held);
    return taken;
  }
  bool TakePage(ByteBudget& budget, const std::string& address) {
    return Take(budget, address, 0, ByteBudget::Kind::kAnswer);
  }
  bool TakeHandshake(ByteBudget& budget, const std::string& address) {
    return Take(budget, address, 0, ByteBudget::Kind::kHandshake);
  }
  bool resumed(size_t index) const { return given[index].has_value(); }
  // The addresses given room, in the order they were asked.
  std::vector<std::string> given_to() const {
    std::vector<std::string> all;
    for (size_t i = 0; i < given.size(); ++i) {
      if (given[i] && given[i]->given()) all.push_back(addresses[i]);
    }
    return all;
  }
};

TEST(ByteBudget, RequestsOfOneAddressGoInTheirOrderAndWaitForNoOtherAddress) {
  ByteLimits limits = Limits();
  limits.requests_per_address = 4 * kMb;
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  ASSERT_TRUE(w.Take(budget, "10.0.0.1", 3 * kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb + kMb / 2));
  // A small one does not pass the large one of its address queued before it...
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb / 4));
  // ...but another address's is not queued behind them.
  EXPECT_TRUE(w.Take(budget, "10.0.0.2", kMb / 2));
  EXPECT_EQ(budget.request_bytes(), 3 * kMb + kMb / 2);

  w.given[0]->Resize(2 * kMb);  // a chunked body that turned out smaller
  EXPECT_FALSE(w.resumed(1));   // 2 + 1.5 + 0.5 MB is over the cap
  w.given[0].reset();
  EXPECT_TRUE(w.resumed(1));
  EXPECT_TRUE(w.resumed(2));
  EXPECT_EQ(budget.request_bytes(), 2 * kMb + kMb / 4);

  // Dropping what was given gives it back; with nothing held, one request of any size goes.
  w.given.clear();
  EXPECT_EQ(budget.request_bytes(), 0u);
  EXPECT_TRUE(w.Take(budget, "10.0.0.1", 10 * kMb));
}

// Addresses share the cap: each holds at most an equal part among those holding some.
TEST(ByteBudget, AnAddressHoldsAtMostItsShareOfTheRequestRoom) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  // Alone, an address takes up to its own cap of 2 MB.
  EXPECT_TRUE(w.Take(budget, "10.0.0.1", kMb));
  EXPECT_TRUE(w.Take(budget, "10.0.0.1", kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb / 4));
  // Three addresses: 4/3 MB each.
  EXPECT_TRUE(w.Take(budget, "10.0.0.2", kMb));
  EXPECT_TRUE(w.Take(budget, "10.0.0.3", kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.3", kMb / 2));
  EXPECT_EQ(budget.request_bytes(), 4 * kMb);
  // The first gives back a part: its own waiter fits its share now, the third's does not
  // (1.5 MB of 4/3).
  w.given[0].reset();
  EXPECT_TRUE(w.resumed(2));
  EXPECT_FALSE(w.resumed(5));
  // Once the second holds nothing, two share the cap: 2 MB each.
  w.given[3].reset();
  EXPECT_TRUE(w.resumed(5));
}

// Addresses that fill the cap leave the headroom to those that hold little: a newcomer's
// small request goes at once, a little of the headroom each.
TEST(ByteBudget, ANewcomersSmallRequestFindsTheHeadroomWhileOthersFillTheCap) {
  ByteBudget budget(Limits(), nullptr);
  Waiters w;
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    EXPECT_TRUE(w.Take(budget, address, 2 * kMb));
    EXPECT_FALSE(w.Take(budget, address, kMb)) << address;
    EXPECT_FALSE(w.Take(budget, address, 10 * kKb)) << address;  // holds more than a little
  }
  EXPECT_TRUE(w.Take(budget, "10.0.0.3", 10 * kKb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.3", kMb / 2));  // more than one address may have there
  for (int i = 4; i < 7; ++i) {
    EXPECT_TRUE(w.Take(budget, "10.0.0." + std::to_string(i), kMb / 4)) << i;
  }
  EXPECT_FALSE(w.Take(budget, "10.0.0.7", kMb / 4));  // the headroom is full
  EXPECT_EQ(budget.request_bytes(), 4 * kMb + 10 * kKb + 3 * kMb / 4);
}

// A page of `address` let run at once with its piece of answer room, whose answer then held
// `bytes` (at most the piece) until it was written.
ByteBudget::Held Page(ByteBudget& budget, const std::string& address, size_t bytes = kBodyPiece) {
  ByteBudget::Held room;
  ByteBudget::Ticket ticket = 0;
  EXPECT_TRUE(budget.TakeAnswer(
      address, room, [](ByteBudget::Held) {}, &ticket))
      << address;
  EXPECT_EQ(room.bytes(), kBodyPiece);
  room.Resize(bytes);
  return room;
}

// The pieces of `bytes`.
constexpr size_t Pieces(size_t bytes) { return bytes / kBodyPiece; }

// Pages of a piece each against caps of 2 MB an address and 4 MB the host.
TEST(ByteBudget, AddressesThatDoNotReadWaitAtTheirShareWhileOthersAreServed) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  std::vector<ByteBudget::Held> first, second;
  // Alone, an address may hold up to its own cap.
  for (size_t i = 0; i < Pieces(2 * kMb); ++i) first.push_back(Page(budget, "10.0.0.1"));
  EXPECT_FALSE(w.TakePage(budget, "10.0.0.1"));
  // Two share the host's 4 MB.
  for (size_t i = 0; i < Pieces(2 * kMb); ++i) second.push_back(Page(budget, "10.0.0.2"));
  EXPECT_FALSE(w.TakePage(budget, "10.0.0.2"));
  EXPECT_FALSE(w.TakePage(budget, "10.0.0.3"));
  EXPECT_EQ(budget.answer_bytes(), 4 * kMb);

  // The first reads two of its answers: its own waiter and the third, holding none, run;
  // the second holds its whole share.
  first.resize(first.size() - 2);
  EXPECT_EQ(w.given_to(), std::vector<std::string>({"10.0.0.1", "10.0.0.3"}));
}

// Room made lets run exactly as many waiting pages as the pieces it holds, not every page
// that waited; a page whose answer is shorter than its piece gives the rest to them.
TEST(ByteBudget, RoomMadeAtOnceLetsRunOnlyThePagesItHolds) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  std::vector<ByteBudget::Held> held;
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    for (size_t i = 0; i < Pieces(2 * kMb); ++i) held.push_back(Page(budget, address));
  }
  Waiters w;
  for (int i = 10; i < 20; ++i) EXPECT_FALSE(w.TakePage(budget, "10.0.0." + std::to_string(i)));
  held.resize(held.size() - 3);
  ASSERT_EQ(w.given_to().size(), 3u);
  EXPECT_EQ(budget.answer_bytes(), 4 * kMb);
  // Two answers that hold half their pieces make room for one more page.
  w.given[0]->Resize(kBodyPiece / 2);
  EXPECT_EQ(w.given_to().size(), 3u);
  w.given[1]->Resize(kBodyPiece / 2);
  EXPECT_EQ(w.given_to().size(), 4u);
  EXPECT_EQ(budget.answer_bytes(), 4 * kMb);
}

// Many addresses that do not read, taking turns, stop at their shares of the host's cap,
// which holds exactly; one more address is still served.
TEST(ByteBudget, ManyAddressesThatDoNotReadLeaveRoomForAnother) {
  ByteLimits limits = Limits();
  ByteBudget budget(limits, nullptr);
  std::vector<ByteBudget::Held> held;
  for (bool added = true; added;) {
    added = false;
    for (int address = 1; address <= 8; ++address) {
      ByteBudget::Held room;
      ByteBudget::Ticket ticket = 0;
      if (!budget.TakeAnswer(
              "10.0.0." + std::to_string(address), room, [](ByteBudget::Held) {}, &ticket)) {
        budget.Withdraw(ticket);
        continue;
      }
      held.push_back(std::move(room));
      added = true;
    }
  }
  EXPECT_EQ(budget.answer_bytes(), limits.answers);
  Waiters w;
  EXPECT_TRUE(w.TakePage(budget, "10.0.0.9"));
}

// An answer never holds more memory than the piece its page took; what it holds past that
// is spool, of which an address may hold its share (an equal part of the cap among those
// holding some) and no more: more is refused, not waited for, and leaves the room as it
// was. Room given back lets another address spool.
TEST(ByteBudget, TheSpoolIsSharedAndRefusesWhatPassesAShare) {
  ByteLimits limits = Limits();
  limits.spool_per_address = 2 * kMb;
  limits.spool = 3 * kMb;
  ByteBudget budget(limits, nullptr);
  ByteBudget::Held first, second, third;
  // Alone, an address spools up to its own cap.
  EXPECT_TRUE(budget.Spool("10.0.0.1", first, kMb));
  EXPECT_TRUE(budget.Spool("10.0.0.1", first, kMb));
  EXPECT_FALSE(budget.Spool("10.0.0.1", first, 1));
  EXPECT_EQ(first.bytes(), 2 * kMb);
  // A second shares what is left of the cap; a third finds none.
  EXPECT_FALSE(budget.Spool("10.0.0.2", second, kMb + 1));
  EXPECT_TRUE(budget.Spool("10.0.0.2", second, kMb));
  EXPECT_FALSE(budget.Spool("10.0.0.3", third, 1));
  EXPECT_FALSE(third.given());
  EXPECT_EQ(budget.spool_bytes(), 3 * kMb);
  // Spool counts apart from memory: no answer room was taken.
  EXPECT_EQ(budget.answer_bytes(), 0u);
  first.Reset();
  EXPECT_TRUE(budget.Spool("10.0.0.3", third, kMb));
  EXPECT_EQ(budget.spool_bytes(), 2 * kMb);
}

TEST(ByteBudget, AWithdrawnWaiterIsNeverResumedAndLeavesItsPlace) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  ASSERT_TRUE(w.Take(budget, "10.0.0.1", 2 * kMb));
  ASSERT_TRUE(w.Take(budget, "10.0.0.2", 2 * kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb / 2));
  budget.Withdraw(w.tickets[2]);
  budget.Withdraw(w.tickets[2]);  // once is all it takes
  w.given[0].reset();
  EXPECT_FALSE(w.resumed(2));
  EXPECT_TRUE(w.resumed(3));
  EXPECT_EQ(budget.request_bytes(), 2 * kMb + kMb / 2);
}

// A withdrawn waiter no longer holds back those of its address queued behind it: the next
// goes at once when it fits.
TEST(ByteBudget, AWithdrawalLetsTheWaitersBehindItGoWhenTheyFit) {
  const struct {
    std::string name;
    size_t second;     // the bytes the second waiter asks for (the first asks for 1 MB)
    size_t withdrawn;  // which waiter withdraws
    bool resumed;      // whether the other one is resumed then
  } cases[] = {
      {"the first, the second fits", kMb / 4, 0, true},
      {"the first, the second does not fit either", kMb, 0, false},
      {"the second, the first still does not fit", kMb / 4, 1, false},
  };
  ByteLimits limits = Limits();
  limits.headroom = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBudget budget(limits, nullptr);
    Waiters w;
    ASSERT_TRUE(w.Take(budget, "10.0.0.1", 3 * kMb / 2));  // 1.5 MB of its 2 MB
    ASSERT_FALSE(w.Take(budget, "10.0.0.1", kMb));
    ASSERT_FALSE(w.Take(budget, "10.0.0.1", c.second));
    const size_t other = c.withdrawn == 0 ? 2 : 1;
    budget.Withdraw(w.tickets[1 + c.withdrawn]);
    EXPECT_EQ(w.resumed(other), c.resumed);
    EXPECT_FALSE(w.resumed(1 + c.withdrawn));
    EXPECT_EQ(budget.request_bytes(), 3 * kMb / 2 + (c.resumed ? c.second : 0));
  }
}

// Addresses that hold large bodies or leave answers unread, as many as there are and as
// many as each may, fill the cap and the headroom; what a newcomer needs (a small post, a
// page) still goes at once, in a small room that nothing large takes: a large body waits,
// and so does a page of an address that holds answers. Unread answers take the small room
// one an address, so it is sized for the addresses that may leave one there (here all but
// the four that fill the cap and the headroom, and four newcomers). It is bounded.
TEST(ByteBudget, WhatANewcomerNeedsGoesAtOnceWhileLargeOnesHoldTheRest) {
  constexpr size_t kLarge = kMb / 2;
  constexpr int kHolders = 64;
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "unread answers" : "large bodies");
    ByteLimits limits = Limits();
    limits.small = kBodyPiece;  // a small body takes what a page does
    limits.small_room = (answers ? kHolders : 4) * limits.small;
    ByteBudget budget(limits, nullptr);
    Waiters w;
    for (int i = 0; i < kHolders; ++i) {
      const std::string address = "10.0.1." + std::to_string(i);
      if (!answers) {
        w.Take(budget, address, kLarge);
      } else {
        while (w.TakePage(budget, address)) {
        }
      }
    }
    const size_t large_ones = limits.requests + limits.headroom;
    const size_t held = answers ? budget.answer_bytes() : budget.request_bytes();
    EXPECT_EQ(held, large_ones + (answers ? (kHolders - 4) * kBodyPiece : 0));
    if (!answers) {
      EXPECT_TRUE(w.Take(budget, "10.0.2.1", 10 * kKb));
      EXPECT_FALSE(w.Take(budget, "10.0.2.2", limits.small + 1));
    } else {
      EXPECT_TRUE(w.TakePage(budget, "10.0.2.1"));
      EXPECT_FALSE(w.TakePage(budget, "10.0.1.0"));  // holds answers
    }
    // Newcomers' small ones until the small room is full: three more beside the first.
    int taken = 0;
    for (int i = 3; i < 10; ++i) {
      const std::string address = "10.0.2." + std::to_string(i);
      if (answers ? w.TakePage(budget, address) : w.Take(budget, address, limits.small)) {
        ++taken;
      }
    }
    EXPECT_EQ(taken, 3);
    EXPECT_LE(answers ? budget.answer_bytes() : budget.request_bytes(),
              large_ones + limits.small_room);
  }
}

// Handshakes are counted from before they begin, each at its fixed size, within the
// addresses' shares of their cap; past it an address's first handshake takes its place in
// the small room, and the others of its address wait, as do newcomers once that is full.
// A handshake that ends lets its address's next one begin.
TEST(ByteBudget, AnAddresssFirstHandshakeFindsTheSmallRoomWhileOthersFillTheCap) {
  ByteLimits limits = Limits();
  limits.handshake = 64 * kKb;
  limits.handshakes = 2 * limits.handshake;
  limits.handshakes_per_address = limits.handshake;
  limits.headroom = 0;
  limits.small_room = 2 * limits.handshake;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  const struct {
    std::string address;
    bool begins;
  } asks[] = {
      {"10.0.0.1", true}, {"10.0.0.2", true},  {"10.0.0.1", false},  // the cap is full
      {"10.0.0.3", true}, {"10.0.0.3", false},                       // in the small room
      {"10.0.0.4", true}, {"10.0.0.5", false},                       // which is full
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.address + " after " + std::to_string(w.given.size()) + " asks");
    EXPECT_EQ(w.TakeHandshake(budget, ask.address), ask.begins);
  }
  EXPECT_EQ(budget.handshake_bytes(), 4 * limits.handshake);
  w.given[0]->Reset();
  EXPECT_TRUE(w.resumed(2));
  EXPECT_FALSE(w.resumed(4));
  EXPECT_FALSE(w.resumed(6));
  EXPECT_EQ(budget.handshake_bytes(), 4 * limits.handshake);
}

// When waits end (the host stops), every waiter is resumed without room, and later ones
// that do not fit are at once; those that fit still take their room.
TEST(ByteBudget, EndingTheWaitsResumesEveryWaiterWithoutRoom) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  ByteBudget budget(limits, nullptr);
  Waiters w;
  ASSERT_TRUE(w.Take(budget, "10.0.0.1", 4 * kMb));
  EXPECT_FALSE(w.Take(budget, "10.0.0.1", kMb));
  ByteBudget::Held answer = Page(budget, "10.0.0.1", 4 * kMb);
  EXPECT_FALSE(w.TakePage(budget, "10.0.0.1"));

  budget.EndWaits();
  ASSERT_TRUE(w.resumed(1));
  EXPECT_FALSE(w.given[1]->given());
  ASSERT_TRUE(w.resumed(2));
  EXPECT_FALSE(w.given[2]->given());
  EXPECT_FALSE(w.TakePage(budget, "10.0.0.1"));
  ASSERT_TRUE(w.resumed(3));
  EXPECT_FALSE(w.given[3]->given());
  answer.Reset();
  EXPECT_TRUE(w.TakePage(budget, "10.0.0.1"));
  EXPECT_TRUE(w.given[4]->given());
}

TEST(ByteBudget, SaysOnceWhenABurstBeginsAndOnceWhenItIsOver) {
  std::vector<bool> told;
  ByteBudget budget(Limits(), [&](bool bursting) { told.push_back(bursting); });
  { ByteBudget::Held small = Page(budget, "10.0.0.1", 2 * kMb); }
  EXPECT_TRUE(told.empty());  // no burst
  ByteBudget::Held answer = Page(budget, "10.0.0.1", 3 * kMb);
  ByteBudget::Held request = budget.HoldRequest("10.0.0.1", 3 * kMb);
  EXPECT_EQ(told, std::vector<bool>({true}));
  answer.Reset();
  EXPECT_EQ(told, std::vector<bool>({true}));  // 3 MB still held
  request.Resize(kMb / 2);
  EXPECT_EQ(told, std::vector<bool>({true, false}));
  request.Reset();
  EXPECT_EQ(told, std::vector<bool>({true, false}));
}

// A burst's end decided by one thread and a new burst's beginning decided by another just
// after are told in that order, whatever the first thread does before it would tell: the
// last word is that of the budget's state.
TEST(ByteBudget, BurstsAreToldInTheOrderDecided) {
  ByteLimits limits = Limits();
  limits.headroom = 0;
  std::mutex told_mutex;
  std::vector<bool> told;
  ByteBudget budget(limits, [&](bool bursting) {
    std::lock_guard lock(told_mutex);
    told.push_back(bursting);
  });
  ByteBudget::Held first = budget.HoldRequest("10.0.0.1", 5 * kMb);  // a burst begins
  // A waiter resumed by the thread that ends the burst holds that thread up; meanwhile
  // another begins a new burst.
  std::promise<void> resumed, began;
  ByteBudget::Held waiter_room;
  ByteBudget::Ticket ticket = 0;
  ASSERT_FALSE(budget.TakeRequest(
      "10.0.0.2", kMb / 4, waiter_room,
      [&](ByteBudget::Held room) {
        waiter_room = std::move(room);
        resumed.set_value();
        began.get_future().wait();
      },
      &ticket));
  std::thread ending([&] { first.Reset(); });  // the burst is over: 256 KB held
  resumed.get_future().wait();
  ByteBudget::Held second = budget.HoldRequest("10.0.0.3", 5 * kMb);  // a new one begins
  began.set_value();
  ending.join();
  std::lock_guard lock(told_mutex);
  EXPECT_EQ(told, std::vector<bool>({true, false, true}));
}

}  // namespace
}  // namespace webhost
