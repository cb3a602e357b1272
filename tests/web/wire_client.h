// A client of the page host on a raw socket over TCP or TLS (taking the host's loopback
// certificate unchecked), from any loopback source address, with a receive buffer as small
// as asked: it reads as much and as often as its user asks, and goes without a word. Used
// from one thread.
#ifndef QX_TESTS_WEB_WIRE_CLIENT_H_
#define QX_TESTS_WEB_WIRE_CLIENT_H_

#include <openssl/ssl.h>

#include <string>
#include <string_view>

#include "tests/web/raw_client.h"

namespace qxwebtest {

class WireClient {
 public:
  // Connects to 127.0.0.1:`port` from 127.0.0.0 + `source` (as ConnectFrom), its receive
  // buffer that small when `receive_buffer` > 0, and with `tls` makes its handshake; not
  // connected when either fails. Each wait for the host's bytes lasts `patience_ms` at most.
  WireClient(int port, bool tls, int receive_buffer = 0, int source = 1,
             int patience_ms = kPatienceMs);
  ~WireClient() { Close(); }
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Whether all of `text` was sent (false once the host has closed).
  bool Send(std::string_view text);
  // Up to `most` bytes, waiting for the first; "" once the host has closed (or no byte came
  // within the patience).
  std::string Read(size_t most);
  // What arrives until what it has read holds `count` whole answers, or the host closes.
  std::string ReadAnswers(size_t count);
  // Goes without a word (over TLS without a closing alert either).
  void Close();

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  std::string received_;  // by ReadAnswers
};

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_WIRE_CLIENT_H_
