// The page host program itself: it serves a scratch install and ends cleanly on
// SIGTERM; without a database or its port it refuses to start. Its connections as a
// hostile or unusual client sees them: slow and idle clients hold no one else's requests,
// oversize chunked bodies are refused while they arrive, pipelined requests are answered
// in order, malformed heads get 400.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/scratch_install.h"

namespace {

// Far above any answer's time on a busy machine.
constexpr int kPatienceMs = 300'000;

int PortOf(const qxwebtest::HostProcess& host) {
  return std::stoi(host.base_url().substr(host.base_url().rfind(':') + 1));
}

// A client connection on a raw socket, for what an HTTP client library will not send.
class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // Whether all of `text` was sent (false once the host has closed).
  bool Send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Whether the host has answered (or closed) already.
  bool Answered() {
    pollfd wait{fd_, POLLIN, 0};
    return ::poll(&wait, 1, 0) > 0;
  }
  // What arrives until the host closes the connection.
  std::string ReadToEnd() {
    std::string text;
    char buffer[65536];
    for (;;) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, kPatienceMs) <= 0) return text;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// The answers one after another in `text` (each with a Content-Length).
std::vector<Answer> Answers(std::string_view text) {
  std::vector<Answer> answers;
  while (!text.empty()) {
    size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos || !text.starts_with("HTTP/1.1 ")) break;
    Answer answer;
    answer.head = std::string(text.substr(0, end));
    answer.status = std::stoi(answer.head.substr(9, 3));
    std::smatch length;
    if (!std::regex_search(answer.head, length, std::regex("Content-Length: (\\d+)"))) break;
    answer.body = std::string(text.substr(end + 4, std::stoul(length[1])));
    text.remove_prefix(std::min(text.size(), end + 4 + answer.body.size()));
    answers.push_back(std::move(answer));
  }
  return answers;
}

httplib::Client PatientClient(const qxwebtest::HostProcess& host) {
  httplib::Client client(host.base_url());
  client.set_read_timeout(kPatienceMs / 1000, 0);
  return client;
}

TEST(HostProgram, ServesTheInstallAndEndsCleanlyOnSigterm) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  ASSERT_TRUE(std::regex_match(host.base_url(), std::regex("http://127\\.0\\.0\\.1:[0-9]+")));
  httplib::Client client(host.base_url());
  client.set_read_timeout(300, 0);  // far above any answer's time on a busy machine
  auto page = client.Get("/default.asp");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"Passwd\""), std::string::npos);
  auto sheet = client.Get("/css/stylesheet.css");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->status, 200);
  int status = host.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostProgram, RefusesToStartOnAPortAnotherHostListensOn) {
  qxwebtest::ScratchInstall first_install;
  qxwebtest::HostProcess first(first_install);
  qxwebtest::ScratchInstall second_install;
  second_install.SetNumberSetting("WebPort", PortOf(first));
  qxwebtest::HostEnd second = qxwebtest::RunHostToEnd(second_install);
  EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.status;
  EXPECT_NE(second.output.find("cannot listen on 127.0.0.1 port " + std::to_string(PortOf(first)) +
                               ": another program is already listening there"),
            std::string::npos)
      << second.output;
  auto page = PatientClient(first).Get("/default.asp");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

// Clients that send their heads a line at a time, and idle connections of the same
// address beyond its limit, while a browser asks for the sign-in page: it is answered
// while they keep going.
TEST(HostProgram, SlowAndIdleClientsDoNotHoldOthersRequests) {
  qxwebtest::ScratchInstall install;
  install.SetNumberSetting("WebThreads", 4);
  qxwebtest::HostProcess host(install);
  std::vector<std::unique_ptr<RawClient>> slow, idle;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<RawClient>(PortOf(host)));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send("GET /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawClient>(PortOf(host)));
    ASSERT_TRUE(idle.back()->connected());
  }
  std::atomic<bool> done = false;
  std::thread trickle([&] {
    for (int line = 0; !done; ++line) {
      for (auto& client : slow) client->Send("X-Line-" + std::to_string(line) + ": 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pace of a slow client
    }
  });
  auto page = PatientClient(host).Get("/default.asp");
  done = true;
  trickle.join();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"Passwd\""), std::string::npos);
}

TEST(HostProgram, RefusesAnOversizeChunkedBodyBeforeItIsReadWhole) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  RawClient client(PortOf(host));
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(
      client.Send("POST /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n\r\n"));
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  constexpr size_t kWhole = 256 << 20;
  size_t sent = 0;
  while (sent < kWhole && !client.Answered() && client.Send(chunk)) sent += 0x10000;
  EXPECT_LT(sent, kWhole);
  std::vector<Answer> answers = Answers(client.ReadToEnd());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 413);
  EXPECT_NE(answers[0].head.find("X-Frame-Options: DENY"), std::string::npos);
}

TEST(HostProgram, AnswersPipelinedRequestsInOrder) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  RawClient client(PortOf(host));
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send(
      "GET /css/stylesheet.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /no/such/page.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::vector<Answer> answers = Answers(client.ReadToEnd());
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_NE(answers[0].head.find("Content-Type: text/css"), std::string::npos);
  EXPECT_EQ(answers[1].status, 200);
  EXPECT_NE(answers[1].body.find("name=\"Passwd\""), std::string::npos);
  EXPECT_EQ(answers[2].status, 404);
}

TEST(HostProgram, MalformedHeadsGetBadRequest) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  struct Case {
    const char* head;
    int status;
  };
  const Case cases[] = {
      {"GET /default.asp HTTP/1.1\r\n\r\n", 400},
      {"GET /default.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nno colon on this line\r\n\r\n", 400},
      {"GET /default.asp HTTP/1.0\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    RawClient client(PortOf(host));
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(c.head));
    std::vector<Answer> answers = Answers(client.ReadToEnd());
    ASSERT_EQ(answers.size(), 1u) << c.head;
    EXPECT_EQ(answers[0].status, c.status) << c.head;
  }
}

TEST(HostProgram, RefusesToStartWithoutADatabase) {
  qxwebtest::ScratchInstall install;
  std::filesystem::remove(install.database());
  EXPECT_THROW(qxwebtest::HostProcess host(install), std::runtime_error);
}

}  // namespace
