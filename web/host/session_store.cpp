/*
 * Keeps browser sessions in memory under one mutex and gives each request its view of them through
 * HostSession. Anonymous and signed-in sessions stand in separate lists ordered by last use, and
 * each session holds its place in its list, so the flag, the list and the place must change
 * together. HostSession touches the cookie's session first, which is where its idle time is
 * checked; later reads and writes do not check it. A browser without a session gets a token
 * computed from its pre-session cookie, so nothing is stored for it until a value is set.
 */
#include "web/host/session_store.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <strings.h>
#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "platform/com/error.h"

namespace webhost {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kPreSessionMark = 'p';
constexpr size_t kIssuedDigits = 16;  // the issue time in a pre-session token

void AppendHex(std::string& out, const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
}

// Throws std::system_error when the system gives no randomness.
void RandomBytes(unsigned char* bytes, size_t size) {
  size_t got = 0;
  while (got < size) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from the bytes it has.
    ssize_t n = ::getrandom(bytes + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
}

bool IsLowerHex(std::string_view text) {
  return text.find_first_not_of(kHex) == std::string_view::npos;
}

bool IsLoginOK(std::string_view name) {
  return name.size() == 7 && ::strncasecmp(name.data(), "LoginOK", 7) == 0;
}

bool Truthy(const com::Variant& value) {
  if (value.IsEmpty() || value.IsNull()) return false;
  try {
    return value.ToBool();
  } catch (const com::Error&) {
    // A value that cannot be read as a boolean counts as false, so it never marks a session as
    // signed in.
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
  RandomBytes(bytes, sizeof bytes);
  std::string id;
  AppendHex(id, bytes, sizeof bytes);
  return id;
}

// A pre-session is "p" and 32 hex digits, 33 characters in all. A session id is 32 hex digits, so
// neither can be taken for the other.
bool IsPreSession(std::string_view cookie) {
  return cookie.size() == 33 && cookie.front() == kPreSessionMark && IsLowerHex(cookie.substr(1));
}

std::string NewPreSession() { return kPreSessionMark + RandomId(); }

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the whole length instead of stopping at the first, so the time
  // taken does not tell how many leading characters match.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

SessionStore::SessionStore(std::chrono::seconds idle_limit, size_t max_sessions, Clock clock)
    : idle_limit_(idle_limit), max_sessions_(max_sessions), clock_(std::move(clock)) {
  // The key is drawn anew for each store, so pre-session tokens made by an earlier store stop
  // matching.
  RandomBytes(key_, sizeof key_);
}

// The caller holds the mutex. The session starts out anonymous, whatever it is to become; Renew
// moves it on afterwards.
SessionStore::Data& SessionStore::Insert(const std::string& id, std::string token) {
  auto [at, added] = sessions_.try_emplace(id);
  Data& data = at->second;
  // The old place must leave its list before the assignment below overwrites it.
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
  // A session idle for exactly the limit is still kept.
  if (now - found->second.last_used > idle_limit_) {
    Erase(found);
    return false;
  }
  found->second.last_used = now;
  Order& order = OrderOf(found->second);
  // splice moves the node itself, so the stored place stays valid; the end of the list is the most
  // recently used.
  order.splice(order.end(), order, found->second.place);
  return true;
}

// The caller holds the mutex. Expired sessions go first; each list is ordered by last use, so the
// scan stops at the first one still within the limit. If the store is still full, the oldest
// anonymous session goes before any signed-in one: with a maximum of 3, one anonymous and two
// signed-in sessions, the anonymous one is dropped even if it was used last.
void SessionStore::MakeRoom() {
  auto now = clock_();
  for (Order* order : {&anonymous_, &signed_in_}) {
    while (!order->empty()) {
      auto oldest = sessions_.find(order->front());
      if (now - oldest->second.last_used <= idle_limit_) break;
      Erase(oldest);
    }
  }
  // The test for an empty map ends the loop when the maximum is 0.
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

// Moves the values and the signed-in state to a new id with a new token, and the old id stops
// working. An unknown id yields an empty anonymous session.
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
    // The session joins the end of the other list, so its last use must be now, or MakeRoom's
    // early stop would rest on a wrong order.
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

// The token is the issue time as 16 hex digits followed by the HMAC in hex, 80 characters in all;
// an issue time of 255 begins it with "00000000000000ff". The HMAC covers both the time and the
// pre-session, so neither can be exchanged.
std::string SessionStore::PreSessionToken(std::string_view presession, uint64_t issued) const {
  char digits[kIssuedDigits];
  for (size_t i = kIssuedDigits; i-- > 0; issued >>= 4) digits[i] = kHex[issued & 15];
  std::string text(digits, kIssuedDigits);
  std::string message = text + ' ' + std::string(presession);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (::HMAC(EVP_sha256(), key_, sizeof key_,
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
             &size) == nullptr) {
    throw std::runtime_error("HMAC-SHA256 failed");
  }
  AppendHex(text, mac, size);
  return text;
}

std::string SessionStore::PreSessionToken(std::string_view presession) const {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch());
  return PreSessionToken(presession, static_cast<uint64_t>(seconds.count()));
}

bool SessionStore::PreSessionTokenMatches(std::string_view presession,
                                          std::string_view token) const {
  uint64_t issued = 0;
  // The length is checked first because from_chars reads 16 characters; its end pointer then shows
  // whether all of them were hex digits.
  if (token.size() <= kIssuedDigits ||
      std::from_chars(token.data(), token.data() + kIssuedDigits, issued, 16).ptr !=
          token.data() + kIssuedDigits) {
    return false;
  }
  if (!ConstantTimeEqual(PreSessionToken(presession, issued), token)) return false;
  auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_().time_since_epoch());
  const auto age = static_cast<int64_t>(now.count()) - static_cast<int64_t>(issued);
  // With a limit of 600 seconds, a token issued at 1000 matches from 1000 to 1600; one issued in
  // the future is refused.
  return age >= 0 && age <= idle_limit_.count();
}

// A cookie that is neither a pre-session nor a live session leaves both members unset, as if none
// had been sent.
HostSession::HostSession(SessionStore& store, std::optional<std::string> cookie)
    : store_(store), cookie_(std::move(cookie)) {
  if (!cookie_) return;
  if (IsPreSession(*cookie_)) {
    presession_ = cookie_;
  } else if (store_.Touch(*cookie_)) {
    id_ = cookie_;
  }
}

com::Variant HostSession::Value(std::string_view name) const {
  return id_ ? store_.Value(*id_, name) : com::Variant();
}

void HostSession::SetValue(std::string_view name, const com::Variant& value) {
  if (!id_) {
    // Clearing a value that was never set must not create a session.
    if (LikeUnset(value)) return;
    id_ = store_.Create();
  }
  if (IsLoginOK(name)) {
    // Signing out drops the whole session, with all its other values, not just this flag.
    if (Truthy(store_.Value(*id_, name)) && !Truthy(value)) {
      store_.Destroy(*id_);
      id_.reset();
      return;
    }
    // Any other write of LoginOK changes the id first, so an id known before the sign-in is no use
    // after it.
    id_ = store_.Renew(*id_);
  }
  store_.SetValue(*id_, name, value);
}

std::string HostSession::CsrfToken() {
  if (id_) return store_.Token(*id_);
  // The new pre-session is kept in the member, so later calls on this object build their tokens on
  // the same one.
  if (!presession_) presession_ = NewPreSession();
  return store_.PreSessionToken(*presession_);
}

bool HostSession::TokenMatches(std::string_view token) const {
  // Token returns "" for a session that has gone since the constructor ran, and an empty token
  // would equal it.
  if (token.empty()) return false;
  if (id_) return ConstantTimeEqual(store_.Token(*id_), token);
  return presession_ && store_.PreSessionTokenMatches(*presession_, token);
}

}  // namespace webhost
