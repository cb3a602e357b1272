/*
 * Runtime behind a page: it encodes and decodes text, holds request values, collects the reply and
 * manages the components a page uses. Query and form text is split into name and value pairs,
 * which Request looks up without regard to letter case. Response gathers output in memory or
 * passes it on to a spill, until a redirect discards it and silences later writes. Server binds
 * components to the PageContext, whose EndPage later tells each of them that the page is over.
 * Failed HRESULTs of components become com::Error exceptions.
 */
#include "common/web/page_host.h"

#include <cstdio>
#include <string>

#include "common/codes.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace web {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendHex(std::string& out, unsigned char c) {
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Returns -1 for a character that is no hex digit, which URLDecode uses to recognise malformed
// escapes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Values of `name` joined by ", "; nullopt when absent.
std::optional<std::string> Lookup(const Request::Pairs& pairs, std::string_view name) {
  std::optional<std::string> result;
  for (const auto& [key, value] : pairs) {
    // Names match in any letter case, so "a=1&A=2" looked up as "a" gives "1, 2".
    if (!qx::EqualsNoCase(key, name)) continue;
    if (result) {
      *result += ", ";
      *result += value;
    } else {
      result = value;
    }
  }
  return result;
}

// The folder part of an absolute path, ending in "/".
std::string FolderOf(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "/";
  return std::string(path.substr(0, slash + 1));
}

// Removes "." and ".." segments of an absolute path; ".." never climbs above "/".
std::string NormalizePath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 1;
  bool ends_in_folder = false;
  // The bound is inclusive so that the empty part after a final slash is visited too and sets
  // ends_in_folder: "/a/../b/" gives "/b/". Other empty parts are dropped, so "/a//b" gives "/a/b"
  // and the result cannot begin with two slashes.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // A last segment "." or ".." names a folder, so "/a/b/.." becomes "/a/", not "/a".
    ends_in_folder = (part == "." || part == ".." || (part.empty() && end == path.size()));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty() || ends_in_folder) out += '/';
  return out;
}

}  // namespace

// Error information, when present, replaces `hr`: the exception then carries the recorded number,
// source and description.
void Check(com::HRESULT hr) {
  if (!com::Failed(hr)) return;
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  if (info) throw com::Error(info->number, info->source, info->description);
  throw com::Error(hr, "page", "a page component failed");
}

namespace {

// Markup escaping: the five characters of HTML and XML as references; `apostrophe` is
// the reference of "'" and `dollar` that of "$" (null: kept).
std::string EscapeMarkup(std::string_view text, const char* apostrophe, const char* dollar) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char* reference = c == '&'    ? "&amp;"
                            : c == '<'  ? "&lt;"
                            : c == '>'  ? "&gt;"
                            : c == '"'  ? "&quot;"
                            : c == '\'' ? apostrophe
                            : c == '$'  ? dollar
                                        : nullptr;
    if (reference != nullptr) {
      out += reference;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string HTMLEncode(std::string_view text) { return EscapeMarkup(text, "&#39;", nullptr); }

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9". A literal plus sign becomes "%2B", which
// keeps it apart from an encoded blank.
std::string URLEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (IsAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      AppendHex(out, c);
    }
  }
  return out;
}

std::string URLPathEncode(std::string_view text) {
  std::string out;
  for (char c : URLEncode(text)) {
    // A plus sign here can only stand for a blank, since URLEncode writes a literal one as "%2B".
    // A slash arrives as "%2F", so encode a path segment by segment.
    if (c == '+') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

// Encodes text for a quoted script string: quotes, backslashes, line ends and markup characters
// become \xNN, for example "<" becomes "\x3C". Bytes from 0x80 up are kept, because \xNN would
// turn each byte of a UTF-8 sequence into a character of its own.
std::string JSEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    // U+2028 and U+2029 end a line inside older script parsers.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      // Skips the two remaining bytes of the three-byte sequence; the loop's own step passes the
      // first.
      i += 2;
    } else if (IsAlnum(c) || c == ' ' || c == ',' || c == '.' || c == '_' || c == '-' ||
               c >= 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      AppendHex(out, c);
    }
  }
  return out;
}

// A dollar sign starts a variable reference in WML, so a literal one is doubled.
std::string WMLEncode(std::string_view text) { return EscapeMarkup(text, "&apos;", "$$"); }

// Decodes once only: "%2541" gives "%41". An incomplete or malformed escape stays as it stands, so
// "100%" is unchanged.
std::string URLDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. "a=1&&b" gives a with
// "1" and b with an empty value. A decoded NUL byte in any name or value rejects the whole text.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseUrlEncoded(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty()) {
      size_t eq = part.find('=');
      std::string name = URLDecode(part.substr(0, eq));
      std::string value = eq == std::string_view::npos ? "" : URLDecode(part.substr(eq + 1));
      if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
        return std::nullopt;
      }
      pairs.emplace_back(std::move(name), std::move(value));
    }
    start = end + 1;
  }
  return pairs;
}

// --- Request ---

Request::Request(std::string method, Pairs query, Pairs form, std::string script_name,
                 std::string remote_addr)
    : method_(std::move(method)),
      query_(std::move(query)),
      form_(std::move(form)),
      script_name_(std::move(script_name)),
      remote_addr_(std::move(remote_addr)) {}

std::string Request::Item(std::string_view name) const {
  // A name present in the query wins even when its value is empty; the form is asked only when the
  // query lacks the name.
  if (auto value = Lookup(query_, name)) return *value;
  return Form(name);
}

std::string Request::QueryString(std::string_view name) const {
  return Lookup(query_, name).value_or("");
}

std::string Request::Form(std::string_view name) const { return Lookup(form_, name).value_or(""); }

std::string Request::ServerVariables(std::string_view name) const {
  if (qx::EqualsNoCase(name, "SCRIPT_NAME")) return script_name_;
  if (qx::EqualsNoCase(name, "REMOTE_ADDR")) return remote_addr_;
  if (qx::EqualsNoCase(name, "REQUEST_METHOD")) return method_;
  return "";
}

// --- Response ---

Response::Response(std::string page_path) : page_path_(std::move(page_path)) {}

void Response::SpillTo(BodySpill* spill, size_t kept) {
  spill_ = spill;
  kept_ = kept;
}

void Response::Write(std::string_view text) {
  if (location_) return;
  // With a spill set, at most kept_ bytes stay in memory. With kept_ 10, a body of 8 and a text of
  // 5, the 8 bytes are spilled and the 5 held.
  if (spill_ == nullptr || body_.size() + text.size() <= kept_) {
    body_ += text;
    return;
  }
  // The held body must go out before the new text, or the output would change order.
  spill_->Append(body_);
  body_.clear();
  if (text.size() > kept_) {
    spill_->Append(text);
  } else {
    body_ = text;
  }
}

// Accepts only targets on this host. All checks precede the first change, so a refused target
// leaves the reply as it was. From page "/x/y", "../z?q=1" becomes "/z?q=1".
void Response::Redirect(std::string_view target) {
  auto refuse = [&](std::string_view why) {
    throw com::Error(com::E_INVALIDARG, "Response.Redirect",
                     "redirect target refused: " + std::string(why));
  };
  // The explicit length 4 makes the NUL part of the searched set.
  if (target.find_first_of(std::string_view("\r\n\0\\", 4)) != std::string_view::npos) {
    refuse("control character or backslash");
  }
  if (target.starts_with("//")) refuse("network path");
  size_t colon = target.find(':');
  // A colon counts as a scheme only before the first "/", "?" or "#": "a:b" is refused, "p?t=1:2"
  // is not.
  if (colon != std::string_view::npos && colon < target.find_first_of("/?#")) {
    refuse("scheme");
  }
  size_t rest = target.find_first_of("?#");
  std::string_view path = target.substr(0, rest);
  std::string_view tail = rest == std::string_view::npos ? "" : target.substr(rest);
  std::string joined =
      path.starts_with('/') ? std::string(path) : FolderOf(page_path_) + std::string(path);
  // A target that is empty or only a query or fragment refers to the current page, not its folder.
  if (path.empty()) joined = page_path_;
  location_ = NormalizePath(joined) + std::string(tail);
  body_.clear();
  if (spill_ != nullptr) spill_->Clear();
}

// --- LocalSession ---

com::Variant LocalSession::Value(std::string_view name) const {
  for (const auto& [key, value] : values_) {
    if (qx::EqualsNoCase(key, name)) return value;
  }
  return {};
}

// Replacing a value keeps the spelling under which the name was first stored.
void LocalSession::SetValue(std::string_view name, const com::Variant& value) {
  for (auto& [key, stored] : values_) {
    if (qx::EqualsNoCase(key, name)) {
      stored = value;
      return;
    }
  }
  values_.emplace_back(std::string(name), value);
}

// --- Server ---

std::string Server::CsrfField() {
  return "<input type=\"hidden\" name=\"" + std::string(kCsrfName) + "\" value=\"" +
         HTMLEncode(context_.session().CsrfToken()) + "\">";
}

// Begins with "&", so append it to a URL that already has a query parameter.
std::string Server::CsrfQuery() {
  return "&" + std::string(kCsrfName) + "=" + URLEncode(context_.session().CsrfToken());
}

com::ComPtr<IPageComponent> Server::Bind(std::string_view prog_id) {
  com::ComPtr<IPageComponent> component;
  ThrowIfFailed(com::CreateInstance<IPageComponent>(prog_id, &component), prog_id);
  ThrowIfFailed(component->OnStartPage(&context_), prog_id);
  // Recorded only after OnStartPage succeeded, so EndPage does not call OnEndPage on a component
  // whose start failed.
  context_.bound_.push_back(component);
  return component;
}

void Server::ThrowIfFailed(com::HRESULT hr, std::string_view prog_id) {
  if (!com::Failed(hr)) return;
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  if (info) throw com::Error(info->number, info->source, info->description);
  throw com::Error(hr, "Server.CreateObject", "cannot create " + std::string(prog_id));
}

// --- PageContext ---

PageContext::~PageContext() { EndPage(); }

PasswordChecks& PageContext::password_checks() {
  class Unlimited : public PasswordChecks {
   public:
    bool Reserve() override { return true; }
    void Release() override {}
  };
  // One stateless instance serves every context that has no password checks of its own.
  static Unlimited unlimited;
  return password_checks_ != nullptr ? *password_checks_ : unlimited;
}

void PageContext::EndPage() {
  // Taking the list out first makes a second call harmless, such as the destructor's after an
  // explicit EndPage: each component is ended once. A failure is logged, not thrown, so the
  // remaining components are still ended.
  std::vector<com::ComPtr<IPageComponent>> bound = std::move(bound_);
  bound_.clear();
  for (auto& component : bound) {
    if (com::Failed(component->OnEndPage())) qxlog::Error("OnEndPage of a page component failed");
  }
}

}  // namespace web
