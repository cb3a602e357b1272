// PageServer: a web server for the benchmarks, on a free port of 127.0.0.1, that answers
// every request with one page of about 10 kB and closes the connection. It runs in
// processes of its own, so its work counts for none of the benchmark's figures. Made and
// ended on one thread.
#ifndef QX_BENCH_PAGE_SERVER_H_
#define QX_BENCH_PAGE_SERVER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace qxbench {

class PageServer {
 public:
  // Starts `processes` servers that take the connections in turn; fails the benchmark
  // when it cannot listen.
  explicit PageServer(int processes);
  // Ends the servers.
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  int port() const { return port_; }
  // The page every request gets.
  static std::string Page();

 private:
  int port_ = 0;
  std::vector<pid_t> servers_;
};

}  // namespace qxbench

#endif  // QX_BENCH_PAGE_SERVER_H_
