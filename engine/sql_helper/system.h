// The system as the SQL helper pool's keeper (launcher.h) and its parts use it: the calls
// through which the pool starts threads and processes and ends them (the SqlHelperSystem
// in place, pool.h), what the driver manager's configuration is, and what the parts
// share to reap a child and to hold a descriptor. Any thread; a Descriptor is used by one
// thread at a time.
#ifndef QX_ENGINE_SQL_HELPER_SYSTEM_H_
#define QX_ENGINE_SQL_HELPER_SYSTEM_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "engine/sql_helper/pool.h"

namespace engine {

// The system calls in use (SetSqlHelperSystem).
SqlHelperSystem& CurrentSqlHelperSystem();

// What the driver manager reads its data sources and drivers from: the environment that
// names its files, and each file's identity, size and change time.
std::string DriverManagerConfiguration();

// Reaps a child if it has exited: its wait status (0 when it is no child to reap), or
// nullopt while it runs.
std::optional<int> ReapIfEnded(pid_t pid);

// Closes a descriptor that is open, at the end of a scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release();
  void reset(int fd);

 private:
  int fd_;
};

}  // namespace engine

#endif  // QX_ENGINE_SQL_HELPER_SYSTEM_H_
