/*
 * Decides how an HTTP/1.1 request is delimited and whether its framing can be accepted, from bytes
 * or a parsed head that the caller holds. EmptyLinesBefore and HeadEnd work on raw input as it
 * arrives, with ResumeSearchAt giving the offset from which HeadEnd may continue after more bytes
 * come. FramingRefusal then judges the parsed head, and PendingChunkRefusal the unparsed tail of a
 * chunked body; both return a status, or 0 to go on. OriginForm strips scheme and host from a
 * target before DecodePath takes its path. No state is kept between calls.
 */
#include "web/host/http_framing.h"

#include <algorithm>
#include <boost/beast/http/rfc7230.hpp>
#include <cctype>
#include <cstring>
#include <vector>

#include "common/codes.h"

namespace webhost {

namespace http = boost::beast::http;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character of a host name (RFC 3986: unreserved or a sub-delimiter; percent-escapes
// are checked on their own).
bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
         std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether `text` is made of name characters and percent-escapes, and also of colons when
// `colons` (an address in brackets).
bool IsNameText(std::string_view text, bool colons) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // Two digits must follow the percent sign: in "a%2", i is 1 and 1 + 2 reaches the size 3, so
      // it is refused before text[i + 2] is read.
      if (i + 2 >= text.size() || HexDigit(text[i + 1]) < 0 || HexDigit(text[i + 2]) < 0) {
        return false;
      }
      i += 2;
    } else if (!IsNameCharacter(text[i]) && !(colons && text[i] == ':')) {
      return false;
    }
  }
  return true;
}

// Whether a Host field's value is a host with an optional port (RFC 9112, 3.2): an address
// in brackets or a name (an IPv4 address is one), then ":" and digits. An empty value is
// one too: a request whose target has no host sends it so.
bool IsHostValue(std::string_view value) {
  size_t host_end = 0;
  if (value.starts_with('[')) {
    host_end = value.find(']');
    // A closing bracket at index 1 means "[]", an address with nothing in it.
    if (host_end == std::string_view::npos || host_end == 1 ||
        !IsNameText(value.substr(1, host_end - 1), true)) {
      return false;
    }
    ++host_end;
  } else {
    // Without a colon find gives npos, which min turns into the whole length, leaving the port
    // empty.
    host_end = std::min(value.find(':'), value.size());
    if (!IsNameText(value.substr(0, host_end), false)) return false;
  }
  const std::string_view port = value.substr(host_end);
  if (port.empty()) return true;
  // A colon with no digits passes, as in "a:"; in "a:80:81" the second colon is the non-digit that
  // refuses it.
  return port[0] == ':' && port.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

size_t EmptyLinesBefore(std::string_view data) {
  size_t at = 0;
  for (;;) {
    // At the end of the data substr yields an empty view, which matches neither line end, so the
    // loop stops there.
    if (data.substr(at, 1) == "\n") {
      at += 1;
    } else if (data.substr(at, 2) == "\r\n") {
      at += 2;
    } else {
      return at;
    }
  }
}

size_t HeadEnd(std::string_view data, size_t from) {
  for (size_t i = data.find('\n', from); i != std::string_view::npos; i = data.find('\n', i + 1)) {
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// The longest ending searched for is LF CR LF, so its first LF may be among the last two bytes
// already seen. With 26 bytes the search resumes at 24, and an LF there followed by CR LF gives an
// end of 27.
size_t ResumeSearchAt(size_t size) { return size > 2 ? size - 2 : 0; }

int FramingRefusal(const http::request_header<>& head) {
  const size_t hosts = head.count(http::field::host);
  if (hosts > 1 || (head.version() >= 11 && hosts == 0)) return 400;
  if (hosts == 1) {
    const auto host = head[http::field::host];
    if (!IsHostValue(std::string_view(host.data(), host.size()))) return 400;
  }
  if (head.count(http::field::transfer_encoding) == 0) return 0;
  if (head.version() < 11 || head.count(http::field::content_length) > 0) return 400;
  // Several Transfer-Encoding fields count as one list in field order, so "chunked" sent in two
  // fields is caught as a repeat below. The views point into the head's own storage.
  std::vector<std::string_view> codings;
  for (const auto& field : head) {
    if (field.name() != http::field::transfer_encoding) continue;
    for (auto coding : http::token_list(field.value())) {
      codings.emplace_back(coding.data(), coding.size());
    }
  }
  // The empty test comes first because back() needs an element.
  if (codings.empty() || !qx::EqualsNoCase(codings.back(), "chunked")) return 400;
  for (size_t i = 0; i + 1 < codings.size(); ++i) {
    if (qx::EqualsNoCase(codings[i], "chunked")) return 400;
  }
  return codings.size() > 1 ? 501 : 0;
}

int PendingChunkRefusal(std::string_view pending, size_t max_line, size_t max_trailer) {
  size_t line_start = 0;
  for (;;) {
    const void* found = std::memchr(pending.data() + line_start, '\n', pending.size() - line_start);
    const size_t end = found == nullptr
                           ? pending.size()
                           : static_cast<size_t>(static_cast<const char*>(found) - pending.data());
    // Tested before the break, so a line still lacking its LF is capped too. The LF is not counted
    // but a CR is.
    if (end - line_start > max_line) return 400;
    if (found == nullptr) break;
    line_start = end + 1;
  }
  return pending.size() > max_trailer ? 431 : 0;
}

std::string DecodePath(std::string_view target) {
  // The query is cut off before decoding, so an escaped "%3F" becomes a question mark within the
  // path.
  std::string_view path = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    int high, low;
    // A malformed escape is copied as it stands. Decoding is done once: "%2541" gives "%41", since
    // the loop moves past the decoded percent sign.
    if (path[i] == '%' && i + 2 < path.size() && (high = HexDigit(path[i + 1])) >= 0 &&
        (low = HexDigit(path[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string OriginForm(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        qx::EqualsNoCase(target.substr(0, scheme.size()), scheme)) {
      std::string_view rest = target.substr(scheme.size());
      size_t path = rest.find_first_of("/?");
      if (path == std::string_view::npos) return "/";
      if (rest[path] == '?') return "/" + std::string(rest.substr(path));
      return std::string(rest.substr(path));
    }
  }
  return std::string(target);
}

}  // namespace webhost
