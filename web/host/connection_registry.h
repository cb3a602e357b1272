// The page host's open connections by client (its ClientKey, called its address here), and
// which of them are idle: a new connection from a full address (or to a full host) is
// admitted in the place of the one idle longest, which is asked to close; and when a burst
// of connections begins and ends. Safe from any thread; it never calls into a connection
// while it holds its lock.
//
// Invariant: an entry is among the idle exactly when it is idle and not asked to close.
// "Idle" is each connection's own last word (SetIdle, Register), a hint: the connection
// asked to close decides on its own strand, and says KeepOpen when it was busy after all.
// One that ends when asked to close keeps its place for the newcomer that asked, which
// takes it when it comes back (however many others came meanwhile); a newcomer that comes
// back before it has ended gives its claim up, and the place is freed when it ends.
#ifndef QX_WEB_HOST_CONNECTION_REGISTRY_H_
#define QX_WEB_HOST_CONNECTION_REGISTRY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace webhost {

// One open connection as the registry and the host's stop see it. Every call may come
// from any thread; the work is done on the connection's own strand.
class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
 public:
  virtual ~ConnectionBase() = default;
  // Closes the connection if it is idle there (nothing read or buffered of a request,
  // nothing arrived, or a body that waits for room); answers whether it did, on the
  // connection's strand.
  virtual void CloseIfIdle(std::function<void(bool closed)> done) = 0;
  // The host stops: idle connections and requests not read whole end now; a request
  // already read is answered, with `Connection: close`.
  virtual void Shutdown() = 0;
  // The host's stop has reached its deadline: the connection ends now, whatever it does,
  // unless its page is running, whose answer has the stop's grace.
  virtual void End() = 0;
};

// A burst of connections begins when this many are open, and is over below kQuietConnections.
inline constexpr size_t kBurstConnections = 1024;
inline constexpr size_t kQuietConnections = 128;

class ConnectionRegistry {
 public:
  // At most `per_address` connections of one client address and `total` in all.
  // `bursting` is told when a burst of connections begins (true) and when it is over
  // (false), under the registry's lock so that it is told in order: it must not call the
  // registry.
  ConnectionRegistry(size_t per_address, size_t total,
                     std::function<void(bool)> bursting = nullptr);
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // The new connection's number, or an idle connection to ask to close first (the one
  // idle longest of the address when it is full, else of the host when that is full) with
  // its number, or neither when there is no room and none is idle, or once Close was called.
  struct Admission {
    uint64_t id = 0;
    std::shared_ptr<ConnectionBase> idle;
    uint64_t asked = 0;  // the idle one's number
  };
  // `asked`: the number of the idle connection that the newcomer asked to close (an earlier
  // Admission's): the place it left when it closed is the newcomer's, whoever came between.
  Admission Admit(const std::string& address, uint64_t asked = 0);
  // Names the admitted connection `id`, idle or not.
  void Register(uint64_t id, std::weak_ptr<ConnectionBase> connection, bool idle);
  void SetIdle(uint64_t id, bool idle);
  // The newcomer that was told to ask `asked` to close gives up without asking (it has
  // asked as often as it may): the connection is idle as before, or, when it has ended
  // meanwhile, its place is free.
  void Withdraw(uint64_t asked);
  // The connection asked to close was busy after all.
  void KeepOpen(uint64_t id);
  // The connection has ended; one asked to close leaves its place to the newcomer that asked.
  void Forget(uint64_t id);

  // Admits no connection from now on.
  void Close();
  // The connections open now.
  std::vector<std::shared_ptr<ConnectionBase>> Connections() const;
  size_t size() const;

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct Entry {
    std::string address;
    std::weak_ptr<ConnectionBase> connection;
    bool idle = false;
    bool asked_to_close = false;
    bool left = false;  // ended when asked to close: the place of the newcomer that asked
    Time idle_since;
  };
  using Entries = std::map<uint64_t, Entry>;

  // A new entry of `address`, not yet registered; answers its number.
  uint64_t AddLocked(const std::string& address);
  // The entry idle longest among `ids`, else end.
  Entries::iterator LongestIdleLocked(const std::vector<uint64_t>& ids);
  void EraseLocked(Entries::iterator entry);
  void CheckBurstLocked();

  const size_t per_address_;
  const size_t total_;
  const std::function<void(bool)> bursting_;
  mutable std::mutex mutex_;
  bool closed_ = false;
  bool burst_ = false;
  uint64_t next_id_ = 1;
  Entries entries_;
  std::unordered_map<std::string, std::vector<uint64_t>> by_address_;
  std::set<std::pair<Time, uint64_t>> idle_;  // longest idle first
};

}  // namespace webhost

#endif  // QX_WEB_HOST_CONNECTION_REGISTRY_H_
