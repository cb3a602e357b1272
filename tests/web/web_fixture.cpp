// web_fixture [--engine | --web-down] [--services] [--clock]: a scratch install with the real page
// host running on it, for the browser tests. Prints the host's base address
// ("http://127.0.0.1:PORT") on one line and the install folder (ending in "/") on the next, then
// keeps the host running until its standard input ends or it gets SIGTERM or SIGINT; then stops the
// host and removes the folder.
//
// With --engine the install also holds three profiles, and the monitoring engine runs
// on it in a process of its own from before the address is printed: "open", a TCP port
// that this program listens on; "door", a TCP port where nothing listens, whose
// "NO RESPONSE" starts the program /bin/true as its alert (so its alert waits for
// acknowledgement); "cpu", this machine's processor. "door" is polled once an hour, so
// that its alert stays acknowledged while a test runs.
//
// With --web-down the engine runs likewise on one web profile instead, "shop", polled
// every second and collecting data: its web server, in this program, answers the first
// poll with a page and then closes, so that every later poll finds nothing listening.
//
// With --services the host sees, as this machine's services, those of a stand-in service
// manager on a private bus: "Print Spooler" and "Time, Sync" (a name with a comma).
//
// With --clock the host's clock runs ahead by the seconds that a test writes into the
// file "clock" of the install folder, so that sessions end without waiting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/codes.h"
#include "common/data/class_alerts.h"
#include "common/data/class_service.h"
#include "common/data/service_type_classes.h"
#include "platform/com/class_registry.h"
#include "tests/support/private_bus.h"
#include "tests/web/scratch_install.h"

namespace {

// Binds `fd` to a free loopback port, listening when asked, and answers the port; throws
// std::runtime_error with `failure` when it cannot.
int BindLoopback(int fd, bool listening, const char* failure) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      (listening && ::listen(fd, SOMAXCONN) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error(failure);
  return ntohs(address.sin_port);
}

// A socket bound to a free loopback port; listening when asked. Connections are never
// accepted: the backlog, as long as the system allows, holds each poll's connection for
// the whole of a journey (a full backlog would turn the polls into time-outs).
class Port {
 public:
  explicit Port(bool listening)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        port_(BindLoopback(fd_, listening, "no loopback port")) {}
  ~Port() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A web server on a free loopback port that answers the first request with a small page
// and then closes its socket: connects to the port are refused from then on.
class OnePageServer {
 public:
  OnePageServer()
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)),
        port_(BindLoopback(fd_, true, "no loopback port for the web server")) {
    thread_ = std::thread([this] { Serve(); });
  }
  ~OnePageServer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends the wait for the first request
    }
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) {
      std::string request;
      char buffer[4096];
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                      (n = ::read(client, buffer, sizeof buffer)) > 0;)
        request.append(buffer, static_cast<size_t>(n));
      const std::string page = "<html><head><title>Shop</title></head><body>" +
                               std::string(4000, 'x') + "</body></html>";
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" +
                                 page;
      for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = ::write(client, answer.data() + sent, answer.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(client);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ::close(fd_);
    fd_ = -1;
  }

  std::mutex mutex_;
  int fd_;  // under mutex_ once the thread runs; -1 once closed
  int port_ = 0;
  std::thread thread_;
};

template <class T>
com::ComPtr<T> Create(const char* prog_id) {
  com::ComPtr<T> object;
  if (com::Failed(com::CreateInstance<T>(prog_id, &object)))
    throw std::runtime_error(std::string(prog_id) + " cannot be made");
  return object;
}

// Saves a profile; answers its number.
int32_t AddProfile(int32_t type, const std::string& name, int32_t period_ms,
                   const std::function<void(qx::IClassService&)>& describe) {
  auto service = Create<qx::IClassService>(qx::kProgIdClassService);
  service->put_SVRFNBR(-1);
  service->put_STRFNBR(type);
  service->put_SVNAME(name);
  service->put_SVPOLL(period_ms);
  service->put_SVDATA(0);
  service->put_SVENABLE(1);
  describe(*service);
  if (service->Save() != 1) throw std::runtime_error("profile " + name + " not saved");
  qx::RecordsetPtr all = service->ReadService();
  for (; !all->IsEof(); all->MoveNext())
    if (all->Value("SVNAME").ToText() == name) return all->Value("SVRFNBR").ToLong();
  throw std::runtime_error("profile " + name + " not found");
}

// A TCP-port profile of a user service type of its own.
int32_t AddPortProfile(const std::string& name, int port, int32_t period_ms) {
  auto types = Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  types->put_STSERV(name + "-port");
  types->put_STPORT(std::to_string(port));
  types->put_STENABLE(1);
  if (types->Add() != 1) throw std::runtime_error("service type of " + name + " not added");
  int32_t type = 0;
  qx::RecordsetPtr rows = types->ReadUserST();
  for (; !rows->IsEof(); rows->MoveNext())
    if (rows->Value("STSERV").ToText() == name + "-port") type = rows->Value("STRFNBR").ToLong();
  return AddProfile(type, name, period_ms, [](qx::IClassService& s) {
    s.put_URL("127.0.0.1");
    s.put_ResponseTime(5000);
    s.put_TimeOut(5000);
  });
}

void AddProfiles(int open_port, int closed_port) {
  AddPortProfile("open", open_port, 1000);
  const int32_t door = AddPortProfile("door", closed_port, 3600 * 1000);
  auto alerts = Create<qx::IClassAlerts>(qx::kProgIdClassAlerts);
  if (alerts->AddNew(door, std::string(qx::kWordNoResponse), std::string(qx::kMethodProgram),
                     "/bin/true") != 1)
    throw std::runtime_error("alert of door not added");
  AddProfile(qx::kServiceTypeCpu, "cpu", 1000, [](qx::IClassService& s) {
    s.put_CPUServerName("127.0.0.1");
    s.put_Utilization(100);
  });
}

// The web profile "shop" on `port`, collecting data, polled every second.
void AddWebProfile(int port) {
  AddProfile(qx::kServiceTypeHttp, "shop", 1000, [port](qx::IClassService& s) {
    s.put_URL("127.0.0.1:" + std::to_string(port) + "/");
    s.put_ResponseTime(5000);
    s.put_CompletionTime(5000);
    s.put_TimeOut(5000);
    s.put_SVDATA(1);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool engine = false, web_down = false, services = false, clock = false;
  for (int i = 1; i < argc; ++i) {
    engine = engine || std::strcmp(argv[i], "--engine") == 0;
    web_down = web_down || std::strcmp(argv[i], "--web-down") == 0;
    services = services || std::strcmp(argv[i], "--services") == 0;
    clock = clock || std::strcmp(argv[i], "--clock") == 0;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    qxwebtest::ScratchInstall install;
    std::unique_ptr<Port> open, closed;
    std::unique_ptr<OnePageServer> web;
    std::unique_ptr<qxwebtest::EngineProcess> monitoring;
    if (engine || web_down) {
      ::setenv("QUOLVANIX_REGISTRY", install.registry().c_str(), 1);
      if (engine) {
        open = std::make_unique<Port>(true);
        closed = std::make_unique<Port>(false);  // bound, not listening: connects are refused
        AddProfiles(open->port(), closed->port());
      } else {
        web = std::make_unique<OnePageServer>();
        AddWebProfile(web->port());
      }
      monitoring = std::make_unique<qxwebtest::EngineProcess>(install);
    }
    std::unique_ptr<qxtest::PrivateBus> bus;
    std::unique_ptr<qxtest::ServiceManagerStandIn> manager;
    if (services) {
      bus = std::make_unique<qxtest::PrivateBus>();
      manager = std::make_unique<qxtest::ServiceManagerStandIn>(
          *bus, std::vector<qxtest::StandInUnit>{{"spool.service", "Print Spooler", "active"},
                                                 {"clock.service", "Time, Sync", "active"}});
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
    }
    if (clock) ::setenv("QUOLVANIX_WEB_CLOCK_FILE", (install.folder() + "clock").c_str(), 1);
    qxwebtest::HostProcess host(install);
    std::printf("%s\n%s\n", host.base_url().c_str(), install.folder().c_str());
    std::fflush(stdout);
    // Standard input's end arrives as SIGTERM from a reader thread of its own.
    std::thread([] {
      char c;
      while (::read(STDIN_FILENO, &c, 1) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal = 0;
    sigwait(&stop, &signal);
    int status = host.Stop();
    if (monitoring) {
      int engine_status = monitoring->Stop();
      if (!WIFEXITED(engine_status) || WEXITSTATUS(engine_status) != 0) status = engine_status;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_fixture: %s\n", e.what());
    return 1;
  }
}
