// The page host program itself: it serves a scratch install and ends cleanly on
// SIGTERM, answering every page that ran; without a database, its port or a port at all
// it refuses to start. Its connections as a hostile or unusual client sees them: slow and
// idle clients hold no one else's requests, oversize chunked bodies are refused while
// they arrive, pipelined requests are answered in order, half-closing clients get their
// answers, messages are framed as HTTP/1.1 says, and no page fails for want of a
// descriptor.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/web/raw_client.h"
#include "tests/web/scratch_install.h"

namespace {

using qxwebtest::Answer;
using qxwebtest::Answers;
using qxwebtest::kPatienceMs;
using qxwebtest::RawClient;

int PortOf(const qxwebtest::HostProcess& host) {
  return std::stoi(host.base_url().substr(host.base_url().rfind(':') + 1));
}

httplib::Client PatientClient(const qxwebtest::HostProcess& host) {
  httplib::Client client(host.base_url());
  client.set_read_timeout(kPatienceMs / 1000, 0);
  return client;
}

// Ends cleanly on each signal that asks a program to stop, a closed terminal's too.
TEST(HostProgram, ServesTheInstallAndEndsCleanlyOnEachStopSignal) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    qxwebtest::ScratchInstall install;
    qxwebtest::HostProcess host(install);
    ASSERT_TRUE(std::regex_match(host.base_url(), std::regex("http://127\\.0\\.0\\.1:[0-9]+")));
    httplib::Client client = PatientClient(host);
    auto page = client.Get("/default.asp");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("name=\"Passwd\""), std::string::npos);
    auto sheet = client.Get("/css/stylesheet.css");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->status, 200);
    int status = host.Stop(signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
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

// Heads the host must refuse, or take, as HTTP/1.1 frames messages: a body whose length
// cannot be known is refused with the connection, so that a request hidden in it is never
// answered as one of its own.
TEST(HostProgram, FramesMessagesAsHttp11Says) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  const std::string hidden = "GET /css/stylesheet.css HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    std::string text;
    std::vector<int> statuses;  // the answers, the connection closed after them
  };
  const Case cases[] = {
      {"GET /default.asp HTTP/1.1\r\n\r\n", {400}},
      {"GET /default.asp HTTP/1.1\r\nHost: a\r\nno colon on this line\r\n\r\n", {400}},
      {"GET /default.asp HTTP/1.0\r\n\r\n", {200}},
      {"GET /default.asp HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n" + hidden, {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n" +
           hidden,
       {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: xchunked\r\n\r\n" + hidden,
       {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           hidden,
       {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\nContent-Length: " +
           std::to_string(hidden.size()) + "\r\n\r\n" + hidden,
       {400}},
      {"POST /default.asp HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + hidden, {400}},
      {"POST /default.asp HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "0\r\n\r\n" +
           hidden,
       {501}},
      {"GET http://127.0.0.1/css/stylesheet.css HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
       {200}},
      {"GET HTTP://127.0.0.1:8080?x=1 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", {302}},
  };
  for (const Case& c : cases) {
    RawClient client(PortOf(host));
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.Send(c.text));
    std::vector<int> statuses;
    for (const auto& answer : Answers(client.ReadToEnd())) statuses.push_back(answer.status);
    EXPECT_EQ(statuses, c.statuses) << c.text;
  }
}

TEST(HostProgram, KeepsAnHttp10ConnectionOnlyWhenItSaysSo) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  RawClient client(PortOf(host));
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.Send("GET /css/stylesheet.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  auto first = Answers(client.ReadAnswers(1));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].status, 200);
  EXPECT_TRUE(first[0].Has("Connection: keep-alive")) << first[0].head;
  ASSERT_TRUE(client.Send("GET /default.asp HTTP/1.0\r\n\r\n"));
  auto both = Answers(client.ReadToEnd());
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].status, 200);
  EXPECT_TRUE(both[1].Has("Connection: close")) << both[1].head;
}

// The head's limit counts its bytes, whether they come in many short lines or few long
// ones.
TEST(HostProgram, RefusesEveryHeadOverItsLimitWhateverItsLines) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  // A head of exactly `size` bytes of header lines `line` bytes long (the last one longer).
  auto head = [](size_t size, size_t line) {
    std::string text = "GET /css/stylesheet.css HTTP/1.1\r\nHost: a\r\nConnection: close\r\n";
    const std::string filler = "A:" + std::string(line - 4, 'x') + "\r\n";
    while (text.size() + 2 * filler.size() + 2 <= size) text += filler;
    text += "B:" + std::string(size - text.size() - 6, 'y') + "\r\n\r\n";
    return text;
  };
  struct Case {
    size_t size;
    size_t line;
    int status;
  };
  const Case cases[] = {
      {70 << 10, 5, 431}, {250 << 10, 5, 431}, {70 << 10, 27, 431}, {(64 << 10) + 1, 5, 431},
      {64 << 10, 5, 200}, {64 << 10, 27, 200}, {63 << 10, 5, 200},
  };
  for (const Case& c : cases) {
    const std::string text = head(c.size, c.line);
    ASSERT_EQ(text.size(), c.size);
    RawClient client(PortOf(host));
    ASSERT_TRUE(client.connected());
    client.Send(text);  // the host may close before the rest of an oversize head is sent
    auto answers = Answers(client.ReadToEnd());
    ASSERT_EQ(answers.size(), 1u) << c.size << " bytes in lines of " << c.line;
    EXPECT_EQ(answers[0].status, c.status) << c.size << " bytes in lines of " << c.line;
  }
}

// HTTP/1.1 lets a client close its sending side and still read: a half-close is no
// client that has gone.
TEST(HostProgram, AClientThatHalfClosesGetsItsAnswers) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  const std::string request = "GET /default.asp HTTP/1.1\r\nHost: a\r\n\r\n";
  for (int pipelined : {1, 3}) {
    RawClient client(PortOf(host));
    ASSERT_TRUE(client.connected());
    std::string text;
    for (int i = 0; i < pipelined; ++i) text += request;
    ASSERT_TRUE(client.Send(text));
    client.HalfClose();
    auto answers = Answers(client.ReadToEnd());
    ASSERT_EQ(answers.size(), static_cast<size_t>(pipelined));
    for (const auto& answer : answers) EXPECT_EQ(answer.status, 200);
  }
}

// The cookies a page set, as a browser sends them back.
std::string CookiesOf(const httplib::Result& page) {
  std::string cookies;
  for (size_t i = 0; i < page->get_header_value_count("Set-Cookie"); ++i) {
    std::string cookie = page->get_header_value("Set-Cookie", i);
    cookies += (cookies.empty() ? "" : "; ") + cookie.substr(0, cookie.find(';'));
  }
  return cookies;
}

// The sign-in post of a browser that has just loaded the sign-in page.
std::string SignInPost(const qxwebtest::HostProcess& host) {
  auto page = PatientClient(host).Get("/default.asp");
  std::smatch token;
  if (!page ||
      !std::regex_search(page->body, token, std::regex("name=\"_csrf\" value=\"([^\"]+)\""))) {
    throw std::runtime_error("no sign-in page");
  }
  const std::string form = "User=Administrator&Passwd=admin&_csrf=" +
                           httplib::detail::encode_query_param(token[1].str());
  return "POST /Login/register.asp HTTP/1.1\r\nHost: a\r\nCookie: " + CookiesOf(page) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
         std::to_string(form.size()) + "\r\n\r\n" + form;
}

// The signed-in cookies of a new browser session.
std::string SignedIn(const qxwebtest::HostProcess& host) {
  RawClient client(PortOf(host));
  if (!client.Send(SignInPost(host) + "\r\n")) throw std::runtime_error("cannot sign in");
  auto answers = Answers(client.ReadAnswers(1));
  if (answers.empty() || answers[0].status != 302) throw std::runtime_error("sign-in refused");
  std::string cookies;
  std::istringstream head(answers[0].head);
  for (std::string line; std::getline(head, line);) {
    if (line.starts_with("Set-Cookie: ")) {
      cookies += (cookies.empty() ? "" : "; ") + line.substr(12, line.find(';') - 12);
    }
  }
  return cookies;
}

int64_t SignInsLogged(const qxwebtest::ScratchInstall& install) {
  sqlite3* db = nullptr;
  int64_t count = -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(install.database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM SYSLOG WHERE SLEVENT = 'Login successfully'", -1,
                         &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    count = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return count;
}

// Sign-ins from 100 browsers in flight when the host is told to stop: each that ran (and
// so was logged) is answered; the host then ends by itself.
TEST(HostProgram, AStopAnswersEveryPageThatRan) {
  qxwebtest::ScratchInstall install;
  install.SetNumberSetting("WebThreads", 4);
  qxwebtest::HostProcess host(install);
  constexpr int kBrowsers = 100;
  std::vector<std::string> posts;
  for (int i = 0; i < kBrowsers; ++i) posts.push_back(SignInPost(host));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kBrowsers; ++i) {
    // 20 browsers to an address, within its connection limit.
    clients.push_back(std::make_unique<RawClient>(PortOf(host), 2 + i / 20));
    ASSERT_TRUE(clients.back()->connected());
    ASSERT_TRUE(clients.back()->Send(posts[i]));
  }
  // Once one is answered the others have been read, most of them waiting for a worker.
  ASSERT_EQ(Answers(clients[0]->ReadAnswers(1)).size(), 1u);
  ASSERT_EQ(::kill(host.pid(), SIGTERM), 0);
  int answered = 1;
  EXPECT_EQ(Answers(clients[0]->ReadToEnd()).size(), 1u);  // idle then: closed at once
  for (int i = 1; i < kBrowsers; ++i) {
    auto answers = Answers(clients[i]->ReadToEnd());
    ASSERT_LE(answers.size(), 1u);
    if (answers.empty()) continue;
    ++answered;
    EXPECT_EQ(answers[0].status, 302);
  }
  const int status = host.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(SignInsLogged(install), answered);
}

// A page at each of many workers, beside as many idle connections as the descriptor limit
// allows: the host keeps the descriptors its pages need and refuses connections instead.
TEST(HostProgram, NoPageFailsForWantOfADescriptor) {
  qxwebtest::ScratchInstall install;
  install.SetNumberSetting("WebThreads", 64);
  qxwebtest::HostProcess host(install, 400);
  const std::string cookies = SignedIn(host);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 330; ++i)
    idle.push_back(std::make_unique<RawClient>(PortOf(host), 2 + i / 30));
  constexpr int kBrowsers = 16;
  constexpr int kPages = 20;
  std::atomic<int> served = 0, failed = 0;
  std::vector<std::thread> browsers;
  for (int b = 0; b < kBrowsers; ++b) {
    browsers.emplace_back([&] {
      httplib::Client client = PatientClient(host);
      for (int page = 0; page < kPages;) {
        auto answer = client.Get("/Monitor/Result.asp", {{"Cookie", cookies}});
        if (!answer) continue;  // refused while every connection is busy: sent again
        ++page;
        if (answer->status == 200) {
          ++served;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& browser : browsers) browser.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(served, kBrowsers * kPages);
}

TEST(HostProgram, RefusesAWebPortOutsideThePortRange) {
  for (int64_t port : {int64_t{4294967296}, int64_t{65536}, int64_t{-1}}) {
    qxwebtest::ScratchInstall install;
    install.SetNumberSetting("WebPort", port);
    qxwebtest::HostEnd end = qxwebtest::RunHostToEnd(install);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 1) << port;
    EXPECT_NE(end.output.find("WebPort " + std::to_string(port) + " is not a port"),
              std::string::npos)
        << end.output;
  }
}

TEST(HostProgram, RefusesToStartWithoutADatabase) {
  qxwebtest::ScratchInstall install;
  std::filesystem::remove(install.database());
  EXPECT_THROW(qxwebtest::HostProcess host(install), std::runtime_error);
}

}  // namespace
