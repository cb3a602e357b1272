#include "web/host/byte_budget.h"

#include <algorithm>
#include <utility>

namespace webhost {

ByteBudget::ByteBudget(ByteLimits limits, std::function<void(bool)> bursting)
    : limits_(limits), bursting_(std::move(bursting)) {}

ByteBudget::Held::Held(Held&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      kind_(other.kind_),
      address_(std::move(other.address_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

ByteBudget::Held& ByteBudget::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    Reset();
    budget_ = std::exchange(other.budget_, nullptr);
    kind_ = other.kind_;
    address_ = std::move(other.address_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void ByteBudget::Held::Resize(size_t bytes) {
  if (budget_ != nullptr && bytes != bytes_) budget_->Change(*this, bytes);
}

void ByteBudget::Change(Held& held, size_t bytes) {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    if (held.kind_ == Held::Kind::kRequest) {
      requests_ = requests_ - held.bytes_ + bytes;
    } else {
      answers_ = answers_ - held.bytes_ + bytes;
      size_t& mine = answers_by_address_[held.address_];
      mine = mine - held.bytes_ + bytes;
      if (mine == 0) answers_by_address_.erase(held.address_);
    }
    const bool less = bytes < held.bytes_;
    held.bytes_ = bytes;
    if (less) CollectLocked(ready);
    CheckBurstLocked(ready);
  }
  Run(std::move(ready));
}

bool ByteBudget::RequestFitsLocked(size_t bytes) const {
  return open_ || requests_ == 0 || requests_ + bytes <= limits_.requests;
}

bool ByteBudget::AnswerFitsLocked(const std::string& address) const {
  if (open_) return true;
  auto mine = answers_by_address_.find(address);
  const size_t held = mine == answers_by_address_.end() ? 0 : mine->second;
  // An equal part of the host's cap among the addresses holding answers, this one among
  // them, and above the cap only what addresses holding none add: those that do not read
  // cannot take the room of those that do.
  const size_t holders = answers_by_address_.size() + (held == 0 ? 1 : 0);
  const size_t share = std::min(limits_.answers_per_address, limits_.answers / holders);
  if (held >= share) return false;
  if (answers_ < limits_.answers) return true;
  return held == 0 && answers_ < limits_.answers + limits_.answers_headroom;
}

bool ByteBudget::TakeRequest(size_t bytes, Held& held, Resume resume) {
  Ready ready;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    if (request_waiters_.empty() && RequestFitsLocked(bytes)) {
      requests_ += bytes;
      taken = true;
    } else {
      request_waiters_.push_back({bytes, std::move(resume)});
      // Those queued earlier go first; this one may be the front already.
      CollectLocked(ready);
    }
    CheckBurstLocked(ready);
  }
  if (taken) held = Held(this, Held::Kind::kRequest, "", bytes);
  Run(std::move(ready));
  return taken;
}

ByteBudget::Held ByteBudget::HoldRequest(size_t bytes) {
  Held held(this, Held::Kind::kRequest, "", 0);
  held.Resize(bytes);
  return held;
}

bool ByteBudget::TakeAnswer(const std::string& address, Held& room, Resume resume) {
  Ready ready;
  Held reserved;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    if (AnswerFitsLocked(address)) {
      reserved = ReserveAnswerLocked(address);
      taken = true;
      CheckBurstLocked(ready);
    } else {
      answer_waiters_.push_back({address, std::move(resume)});
    }
  }
  // Outside the lock: what `room` held before is given back as it takes the new room.
  if (taken) room = std::move(reserved);
  Run(std::move(ready));
  return taken;
}

void ByteBudget::Answered(Held& room, size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    answer_estimate_ = std::max(bytes, answer_estimate_ - answer_estimate_ / 16);
  }
  room.Resize(bytes);
}

ByteBudget::Held ByteBudget::ReserveAnswerLocked(const std::string& address) {
  answers_ += answer_estimate_;
  answers_by_address_[address] += answer_estimate_;
  return Held(this, Held::Kind::kAnswer, address, answer_estimate_);
}

void ByteBudget::Open() {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    CollectLocked(ready);
    CheckBurstLocked(ready);
  }
  Run(std::move(ready));
}

size_t ByteBudget::request_bytes() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

size_t ByteBudget::answer_bytes() const {
  std::lock_guard lock(mutex_);
  return answers_;
}

void ByteBudget::CollectLocked(Ready& ready) {
  // Requests strictly in order, so that a large body is not passed over for ever.
  while (!request_waiters_.empty() && RequestFitsLocked(request_waiters_.front().bytes)) {
    RequestWaiter& front = request_waiters_.front();
    requests_ += front.bytes;
    ready.resumed.emplace_back(Held(this, Held::Kind::kRequest, "", front.bytes),
                               std::move(front.resume));
    request_waiters_.pop_front();
  }
  // Answers by address: one address's waiting pages do not hold back another's. Each
  // takes its room before the next is looked at.
  for (auto waiter = answer_waiters_.begin(); waiter != answer_waiters_.end();) {
    if (!AnswerFitsLocked(waiter->address)) {
      ++waiter;
      continue;
    }
    ready.resumed.emplace_back(ReserveAnswerLocked(waiter->address), std::move(waiter->resume));
    waiter = answer_waiters_.erase(waiter);
  }
}

void ByteBudget::CheckBurstLocked(Ready& ready) {
  const size_t held = requests_ + answers_;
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
