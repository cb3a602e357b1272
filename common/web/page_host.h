// The contract between the web console's page host (web/host) and its page components
// (Quolvanix.so): the objects of one request that a component is bound to, and the
// encoders every page uses. The objects are plain enough for a test to build a request
// without any HTTP.
//
//   Request   the query string and the url-encoded form, kept apart, and a few server
//             variables.
//   Response  a buffered answer: Write appends, Redirect replaces it with a redirect.
//   Session   the values kept for one browser between requests (User, LoginOK) and the
//             request-forgery token of that browser.
//   Server    CreateObject by ProgID (bound to the same page), the encoders and the
//             request-forgery fields that forms and data-changing links carry.
//   PageContext  the four above for one page, the components bound to it, and whether
//             the host has begun to stop.
//
// Threads: every object belongs to the one request, and so to the one host thread, that
// it was made for. Free functions are safe from any thread.
#ifndef QX_COMMON_WEB_PAGE_HOST_H_
#define QX_COMMON_WEB_PAGE_HOST_H_

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace web {

class PageContext;

// The name under which forms and links carry the request-forgery token.
inline constexpr char kCsrfName[] = "_csrf";

// --- Encoders: every value written into a page goes through the one for its place. ---

// HTML text and attribute values: & < > " ' as character references.
std::string HTMLEncode(std::string_view text);
// A query value in form encoding: letters, digits and "*-._" stay, a blank becomes "+",
// every other byte "%XX".
std::string URLEncode(std::string_view text);
// One segment of a URL path: as URLEncode, but a blank is "%20".
std::string URLPathEncode(std::string_view text);
// The inside of a JavaScript string in either quotes, also safe inside an HTML
// attribute and a script element: every character but letters, digits, blank and
// ",._-" as "\xXX" (or "\uXXXX" for the line separators U+2028 and U+2029).
std::string JSEncode(std::string_view text);
// WML text and attribute values: XML escaping, and "$" as "$$" (WML's variable mark).
std::string WMLEncode(std::string_view text);

// Decodes form-encoded text ("+" is a blank, "%XX" a byte; a "%" not followed by two hex
// digits stays as it is).
std::string URLDecode(std::string_view text);

// Name and value pairs of a query string or url-encoded body, in order; nullopt when a
// name or value holds a NUL character after decoding (the request is refused).
std::optional<std::vector<std::pair<std::string, std::string>>> ParseUrlEncoded(
    std::string_view text);

// Throws com::Error with the calling thread's error information when `hr` failed: what
// a page, or a component calling another, does with a component's failure.
void Check(com::HRESULT hr);

// --- Request ---

class Request {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  Request(std::string method, Pairs query, Pairs form, std::string script_name,
          std::string remote_addr);

  // The value of a query key, else of a form field, else "". Names compare without
  // regard to ASCII letter case; a name given several times gives its values joined by
  // ", " in the order they came.
  std::string Item(std::string_view name) const;
  std::string QueryString(std::string_view name) const;
  std::string Form(std::string_view name) const;
  // SCRIPT_NAME (the route's path as the site spells it), REMOTE_ADDR, REQUEST_METHOD;
  // "" for any other name.
  std::string ServerVariables(std::string_view name) const;

 private:
  std::string method_;
  Pairs query_;
  Pairs form_;
  std::string script_name_;
  std::string remote_addr_;
};

// --- Response ---

// Where a page's answer goes past what its Response keeps in memory, as the page writes it:
// the host gives each page one, so that no answer has to be held whole.
class BodySpill {
 public:
  virtual ~BodySpill() = default;
  // Takes `bytes`, which follow those taken before. Throws when it has no room for them
  // (the page then fails).
  virtual void Append(std::string_view bytes) = 0;
  // Forgets every byte taken.
  virtual void Clear() = 0;
};

class Response {
 public:
  // `page_path` is the page's own path, against which Redirect resolves its targets.
  explicit Response(std::string page_path);

  // From now on the body keeps at most `kept` bytes in memory, and moves them to `spill`
  // as more come.
  void SpillTo(BodySpill* spill, size_t kept);
  // Appends to the answer; ignored after a Redirect. Throws what the spill throws.
  void Write(std::string_view text);
  // Discards what was written and makes the answer a redirect (302) to `target`
  // resolved against the page's path ("../x.asp?a=b" from "/Login/register.asp" gives
  // "/x.asp?a=b"). Refuses with com::Error (E_INVALIDARG), leaving the answer as it
  // was, a target holding CR, LF, NUL or "\", one with a scheme ("name:" before any
  // "/", "?" or "#") and one starting with "//".
  void Redirect(std::string_view target);

  bool redirected() const { return location_.has_value(); }
  // The resolved target of the redirect.
  const std::string& location() const { return *location_; }
  // The body, or with a spill what it has not taken yet.
  const std::string& body() const { return body_; }
  // Hands the answer (what the spill has not taken of it) over without copying it; the
  // body is empty afterwards.
  std::string TakeBody() { return std::move(body_); }

 private:
  std::string page_path_;
  std::string body_;
  std::optional<std::string> location_;
  BodySpill* spill_ = nullptr;
  size_t kept_ = 0;
};

// --- Session ---

// The values one browser keeps between requests. The host gives each request its own
// implementation, bound to its session store; LocalSession serves tests.
class Session {
 public:
  virtual ~Session() = default;
  // The stored value; Empty when never set (reads as "" and false).
  virtual com::Variant Value(std::string_view name) const = 0;
  // Stores a value. Storing LoginOK moves the browser to a new session id and token at
  // once (a sign-in renews the id; a change from true to false drops every value).
  virtual void SetValue(std::string_view name, const com::Variant& value) = 0;
  // The browser's request-forgery token: its session's, or for a browser without a
  // session one that needs none (the host makes no session to give a token).
  virtual std::string CsrfToken() = 0;
};

// A session held in memory without a store: values and a fixed token. For tests.
class LocalSession : public Session {
 public:
  explicit LocalSession(std::string token = "test-token") : token_(std::move(token)) {}
  com::Variant Value(std::string_view name) const override;
  void SetValue(std::string_view name, const com::Variant& value) override;
  std::string CsrfToken() override { return token_; }

 private:
  std::vector<std::pair<std::string, com::Variant>> values_;
  std::string token_;
};

// --- Password checks ---

// How many passwords the client of a page may have checked: a component reserves a check
// before it compares a password and releases it when the password matched, so that every
// other check counts as a refused sign-in of that client. The host gives the sign-in and
// password pages one bound to its throttle; every other page has no limit.
class PasswordChecks {
 public:
  virtual ~PasswordChecks() = default;
  // Reserves one check; false when the client may have none now (the password is then
  // not compared and counts as not matching).
  virtual bool Reserve() = 0;
  // The reserved check matched: it does not count.
  virtual void Release() = 0;
};

// --- Components ---

// What every page component implements first (the first two slots of _Login, _Access
// and _Monitor). OnStartPage keeps the context until OnEndPage; a page method called
// outside that span fails with E_UNEXPECTED.
class IPageComponent : public com::IUnknown {
 public:
  static constexpr com::IID kIid = com::MakeGuid("{5B0F8C2E-91D4-4A8F-9E39-2C6D1A7F3B40}");
  virtual com::HRESULT OnStartPage(PageContext* context) = 0;
  virtual com::HRESULT OnEndPage() = 0;
};

// --- Server ---

class Server {
 public:
  explicit Server(PageContext& context) : context_(context) {}

  // Creates a component by ProgID, binds it to this page (OnStartPage now, OnEndPage
  // when the page ends) and queries T. Throws com::Error when it cannot be made.
  template <class T>
  com::ComPtr<T> CreateObject(std::string_view prog_id) {
    com::ComPtr<T> out;
    com::HRESULT hr = Bind(prog_id)->QueryInterface(T::kIid, out.PutVoid());
    ThrowIfFailed(hr, prog_id);
    return out;
  }

  std::string HTMLEncode(std::string_view text) const { return web::HTMLEncode(text); }
  std::string URLEncode(std::string_view text) const { return web::URLEncode(text); }
  // The hidden input that every form posting a change carries.
  std::string CsrfField();
  // "&_csrf=<token>", appended to links that change data.
  std::string CsrfQuery();

 private:
  com::ComPtr<IPageComponent> Bind(std::string_view prog_id);
  static void ThrowIfFailed(com::HRESULT hr, std::string_view prog_id);
  PageContext& context_;
};

// --- The page ---

class PageContext {
 public:
  // The objects live as long as the context; the host (or a test) makes them.
  PageContext(Request& request, Response& response, Session& session)
      : request_(request), response_(response), session_(session), server_(*this) {}
  // Ends the page when EndPage was not called.
  ~PageContext();
  PageContext(const PageContext&) = delete;
  PageContext& operator=(const PageContext&) = delete;

  Request& request() { return request_; }
  Response& response() { return response_; }
  Session& session() { return session_; }
  Server& server() { return server_; }
  // The page's limit on password checks; unlimited unless the host set one.
  PasswordChecks& password_checks();
  // `checks` (null: none) must outlive the page's component calls.
  void set_password_checks(PasswordChecks* checks) { password_checks_ = checks; }
  // Whether the host has begun to stop: a long page (a purge over many days) ends its
  // work at the next step it can end at. Never, unless the host set its flag.
  bool stopping() const { return stop_ != nullptr && stop_->load(); }
  // `stop` (null: none), set from any thread, must outlive the page's component calls.
  void set_stop(const std::atomic<bool>* stop) { stop_ = stop; }

  // Calls OnEndPage of every bound component, in the order they were bound, and
  // releases them. Failures of OnEndPage are logged; the page has ended anyway.
  void EndPage();

 private:
  friend class Server;
  Request& request_;
  Response& response_;
  Session& session_;
  Server server_;
  PasswordChecks* password_checks_ = nullptr;
  const std::atomic<bool>* stop_ = nullptr;
  std::vector<com::ComPtr<IPageComponent>> bound_;
};

}  // namespace web

#endif  // QX_COMMON_WEB_PAGE_HOST_H_
