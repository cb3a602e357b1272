// A client of the page host on a raw socket, for what an HTTP client library will not
// send or do: heads a line at a time, pipelined requests, half-closes, resets, a small
// receive buffer, any source address (a loopback one by its number, or any address of
// either family); and the answers it got, split up. Used from one thread.
#ifndef QX_TESTS_WEB_RAW_CLIENT_H_
#define QX_TESTS_WEB_RAW_CLIENT_H_

#include <string>
#include <string_view>
#include <vector>

namespace qxwebtest {

// Far above any answer's time on a busy machine.
inline constexpr int kPatienceMs = 300'000;

// A socket connected to `to`:`port` from `from` (IPv4 or IPv6 addresses of one family,
// `from` one of this host's), its receive buffer that small when `receive_buffer` > 0; -1
// when none could be made.
int ConnectBetween(const std::string& from, const std::string& to, int port,
                   int receive_buffer = 0);
// A socket connected to 127.0.0.1:`port` from 127.0.0.0 + `source` (127.0.x.y past 255),
// as ConnectBetween makes it.
int ConnectFrom(int port, int source, int receive_buffer = 0);
// Whether all of `text` was sent on `fd` (false once the peer has closed).
bool SendAll(int fd, std::string_view text);

class RawClient {
 public:
  // Connects to 127.0.0.1:`port` from 127.0.0.`source`; with `receive_buffer` > 0 the
  // socket's receive buffer is that small, so that a client that does not read holds up
  // its answers early.
  explicit RawClient(int port, int source = 1, int receive_buffer = 0);
  // Connects to `to`:`port` from `from`, of either family (ConnectBetween).
  RawClient(const std::string& from, const std::string& to, int port, int receive_buffer = 0);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  // Whether all of `text` was sent (false once the host has closed).
  bool Send(std::string_view text);
  // Closes the sending side only: the host may still answer.
  void HalfClose();
  // Ends the connection with a reset instead of a close.
  void Reset();
  // Whether the host has answered (or closed) already.
  bool Answered();
  // What arrives until the host closes the connection (or `patience_ms` pass).
  std::string ReadToEnd(int patience_ms = kPatienceMs);
  // What arrives until it holds `count` whole answers or the host closes.
  std::string ReadAnswers(size_t count);
  // What has arrived so far, after waiting for at least one more byte (or the close).
  std::string ReadSome();

 private:
  // Appends what arrives next; false when the host closed or `patience_ms` passed first.
  bool Receive(int patience_ms = kPatienceMs);

  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
  // Whether the head holds this whole line ("Connection: close").
  bool Has(std::string_view line) const {
    return (head + "\r\n").find("\r\n" + std::string(line) + "\r\n") != std::string::npos;
  }
  // The value of header `name` as the host writes it; "" when none.
  std::string Header(std::string_view name) const {
    const std::string start = "\r\n" + std::string(name) + ": ";
    const size_t at = head.find(start);
    if (at == std::string::npos) return "";
    const size_t from = at + start.size();
    return head.substr(from, head.find("\r\n", from) - from);
  }
};

// The answers one after another in `text` (each with a Content-Length), leading
// "100 Continue" answers left out.
std::vector<Answer> Answers(std::string_view text);

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_RAW_CLIENT_H_
