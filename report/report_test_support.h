// What the report tests share: a poll log in a SQLite file of the test's own, read the
// way the data layer's poll-log class reads it (the same recordset layer, the same
// dialect), and a time zone pinned for the life of an object. Used from the test's main
// thread; a reader is used by the thread that runs the report.
#ifndef QX_REPORT_REPORT_TEST_SUPPORT_H_
#define QX_REPORT_REPORT_TEST_SUPPORT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/connection.h"
#include "report/poll_log_source.h"
#include "tests/support/test_support.h"

namespace qxreport::test {

// A poll log to fill: the profile and poll-log tables of a database file.
class TestPollLog {
 public:
  // A new database with only these two tables, with the columns and types the shipped
  // database gives them.
  TestPollLog();
  // An existing database (a copy of the shipped one).
  explicit TestPollLog(const std::string& path);

  // Adds a profile; answers its number.
  int32_t AddProfile(const std::string& name);
  // Adds one poll: `time` "Y/M/D H:M:S" local time, a metric number, a value (nullopt
  // stores Null).
  void AddPoll(int32_t profile, const std::string& time, int32_t metric,
               std::optional<int32_t> value);

  // A reader on a connection of its own with `limits`, as a generator's data source;
  // every statement it is given is added to `statements` when that is not null.
  std::unique_ptr<PollLogReader> Reader(
      std::shared_ptr<std::vector<std::string>> statements = nullptr,
      const ado::Connection::FetchLimits& limits = {}) const;

  const std::string& path() const { return path_; }
  ado::Connection& connection() { return connection_; }

 private:
  qxtest::TempDir dir_;
  std::string path_;
  ado::Connection connection_;
};

// The profile of the stored report files (report/testdata), named with characters that
// need encoding: its polls of 5 and 6 November 2002, some polls just outside those days
// and a poll of another profile "Other". Answers the profile's number.
inline constexpr char kFixtureProfile[] = "Shop & <Web> 'A'";
int32_t AddFixture(TestPollLog& log);

// The stored copy of a report file.
std::string StoredReport(const std::string& name);

// A page with its print date (the time it was made) replaced by the one the stored pages
// show.
std::string WithStoredPrintDate(const std::string& page);

// Sets TZ (a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3", or "UTC") and restores
// the former zone at destruction.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();

 private:
  // Destroyed after env_, so the former zone is read back once it is restored.
  struct Reload {
    ~Reload();
  } reload_;
  qxtest::ScopedEnv env_;
};

// Seconds since the epoch of a local time "Y/M/D H:M:S".
int64_t At(const std::string& local_time);

}  // namespace qxreport::test

#endif  // QX_REPORT_REPORT_TEST_SUPPORT_H_
