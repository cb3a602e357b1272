// The bytes the page host holds for its clients, capped so that its memory stays bounded
// whatever they do: requests read and not yet answered (their heads and bodies, a body
// counted from before it is read), and answers not yet written. A request whose body
// would pass the request cap waits before it is read, and a page waits before it runs
// while its client's address (or, past a headroom, the host) holds too many unwritten
// answer bytes; neither holds a thread while it waits. Waiters are resumed in order as
// room is made. Safe from any thread; a Held belongs to one owner at a time.
#ifndef QX_WEB_HOST_BYTE_BUDGET_H_
#define QX_WEB_HOST_BYTE_BUDGET_H_

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace webhost {

struct ByteLimits {
  size_t requests = 128 << 20;  // request heads and bodies held, in all
  // Unwritten answers: of one client address; of the host; and above that, what addresses
  // that hold none may still add, so that other clients are served while some do not read.
  size_t answers_per_address = 32 << 20;
  size_t answers = 128 << 20;
  size_t answers_headroom = 32 << 20;
  // After holding at least `burst` bytes, falling below `quiet` calls the drained callback.
  size_t burst = 64 << 20;
  size_t quiet = 8 << 20;
};

class ByteBudget {
 public:
  // `drained` runs (on the releasing thread, outside the budget's lock) after a burst.
  ByteBudget(ByteLimits limits, std::function<void()> drained);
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

  // A waiter's resumption, outside the budget's lock, on whichever thread made room. A
  // request waiter is handed the bytes taken for it (given back when it drops them); an
  // answer waiter is only told to ask again, as others may have taken the room first.
  using RequestResume = std::function<void(Held)>;
  using AnswerResume = std::function<void()>;

  // Takes `bytes` of the request cap now when they fit (or when no request bytes are
  // held at all, so that one request always proceeds) and answers true with `held`
  // filled; else queues `resume`, which is given them when they do, and answers false.
  bool TakeRequest(size_t bytes, Held& held, RequestResume resume);
  // Holds request bytes without waiting (heads, bodies already read).
  Held HoldRequest(size_t bytes);

  // Whether a page for `address` may run now; else queues `resume` for when it may and
  // answers false. Pages that run at once may pass the caps by what they write.
  bool MayAnswer(const std::string& address, AnswerResume resume);
  Held HoldAnswer(const std::string& address, size_t bytes);

  // From now on nothing waits: every queued waiter is resumed at once and later calls
  // never queue.
  void Open();

  size_t request_bytes() const;
  size_t answer_bytes() const;

 private:
  struct RequestWaiter {
    size_t bytes;
    RequestResume resume;
  };
  struct AnswerWaiter {
    std::string address;
    AnswerResume resume;
  };
  // What waiters may go now, taken out of their queues. Under mutex_.
  struct Ready {
    std::deque<std::pair<Held, RequestResume>> requests;
    std::deque<AnswerResume> answers;
    bool drained = false;
  };

  void Change(Held& held, size_t bytes);
  bool RequestFitsLocked(size_t bytes) const;
  bool AnswerFitsLocked(const std::string& address) const;
  void CollectLocked(Ready& ready);
  void Run(Ready ready);

  const ByteLimits limits_;
  const std::function<void()> drained_;
  mutable std::mutex mutex_;
  bool open_ = false;
  size_t requests_ = 0;
  size_t answers_ = 0;
  std::unordered_map<std::string, size_t> answers_by_address_;
  std::deque<RequestWaiter> request_waiters_;
  std::deque<AnswerWaiter> answer_waiters_;
  bool burst_ = false;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_BYTE_BUDGET_H_
