// web_host_bench: the live result page and the profile list of the real page host
// program under wrk, on a scratch install with N profiles of four latest results each
// (N = 1,000 and 5,000), beside two ceilings from the same host: the style sheet, and a
// static copy of the result page's bytes. For each, with as many connections as the host has worker
// threads and with four times as many: requests/s, p50 and p99 latency, bytes/s, and the host's CPU
// time per request. Run by hand: build/bench/web_host_bench [seconds per run] (needs wrk; writes
// site/bench-result.html beside the host program while it runs).
#include <httplib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ado/connection.h"
#include "tests/web/scratch_install.h"

namespace {

constexpr int kThreads = 4;

// Host CPU time (user + system) in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string Run(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(::popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  return out;
}

// N profiles (TCP ports of the well-known type 21) with four latest results each.
void Fill(const qxwebtest::ScratchInstall& install, int profiles) {
  ado::Connection connection;
  connection.Open(install.database());
  connection.Execute("begin");
  for (int n = 1; n <= profiles; ++n) {
    const std::string id = std::to_string(n);
    connection.Execute(
        "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" + id +
        ",21,'profile " + id + "',60000,0,1)");
    connection.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" + id +
                       ",1,'host-" + id + ".example')");
    for (int metric = 1; metric <= 4; ++metric)
      connection.Execute(
          "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" + id +
          ",'2026-01-05 10:00:00'," + std::to_string(metric) + "," + (n % 10 == 0 ? "3" : "6") +
          "," + std::to_string(n % 1000) + "," + (n % 10 == 0 ? "1" : "0") + ")");
  }
  connection.Execute("commit");
}

// Signs in over HTTP; answers the session cookie "QXSESSION=...".
std::string SignIn(const std::string& base) {
  httplib::Client client(base);
  httplib::Result page = client.Get("/default.asp");
  std::smatch token;
  if (!page ||
      !std::regex_search(page->body, token, std::regex("name=\"_csrf\" value=\"([^\"]+)\"")))
    throw std::runtime_error("no sign-in page");
  std::string cookie = page->get_header_value("Set-Cookie");
  cookie = cookie.substr(0, cookie.find(';'));
  httplib::Result answer = client.Post("/Login/register.asp", {{"Cookie", cookie}},
                                       "User=Administrator&Passwd=admin&_csrf=" + token[1].str(),
                                       "application/x-www-form-urlencoded");
  if (!answer || answer->status != 302) throw std::runtime_error("sign-in refused");
  cookie = answer->get_header_value("Set-Cookie");
  return cookie.substr(0, cookie.find(';'));
}

std::string Field(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "?";
}

void Measure(const qxwebtest::HostProcess& host, const std::string& label, const std::string& path,
             const std::string& cookie, int seconds) {
  for (int connections : {kThreads, 4 * kThreads}) {
    const double cpu_before = CpuSeconds(host.pid());
    const std::string out =
        Run("wrk --latency -t2 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) +
            "s -H 'Cookie: " + cookie + "' " + host.base_url() + path + " 2>&1");
    const double cpu = CpuSeconds(host.pid()) - cpu_before;
    const double requests = std::atof(Field(out, R"((\d+) requests in)").c_str());
    std::printf("%-22s c=%-3d %10s req/s  p50 %8s  p99 %8s  %10s/s  cpu/req %7.1f us%s\n",
                label.c_str(), connections, Field(out, R"(Requests/sec:\s+([\d.]+))").c_str(),
                Field(out, R"(50%\s+([\d.]+\w+))").c_str(),
                Field(out, R"(99%\s+([\d.]+\w+))").c_str(),
                Field(out, R"(Transfer/sec:\s+([\d.]+\w+))").c_str(),
                requests > 0 ? cpu / requests * 1e6 : 0.0,
                out.find("Non-2xx") != std::string::npos ? "  (errors!)" : "");
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string static_copy = qxtest::BuildDir() + "/bin/site/bench-result.html";
  try {
    for (int profiles : {1000, 5000}) {
      qxwebtest::ScratchInstall install;
      install.SetNumberSetting("WebThreads", kThreads);
      Fill(install, profiles);
      std::string page;
      size_t list_size = 0;
      {
        qxwebtest::HostProcess host(install);
        httplib::Client client(host.base_url());
        client.set_read_timeout(120, 0);
        const std::string cookie = SignIn(host.base_url());
        httplib::Result answer = client.Get("/Monitor/Result.asp?TOP2=YES", {{"Cookie", cookie}});
        if (!answer || answer->status != 200) throw std::runtime_error("no result page");
        page = answer->body;
        httplib::Result list = client.Get("/Profile/profiles.asp?TOP1=YES", {{"Cookie", cookie}});
        if (!list || list->status != 200) throw std::runtime_error("no profile list");
        list_size = list->body.size();
      }
      std::ofstream(static_copy, std::ios::binary) << page;
      qxwebtest::HostProcess host(install);
      const std::string cookie = SignIn(host.base_url());
      std::printf(
          "%d profiles, result page of %zu bytes, profile list of %zu bytes, %d worker "
          "threads\n",
          profiles, page.size(), list_size, kThreads);
      Measure(host, "Result.asp", "/Monitor/Result.asp?TOP2=YES", cookie, seconds);
      Measure(host, "profiles.asp", "/Profile/profiles.asp?TOP1=YES", cookie, seconds);
      Measure(host, "style sheet", "/css/stylesheet.css", cookie, seconds);
      Measure(host, "static page copy", "/bench-result.html", cookie, seconds);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web_host_bench: %s\n", e.what());
    std::filesystem::remove(static_copy);
    return 1;
  }
  std::filesystem::remove(static_copy);
  return 0;
}
