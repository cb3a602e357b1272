// Cost of the web probe: 1,000 probes of one page on a loopback server, beside the same
// number of runs of curl and of the check_http monitoring plugin on the same address.
// Prints the CPU time (user + system) per probe and the probes per second of each, and
// how the others compare with the probe. The server runs in a process of its own, so its
// work counts for none of them.
//
// Usage: http_probe_bench [probes]   (default 1000)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/page_server.h"
#include "common/codes.h"
#include "engine/probes/http_probe.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCheckHttp[] = "/usr/lib/nagios/plugins/check_http";
constexpr char kCurl[] = "/usr/bin/curl";

struct Figures {
  double cpu_ms_per_probe = 0;
  double probes_per_second = 0;
  int failed = 0;
};

// Runs `argv` `count` times, its output thrown away.
Figures RunProgram(const std::vector<std::string>& argv, int count) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  Figures figures;
  double cpu = qxbench::UsageCpuSeconds(RUSAGE_CHILDREN);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
      ++figures.failed;
      continue;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++figures.failed;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  figures.cpu_ms_per_probe = (qxbench::UsageCpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / count;
  figures.probes_per_second = count / seconds;
  return figures;
}

Figures RunProbe(const std::string& url, const std::string& folder, int count) {
  engine::CHttpProbe probe(folder, nullptr);
  Figures figures;
  double cpu = qxbench::UsageCpuSeconds(RUSAGE_SELF);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i) {
    engine::HttpProbeResult result = probe.Run({"Shop", url, "10000", "5000", "5000", "0", false});
    if (result.status != qx::kWordOk) ++figures.failed;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpu_ms_per_probe = (qxbench::UsageCpuSeconds(RUSAGE_SELF) - cpu) * 1000 / count;
  figures.probes_per_second = count / seconds;
  return figures;
}

void Print(const char* name, const Figures& figures, const Figures& probe) {
  std::printf("%-22s %10.3f %12.1f %10.1fx %10.2fx %8d\n", name, figures.cpu_ms_per_probe,
              figures.probes_per_second, figures.cpu_ms_per_probe / probe.cpu_ms_per_probe,
              probe.probes_per_second / figures.probes_per_second, figures.failed);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  qxbench::PageServer server(1);
  const std::string port = std::to_string(server.port());
  const std::string url = "http://127.0.0.1:" + port + "/shop.html";
  char folder_template[] = "/tmp/http_probe_bench.XXXXXX";
  const std::string dir = ::mkdtemp(folder_template);

  RunProbe(url, dir + "/Shop/", 20);  // warm up
  Figures probe = RunProbe(url, dir + "/Shop/", count);
  Figures curl = RunProgram({kCurl, "-s", "-f", "-o", dir + "/curl.html", url}, count);
  Figures check =
      RunProgram({kCheckHttp, "-H", "127.0.0.1", "-p", port, "-u", "/shop.html"}, count);

  std::filesystem::remove_all(dir);

  std::printf("%d probes of %s (a page of %zu bytes)\n", count, url.c_str(),
              qxbench::PageServer::Page().size());
  std::printf("%-22s %10s %12s %11s %11s %8s\n", "", "CPU ms/probe", "probes/s", "CPU vs probe",
              "probe speed", "failed");
  Print("web probe (CHttpProbe)", probe, probe);
  Print("curl", curl, probe);
  Print("check_http", check, probe);
  return probe.failed + curl.failed + check.failed > 0 ? 1 : 0;
}
