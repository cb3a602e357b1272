/*
 * Builds a small poll log in a database file, answers report queries from it, and makes report
 * pages and times comparable. A test fills the log through the connection of TestPollLog, then
 * asks Reader for a ConnectionReader, which opens the same file on a second connection and hands
 * recordsets to the report. At reads times in the process's zone, so a ScopedTimeZone has to exist
 * before the call for a pinned zone to count.
 */
#include "report/report_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <regex>

#include "common/sql_text.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"

namespace qxreport::test {
namespace {

class ConnectionReader : public PollLogReader {
 public:
  ConnectionReader(const std::string& path, std::shared_ptr<std::vector<std::string>> statements,
                   const ado::Connection::FetchLimits& limits)
      : statements_(std::move(statements)) {
    ado::Connection::Options options;
    options.fetch_limits = limits;
    connection_.Open(path, options);
  }

  // As the data layer's ReadSelectForward: only statements on the poll log run, prepared
  // under the same checks (one select that only reads, no WITH query named like a table),
  // and read as they come.
  qx::RecordsetPtr Select(const std::string& sql) override {
    // Recorded before the check below, so the list also shows statements that are then refused.
    if (statements_) statements_->push_back(sql);
    std::string upper = sql;
    // The upper-case copy serves just the search; the statement runs as written. The unsigned char
    // parameter keeps bytes above 127 from reaching toupper as negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    if (upper.find("FROM POLLLOG") == std::string::npos) return nullptr;
    try {
      return connection_.OpenForwardOnly(sql, [](const std::vector<std::string>&) {});
    } catch (const com::Error& e) {
      // The test is marked failed but goes on, and the report gets null, the same answer as for a
      // refused statement.
      ADD_FAILURE() << "query failed: " << e.description() << "\n" << sql;
      return nullptr;
    }
  }

 private:
  ado::Connection connection_;
  std::shared_ptr<std::vector<std::string>> statements_;
};

}  // namespace

TestPollLog::TestPollLog(const std::string& path) : path_(path) { connection_.Open(path_); }

// dir_ is declared before path_ and connection_, so the directory exists when the path is built
// and outlives the connection to the file in it.
TestPollLog::TestPollLog() : path_(dir_.File("Quolvanix.mdb")) {
  ado::Connection::Options options;
  options.create = true;
  connection_.Open(path_, options);
  connection_.ExecuteScript(
      "CREATE TABLE SERVICE (SVRFNBR COUNTER, STRFNBR LONG, SVNAME TEXT(255), SVPOLL LONG,"
      " SVDATA LONG, SVENABLE LONG);"
      "CREATE UNIQUE INDEX SERVICE_SVNAME ON SERVICE (SVNAME);"
      "CREATE TABLE POLLLOG (PLRFNBR COUNTER, SVRFNBR LONG, PLTIME DATETIME, MTRFNBR LONG,"
      " SSRFNBR LONG, PLVAL LONG);"
      "CREATE INDEX POLLLOG_SVRFNBR_PLTIME ON POLLLOG (SVRFNBR, PLTIME)");
}

int32_t TestPollLog::AddProfile(const std::string& name) {
  connection_.Execute(
      "INSERT INTO SERVICE (STRFNBR, SVNAME, SVPOLL, SVDATA, SVENABLE) VALUES (65537, " +
      qx::QuoteSQL(name) + ", 60000, 1, 1)");
  return static_cast<int32_t>(connection_.LastInsertId());
}

void TestPollLog::AddPoll(int32_t profile, const std::string& time, int32_t metric,
                          std::optional<int32_t> value) {
  connection_.Execute("INSERT INTO POLLLOG (SVRFNBR, PLTIME, MTRFNBR, SSRFNBR, PLVAL) VALUES (" +
                      std::to_string(profile) + ", #" + time + "#, " + std::to_string(metric) +
                      ", 6, " + (value ? std::to_string(*value) : "NULL") + ")");
}

std::unique_ptr<PollLogReader> TestPollLog::Reader(
    std::shared_ptr<std::vector<std::string>> statements,
    const ado::Connection::FetchLimits& limits) const {
  return std::make_unique<ConnectionReader>(path_, std::move(statements), limits);
}

// On 5 November the responses average (120 + 80 + 100) / 3 = 100, the completions 350 and the two
// throughputs 12172.5, so whole and fractional averages both occur. The 11:15 poll has no
// throughput.
int32_t AddFixture(TestPollLog& log) {
  int32_t profile = log.AddProfile(kFixtureProfile);
  int32_t other = log.AddProfile("Other");
  log.AddPoll(profile, "2002/11/05 10:00:00", kMetricResponse, 120);
  log.AddPoll(profile, "2002/11/05 10:00:00", kMetricCompletion, 340);
  log.AddPoll(profile, "2002/11/05 10:00:00", kMetricThroughput, 12345);
  log.AddPoll(profile, "2002/11/05 10:30:00", kMetricResponse, 80);
  log.AddPoll(profile, "2002/11/05 10:30:00", kMetricCompletion, 300);
  log.AddPoll(profile, "2002/11/05 10:30:00", kMetricThroughput, 12000);
  log.AddPoll(profile, "2002/11/05 11:15:00", kMetricResponse, 100);
  log.AddPoll(profile, "2002/11/05 11:15:00", kMetricCompletion, 410);
  log.AddPoll(profile, "2002/11/06 09:00:00", kMetricResponse, 90);
  // One second before 5 November, and on the next line the first second after 6 November: a range
  // wrong at either end picks up the 1 or the 999.
  log.AddPoll(profile, "2002/11/04 23:59:59", kMetricResponse, 1);
  log.AddPoll(profile, "2002/11/07 00:00:00", kMetricResponse, 999);
  // Same time and metric as the first poll, so a query that ignores the profile draws the 5 into
  // its average.
  log.AddPoll(other, "2002/11/05 10:00:00", kMetricResponse, 5);
  return profile;
}

std::string StoredReport(const std::string& name) {
  return qxtest::ReadFile(qxtest::SourceDir() + "/report/testdata/" + name);
}

std::string WithStoredPrintDate(const std::string& page) {
  // The text after the time ties the match to the title and to the line before "Start", so other
  // times in the page stay as they are; $1 puts that text back.
  static const std::regex kPrintDate(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d(\)</title>|<br>\r\n  Start))");
  return std::regex_replace(page, kPrintDate, "2002/11/05 14:03:22$1");
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : env_("TZ", zone) { tzset(); }

// Has no tzset of its own, because at this point env_ still holds the test's zone.
ScopedTimeZone::~ScopedTimeZone() = default;

ScopedTimeZone::Reload::~Reload() { tzset(); }

int64_t At(const std::string& local_time) {
  std::optional<com::Date> date = com::Date::Parse(local_time);
  EXPECT_TRUE(date) << local_time;
  return date ? date->ToTimeT() : 0;
}

}  // namespace qxreport::test
