/*
 * Blocking socket client in which a negative fd_ means not connected. Send and Read test that
 * first, then use TLS when ssl_ is set and plain socket calls otherwise; ReadAnswers gathers what
 * Read returns.
 */
#include "tests/web/wire_client.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

namespace qxwebtest {

WireClient::WireClient(int port, bool tls, int receive_buffer, int source, int patience_ms)
    : fd_(ConnectFrom(port, source, receive_buffer)) {
  // 2500 ms becomes 2 s and 500000 µs. Set before the handshake, so it bounds SSL_connect's waits
  // too.
  timeval patience{patience_ms / 1000, patience_ms % 1000 * 1000};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (!tls || fd_ < 0) return;
  static SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  ssl_ = SSL_new(context);
  if (ssl_ == nullptr) {
    Close();
    return;
  }
  SSL_set_fd(ssl_, fd_);
  if (SSL_connect(ssl_) != 1) Close();
}

bool WireClient::Send(std::string_view text) {
  if (fd_ < 0) return false;
  if (ssl_ == nullptr) return SendAll(fd_, text);
  return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) ==
         static_cast<int>(text.size());
}

std::string WireClient::Read(size_t most) {
  if (fd_ < 0) return "";
  std::string bytes(most, '\0');
  const long n = ssl_ != nullptr ? SSL_read(ssl_, bytes.data(), static_cast<int>(most))
                                 : ::recv(fd_, bytes.data(), most, 0);
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

std::string WireClient::ReadAnswers(size_t count) {
  // received_ is kept between calls, so `count` is cumulative: after ReadAnswers(1), the next
  // answer takes ReadAnswers(2).
  while (Answers(received_).size() < count) {
    const std::string more = Read(65536);
    if (more.empty()) break;
    received_ += more;
  }
  return received_;
}

void WireClient::Close() {
  // Both handles are reset as they are released, so the destructor may follow an explicit Close.
  if (ssl_ != nullptr) SSL_free(std::exchange(ssl_, nullptr));
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace qxwebtest
