#include "web/host/byte_budget.h"

#include <utility>

namespace webhost {

ByteBudget::ByteBudget(ByteLimits limits, std::function<void()> drained)
    : limits_(limits), drained_(std::move(drained)) {}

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
    if (requests_ + answers_ >= limits_.burst) burst_ = true;
    if (less) CollectLocked(ready);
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
  if (held >= limits_.answers_per_address) return false;
  if (answers_ < limits_.answers) return true;
  return held == 0 && answers_ < limits_.answers + limits_.answers_headroom;
}

bool ByteBudget::TakeRequest(size_t bytes, Held& held, RequestResume resume) {
  Ready ready;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    if (request_waiters_.empty() && RequestFitsLocked(bytes)) {
      requests_ += bytes;
      if (requests_ + answers_ >= limits_.burst) burst_ = true;
      taken = true;
    } else {
      request_waiters_.push_back({bytes, std::move(resume)});
      // Those queued earlier go first; this one may be the front already.
      CollectLocked(ready);
    }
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

bool ByteBudget::MayAnswer(const std::string& address, AnswerResume resume) {
  std::lock_guard lock(mutex_);
  if (AnswerFitsLocked(address)) return true;
  answer_waiters_.push_back({address, std::move(resume)});
  return false;
}

ByteBudget::Held ByteBudget::HoldAnswer(const std::string& address, size_t bytes) {
  Held held(this, Held::Kind::kAnswer, address, 0);
  held.Resize(bytes);
  return held;
}

void ByteBudget::Open() {
  Ready ready;
  {
    std::lock_guard lock(mutex_);
    open_ = true;
    CollectLocked(ready);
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
    ready.requests.emplace_back(Held(this, Held::Kind::kRequest, "", front.bytes),
                                std::move(front.resume));
    request_waiters_.pop_front();
  }
  // Answers by address: one address's waiting pages do not hold back another's.
  std::erase_if(answer_waiters_, [&](AnswerWaiter& waiter) {
    if (!AnswerFitsLocked(waiter.address)) return false;
    ready.answers.push_back(std::move(waiter.resume));
    return true;
  });
  if (burst_ && requests_ + answers_ < limits_.quiet) {
    burst_ = false;
    ready.drained = true;
  }
}

void ByteBudget::Run(Ready ready) {
  for (auto& [held, resume] : ready.requests) resume(std::move(held));
  for (auto& resume : ready.answers) resume();
  if (ready.drained && drained_) drained_();
}

}  // namespace webhost
