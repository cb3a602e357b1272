#include "tests/web/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace qxwebtest {

int ConnectFrom(int port, int source, int receive_buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7f000000u | static_cast<uint32_t>(source));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

RawClient::RawClient(int port, int source, int receive_buffer)
    : fd_(ConnectFrom(port, source, receive_buffer)), connected_(fd_ >= 0) {}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::Send(std::string_view text) { return SendAll(fd_, text); }

void RawClient::HalfClose() { ::shutdown(fd_, SHUT_WR); }

void RawClient::Reset() {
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
