/*
 * Builds the poll-log folder once per process and points the registry at it. The database is
 * filled only when the folder has none, while the registry copy and its Path are renewed in each
 * process. The result stays in a static that later calls answer.
 */
#include "bench/poll_log_folder.h"

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "platform/ado/connection.h"
#include "platform/registry/settings.h"

namespace qxbench {
namespace {

namespace fs = std::filesystem;

void MakeInstallFolder(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy_file(QX_BENCH_BUILD_DIR "/Quolvanix.mdb", dir / "Quolvanix.mdb");
  ado::Connection db;
  db.Open((dir / "Quolvanix.mdb").string());
  db.BeginTrans();
  db.Execute("insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (65537,'" +
             std::string(kProfile) + "',60000,1,1)");
  // Read before the POLLLOG insert, which would change the connection's last insert id.
  std::string profile = std::to_string(db.LastInsertId());
  // One statement makes the rows: row i is metric 1, 2 or 4 of poll i / 3, a minute after
  // the one before from 2002-01-01 00:00:00.
  db.Execute(
      "insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) "
      "with recursive n(i) as (select 0 union all select i + 1 from n where i < " +
      std::to_string(kPollRows - 1) + ") select " + profile +
      ", strftime('%Y-%m-%d %H:%M:%S', 1009843200 + (i / 3) * 60, 'unixepoch'),"
      " case i % 3 when 0 then 1 when 1 then 2 else 4 end, 6, i * 7919 % 5000 from n");
  // The last row, i = 999999, is metric 1 of poll 333333, at 2002-08-20 11:33:00.
  db.CommitTrans();
}

}  // namespace

const fs::path& PollLogInstallFolder() {
  static const fs::path dir = [] {
    ::setenv("TZ", "UTC", 1);
    tzset();
    fs::path folder;
    if (const char* kept = std::getenv("QX_REPORT_BENCH_DIR"); kept && *kept) {
      folder = kept;
    } else {
      // Static, because the exit handler captures nothing and still needs the path; it is
      // constructed before the handler is registered, so it outlives it.
      static std::string temp = (fs::temp_directory_path() / "qx-report-bench-XXXXXX").string();
      if (!::mkdtemp(temp.data())) std::abort();
      std::atexit([] { fs::remove_all(temp); });
      folder = temp;
    }
    if (!fs::exists(folder / "Quolvanix.mdb")) MakeInstallFolder(folder);
    fs::copy_file(QX_BENCH_BUILD_DIR "/registry", folder / "registry",
                  fs::copy_options::overwrite_existing);
    ::setenv("QUOLVANIX_REGISTRY", (folder / "registry").c_str(), 1);
    registry::SetSetting("Path", folder.string());
    return folder;
  }();
  return dir;
}

}  // namespace qxbench
