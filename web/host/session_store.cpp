#include "web/host/session_store.h"

#include <strings.h>
#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include "platform/com/error.h"

namespace webhost {
namespace {

bool IsLoginOK(std::string_view name) {
  return name.size() == 7 && ::strncasecmp(name.data(), "LoginOK", 7) == 0;
}

bool Truthy(const com::Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return false;
  try {
    return value.ToBool();
  } catch (const com::Error&) {
    return false;
  }
}

// A value that reads the same as one never set.
bool LikeUnset(const com::Variant& value) {
  if (value.IsEmpty()) return true;
  if (const std::string* text = value.Get<std::string>()) return text->empty();
  if (const bool* flag = value.Get<bool>()) return !*flag;
  return false;
}

}  // namespace

std::string RandomId() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

SessionStore::SessionStore(std::chrono::seconds idle_limit, size_t max_sessions, Clock clock)
    : idle_limit_(idle_limit), max_sessions_(max_sessions), clock_(std::move(clock)) {}

SessionStore::Data& SessionStore::Insert(const std::string& id, std::string token) {
  auto [at, added] = sessions_.try_emplace(id);
  Data& data = at->second;
  if (!added) OrderOf(data).erase(data.place);
  data = Data{std::move(token), {}, clock_(), false, {}};
  data.place = anonymous_.insert(anonymous_.end(), id);
  return data;
}

void SessionStore::Erase(Sessions::iterator session) {
  OrderOf(session->second).erase(session->second.place);
  sessions_.erase(session);
}

bool SessionStore::Touch(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return false;
  auto now = clock_();
  if (now - found->second.last_used > idle_limit_) {
    Erase(found);
    return false;
  }
  found->second.last_used = now;
  Order& order = OrderOf(found->second);
  order.splice(order.end(), order, found->second.place);
  return true;
}

void SessionStore::MakeRoom() {
  auto now = clock_();
  for (Order* order : {&anonymous_, &signed_in_}) {
    while (!order->empty()) {
      auto oldest = sessions_.find(order->front());
      if (now - oldest->second.last_used <= idle_limit_) break;
      Erase(oldest);
    }
  }
  while (sessions_.size() >= max_sessions_ && !sessions_.empty()) {
    Order& order = anonymous_.empty() ? signed_in_ : anonymous_;
    Erase(sessions_.find(order.front()));
  }
}

std::string SessionStore::Create() {
  std::string id = RandomId();
  std::string token = RandomId();
  std::lock_guard lock(mutex_);
  MakeRoom();
  Insert(id, std::move(token));
  return id;
}

std::string SessionStore::Renew(const std::string& id) {
  std::string new_id = RandomId();
  std::string token = RandomId();
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, com::Variant>> values;
  bool signed_in = false;
  auto found = sessions_.find(id);
  if (found != sessions_.end()) {
    values = std::move(found->second.values);
    signed_in = found->second.signed_in;
    Erase(found);
  }
  Data& data = Insert(new_id, std::move(token));
  data.values = std::move(values);
  if (signed_in) {
    data.signed_in = true;
    signed_in_.splice(signed_in_.end(), anonymous_, data.place);
  }
  return new_id;
}

void SessionStore::Destroy(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found != sessions_.end()) Erase(found);
}

com::Variant SessionStore::Value(const std::string& id, std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return {};
  for (const auto& [key, value] : found->second.values) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) {
      return value;
    }
  }
  return {};
}

void SessionStore::SetValue(const std::string& id, std::string_view name,
                            const com::Variant& value) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return;
  Data& data = found->second;
  if (IsLoginOK(name) && data.signed_in != Truthy(value)) {
    Order& from = OrderOf(data);
    data.signed_in = !data.signed_in;
    data.last_used = clock_();
    Order& to = OrderOf(data);
    to.splice(to.end(), from, data.place);
  }
  for (auto& [key, stored] : data.values) {
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), key.size()) == 0) {
      stored = value;
      return;
    }
  }
  data.values.emplace_back(std::string(name), value);
}

std::string SessionStore::Token(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(id);
  return found == sessions_.end() ? "" : found->second.token;
}

size_t SessionStore::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

HostSession::HostSession(SessionStore& store, std::optional<std::string> cookie_id)
    : store_(store), cookie_id_(std::move(cookie_id)) {
  if (cookie_id_ && store_.Touch(*cookie_id_)) id_ = cookie_id_;
}

com::Variant HostSession::Value(std::string_view name) const {
  return id_ ? store_.Value(*id_, name) : com::Variant();
}

void HostSession::SetValue(std::string_view name, const com::Variant& value) {
  if (!id_) {
    if (LikeUnset(value)) return;
    id_ = store_.Create();
  }
  if (IsLoginOK(name)) {
    if (Truthy(store_.Value(*id_, name)) && !Truthy(value)) {
      store_.Destroy(*id_);
      id_.reset();
      return;
    }
    id_ = store_.Renew(*id_);
  }
  store_.SetValue(*id_, name, value);
}

std::string HostSession::CsrfToken() {
  if (!id_) id_ = store_.Create();
  return store_.Token(*id_);
}

bool HostSession::TokenMatches(std::string_view token) const {
  if (!id_ || token.empty()) return false;
  return ConstantTimeEqual(store_.Token(*id_), token);
}

}  // namespace webhost
