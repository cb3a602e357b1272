// A year of history purged as both consoles purge it, one data call per day, beside the
// statements the purges ran before (the year, month and day functions of the time column)
// on a copy of the same file, in one run.
//
// The data set: 10,000 profiles; 4,520,000 poll-log rows over twelve months in the order
// they were written (the busiest profile one every 30 s, about 1,051,000; a second one
// 38,000; the rest spread over the others), 300,000 alarm-log and 200,000 system-log
// rows. Purged: the eleven oldest months of the busiest profile's and of the second
// profile's poll log, of the whole alarm log and of the system log. First, the one
// rebuild that a copy of the file, as an earlier build made it, gets.
//
// While the purges run the page host program serves the same file, and fresh sign-ins from
// another client follow each other (each stores its system-log entry), and an engine
// thread writes 20 profiles' poll rows every 2 s on a connection of its own: their times,
// failures and stored rows are reported. Then the file's size before and after the
// purges, each with its journal folded in.
//
// Usage: log_purge_bench [--no-before]   (--no-before skips the earlier statements, which
// take some minutes)
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/web_host_support.h"
#include "bench/web_sign_in.h"
#include "data/class_alarm_log.h"
#include "data/class_poll_log.h"
#include "data/class_system_log.h"
#include "platform/ado/connection.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "tests/support/test_support.h"
#include "tests/web/scratch_install.h"

namespace {

using qxbench::Fail;
using qxbench::Ms;
using Clock = std::chrono::steady_clock;

constexpr char kStart[] = "2025-12-16 00:00:00";  // the year's first day
constexpr int kYearSeconds = 365 * 86400;

// The eleven oldest months: 16 December 2025 to 15 November 2026, one date per day.
std::vector<com::Date::Parts> PurgedDays() {
  std::vector<com::Date::Parts> days;
  const com::Date last = *com::Date::FromParts(2026, 11, 15);
  for (com::Date day = *com::Date::FromParts(2025, 12, 16); day <= last;
       day = com::Date::FromSeconds(day.seconds() + 86400))
    days.push_back(day.ToParts());
  return days;
}

std::string Seconds(const std::string& expression) {
  return "datetime('" + std::string(kStart) + "', '+' || (" + expression + ") || ' seconds')";
}

void MakeYear(const std::string& database) {
  ado::Connection connection;
  connection.Open(database);
  connection.BeginTrans();
  connection.Execute(
      "insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) "
      "with recursive n(i) as (select 1 union all select i+1 from n where i<10000) "
      "select i, 21, 'profile ' || i, 2000, 1, 1 from n");
  // In time order, as the engine wrote them.
  connection.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "select p, t, 1, 6, v from ("
      "with recursive a(i) as (select 0 union all select i+1 from a where i<1051199), "
      "b(i) as (select 0 union all select i+1 from b where i<37999), "
      "c(i) as (select 0 union all select i+1 from c where i<3430799) "
      "select 1 as p, " +
      Seconds("i*30") +
      " as t, i % 1000 as v from a "
      "union all select 2, " +
      Seconds("i*829") +
      ", i % 1000 from b "
      "union all select 3 + (i*7919) % 9998, " +
      Seconds("i*" + std::to_string(kYearSeconds) + "/3430800") + ", i % 1000 from c) order by t");
  connection.Execute(
      "insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) "
      "with recursive n(i) as (select 0 union all select i+1 from n where i<299999) "
      "select 1 + (i*7919) % 10000, 1, 1, " +
      Seconds("i*105") + ", i % 1000 from n");
  connection.Execute(
      "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) "
      "with recursive n(i) as (select 0 union all select i+1 from n where i<199999) "
      "select " +
      Seconds("i*157") + ", 'Administrator', 'Login successfully' from n");
  connection.CommitTrans();
  connection.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The file's size with its journal folded in.
uintmax_t FoldedSize(const std::string& database) {
  ado::Connection connection;
  connection.Open(database);
  connection.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  connection.Close();
  return std::filesystem::file_size(database);
}

int64_t Count(const std::string& database, const std::string& sql) {
  ado::Connection connection;
  connection.Open(database);
  return connection.OpenRecordset(sql)->ValueAt(0).ToInt64();
}

struct Purge {
  const char* name;
  const char* table;
  const char* column;
  const char* profile;  // nullptr: every profile (or the system log)
};
constexpr Purge kPurges[] = {
    {"poll log, busiest profile", "POLLLOG", "PLTIME", "1"},
    {"poll log, profile 2      ", "POLLLOG", "PLTIME", "2"},
    {"alarm log, every profile ", "ALARMLOG", "ALTIME", nullptr},
    {"system log               ", "SYSLOG", "SLTIME", nullptr},
};

// The day delete the purges ran before this build.
std::string EarlierStatement(const Purge& purge, const com::Date::Parts& d) {
  const std::string of = std::string("(") + purge.column + ")=";
  std::string sql = std::string("Delete  from ") + purge.table + "  where year" + of +
                    std::to_string(d.year) + " and Month" + of + std::to_string(d.month) +
                    " and Day" + of + std::to_string(d.day);
  if (purge.profile) sql += std::string(" and SVRFNBR=") + purge.profile;
  return sql;
}

// One purge through the data classes, as the consoles call them.
void PurgeDay(const Purge& purge, const com::Date::Parts& d) {
  const std::string y = std::to_string(d.year), m = std::to_string(d.month),
                    day = std::to_string(d.day);
  if (std::string(purge.table) == "POLLLOG") {
    thread_local auto log = qxdata::ClassPollLog::Create();
    log->Purge(purge.profile, y, m, day);
  } else if (std::string(purge.table) == "ALARMLOG") {
    thread_local auto log = qxdata::ClassAlarmLog::Create();
    log->Purge("ALL", y, m, day);
  } else {
    thread_local auto log = qxdata::ClassSystemLog::Create();
    log->Purge(y, m, day);
  }
}

int64_t Rows(const std::string& database, const Purge& purge) {
  return Count(database, std::string("select count(*) from ") + purge.table +
                             (purge.profile ? std::string(" where SVRFNBR=") + purge.profile : ""));
}

// Fresh sign-ins from another client, one after another, and an engine's poll rows, while
// a purge runs.
class Writers {
 public:
  explicit Writers(const std::string& base) {
    sign_ins_ = std::thread([this, base] {
      while (!stop_) {
        const Clock::time_point start = Clock::now();
        std::string failure;
        try {
          httplib::Result answer = qxbench::PostSignIn(base, qxbench::OpenSignInPage(base));
          if (!answer || answer->status != 302) failure = "refused";
        } catch (const std::exception& e) {
          failure = e.what();
        }
        std::lock_guard lock(mutex_);
        (failure.empty() ? sign_in_ms_ : failed_sign_in_ms_).push_back(Ms(Clock::now() - start));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
      }
    });
    engine_ = std::thread([this] {
      auto log = qxdata::ClassPollLog::Create();
      while (!stop_) {
        const std::string time = com::Date::Now().ToText();
        for (int profile = 9001; profile <= 9020; ++profile) {
          const Clock::time_point start = Clock::now();
          try {
            log->put_SVRFNBR(profile);
            log->put_MTRFNBR("RESPONSE TIME");
            log->put_SSRFNBR("OK");
            log->put_PLVAL(1);
            log->put_PLTIME(time);
            log->Save();
            ++engine_rows_;
          } catch (const com::Error&) {
            ++engine_failures_;
          }
          std::lock_guard lock(mutex_);
          engine_max_ms_ = std::max(engine_max_ms_, Ms(Clock::now() - start));
        }
        for (int i = 0; i < 20 && !stop_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~Writers() { Stop(); }

  void Stop() {
    stop_ = true;
    if (sign_ins_.joinable()) sign_ins_.join();
    if (engine_.joinable()) engine_.join();
  }
  void Report() {
    std::lock_guard lock(mutex_);
    qxbench::Latencies l = qxbench::LatenciesOf(sign_in_ms_, 0);
    std::printf(
        "  beside them: %d fresh web sign-ins, p50 %.0f ms, p99 %.0f ms, max %.0f ms, %zu "
        "refused\n",
        l.requests, l.p50_ms, l.p99_ms, l.max_ms, failed_sign_in_ms_.size());
    std::printf("               engine: %d poll rows stored, %d refused, slowest write %.0f ms\n",
                engine_rows_.load(), engine_failures_.load(), engine_max_ms_);
  }
  int signed_in() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(sign_in_ms_.size());
  }
  int engine_rows() const { return engine_rows_; }

 private:
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<double> sign_in_ms_, failed_sign_in_ms_;
  double engine_max_ms_ = 0;
  std::atomic<int> engine_rows_ = 0, engine_failures_ = 0;
  std::thread sign_ins_, engine_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool before = !(argc > 1 && std::string(argv[1]) == "--no-before");
  qxwebtest::ScratchInstall install;
  qxtest::ScopedEnv registry("QUOLVANIX_REGISTRY", install.registry());
  const std::string database = install.database();

  Clock::time_point start = Clock::now();
  MakeYear(database);
  const uintmax_t full = FoldedSize(database);
  std::printf(
      "a year: %lld poll-log, %lld alarm-log, %lld system-log rows, %.1f MB, made in %.0f s\n",
      static_cast<long long>(Count(database, "select count(*) from POLLLOG")),
      static_cast<long long>(Count(database, "select count(*) from ALARMLOG")),
      static_cast<long long>(Count(database, "select count(*) from SYSLOG")), full / 1048576.0,
      Ms(Clock::now() - start) / 1000);
  const std::vector<com::Date::Parts> days = PurgedDays();

  {
    // An earlier build's file of the same year, and its one rebuild into the mode in which
    // purges give room back.
    qxtest::TempDir earlier_dir;
    const std::string earlier = earlier_dir.File("Quolvanix.mdb");
    std::filesystem::copy_file(database, earlier);
    ado::Connection connection;
    connection.Open(earlier);
    connection.Execute("PRAGMA auto_vacuum=NONE");
    connection.Execute("VACUUM");
    start = Clock::now();
    connection.Execute("PRAGMA auto_vacuum=INCREMENTAL");
    connection.Execute("VACUUM");
    std::printf("rebuilding an earlier build's file of that year once: %.1f s\n",
                Ms(Clock::now() - start) / 1000);
  }

  if (before) {
    qxtest::TempDir copy_dir;
    const std::string copy = copy_dir.File("Quolvanix.mdb");
    std::filesystem::copy_file(database, copy);
    std::printf(
        "\nthe statements before (year, Month and Day of the time), %zu days each, on a copy:\n",
        days.size());
    ado::Connection connection;
    connection.Open(copy);
    for (const Purge& purge : kPurges) {
      const int64_t rows = Rows(copy, purge);
      start = Clock::now();
      for (const com::Date::Parts& day : days) connection.Execute(EarlierStatement(purge, day));
      std::printf("  %s %8lld rows %9.1f s\n", purge.name,
                  static_cast<long long>(rows - Rows(copy, purge)),
                  Ms(Clock::now() - start) / 1000);
    }
    connection.Close();
    std::printf("  file %.1f MB before, %.1f MB after\n", full / 1048576.0,
                FoldedSize(copy) / 1048576.0);
  }

  std::printf("\nthis build's day purges (one data call per day, as both consoles make them):\n");
  {
    qxwebtest::HostProcess host(install);
    // What the writers store is dated from now on, after the year's rows.
    const std::string since = "#" + com::Date::Now().ToText() + "#";
    Writers writers(host.base_url());
    for (const Purge& purge : kPurges) {
      const int64_t rows = Rows(database, purge);
      start = Clock::now();
      for (const com::Date::Parts& day : days) PurgeDay(purge, day);
      std::printf("  %s %8lld rows %9.1f s\n", purge.name,
                  static_cast<long long>(rows - Rows(database, purge)),
                  Ms(Clock::now() - start) / 1000);
    }
    writers.Stop();
    writers.Report();
    const int64_t entries = Count(
        database,
        "select count(*) from SYSLOG where SLEVENT='Login successfully' and SLTIME>=" + since);
    const int64_t polls = Count(database, "select count(*) from POLLLOG where PLTIME>=" + since);
    std::printf(
        "               stored: %lld sign-in entries of %d sign-ins, %lld poll rows of %d\n",
        static_cast<long long>(entries), writers.signed_in(), static_cast<long long>(polls),
        writers.engine_rows());
  }
  std::printf("  file %.1f MB before, %.1f MB after\n", full / 1048576.0,
              FoldedSize(database) / 1048576.0);
  return 0;
}
