// The bytes the page host holds for its clients, capped so that its memory stays bounded
// whatever they do: requests read and not yet answered (their heads and bodies, a body
// counted from before it is read), and answers not yet written. A request whose body
// would pass the request cap waits before it is read, and a page waits before it runs
// while its client's address holds its share of unwritten answer bytes (or the host its
// ceiling); neither holds a thread while it waits. A page that may run holds what pages
// have lately written until its own answer takes that place, so that pages let run
// together cannot pass the caps by more than their misjudged sizes. Waiters are resumed
// in order as room is made. Safe from any thread; a Held belongs to one owner at a time.
#ifndef QX_WEB_HOST_BYTE_BUDGET_H_
#define QX_WEB_HOST_BYTE_BUDGET_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace webhost {

struct ByteLimits {
  size_t requests = 128 << 20;  // request heads and bodies held, in all
  // Unwritten answers: of one client address at most; of the host, shared equally among
  // the addresses holding some; and above that, what addresses holding none may still
  // add, so that other clients are served while some do not read.
  size_t answers_per_address = 32 << 20;
  size_t answers = 128 << 20;
  size_t answers_headroom = 32 << 20;
  // A burst begins when at least `burst` bytes are held, and is over below `quiet`.
  size_t burst = 64 << 20;
  size_t quiet = 8 << 20;
};

class ByteBudget {
 public:
  // `bursting` is told when a burst begins (true) and when it is over (false), on the
  // thread that held or released the bytes, outside the budget's lock.
  ByteBudget(ByteLimits limits, std::function<void(bool)> bursting);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Bytes held until the Held is destroyed or Reset.
  class Held {
   public:
    Held() = default;
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    ~Held() { Reset(); }
    // Holds `bytes` instead (more or fewer), without waiting.
    void Resize(size_t bytes);
    void Reset() { Resize(0); }
    size_t bytes() const { return bytes_; }

   private:
    friend class ByteBudget;
    enum class Kind { kRequest, kAnswer };
    Held(ByteBudget* budget, Kind kind, std::string address, size_t bytes)
        : budget_(budget), kind_(kind), address_(std::move(address)), bytes_(bytes) {}
    ByteBudget* budget_ = nullptr;
    Kind kind_ = Kind::kRequest;
    std::string address_;
    size_t bytes_ = 0;
  };

  // A waiter's resumption, outside the budget's lock, on whichever thread made room: it
  // is handed the bytes taken for it, given back when it drops them.
  using Resume = std::function<void(Held)>;

  // Takes `bytes` of the request cap now when they fit (or when no request bytes are
  // held at all, so that one request always proceeds) and answers true with `held`
  // filled; else queues `resume`, which is given them when they do, and answers false.
  bool TakeRequest(size_t bytes, Held& held, Resume resume);
  // Holds request bytes without waiting (heads, bodies already read).
  Held HoldRequest(size_t bytes);

  // Room for a page of `address`: when it may run now, answers true with `room` holding
  // what pages have lately written; else queues `resume`, which is given that room when
  // the page may run, and answers false.
  bool TakeAnswer(const std::string& address, Held& room, Resume resume);
  // The page's answer, of `bytes`, takes the place of the room it was given.
  void Answered(Held& room, size_t bytes);

  // From now on nothing waits: every queued waiter is resumed at once and later calls
  // never queue.
  void Open();

  size_t request_bytes() const;
  size_t answer_bytes() const;

 private:
  struct RequestWaiter {
    size_t bytes;
    Resume resume;
  };
  struct AnswerWaiter {
    std::string address;
    Resume resume;
  };
  // What waiters may go now, taken out of their queues, with what they were given. Under
  // mutex_.
  struct Ready {
    std::deque<std::pair<Held, Resume>> resumed;
    std::optional<bool> bursting;
  };

  void Change(Held& held, size_t bytes);
  bool RequestFitsLocked(size_t bytes) const;
  bool AnswerFitsLocked(const std::string& address) const;
  Held ReserveAnswerLocked(const std::string& address);
  void CollectLocked(Ready& ready);
  void CheckBurstLocked(Ready& ready);
  void Run(Ready ready);

  const ByteLimits limits_;
  const std::function<void(bool)> bursting_;
  mutable std::mutex mutex_;
  bool open_ = false;
  size_t requests_ = 0;
  size_t answers_ = 0;
  std::unordered_map<std::string, size_t> answers_by_address_;
  size_t answer_estimate_ = 64 << 10;  // the size of pages lately written, decaying
  std::deque<RequestWaiter> request_waiters_;
  std::list<AnswerWaiter> answer_waiters_;  // left from the middle
  bool burst_ = false;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_BYTE_BUDGET_H_
