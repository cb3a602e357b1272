// The bytes the page host holds for its clients, capped so that its memory stays bounded
// whatever they do, and shared among client addresses (their ClientKey) so that a few of
// them cannot keep the others waiting. Three kinds in memory: requests read and not yet
// answered (read buffers, heads, bodies: a body is counted from before it is read), answers
// not yet written, and TLS handshakes in progress (each counted as what one holds at most,
// from before it begins); and on disk the spool, what answers longer than a piece keep in
// their files until they are written.
//
// For each kind in memory an address may hold at most its share of the cap (an equal part
// among the addresses holding some, at most a cap of its own); above the cap a headroom is
// kept for addresses that hold little (a newcomer's sign-in), a little of it each. A
// request whose body does not fit waits before it is read. A page takes its answer's room,
// one piece (kBodyPiece), before it runs, and waits for it while its address holds its
// share (or the host its cap): what it writes past the piece goes to the spool, so its
// answer never holds more memory than the room it took, and no page is refused for want of
// memory once it ran. The spool has no headroom and no waits: an answer that would pass its
// address's share of the spool (an equal part of its cap among the addresses holding some)
// is refused.
//
// How room is kept for newcomers: beside the cap and the headroom, each kind in memory has
// a small room that nothing large can take. When the rest is short, a request whose body is
// at most `small` bytes takes its room there, and so does a page of an address that holds no
// other answer room. The small room is sized for a small request and an answer's piece on
// each of 1,024 connections, so what a newcomer needs (a sign-in, a page, a small form
// post) does not wait for room, however many addresses hold large bodies or answers and
// however long they take; only small things held on more connections than that fill it. A
// handshake takes its place in the small room when its address has no other handshake in
// progress: a newcomer's first handshake does not wait behind others'. Every byte is still
// counted, and the memory bound is the caps, the headrooms and the small rooms together.
//
// Waiters of one address go in their order, addresses do not wait on one another; no
// waiter holds a thread. Safe from any thread; a Held belongs to one owner at a time.
#ifndef QX_WEB_HOST_BYTE_BUDGET_H_
#define QX_WEB_HOST_BYTE_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace webhost {

// What of an answer's body is held in memory at a time: the room a page takes before it
// runs, and what is read at once of a body sent from a source (body_source.h).
inline constexpr size_t kBodyPiece = 32 << 10;

struct ByteLimits {
  // Requests read and not yet answered, and unwritten answers, each kind: of one client
  // address at most, and of the host, shared equally among the addresses holding some.
  size_t requests_per_address = 32 << 20;
  size_t requests = 128 << 20;
  size_t answers_per_address = 32 << 20;
  size_t answers = 128 << 20;
  // Above each cap, the room kept for addresses that hold little (a newcomer's sign-in),
  // so that they are served while others fill the cap: of each kind, and of one address.
  size_t headroom = 32 << 20;
  size_t headroom_per_address = 4 << 20;
  // TLS handshakes in progress, each counted as `handshake` bytes, what OpenSSL holds for
  // one at most (a ClientHello that says it has the largest length OpenSSL takes, 128 KB,
  // gets a buffer for all of it and a third more as soon as its first record comes): of
  // one client address at most, and of the host, shared equally among the addresses
  // holding some.
  size_t handshake = 224 << 10;
  size_t handshakes_per_address = 1 << 20;
  size_t handshakes = 32 << 20;
  // Beside them, of each kind, the room kept for small bodies of at most `small` bytes and
  // answers' pieces (1,024 connections with one of each, and their heads), and for the
  // first handshake of an address.
  size_t small = 32 << 10;
  size_t small_room = 40 << 20;
  // The spool, on disk: of one client address at most, and of the host, shared equally
  // among the addresses holding some.
  size_t spool_per_address = size_t{512} << 20;
  size_t spool = size_t{2} << 30;
  // A burst begins when at least `burst` bytes are held, and is over below `quiet`.
  size_t burst = 64 << 20;
  size_t quiet = 8 << 20;
};

class ByteBudget {
 public:
  // `bursting` is told when a burst begins (true) and when it is over (false), on the
  // thread that held or released the bytes, under the budget's lock so that it is told in
  // the order decided: it must not call the budget.
  ByteBudget(ByteLimits limits, std::function<void(bool)> bursting);
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  enum class Kind { kRequest, kAnswer, kHandshake, kSpool };
  // Where bytes are held: within the cap, in the headroom above it, in the small room.
  enum class Room { kWithin, kHeadroom, kSmall };

  // Bytes held until the Held is destroyed or Reset; an empty Held holds nothing.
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
    // Whether it was given by the budget (a waiter resumed without room gets one that
    // was not).
    bool given() const { return budget_ != nullptr; }

   private:
    friend class ByteBudget;
    Held(ByteBudget* budget, Kind kind, Room room, std::string address, size_t bytes)
        : budget_(budget), kind_(kind), room_(room), address_(std::move(address)), bytes_(bytes) {}
    ByteBudget* budget_ = nullptr;
    Kind kind_ = Kind::kRequest;
    Room room_ = Room::kWithin;
    std::string address_;
    size_t bytes_ = 0;
  };

  // A waiter's resumption, outside the budget's lock, on whichever thread made room (or
  // ended the waits): it is handed the bytes taken for it, given back when it drops them;
  // once the waits have ended, a Held that was not given.
  using Resume = std::function<void(Held)>;
  // A waiter's place in its queue, for Withdraw; 0 is none.
  using Ticket = uint64_t;

  // Takes `bytes` of request room for `address` now when they fit (or when no request
  // bytes are held within the cap, so that one request always proceeds; or, at most
  // `small`, in the small room) and answers true with `held` filled; else queues `resume`,
  // which is given them when they fit, sets `ticket` and answers false.
  bool TakeRequest(const std::string& address, size_t bytes, Held& held, Resume resume,
                   Ticket* ticket);
  // Holds bytes without waiting (read buffers, heads; the layer's own short answers).
  Held HoldRequest(const std::string& address, size_t bytes);
  Held HoldAnswer(const std::string& address, size_t bytes);

  // Room for a page of `address`, one piece (kBodyPiece): when it may run now, answers true
  // with `room` holding it; else queues `resume`, which is given that room when the page may
  // run, sets `ticket` and answers false. The page's answer then resizes the room to what
  // it holds, at most the piece.
  bool TakeAnswer(const std::string& address, Held& room, Resume resume, Ticket* ticket);
  // Room for a TLS handshake of `address` (`handshake` bytes), now or once it fits, as
  // TakeRequest.
  bool TakeHandshake(const std::string& address, Held& room, Resume resume, Ticket* ticket);
  // Holds `more` bytes of spool in `spooled` for `address` (a Held made here when it holds
  // none yet) and answers true when they fit the address's share of the spool and its cap;
  // else holds no more and answers false.
  bool Spool(const std::string& address, Held& spooled, size_t more);

  // Takes a waiter out of its queue; its resume is destroyed, not called (those queued
  // behind it that fit now are resumed). Nothing when it has been resumed already.
  void Withdraw(Ticket ticket);
  // From now on no one waits: every waiter is resumed at once without room, and so are
  // later ones instead of queueing.
  void EndWaits();

  size_t request_bytes() const { return BytesOf(Kind::kRequest); }
  size_t answer_bytes() const { return BytesOf(Kind::kAnswer); }
  size_t handshake_bytes() const { return BytesOf(Kind::kHandshake); }
  size_t spool_bytes() const { return BytesOf(Kind::kSpool); }

 private:
  static constexpr int kKinds = 4;
  static constexpr int kRooms = 3;
  struct Waiter {
    Ticket ticket;
    size_t bytes;  // requests: the bytes asked for
    Resume resume;
  };
  // One address's bytes and waiters, by kind.
  using Waiting = std::list<std::pair<Kind, std::string>>;
  struct Account {
    size_t held[kRooms][kKinds] = {};
    std::list<Waiter> waiters[kKinds];
    Waiting::iterator waiting[kKinds];  // its place in waiting_ while it has waiters
    bool Empty() const;
  };
  using Accounts = std::unordered_map<std::string, Account>;
  // Where a ticket's waiter is.
  struct Place {
    Kind kind;
    std::string address;
    std::list<Waiter>::iterator waiter;
  };
  // What waiters may go now, taken out of their queues, with what they were given. Under
  // mutex_.
  struct Ready {
    std::vector<std::pair<Held, Resume>> resumed;
  };

  static size_t Index(Kind kind) { return static_cast<size_t>(kind); }
  static size_t Index(Room room) { return static_cast<size_t>(room); }
  size_t BytesOf(Kind kind) const;
  void Change(Held& held, size_t bytes);
  void AddLocked(Account& account, Kind kind, Room room, size_t bytes);
  void SubtractLocked(Accounts::iterator account, Kind kind, Room room, size_t bytes);
  // The room a request or handshake of `bytes` or a page (`bytes` unused) of `account` may
  // take now: within the cap, in the headroom, in the small room, or none. Not the spool's.
  std::optional<Held> FitLocked(const std::string& address, Account& account, Kind kind,
                                size_t bytes);
  bool Take(Kind kind, const std::string& address, size_t bytes, Held& held, Resume resume,
            Ticket* ticket);
  void CollectLocked(Ready& ready);
  void CheckBurstLocked();
  void Run(Ready ready);

  const ByteLimits limits_;
  const size_t caps_[kKinds];         // of each kind, by Index
  const size_t per_address_[kKinds];  // what one address may hold of each kind
  const std::function<void(bool)> bursting_;
  mutable std::mutex mutex_;
  bool waits_ended_ = false;
  size_t held_[kRooms][kKinds] = {};
  size_t holders_[kKinds] = {};  // addresses holding bytes within the cap
  Accounts accounts_;
  Ticket next_ticket_ = 1;
  std::unordered_map<Ticket, Place> places_;
  // Addresses with waiters, in the order their first one came: each is looked at in turn
  // as room is made.
  Waiting waiting_;
  bool burst_ = false;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_BYTE_BUDGET_H_
