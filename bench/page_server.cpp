/*
 * Forks processes that share one listening socket, each answering one connection at a time with
 * the same prebuilt response. The parent keeps only the port and the process ids, which the
 * destructor uses to end them.
 */
#include "bench/page_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.h"

namespace qxbench {
namespace {

// Answers every connection on `listener` with `answer` once its request has come, and
// closes it; until killed. System calls only: the benchmark may run threads when it forks.
[[noreturn]] void Serve(int listener, const std::string& answer) {
  char request[8192];
  for (;;) {
    int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    size_t size = 0;
    // Reading stops at the blank line that ends the headers, a full buffer, end of input or an
    // error; the answer is sent in each case.
    while (size < sizeof request && ::memmem(request, size, "\r\n\r\n", 4) == nullptr) {
      ssize_t n = ::read(client, request + size, sizeof request - size);
      if (n <= 0) break;
      size += static_cast<size_t>(n);
    }
    const char* data = answer.data();
    size_t left = answer.size();
    // A write may take only part of the answer, so the rest is sent from where it stopped.
    while (left > 0) {
      ssize_t n = ::write(client, data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    ::close(client);
  }
}

}  // namespace

std::string PageServer::Page() {
  // 45 bytes of head plus 181 lines of 55 make exactly 10000, and the closing tags bring the page
  // to 10015.
  std::string page = "<html><head><title>Shop</title></head><body>\n";
  while (page.size() < 10000) page += "<p>Item of the shop, with a line of text about it.</p>\n";
  return page + "</body></html>\n";
}

PageServer::PageServer(int processes) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in the address is still 0, so bind picks a free one and getsockname reads it back.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener, 65535) != 0)
    Fail("the page server cannot listen");
  port_ = ntohs(address.sin_port);
  const std::string body = Page();
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  for (int i = 0; i < processes; ++i) {
    pid_t server = ::fork();
    if (server < 0) Fail("the page server cannot start");
    // Serve never returns, so a child cannot go on to fork more servers or run the destructor.
    if (server == 0) Serve(listener, answer);
    servers_.push_back(server);
  }
  ::close(listener);
}

PageServer::~PageServer() {
  // All are killed before the first wait, so they end together; waitpid then reaps each one.
  for (pid_t server : servers_) ::kill(server, SIGKILL);
  for (pid_t server : servers_) ::waitpid(server, nullptr, 0);
}

}  // namespace qxbench
