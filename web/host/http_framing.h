// How the page host frames HTTP/1.1 requests (RFC 9112) beside the parser: where a head
// ends, empty lines before it, the framings it refuses, the caps on a chunked body's
// lines, and a target's path. Pure functions, safe from any thread.
#ifndef QX_WEB_HOST_HTTP_FRAMING_H_
#define QX_WEB_HOST_HTTP_FRAMING_H_

#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace webhost {

// The bytes of empty lines (CRLF or a bare LF) at the start of `data`, which a server
// skips before a request line.
size_t EmptyLinesBefore(std::string_view data);

// The end of a request's head in `data` (just past its empty line), searching from
// `from`; npos while it has not arrived. A bare LF ends a line here too, so that such a
// head is refused by the parser as soon as it is whole, not when it passes the limit.
size_t HeadEnd(std::string_view data, size_t from);
// Where a search for the head's end may pick up again once more than `size` bytes have
// arrived.
size_t ResumeSearchAt(size_t size);

// The status of a request whose framing the host does not take (RFC 9112, 3.2, 6.1 and
// 6.3), else 0: HTTP/1.1 without Host, two Host fields or one whose value is no host and
// port, a body length that cannot be known or is
// given twice, a transfer coding other than a final `chunked` (400), and a coding of the
// body that no page decodes (501).
int FramingRefusal(const boost::beast::http::request_header<>& head);

// What a chunked body's parser has left unparsed, waiting for the end of a line (a
// chunk-size line with its extensions, or the trailer so far): 400 when a line of it
// passes `max_line` bytes, 431 when it passes `max_trailer` in all, else 0.
int PendingChunkRefusal(std::string_view pending, size_t max_line, size_t max_trailer);

// A target's path, percent-decoded.
std::string DecodePath(std::string_view target);
// The origin form (path and query) of an absolute-form target ("http://host/path?q"), as
// a proxy or a careful client may send it; other targets as they are.
std::string OriginForm(std::string_view target);

}  // namespace webhost

#endif  // QX_WEB_HOST_HTTP_FRAMING_H_
