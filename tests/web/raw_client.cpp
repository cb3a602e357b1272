/*
 * Opens TCP connections from a chosen source address and gathers what the peer sends in one
 * growing buffer. The constructors connect through ConnectFrom or ConnectBetween, the reading
 * methods pull bytes through Receive, and ReadAnswers runs Answers over the buffer to see how much
 * has come. A failed connection leaves the descriptor at -1, which connected() tells.
 */
#include "tests/web/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace qxwebtest {

namespace {

// `text` and `port` as a socket address; its size, 0 when `text` is no address.
socklen_t SocketAddress(const std::string& text, int port, sockaddr_storage& address) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof *v4;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof *v6;
  }
  return 0;
}

}  // namespace

int ConnectBetween(const std::string& from, const std::string& to, int port, int receive_buffer) {
  sockaddr_storage source{};
  sockaddr_storage target{};
  const socklen_t size = SocketAddress(to, port, target);
  // Equal sizes mean one family, so an IPv4 `from` with an IPv6 `to` ends here. Source port 0 lets
  // the system pick a free one.
  if (size == 0 || SocketAddress(from, 0, source) != size) return -1;
  const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connect, because the window offered in the handshake depends on the buffer's size.
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), size) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&target), size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int ConnectFrom(int port, int source, int receive_buffer) {
  // A source of 300 is 0x12c, which gives 0x7f00012c, or 127.0.1.44.
  in_addr from{htonl(0x7f000000u | static_cast<uint32_t>(source))};
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &from, text, sizeof text);
  return ConnectBetween(text, "127.0.0.1", port, receive_buffer);
}

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    // send may take only part of the text, so the loop goes on with the rest. MSG_NOSIGNAL turns a
    // closed peer into an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

RawClient::RawClient(int port, int source, int receive_buffer)
    : fd_(ConnectFrom(port, source, receive_buffer)), connected_(fd_ >= 0) {}

RawClient::RawClient(const std::string& from, const std::string& to, int port, int receive_buffer)
    : fd_(ConnectBetween(from, to, port, receive_buffer)), connected_(fd_ >= 0) {}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Send(std::string_view text) { return SendAll(fd_, text); }

void RawClient::HalfClose() { ::shutdown(fd_, SHUT_WR); }

void RawClient::Reset() {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
}

bool RawClient::Answered() {
  pollfd wait{fd_, POLLIN, 0};
  return ::poll(&wait, 1, 0) > 0;
}

std::string RawClient::ReadToEnd(int patience_ms) {
  while (Receive(patience_ms)) {
  }
  return std::move(received_);
}

std::string RawClient::ReadAnswers(size_t count) {
  // The buffer is kept between calls and parsed anew after each arrival, so `count` includes
  // answers returned before: after ReadAnswers(1), ReadAnswers(2) waits for one more.
  while (Answers(received_).size() < count && Receive()) {
  }
  return received_;
}

std::string RawClient::ReadSome() {
  Receive();
  return received_;
}

bool RawClient::Receive(int patience_ms) {
  char buffer[65536];
  pollfd wait{fd_, POLLIN, 0};
  // The patience covers this one wait, so in ReadToEnd it starts anew with each arrival.
  if (::poll(&wait, 1, patience_ms) <= 0) return false;
  ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  received_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::vector<Answer> Answers(std::string_view text) {
  static const std::regex kLength("\r\nContent-Length: (\\d+)", std::regex::icase);
  std::vector<Answer> answers;
  while (!text.empty()) {
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos || !text.starts_with("HTTP/1.1 ")) break;
    Answer answer;
    answer.head = std::string(text.substr(0, end));
    // "HTTP/1.1 " is nine characters long, so the status is the three digits from position 9.
    answer.status = std::stoi(answer.head.substr(9, 3));
    if (answer.status == 100) {
      text.remove_prefix(end + 4);
      continue;
    }
    std::smatch length;
    if (!std::regex_search(answer.head, length, kLength)) break;
    const size_t size = std::stoul(length[1]);
    if (text.size() < end + 4 + size) break;  // not whole yet
    answer.body = std::string(text.substr(end + 4, size));
    text.remove_prefix(end + 4 + size);
    answers.push_back(std::move(answer));
  }
  return answers;
}

}  // namespace qxwebtest
