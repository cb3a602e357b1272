#include "tests/support/sql_servers.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/peers.h"

extern char** environ;

namespace qxtest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kPostgresVersions[] = "/usr/lib/postgresql";
constexpr char kMariaDbServer[] = "/usr/sbin/mariadbd";
constexpr char kMariaDbSql[] = "/usr/share/mysql/";
constexpr char kPostgresDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
constexpr char kMariaDbDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";

// Settings that make a scratch server quick to make and start: its data need not
// survive a crash.
const std::vector<std::string> kQuickInnoDb = {
    "--innodb-buffer-pool-size=16M",      "--innodb-log-file-size=4M",
    "--innodb-flush-log-at-trx-commit=0", "--innodb-doublewrite=0",
    "--innodb-flush-method=nosync",       "--skip-log-bin"};

bool IsRoot() { return ::geteuid() == 0; }

// The folder of the newest PostgreSQL server programs installed ("" when none is).
std::string PostgresBin() {
  std::string newest;
  int newest_version = -1;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(kPostgresVersions, ec)) {
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > newest_version && std::filesystem::exists(entry.path() / "bin/postgres")) {
      newest_version = version;
      newest = (entry.path() / "bin/").string();
    }
  }
  return newest;
}

// Starts `argv` without a shell, its output appended to `log` and its input read from
// `input` (/dev/null when empty); as `user` when the test runs as root and a user is
// given; sent `death_signal` (a name, none when empty) if the test ends without stopping
// it; with `own_group`, the leader of a process group of its own (which its children
// join). The process id, or -1 (and a test failure).
pid_t Spawn(std::vector<std::string> argv, const std::string& log, const std::string& input = "",
            const std::string& user = "", const std::string& death_signal = "",
            bool own_group = false) {
  std::vector<std::string> prefix;
  if (IsRoot() && !user.empty()) {
    prefix = {"--reuid=" + user, "--regid=" + user, "--init-groups"};
  }
  if (!death_signal.empty()) prefix.push_back("--pdeathsig=" + death_signal);
  if (!prefix.empty()) {
    prefix.insert(prefix.begin(), "/usr/bin/setpriv");
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
  }
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  if (own_group) {
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// Whether process `pid` has ended (reaped), waiting up to `timeout`; its exit status in
// `status`.
bool Ended(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int s = 0;
    pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) {
      if (status != nullptr) *status = s;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Runs `argv` to its end (at most two minutes); whether it succeeded.
bool Run(const std::vector<std::string>& argv, const std::string& log,
         const std::string& input = "", const std::string& user = "") {
  pid_t pid = Spawn(argv, log, input, user);
  if (pid < 0) return false;
  int status = 0;
  if (!Ended(pid, 120s, &status)) {
    ::kill(pid, SIGKILL);
    Ended(pid, 10s);
    ADD_FAILURE() << argv[0] << " did not end";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives `path` to `user` when the test runs as root.
void GiveTo(const std::string& path, const std::string& user) {
  if (!IsRoot()) return;
  const passwd* pw = ::getpwnam(user.c_str());
  if (pw == nullptr || ::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
    ADD_FAILURE() << "cannot give " << path << " to " << user;
  }
}

SQLCHAR* Text(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// The first diagnostic record of an ODBC handle, as "[state] message".
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = "", message[512] = "";
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  return "[" + std::string(reinterpret_cast<char*>(state)) + "] " +
         reinterpret_cast<char*>(message);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

SqlServer::SqlServer(Kind kind) : kind_(kind) {
  // Others (the database's own user) pass through to their own folder.
  ::chmod(dir_.path().c_str(), 0711);
  port_ = FreeTcpPort();
  const bool started = kind_ == Kind::kPostgres ? StartPostgres() : StartMariaDb();
  if (!started) {
    ADD_FAILURE() << "the database server did not start; its log:\n" << Log();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Ended(pid_, 30s);
    }
    pid_ = -1;
  }
}

SqlServer::~SqlServer() {
  if (pid_ <= 0) return;
  Thaw();
  // A fast shutdown: sessions still open are ended.
  ::kill(pid_, kind_ == Kind::kPostgres ? SIGINT : SIGTERM);
  if (!Ended(pid_, 60s)) {
    ADD_FAILURE() << "the database server did not stop; its log:\n" << Log();
    ::kill(pid_, SIGKILL);
    Ended(pid_, 30s);
  }
}

bool SqlServer::StartPostgres() {
  const std::string user = "postgres";
  const std::string home = dir_.File("pg");
  const std::string data = home + "/data";
  const std::string bin = PostgresBin();
  if (bin.empty()) {
    ADD_FAILURE() << "no PostgreSQL server under " << kPostgresVersions;
    return false;
  }
  ::mkdir(home.c_str(), 0700);
  GiveTo(home, user);
  WriteFile(home + "/password", kDbaPassword);
  GiveTo(home + "/password", user);
  if (!Run({bin + "initdb", "-D", data, "-U", kDba, "--pwfile=" + home + "/password",
            "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync", "--no-instructions",
            "-E", "UTF8", "--locale=C"},
           dir_.File("setup.log"), "", user)) {
    return false;
  }
  const std::string log = dir_.File("server.log");
  return Serve(
      [&] {
        return Spawn({bin + "postgres", "-D", data, "-p", std::to_string(port_), "-k", home, "-c",
                      "listen_addresses=127.0.0.1", "-c", "max_connections=300", "-c", "fsync=off",
                      "-c", "full_page_writes=off", "-c", "synchronous_commit=off"},
                     log, "", user, "INT", true);
      },
      [&] {
        // The server's state is the eighth line of its lock file.
        std::vector<std::string> lines = Lines(ReadFile(data + "/postmaster.pid"));
        return lines.size() >= 8 && lines[7].rfind("ready", 0) == 0;
      },
      log);
}

bool SqlServer::StartMariaDb() {
  const std::string home = dir_.File("my");
  const std::string data = home + "/data";
  const std::string tmp = home + "/tmp";
  ::mkdir(home.c_str(), 0700);
  ::mkdir(data.c_str(), 0700);
  ::mkdir(tmp.c_str(), 0700);
  // Its own folder for temporary tables: the system's is shared with everything else the
  // machine runs, and setup fails when a table's file there goes before the server drops it.
  std::vector<std::string> common = {"--no-defaults", "--datadir=" + data, "--tmpdir=" + tmp};
  if (IsRoot()) common.push_back("--user=root");
  common.insert(common.end(), kQuickInnoDb.begin(), kQuickInnoDb.end());

  // The system tables, as a new installation has them.
  WriteFile(home + "/system.sql",
            "create database if not exists mysql;\nuse mysql;\nset @auth_root_socket=NULL;\n" +
                ReadFile(std::string(kMariaDbSql) + "mysql_system_tables.sql") +
                ReadFile(std::string(kMariaDbSql) + "mysql_system_tables_data.sql"));
  std::vector<std::string> bootstrap = {kMariaDbServer};
  bootstrap.insert(bootstrap.end(), common.begin(), common.end());
  bootstrap.push_back("--bootstrap");
  if (!Run(bootstrap, dir_.File("setup.log"), home + "/system.sql")) return false;

  // The superuser, made as the server starts (before it takes connections).
  WriteFile(home + "/init.sql", std::string("create user ") + kDba + "@'%' identified by '" +
                                    kDbaPassword + "';\ngrant all on *.* to " + kDba +
                                    "@'%' with grant option;\n");
  const std::string log = dir_.File("server.log");
  return Serve(
      [&] {
        std::vector<std::string> server = {kMariaDbServer};
        server.insert(server.end(), common.begin(), common.end());
        server.insert(server.end(), {"--port=" + std::to_string(port_), "--bind-address=127.0.0.1",
                                     "--socket=" + home + "/socket", "--pid-file=" + home + "/pid",
                                     "--skip-name-resolve", "--init-file=" + home + "/init.sql"});
        return Spawn(server, log, "", "", "TERM", true);
      },
      [&] { return ReadFile(log).find("ready for connections") != std::string::npos; }, log);
}

bool SqlServer::Serve(const std::function<pid_t()>& spawn, const std::function<bool()>& ready,
                      const std::string& log) {
  // The port is free when chosen, not reserved: another program may bind it before the
  // server does.
  constexpr int kTries = 5;
  for (int tried = 1;; ++tried) {
    const size_t logged = ReadFile(log).size();
    pid_ = spawn();
    if (pid_ > 0 && WaitUntilReady(ready)) return true;
    const bool taken = ReadFile(log).find("Address already in use", logged) != std::string::npos;
    if (pid_ > 0 || !taken || tried == kTries) return false;
    port_ = FreeTcpPort();
  }
}

bool SqlServer::WaitUntilReady(const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + 60s;
  while (Clock::now() < deadline) {
    if (ready()) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

OdbcAttributes SqlServer::Source(const std::string& database, int port) const {
  return Source(kind_, database, port != 0 ? port : port_);
}

OdbcAttributes SqlServer::Source(Kind kind, const std::string& database, int port) {
  if (kind == Kind::kPostgres) {
    return {{"Driver", kPostgresDriver},
            {"Servername", "127.0.0.1"},
            {"Port", std::to_string(port)},
            {"Database", database},
            {"SSLmode", "disable"}};
  }
  return {{"Driver", kMariaDbDriver},
          {"Server", "127.0.0.1"},
          {"Port", std::to_string(port)},
          {"Database", database}};
}

void SqlServer::Freeze() {
  if (pid_ <= 0 || guard_ > 0) return;
  // The guard is told when the test ends (TERM) and then continues the server, whose
  // own signal from the test's end is waiting.
  const std::string group = std::to_string(pid_);
  guard_ = Spawn({"/bin/sh", "-c",
                  "trap 'kill -CONT -- -" + group + "; exit 0' TERM; while :; do sleep 1; done"},
                 dir_.File("guard.log"), "", "", "TERM");
  ASSERT_EQ(::kill(-pid_, SIGSTOP), 0) << std::strerror(errno);
  // Stopped when no process of the group runs any more.
  auto all_stopped = [group] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      std::string stat = ReadFile(entry.path().string() + "/stat");
      const size_t end = stat.rfind(')');
      if (end == std::string::npos) continue;
      // After the name: state, parent, process group.
      std::istringstream fields(stat.substr(end + 1));
      std::string state, parent, pgrp;
      fields >> state >> parent >> pgrp;
      if (pgrp == group && state != "T" && state != "Z") return false;
    }
    return true;
  };
  const auto deadline = Clock::now() + 60s;
  while (!all_stopped()) {
    ASSERT_LT(Clock::now(), deadline) << "the server did not stop";
    std::this_thread::sleep_for(10ms);
  }
}

void SqlServer::Thaw() {
  if (guard_ <= 0) return;
  ::kill(-pid_, SIGCONT);
  ::kill(guard_, SIGKILL);
  Ended(guard_, 30s);
  guard_ = -1;
}

std::string SqlServer::Log() const {
  return ReadFile(dir_.File("setup.log")) + ReadFile(dir_.File("server.log"));
}

OdbcSession::OdbcSession(const std::string& source, const std::string& login,
                         const std::string& password) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
  connected_ = SQL_SUCCEEDED(
      SQLConnect(dbc_, Text(source), SQL_NTS, Text(login), SQL_NTS, Text(password), SQL_NTS));
  EXPECT_TRUE(connected_) << "connect to " << source << ": " << Diagnostic(SQL_HANDLE_DBC, dbc_);
}

OdbcSession::~OdbcSession() {
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OdbcSession::Exec(const std::string& sql, const std::function<void(SQLHSTMT)>& attributes) {
  Run(sql, attributes, nullptr);
}

std::string OdbcSession::Value(const std::string& sql) {
  std::string value;
  Run(sql, {}, &value);
  return value;
}

void OdbcSession::Run(const std::string& sql, const std::function<void(SQLHSTMT)>& attributes,
                      std::string* value) {
  SQLHSTMT statement = SQL_NULL_HANDLE;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
  if (attributes) attributes(statement);
  SQLRETURN rc = SQLExecDirect(statement, Text(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    ADD_FAILURE() << sql << ": " << Diagnostic(SQL_HANDLE_STMT, statement);
  } else if (value != nullptr && SQL_SUCCEEDED(SQLFetch(statement))) {
    char text[256] = "";
    SQLLEN length = 0;
    if (SQL_SUCCEEDED(SQLGetData(statement, 1, SQL_C_CHAR, text, sizeof text, &length)) &&
        length != SQL_NULL_DATA) {
      *value = text;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, statement);
}

void OdbcSession::Begin() {
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
}

void OdbcSession::Rollback() {
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

}  // namespace qxtest
