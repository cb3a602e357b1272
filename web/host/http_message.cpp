/*
 * Looks up and fills in the headers, body and status of messages held as plain values. Names are
 * compared without regard to case, and set_content, set_redirect and set_plain_status all store
 * theirs through set_header, so repeated calls replace a header instead of adding a second.
 */
#include "web/host/http_message.h"

#include <ostream>  // Beast's status header, below, uses it without including it

#include <boost/beast/http/status.hpp>

#include "common/codes.h"

namespace webhost {
namespace {

std::string FirstValue(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (qx::EqualsNoCase(key, name)) return value;
  }
  return "";
}

}  // namespace

std::string HttpRequest::get_header_value(std::string_view name) const {
  return FirstValue(headers, name);
}

void HttpAnswer::set_header(std::string_view name, std::string value) {
  for (auto& [key, stored] : headers) {
    if (qx::EqualsNoCase(key, name)) {
      // The entry keeps its place and the spelling of its name; only the value changes.
      stored = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::move(value));
}

void HttpAnswer::set_content(std::string content, std::string_view content_type) {
  body = std::move(content);
  set_header("Content-Type", std::string(content_type));
}

void HttpAnswer::set_redirect(std::string location) {
  status = 302;
  set_header("Location", std::move(location));
}

void HttpAnswer::set_plain_status(int code) {
  namespace http = boost::beast::http;
  status = code;
  // Any body and Content-Type set earlier are replaced, while other headers stay.
  set_content(std::string(http::obsolete_reason(http::int_to_status(code))) + "\n",
              "text/plain; charset=utf-8");
  set_header("Cache-Control", "no-store");
}

std::string HttpAnswer::get_header_value(std::string_view name) const {
  return FirstValue(headers, name);
}

}  // namespace webhost
