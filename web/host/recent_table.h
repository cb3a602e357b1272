// RecentTable: a map from key to value that never holds more than its capacity. Finding or
// adding an entry makes it the most recent; adding to a full table first drops the entry
// used least recently. Every operation takes constant time (amortised, as a hash map's),
// whatever the table holds, so a table that clients fill (one entry per client address)
// stays small and quick to use under a lock however many clients come.
//
// Not thread-safe: the owner guards the table with its own lock. A value reference that
// Find or TryEmplace answers stays valid until its entry is erased or dropped.
#ifndef QX_WEB_HOST_RECENT_TABLE_H_
#define QX_WEB_HOST_RECENT_TABLE_H_

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace webhost {

template <typename Key, typename Value>
class RecentTable {
 public:
  // `capacity` is at least 1.
  explicit RecentTable(size_t capacity) : capacity_(capacity) {}
  RecentTable(const RecentTable&) = delete;
  RecentTable& operator=(const RecentTable&) = delete;

  // The value of `key`, made the most recent; nullptr when the table has no such entry.
  Value* Find(const Key& key) {
    auto found = index_.find(std::cref(key));
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->second;
  }

  // The value of `key`, made the most recent, and whether it was added now: when the
  // table has no such entry, one is made from `args` (the least recently used entry
  // dropped first when the table is full); else `args` are not used.
  template <typename... Args>
  std::pair<Value&, bool> TryEmplace(const Key& key, Args&&... args) {
    if (Value* value = Find(key)) return {*value, false};
    if (order_.size() >= capacity_) {
      index_.erase(std::cref(order_.back().first));
      order_.pop_back();
    }
    order_.emplace_front(std::piecewise_construct, std::forward_as_tuple(key),
                         std::forward_as_tuple(std::forward<Args>(args)...));
    try {
      index_.emplace(std::cref(order_.front().first), order_.begin());
    } catch (...) {
      order_.pop_front();
      throw;
    }
    return {order_.front().second, true};
  }

  // Removes the entry of `key`, if any.
  void Erase(const Key& key) {
    auto found = index_.find(std::cref(key));
    if (found == index_.end()) return;
    auto entry = found->second;
    index_.erase(found);
    order_.erase(entry);
  }

  size_t size() const { return order_.size(); }
  size_t capacity() const { return capacity_; }

 private:
  using Order = std::list<std::pair<const Key, Value>>;  // the most recent first
  using KeyRef = std::reference_wrapper<const Key>;
  struct HashRef {
    size_t operator()(KeyRef key) const { return std::hash<Key>{}(key.get()); }
  };
  struct EqualRef {
    bool operator()(KeyRef a, KeyRef b) const { return a.get() == b.get(); }
  };

  const size_t capacity_;
  Order order_;
  // Each entry of `order_` by its key; the index's keys refer to the keys held in
  // `order_`, whose nodes never move, so a key is stored once.
  std::unordered_map<KeyRef, typename Order::iterator, HashRef, EqualRef> index_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_RECENT_TABLE_H_
