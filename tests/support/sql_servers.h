// Database servers that a test starts beside itself: a PostgreSQL cluster or a MariaDB
// server made afresh in a scratch folder of its own and listening on a free port of
// 127.0.0.1, with one superuser (kDba, kDbaPassword) that logs in with a password over
// TCP. A server that cannot start fails the test with its log. It can be frozen (every
// process of it stopped, as a paused machine or stuck storage stops it) and thawed.
// Stopped at destruction (thawed first). Main thread only. Also a test's own ODBC
// connection to act as a database's administrator.
#ifndef QX_TESTS_SUPPORT_SQL_SERVERS_H_
#define QX_TESTS_SUPPORT_SQL_SERVERS_H_

#include <sql.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/odbc_sources.h"
#include "tests/support/test_support.h"

namespace qxtest {

class SqlServer {
 public:
  enum class Kind { kPostgres, kMariaDb };
  static constexpr char kDba[] = "dba";
  static constexpr char kDbaPassword[] = "dba-secret";

  // Makes and starts a server; on failure the test fails with the server's log and
  // running() is false.
  explicit SqlServer(Kind kind);
  ~SqlServer();
  SqlServer(const SqlServer&) = delete;
  SqlServer& operator=(const SqlServer&) = delete;

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // The attributes of a data source that reaches database `database` through this kind's
  // ODBC driver, on this server's port or on `port` when it is not 0.
  OdbcAttributes Source(const std::string& database, int port = 0) const;
  static OdbcAttributes Source(Kind kind, const std::string& database, int port);
  // What the server and the programs that made it wrote.
  std::string Log() const;
  // Stops every process of the server (SIGSTOP) and waits until each is stopped. Should
  // the test end without Thaw, it is continued then, and so ends as its test does.
  void Freeze();
  // Continues the server (SIGCONT).
  void Thaw();

 private:
  bool StartPostgres();
  bool StartMariaDb();
  // Waits until `ready` says so, or the server has ended or a minute has passed.
  bool WaitUntilReady(const std::function<bool()>& ready);
  // Starts the server by `spawn` (on port_) until `ready`: on another free port when the
  // one chosen was taken meanwhile by another program, as `log` says, a few times.
  bool Serve(const std::function<pid_t()>& spawn, const std::function<bool()>& ready,
             const std::string& log);

  Kind kind_;
  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;    // the server, leader of a process group of its own
  pid_t guard_ = -1;  // while frozen: continues the server if the test ends
};

// A test's own ODBC connection to a data source, as a database's administrator acts on
// it; a test failure when it cannot connect.
class OdbcSession {
 public:
  OdbcSession(const std::string& source, const std::string& login, const std::string& password);
  ~OdbcSession();
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  // Runs `sql` without fetching a row, `attributes` set on its statement first (empty:
  // none); a test failure when it fails.
  void Exec(const std::string& sql, const std::function<void(SQLHSTMT)>& attributes = {});
  // The first column of the first row of `sql`'s result ("" when it has none); a test
  // failure when the statement fails.
  std::string Value(const std::string& sql);
  // Opens a transaction: until Rollback, what it takes stays held.
  void Begin();
  void Rollback();

 private:
  // Runs `sql` as Exec does; with `value`, fetches the first column of its first row.
  void Run(const std::string& sql, const std::function<void(SQLHSTMT)>& attributes,
           std::string* value);

  SQLHENV env_ = SQL_NULL_HANDLE;
  SQLHDBC dbc_ = SQL_NULL_HANDLE;
  bool connected_ = false;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_SQL_SERVERS_H_
