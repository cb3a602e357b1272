// The framing rules on their own: where heads end, empty lines before a request line, the
// framings refused, the caps on a chunked body's pending lines, and targets' paths.
#include "web/host/http_framing.h"

#include <gtest/gtest.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>

namespace webhost {
namespace {

namespace http = boost::beast::http;

TEST(HttpFramingTest, EmptyLinesBeforeARequestLine) {
  const struct {
    std::string data;
    size_t skipped;
  } cases[] = {
      {"GET / HTTP/1.1\r\n", 0},
      {"\r\nGET / HTTP/1.1\r\n", 2},
      {"\n\r\n\nGET /", 4},
      {"\r", 0},  // a CR alone may still begin a line end: not yet an empty line
      {"\r\n\r", 2},
      {"", 0},
      {" \r\nGET", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(EmptyLinesBefore(c.data), c.skipped) << c.data;
}

TEST(HttpFramingTest, HeadEnds) {
  const size_t npos = std::string::npos;
  const struct {
    std::string data;
    size_t from;
    size_t end;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0, 27},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET", 0, 27},
      {"GET / HTTP/1.1\nHost: a\n\n", 0, 24},
      {"GET / HTTP/1.1\r\nHost: a\r\n", 0, npos},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", 0, npos},
      // Picking up where an earlier search left off finds an end split between reads.
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", ResumeSearchAt(26), 27},
  };
  for (const auto& c : cases) EXPECT_EQ(HeadEnd(c.data, c.from), c.end) << c.data;
}

TEST(HttpFramingTest, RefusesFramingsThatCannotBeKnownOrAreAmbiguous) {
  const struct {
    std::string head;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", 0},
      {"GET / HTTP/1.0\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: user@a\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a:8x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a:80:81\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: a%2\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: []\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nHost: a, b\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: monitor.example:8080\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: [fe80::1%25eth0]\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost: a%41b:\r\n\r\n", 0},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", 0},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 0},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n",
       400},
      {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    // Some the parser refuses itself, which the host answers with 400 as well.
    http::request_parser<http::string_body> parser;
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(c.head), ec);
    const int status = parser.is_header_done() ? FramingRefusal(parser.get()) : 400;
    EXPECT_EQ(status, c.status) << c.head << ec.message();
  }
}

TEST(HttpFramingTest, CapsAChunkedBodysPendingLines) {
  constexpr size_t kLine = 16;
  constexpr size_t kTrailer = 40;
  const struct {
    std::string pending;
    int status;
  } cases[] = {
      {"", 0},
      {"1;a=" + std::string(kLine - 4, 'x'), 0},      // a chunk line at its cap
      {"1;a=" + std::string(kLine - 3, 'x'), 400},    // one byte past it, not yet ended
      {std::string(kLine + 1, '0'), 400},             // an endless chunk size
      {"\r\n" + std::string(kLine, 'f'), 0},          // the end of the chunk before counts not
      {"0\r\nX-T: " + std::string(kLine, 'v'), 400},  // an endless trailer field
      {"0\r\nA: 1\r\nB: " + std::string(kLine + 1, 'v') + "\r\n", 400},  // a whole long line
      {"0\r\nA: 123456789\r\nB: 123456789\r\nC: 1234", 0},
      {"0\r\nA: 123456789\r\nB: 123456789\r\nC: 123456789", 431},  // the trailer in all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PendingChunkRefusal(c.pending, kLine, kTrailer), c.status) << c.pending;
  }
}

TEST(HttpFramingTest, TargetsPaths) {
  const struct {
    std::string target;
    std::string origin;
    std::string path;
  } cases[] = {
      {"/default.asp?a=1", "/default.asp?a=1", "/default.asp"},
      {"/Reports/a%20b.csv", "/Reports/a%20b.csv", "/Reports/a b.csv"},
      {"/a%2", "/a%2", "/a%2"},
      {"/a%zz", "/a%zz", "/a%zz"},
      {"http://host:8080/Monitor/Result.asp?x", "/Monitor/Result.asp?x", "/Monitor/Result.asp"},
      {"HTTPS://host", "/", "/"},
      {"http://host?q", "/?q", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OriginForm(c.target), c.origin) << c.target;
    EXPECT_EQ(DecodePath(OriginForm(c.target)), c.path) << c.target;
  }
}

}  // namespace
}  // namespace webhost
