// The HTTP messages that the page host's pages see: a request read whole and the answer a
// page fills in. Plain values (an answer can only be moved): a request belongs to the page
// running it, an answer to the page filling it until the connection layer takes it.
#ifndef QX_WEB_HOST_HTTP_MESSAGE_H_
#define QX_WEB_HOST_HTTP_MESSAGE_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/host/body_source.h"

namespace webhost {

class AnswerSpool;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A whole request as the pages see it. HEAD arrives as GET (its answer is sent without
// a body).
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target's path, percent-decoded
  HttpHeaders headers;
  std::string body;
  std::string remote_addr;

  // The first value of a header (name without regard to case), else "".
  std::string get_header_value(std::string_view name) const;
};

// An answer: status, headers and body; or, for a body too large to hold (a file), the
// source that the connection layer reads it from a piece at a time.
struct HttpAnswer {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::unique_ptr<BodySource> body_source;  // when set, the body in place of `body`
  // Given by the connection layer while the page runs: where the page may put its body past
  // a piece as it writes it, what it took there going before `body`.
  AnswerSpool* spool = nullptr;

  // Sets a header, replacing one of the same name.
  void set_header(std::string_view name, std::string value);
  void set_content(std::string content, std::string_view content_type);
  // A 302 to `location`.
  void set_redirect(std::string location);
  // A short plain-text answer of `code` that says its reason phrase, never cached.
  void set_plain_status(int code);
  std::string get_header_value(std::string_view name) const;
};

}  // namespace webhost

#endif  // QX_WEB_HOST_HTTP_MESSAGE_H_
