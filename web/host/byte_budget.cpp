/*
 * Counts the held bytes by kind, room and address, and decides who may take more and who waits.
 * Take asks FitLocked for room and queues the caller's resume when there is none; bytes given back
 * through a Held, or a waiter withdrawn, lead to CollectLocked, which grants room to waiters that
 * now fit. Granted resumes are gathered under the mutex and run after it is released, so a resume
 * may call the budget again. Totals and accounts change together under that mutex, and an account
 * without bytes or waiters is erased.
 */
#include "web/host/byte_budget.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace webhost {

// Both arrays are read by Index, so their order must be that of the Kind enumerators.
ByteBudget::ByteBudget(ByteLimits limits, std::function<void(bool)> bursting)
    : limits_(limits),
      caps_{limits.requests, limits.answers, limits.handshakes, limits.spool},
      per_address_{limits.requests_per_address, limits.answers_per_address,
                   limits.handshakes_per_address, limits.spool_per_address},
      bursting_(std::move(bursting)) {}

// The source loses its budget, so its destructor gives nothing back and the bytes stay counted
// once.
ByteBudget::Held::Held(Held&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      kind_(other.kind_),
      room_(other.room_),
      address_(std::move(other.address_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Held& ByteBudget::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    // Gives back what this one held, which locks the budget's mutex if there were bytes.
    Reset();
    budget_ = std::exchange(other.budget_, nullptr);
    kind_ = other.kind_;
    room_ = other.room_;
    address_ = std::move(other.address_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void ByteBudget::Held::Resize(size_t bytes) {
  if (budget_ != nullptr && bytes != bytes_) budget_->Change(*this, bytes);
}

bool ByteBudget::Account::Empty() const {
  for (int k = 0; k < kKinds; ++k) {
    if (!waiters[k].empty()) return false;
    for (int r = 0; r < kRooms; ++r) {
      if (held[r][k] != 0) return false;
    }
  }
  return true;
}

void ByteBudget::AddLocked(Account& account, Kind kind, Room room, size_t bytes) {
  const size_t k = Index(kind);
  const size_t r = Index(room);
  // Only the step from nothing to something within the cap makes an address a holder; the other
  // rooms do not reduce anyone's share.
  if (room == Room::kWithin && account.held[r][k] == 0 && bytes > 0) ++holders_[k];
  account.held[r][k] += bytes;
  held_[r][k] += bytes;
}

void ByteBudget::SubtractLocked(Accounts::iterator account, Kind kind, Room room, size_t bytes) {
  const size_t k = Index(kind);
  const size_t r = Index(room);
  Account& mine = account->second;
  mine.held[r][k] -= bytes;
  held_[r][k] -= bytes;
  if (room == Room::kWithin && mine.held[r][k] == 0 && bytes > 0) --holders_[k];
  // The iterator may be invalid from here on, so callers must not use the account again.
  if (mine.Empty()) accounts_.erase(account);
}

void ByteBudget::Change(Held& held, size_t bytes) {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    if (bytes > held.bytes_) {
      // Growth stays in the Held's own room and is checked against no limit. The account may be
      // new, since a Held of 0 bytes needs none.
      AddLocked(accounts_[held.address_], held.kind_, held.room_, bytes - held.bytes_);
    } else {
      SubtractLocked(accounts_.find(held.address_), held.kind_, held.room_, held.bytes_ - bytes);
    }
    const bool less = bytes < held.bytes_;
    held.bytes_ = bytes;
    // Only a shrink can make room for waiters.
    if (less) CollectLocked(ready);
    CheckBurstLocked();
  }
  Run(std::move(ready));
}

std::optional<ByteBudget::Held> ByteBudget::FitLocked(const std::string& address, Account& account,
                                                      Kind kind, size_t bytes) {
  const size_t k = Index(kind);
  const size_t within = account.held[Index(Room::kWithin)][k];
  const size_t all_within = held_[Index(Room::kWithin)][k];
  // An equal part of the cap among the addresses holding some within it, this one among
  // them.
  const size_t holders = holders_[k] + (within == 0 ? 1 : 0);
  const size_t cap = caps_[k];
  // With the default 128 MB cap and 32 MB per address, four holders may have 32 MB each, while a
  // fifth brings the share down to 25.6 MB. The divisor is at least 1, as an address with bytes
  // within the cap is already counted in holders_.
  const size_t share = std::min(per_address_[k], cap / holders);
  if (kind == Kind::kAnswer) bytes = kBodyPiece;
  // When nobody holds bytes within the cap, a request of whatever size fits; otherwise one larger
  // than the share would wait forever.
  bool fits = all_within == 0 || (within + bytes <= share && all_within + bytes <= cap);
  Room room = Room::kWithin;
  if (!fits) {
    // The headroom: a little for each address that holds little, whatever others hold.
    room = Room::kHeadroom;
    // Bytes within the cap count here too: at 4 MB per address, one holding 3 MB there can add 1
    // MB of headroom, and one holding 5 MB gets none.
    const size_t held = within + account.held[Index(Room::kHeadroom)][k];
    fits = held + bytes <= limits_.headroom_per_address &&
           held_[Index(Room::kHeadroom)][k] + bytes <= limits_.headroom;
  }
  if (!fits) {
    // The small room: a small body, or the only page (or handshake) of an address holding
    // no other answer room (or handshake).
    room = Room::kSmall;
    const size_t others = within + account.held[Index(Room::kHeadroom)][k] +
                          account.held[Index(Room::kSmall)][k];
    fits = kind == Kind::kRequest ? bytes <= limits_.small : others == 0;
    fits = fits && held_[Index(Room::kSmall)][k] + bytes <= limits_.small_room;
  }
  if (!fits) return std::nullopt;
  AddLocked(account, kind, room, bytes);
  return Held(this, kind, room, address, bytes);
}

bool ByteBudget::Take(Kind kind, const std::string& address, size_t bytes, Held& held,
                      Resume resume, Ticket* ticket) {
  Ready ready;
  std::optional<Held> room;
  {
    std::lock_guard lock(mutex_);
    const size_t k = Index(kind);
    Account& account = accounts_[address];
    // Those of the address queued earlier go first.
    if (account.waiters[k].empty()) room = FitLocked(address, account, kind, bytes);
    // After EndWaits the resume runs before Take returns, with a Held that was not given; the
    // result is still false and no ticket is set.
    if (!room && waits_ended_) {
      ready.resumed.emplace_back(Held(), std::move(resume));
    } else if (!room) {
      if (account.waiters[k].empty()) {
        // Done before the waiter is queued, while the empty queue still shows that it is the first
        // one.
        account.waiting[k] = waiting_.insert(waiting_.end(), {kind, address});
      }
      const Ticket mine = next_ticket_++;
      account.waiters[k].push_back({mine, bytes, std::move(resume)});
      // List iterators stay valid while other waiters come and go, so a ticket leads straight to
      // its waiter.
      places_.emplace(mine, Place{kind, address, std::prev(account.waiters[k].end())});
      *ticket = mine;
    }
    if (account.Empty()) accounts_.erase(address);  // nothing held, none waiting
    CheckBurstLocked();
  }
  // Outside the lock: what `held` held before is given back as it takes the new room.
  if (room) held = std::move(*room);
  Run(std::move(ready));
  return room.has_value();
}

bool ByteBudget::TakeRequest(const std::string& address, size_t bytes, Held& held, Resume resume,
                             Ticket* ticket) {
  return Take(Kind::kRequest, address, bytes, held, std::move(resume), ticket);
}

bool ByteBudget::TakeAnswer(const std::string& address, Held& room, Resume resume, Ticket* ticket) {
  return Take(Kind::kAnswer, address, 0, room, std::move(resume), ticket);
}

bool ByteBudget::TakeHandshake(const std::string& address, Held& room, Resume resume,
                               Ticket* ticket) {
  return Take(Kind::kHandshake, address, limits_.handshake, room, std::move(resume), ticket);
}

ByteBudget::Held ByteBudget::HoldRequest(const std::string& address, size_t bytes) {
  // Starts at 0 bytes so that Resize does the counting, which skips the fit check and may pass the
  // share. The bytes still weigh on later requests for room.
  Held held(this, Kind::kRequest, Room::kWithin, address, 0);
  held.Resize(bytes);
  return held;
}

ByteBudget::Held ByteBudget::HoldAnswer(const std::string& address, size_t bytes) {
  Held held(this, Kind::kAnswer, Room::kWithin, address, 0);
  held.Resize(bytes);
  return held;
}

bool ByteBudget::Spool(const std::string& address, Held& spooled, size_t more) {
  std::lock_guard lock(mutex_);
  const size_t k = Index(Kind::kSpool);
  const size_t r = Index(Room::kWithin);
  Account& account = accounts_[address];
  const size_t within = account.held[r][k];
  // By default a fifth holder lowers the share from 512 MB to 409.6 MB. Unlike in FitLocked, a
  // lone answer past the share gets no exception.
  const size_t share = std::min(per_address_[k], caps_[k] / (holders_[k] + (within == 0 ? 1 : 0)));
  if (within + more > share || held_[r][k] + more > caps_[k]) {
    if (account.Empty()) accounts_.erase(address);
    return false;
  }
  AddLocked(account, Kind::kSpool, Room::kWithin, more);
  // The count is changed directly because Resize would lock the mutex already held here. The
  // assignment below is possible only because a Held that was not given has nothing to release.
  if (spooled.given()) {
    spooled.bytes_ += more;
  } else {
    spooled = Held(this, Kind::kSpool, Room::kWithin, address, more);
  }
  return true;
}

void ByteBudget::Withdraw(Ticket ticket) {
  Resume dropped;  // destroyed outside the lock
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    auto place = places_.find(ticket);
    // A ticket already resumed has no place any more, and 0 is never issued.
    if (place == places_.end()) return;
    const size_t k = Index(place->second.kind);
    auto account = accounts_.find(place->second.address);
    // Moved out because destroying what a resume captured may release a Held, which would lock the
    // mutex again.
    dropped = std::move(place->second.waiter->resume);
    account->second.waiters[k].erase(place->second.waiter);
    if (account->second.waiters[k].empty()) waiting_.erase(account->second.waiting[k]);
    if (account->second.Empty()) accounts_.erase(account);
    places_.erase(place);
    // Those it held back may fit.
    CollectLocked(ready);
    CheckBurstLocked();
  }
  Run(std::move(ready));
}

void ByteBudget::EndWaits() {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the queues are emptied, so a waiter is either resumed below or
    // sees the flag in Take.
    waits_ended_ = true;
    for (const auto& [kind, address] : waiting_) {
      auto account = accounts_.find(address);
      for (Waiter& waiter : account->second.waiters[Index(kind)]) {
        ready.resumed.emplace_back(Held(), std::move(waiter.resume));
      }
      account->second.waiters[Index(kind)].clear();
      // An address waiting for two kinds has two entries in waiting_; its account stays until the
      // last of its queues is cleared.
      if (account->second.Empty()) accounts_.erase(account);
    }
    waiting_.clear();
    places_.clear();
  }
  Run(std::move(ready));
}

size_t ByteBudget::BytesOf(Kind kind) const {
  std::lock_guard lock(mutex_);
  size_t all = 0;
  for (const auto& room : held_) all += room[Index(kind)];
  return all;
}

void ByteBudget::CollectLocked(Ready& ready) {
  // Each address with waiters in turn, its own in their order: one address's waiters
  // that do not fit hold back none of another's.
  for (auto next = waiting_.begin(); next != waiting_.end();) {
    const auto& [kind, address] = *next;
    Account& account = accounts_.at(address);
    auto& queue = account.waiters[Index(kind)];
    while (!queue.empty()) {
      // The room is counted at once, so the next waiter is measured against what this one took.
      std::optional<Held> room = FitLocked(address, account, kind, queue.front().bytes);
      if (!room) break;
      places_.erase(queue.front().ticket);
      ready.resumed.emplace_back(std::move(*room), std::move(queue.front().resume));
      queue.pop_front();
    }
    // `kind` and `address` refer into this entry, so it is erased only after their last use.
    next = queue.empty() ? waiting_.erase(next) : std::next(next);
  }
}

// Two thresholds keep the state from flickering: by default a burst begins at 64 MB and ends below
// 8 MB, and at 30 MB whichever state held before goes on.
void ByteBudget::CheckBurstLocked() {
  size_t held = 0;  // in memory
  for (const auto& room : held_) {
    for (size_t k = 0; k < kKinds; ++k) held += k == Index(Kind::kSpool) ? 0 : room[k];
  }
  const bool was = burst_;
  if (held >= limits_.burst) burst_ = true;
  if (held < limits_.quiet) burst_ = false;
  if (burst_ != was && bursting_) bursting_(burst_);
}

// Must be called without the mutex: a resume that drops its Held comes back through Change, which
// locks it and may run further waiters.
void ByteBudget::Run(Ready ready) {
  for (auto& [held, resume] : ready.resumed) resume(std::move(held));
}

}  // namespace webhost
