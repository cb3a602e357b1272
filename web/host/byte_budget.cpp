#include "web/host/byte_budget.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace webhost {

ByteBudget::ByteBudget(ByteLimits limits, std::function<void(bool)> bursting)
    : limits_(limits), bursting_(std::move(bursting)) {}

ByteBudget::Held::Held(Held&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      kind_(other.kind_),
      headroom_(other.headroom_),
      address_(std::move(other.address_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Held& ByteBudget::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = std::exchange(other.budget_, nullptr);
    kind_ = other.kind_;
    headroom_ = other.headroom_;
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
    if (within[k] != 0 || headroom[k] != 0 || !waiters[k].empty()) return false;
  }
  return true;
}

size_t ByteBudget::Cap(Kind kind) const {
  return kind == Kind::kRequest ? limits_.requests : limits_.answers;
}

size_t ByteBudget::PerAddress(Kind kind) const {
  return kind == Kind::kRequest ? limits_.requests_per_address : limits_.answers_per_address;
}

void ByteBudget::AddLocked(Account& account, Kind kind, bool headroom, size_t bytes) {
  const size_t k = Index(kind);
  if (headroom) {
    account.headroom[k] += bytes;
    headroom_[k] += bytes;
    return;
  }
  if (account.within[k] == 0 && bytes > 0) ++holders_[k];
  account.within[k] += bytes;
  within_[k] += bytes;
}

void ByteBudget::SubtractLocked(Accounts::iterator account, Kind kind, bool headroom,
                                size_t bytes) {
  const size_t k = Index(kind);
  Account& mine = account->second;
  if (headroom) {
    mine.headroom[k] -= bytes;
    headroom_[k] -= bytes;
  } else {
    mine.within[k] -= bytes;
    within_[k] -= bytes;
    if (mine.within[k] == 0 && bytes > 0) --holders_[k];
  }
  if (mine.Empty()) accounts_.erase(account);
}

void ByteBudget::Change(Held& held, size_t bytes) {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    if (bytes > held.bytes_) {
      AddLocked(accounts_[held.address_], held.kind_, held.headroom_, bytes - held.bytes_);
    } else {
      SubtractLocked(accounts_.find(held.address_), held.kind_, held.headroom_,
                     held.bytes_ - bytes);
    }
    const bool less = bytes < held.bytes_;
    held.bytes_ = bytes;
    if (less) CollectLocked(ready);
    CheckBurstLocked(ready);
  }
  Run(std::move(ready));
}

std::optional<ByteBudget::Held> ByteBudget::FitLocked(const std::string& address, Account& account,
                                                      Kind kind, size_t bytes) {
  const size_t k = Index(kind);
  // An equal part of the cap among the addresses holding some within it, this one among
  // them.
  const size_t holders = holders_[k] + (account.within[k] == 0 ? 1 : 0);
  const size_t share = std::min(PerAddress(kind), Cap(kind) / holders);
  bool within;
  if (kind == Kind::kRequest) {
    within =
        within_[k] == 0 || (account.within[k] + bytes <= share && within_[k] + bytes <= Cap(kind));
  } else {
    within = account.within[k] < share && within_[k] < Cap(kind);
    bytes = answer_estimate_;
  }
  if (!within) {
    // The headroom: a little for each address that holds little, whatever others hold.
    const size_t held = account.within[k] + account.headroom[k];
    if (held >= limits_.headroom_per_address) return std::nullopt;
    if (kind == Kind::kAnswer) bytes = std::min(bytes, limits_.headroom_per_address - held);
    if (held + bytes > limits_.headroom_per_address || headroom_[k] + bytes > limits_.headroom) {
      return std::nullopt;
    }
  }
  AddLocked(account, kind, !within, bytes);
  return Held(this, kind, !within, address, bytes);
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
    if (!room && waits_ended_) {
      ready.resumed.emplace_back(Held(), std::move(resume));
    } else if (!room) {
      if (account.waiters[k].empty()) {
        account.waiting[k] = waiting_.insert(waiting_.end(), {kind, address});
      }
      const Ticket mine = next_ticket_++;
      account.waiters[k].push_back({mine, bytes, std::move(resume)});
      places_.emplace(mine, Place{kind, address, std::prev(account.waiters[k].end())});
      *ticket = mine;
    }
    if (account.Empty()) accounts_.erase(address);  // nothing held, none waiting
    CheckBurstLocked(ready);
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

ByteBudget::Held ByteBudget::HoldRequest(const std::string& address, size_t bytes) {
  Held held(this, Kind::kRequest, false, address, 0);
  held.Resize(bytes);
  return held;
}

ByteBudget::Held ByteBudget::HoldAnswer(const std::string& address, size_t bytes) {
  Held held(this, Kind::kAnswer, false, address, 0);
  held.Resize(bytes);
  return held;
}

bool ByteBudget::Answered(Held& room, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (room.given() && room.headroom_) {
      auto account = accounts_.find(room.address_);
      const size_t k = Index(Kind::kAnswer);
      const size_t others =
          account == accounts_.end()
              ? 0
              : account->second.within[k] + account->second.headroom[k] - room.bytes_;
      if (others + bytes > limits_.headroom_per_address) return false;
    }
    answer_estimate_ = std::max(bytes, answer_estimate_ - answer_estimate_ / 16);
  }
  room.Resize(bytes);
  return true;
}

void ByteBudget::Withdraw(Ticket ticket) {
  Resume dropped;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto place = places_.find(ticket);
  if (place == places_.end()) return;
  const size_t k = Index(place->second.kind);
  auto account = accounts_.find(place->second.address);
  dropped = std::move(place->second.waiter->resume);
  account->second.waiters[k].erase(place->second.waiter);
  if (account->second.waiters[k].empty()) waiting_.erase(account->second.waiting[k]);
  if (account->second.Empty()) accounts_.erase(account);
  places_.erase(place);
}

void ByteBudget::EndWaits() {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    waits_ended_ = true;
    for (const auto& [kind, address] : waiting_) {
      auto account = accounts_.find(address);
      for (Waiter& waiter : account->second.waiters[Index(kind)]) {
        ready.resumed.emplace_back(Held(), std::move(waiter.resume));
      }
      account->second.waiters[Index(kind)].clear();
      if (account->second.Empty()) accounts_.erase(account);
    }
    waiting_.clear();
    places_.clear();
  }
  Run(std::move(ready));
}

size_t ByteBudget::request_bytes() const {
  std::lock_guard lock(mutex_);
  return within_[0] + headroom_[0];
}

size_t ByteBudget::answer_bytes() const {
  std::lock_guard lock(mutex_);
  return within_[1] + headroom_[1];
}

void ByteBudget::CollectLocked(Ready& ready) {
  // Each address with waiters in turn, its own in their order: one address's waiters
  // that do not fit hold back none of another's.
  for (auto next = waiting_.begin(); next != waiting_.end();) {
    const auto& [kind, address] = *next;
    Account& account = accounts_.at(address);
    auto& queue = account.waiters[Index(kind)];
    while (!queue.empty()) {
      std::optional<Held> room = FitLocked(address, account, kind, queue.front().bytes);
      if (!room) break;
      places_.erase(queue.front().ticket);
      ready.resumed.emplace_back(std::move(*room), std::move(queue.front().resume));
      queue.pop_front();
    }
    next = queue.empty() ? waiting_.erase(next) : std::next(next);
  }
}

void ByteBudget::CheckBurstLocked(Ready& ready) {
  const size_t held = within_[0] + within_[1] + headroom_[0] + headroom_[1];
  if (!burst_ && held >= limits_.burst) {
    burst_ = true;
    ready.bursting = true;
  } else if (burst_ && held < limits_.quiet) {
    burst_ = false;
    ready.bursting = false;
  }
}

void ByteBudget::Run(Ready ready) {
  for (auto& [held, resume] : ready.resumed) resume(std::move(held));
  if (ready.bursting.has_value() && bursting_) bursting_(*ready.bursting);
}

}  // namespace webhost
