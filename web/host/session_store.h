// The page host's sessions: in memory, each named by 128 random bits and carrying its
// own request-forgery token, ending after an idle time, bounded in number (when full,
// the longest idle ones that are not signed in go first). Every step costs the same
// however many sessions there are: two lists in order of last use (not signed in,
// signed in) give the ones to end first at their fronts.
//
// A browser that has no session is given none for its forms (the sign-in page and the
// WAP sign-in deck): its session cookie holds a pre-session value, random and stored
// nowhere, and its token is the time it was given with an HMAC-SHA256 of that time and
// value under the store's own random key, checked against the cookie when posted (a
// restart ends these tokens as it ends sessions). So no number of anonymous views can
// end anyone's sign-in or grow the store; a session is made when a value is stored,
// which only a sign-in does.
//
// HostSession binds one request to the store as the web::Session its page sees. The
// store is safe from any thread; a HostSession belongs to its request.
#ifndef QX_WEB_HOST_SESSION_STORE_H_
#define QX_WEB_HOST_SESSION_STORE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/web/page_host.h"
#include "platform/com/variant.h"

namespace webhost {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// 128 random bits as 32 hex digits (getrandom). Throws std::system_error when the
// system gives no randomness.
std::string RandomId();

// Whether two texts are equal, in a time that depends on their lengths only.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// Whether `cookie` has the form of a pre-session value (a session id never has it).
bool IsPreSession(std::string_view cookie);
// A new pre-session value: "p" and 128 random bits as hex.
std::string NewPreSession();

class SessionStore {
 public:
  // Draws the key of the pre-session tokens (random, this store's own).
  SessionStore(std::chrono::seconds idle_limit, size_t max_sessions, Clock clock);

  // Whether `id` names a live session (one used within the idle limit); marks it used.
  bool Touch(const std::string& id);
  // A new empty session; answers its id.
  std::string Create();
  // Moves the session's values to a new id and token; the old id ends. Answers the new id.
  std::string Renew(const std::string& id);
  void Destroy(const std::string& id);

  com::Variant Value(const std::string& id, std::string_view name) const;
  void SetValue(const std::string& id, std::string_view name, const com::Variant& value);
  std::string Token(const std::string& id) const;
  size_t size() const;

  // The token of a browser without a session whose cookie holds `presession`: the time
  // now and a keyed hash of both, as hex.
  std::string PreSessionToken(std::string_view presession) const;
  // Whether `token` is one that PreSessionToken gave for `presession` no longer ago than
  // the idle limit.
  bool PreSessionTokenMatches(std::string_view presession, std::string_view token) const;

 private:
  using Order = std::list<std::string>;  // ids, least recently used first
  struct Data {
    std::string token;
    std::vector<std::pair<std::string, com::Variant>> values;
    std::chrono::steady_clock::time_point last_used;
    bool signed_in = false;
    Order::iterator place;  // in the list of its kind
  };
  using Sessions = std::unordered_map<std::string, Data>;

  Order& OrderOf(const Data& data) { return data.signed_in ? signed_in_ : anonymous_; }
  // Adds a session used now; answers it. Under mutex_.
  Data& Insert(const std::string& id, std::string token);
  void Erase(Sessions::iterator session);
  // Ends the sessions past the idle limit, then, while full, the longest idle ones, those
  // not signed in first. Under mutex_.
  void MakeRoom();
  // The pre-session token of `presession` given at `issued` (seconds of the clock).
  std::string PreSessionToken(std::string_view presession, uint64_t issued) const;

  unsigned char key_[32];
  const std::chrono::seconds idle_limit_;
  const size_t max_sessions_;
  const Clock clock_;
  mutable std::mutex mutex_;
  Sessions sessions_;
  Order anonymous_;
  Order signed_in_;
};

// The session of one request: the one its cookie names, else none until a value is
// stored. Storing LoginOK moves the request to a new id and token (values kept), except
// that a change from true to false ends the session with all its values; storing an
// empty or false value while there is no session makes none. Without a session, the
// token is the pre-session one of the cookie's pre-session value (a new value when the
// cookie holds none).
class HostSession : public web::Session {
 public:
  HostSession(SessionStore& store, std::optional<std::string> cookie);

  com::Variant Value(std::string_view name) const override;
  void SetValue(std::string_view name, const com::Variant& value) override;
  std::string CsrfToken() override;

  // The session id after the page ran (nullopt: none).
  const std::optional<std::string>& id() const { return id_; }
  // What the session cookie holds after the page ran: the session id, else the
  // pre-session value (nullopt: nothing), and whether it differs from what it held.
  const std::optional<std::string>& cookie() const { return id_ ? id_ : presession_; }
  bool changed() const { return cookie() != cookie_; }
  // Whether the request's token matches this session's, or without a session the
  // cookie's pre-session value.
  bool TokenMatches(std::string_view token) const;

 private:
  SessionStore& store_;
  std::optional<std::string> cookie_;
  std::optional<std::string> id_;
  std::optional<std::string> presession_;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_SESSION_STORE_H_
