// quolvanix-web: the page host of the web console. Reads its settings, moves into the
// install folder (where the data layer finds the database), rebuilds a database of an
// older build once, serves the site until SIGINT, SIGTERM or SIGHUP, then finishes the
// requests in progress and folds what it can of the database's journal into its file.
// Tests may move its clock on through the file that QUOLVANIX_WEB_CLOCK_FILE names.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "data/qxapi.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "web/common/install_folder.h"
#include "web/host/descriptor_limit.h"
#include "web/host/heap_policy.h"
#include "web/host/host_server.h"
#include "web/host/route_table.h"

namespace {

constexpr char kDatabaseFile[] = "Quolvanix.mdb";

// The steady clock moved on by the whole seconds written in `file` (none while it is
// missing or holds no number): browser tests let sessions end and the sign-in throttle's
// window pass this way, without waiting.
webhost::Clock ClockMovedBy(std::string file) {
  return [file = std::move(file)] {
    std::ifstream in(file);
    long long seconds = 0;
    if (!(in >> seconds)) seconds = 0;
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  };
}

int Run() {
  std::string folder = qxweb::InstallFolder();
  if (folder.empty() ||
      !std::filesystem::is_regular_file(std::filesystem::path(folder) / kDatabaseFile)) {
    std::fprintf(stderr,
                 "Quolvanix web console: no database %s in the install folder \"%s\"; "
                 "install the system with scripts/run first\n",
                 kDatabaseFile, folder.c_str());
    return 1;
  }
  if (::chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "Quolvanix web console: cannot enter \"%s\"\n", folder.c_str());
    return 1;
  }

  // A database of an older build is rebuilt once, before any page opens it (the standard
  // error tells of it); a stop signal meanwhile ends the host at once, and the database
  // stays as it was before the rebuild.
  const std::string database = qxdata::DataSourceIn(folder);
  qxdata::RebuildOlderDatabase(database);
  const std::unique_ptr<ado::Connection> database_open = qxdata::KeepDatabaseOpen(database);

  webhost::HostOptions options;
  options.address = registry::Setting("WebAddress", "127.0.0.1");
  const int64_t port = registry::NumberSetting("WebPort", 8080);
  if (port < 0 || port > 65535) {
    std::fprintf(stderr,
                 "Quolvanix web console: WebPort %lld is not a port (0 to 65535; 0 takes any "
                 "free port)\n",
                 static_cast<long long>(port));
    return 1;
  }
  options.port = static_cast<int>(port);
  int processors = static_cast<int>(std::thread::hardware_concurrency());
  options.threads = static_cast<int>(
      std::clamp<int64_t>(registry::NumberSetting("WebThreads", std::max(processors, 4)), 4, 256));
  options.connections_per_address = static_cast<size_t>(std::clamp<int64_t>(
      registry::NumberSetting("WebConnectionsPerAddress",
                              static_cast<int64_t>(webhost::kConnectionsPerAddress)),
      1, 100000));
  const webhost::DescriptorShares shares = webhost::SharesOfDescriptorLimit(options.threads);
  const auto descriptors = static_cast<int64_t>(shares.connections);
  if (descriptors < 1) {
    std::fprintf(stderr,
                 "Quolvanix web console: the descriptor limit (ulimit -n) leaves no room for "
                 "connections beside %d worker threads; raise it or lower WebThreads\n",
                 options.threads);
    return 1;
  }
  options.connections = static_cast<size_t>(
      std::clamp<int64_t>(registry::NumberSetting("WebConnections", descriptors), 1, descriptors));
  options.body_sources = shares.body_sources;
  options.session_minutes = static_cast<int>(
      std::clamp<int64_t>(registry::NumberSetting("WebSessionMinutes", 20), 1, 24 * 60));
  options.certificate_file = registry::Setting("WebCertificateFile", "");
  options.key_file = registry::Setting("WebKeyFile", "");
  options.site_folder = qxweb::ProgramFolder() + "site";
  options.spool_folder = (std::filesystem::path(folder) / "Tmp").string();
  std::error_code made;
  std::filesystem::create_directories(options.spool_folder, made);
  if (made) {
    std::fprintf(stderr,
                 "Quolvanix web console: cannot make the folder \"%s\" for long answers: %s; "
                 "answers longer than %zu KB will be refused\n",
                 options.spool_folder.c_str(), made.message().c_str(), webhost::kBodyPiece >> 10);
  }
  if (const char* clock_file = std::getenv("QUOLVANIX_WEB_CLOCK_FILE")) {
    options.clock = ClockMovedBy(clock_file);
  }

  // Signals are taken by one thread of their own, so every pool thread keeps them
  // blocked.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);  // the terminal closed
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  webhost::HeapPolicy heap;
  options.bursting = [&heap](bool began) { heap.Bursting(began); };
  options.large_page = [&heap] { heap.LargePage(); };
  webhost::HostServer server(options, webhost::SiteRoutes());
  const int bound = server.Bind();
  std::string host = options.address.find(':') != std::string::npos ? "[" + options.address + "]"
                                                                    : options.address;
  std::printf("Quolvanix web console: %s://%s:%d/default.asp\n", server.https() ? "https" : "http",
              host.c_str(), bound);
  std::fflush(stdout);

  std::thread waiter([&] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.Stop();
  });
  server.Serve();
  // Serve also returns when listening fails; wake the waiter in that case.
  ::kill(::getpid(), SIGTERM);
  waiter.join();
  if (database_open) database_open->Close();
  qxdata::FoldJournal();  // the file alone is the whole database once the last program ended
  return 0;
}

}  // namespace

int main() {
  // The pages' date patterns follow the host's locale; numbers stay locale-free.
  std::setlocale(LC_TIME, "");
  try {
    return Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quolvanix web console: %s\n", e.what());
    return 1;
  }
}
