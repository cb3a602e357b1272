/*
 * Fills a benchmark's database with many like profiles. The first is saved through the data layer;
 * a direct SQLite connection then copies its rows under new numbers. A service type must be in
 * SERVTYPE before profiles of it are made, so AddPortType comes before AddTargetProfiles for a
 * type the database lacks, and FreshDatabase before both, since it discards what they added. A
 * failed step ends the benchmark through Fail.
 */
#include "bench/profile_copies.h"

#include <sqlite3.h>

namespace qxbench {

namespace {

void Execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    Fail(sql + ": " + (error ? error : "?"));
}

// The database at `path`, open (the caller closes it).
sqlite3* Open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("cannot open " + path);
  // Waits up to 30 seconds for another connection's lock instead of failing at once with
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 30000);
  return db;
}

// The number in the first row `sql` selects; without one the benchmark ends, saying
// `missing`.
int32_t SelectNumber(sqlite3* db, const std::string& sql, const std::string& missing) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK ||
      sqlite3_step(statement) != SQLITE_ROW)
    Fail(missing);
  const int32_t number = sqlite3_column_int(statement, 0);
  // The number is read first, as finalizing ends the row; an unfinalized statement would make the
  // caller's sqlite3_close fail.
  sqlite3_finalize(statement);
  return number;
}

// The number of the service type named `name`.
int32_t ServiceTypeNumber(const std::filesystem::path& folder, const std::string& name) {
  const std::string path = (folder / "Quolvanix.mdb").string();
  sqlite3* db = Open(path);
  const int32_t number =
      SelectNumber(db, "select STRFNBR from SERVTYPE where STSERV='" + name + "'",
                   "no service type " + name + " in " + path);
  sqlite3_close(db);
  return number;
}

}  // namespace

std::map<int32_t, int> SaveWithCopies(const std::filesystem::path& folder,
                                      qx::IClassService& service, int count,
                                      const std::string& prefix, int32_t periodMs,
                                      const std::function<std::string(int)>& parameter) {
  service.put_SVRFNBR(-1);
  service.put_SVNAME(prefix + "0");
  service.put_SVPOLL(periodMs);
  service.put_SVDATA(1);
  service.put_SVENABLE(1);
  if (service.Save() != 1) Fail("the first profile cannot be saved: " + service.GetLastError());
  const std::string path = (folder / "Quolvanix.mdb").string();
  sqlite3* db = Open(path);
  // Found again by name, so no other profile may already be called `prefix` and 0.
  const int32_t first =
      SelectNumber(db, "select SVRFNBR from SERVICE where SVNAME='" + prefix + "0'",
                   "the profile " + prefix + "0 is not in " + path);
  const std::string of_first = " where SVRFNBR=" + std::to_string(first);
  std::map<int32_t, int> index{{first, 0}};
  Execute(db, "begin");
  for (int i = 1; i < count; ++i) {
    Execute(db, "insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) select STRFNBR,'" +
                    prefix + std::to_string(i) + "',SVPOLL,SVDATA,SVENABLE from SERVICE" +
                    of_first);
    // Taken before the next inserts, which can change the last rowid; SVRFNBR was left out above,
    // so SQLite chose it.
    const std::string id = std::to_string(sqlite3_last_insert_rowid(db));
    Execute(db, "insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) select " + id + ",PDRFNBR," +
                    (parameter ? parameter(i) : std::string("SPVALUE")) + " from SERVPARA" +
                    of_first);
    Execute(db, "insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) select " + id +
                    ",MDRFNBR,SMVAL from SERVMETR" + of_first);
    // With count 3 and numbers 12, 13 and 14 the map ends as 12:0, 13:1, 14:2.
    index[std::stoi(id)] = i;
  }
  Execute(db, "commit");
  sqlite3_close(db);
  return index;
}

void FreshDatabase(const std::filesystem::path& folder) {
  // A write-ahead log left from the old database could be replayed into the new copy, so both side
  // files go first; remove accepts a missing file. No connection may be open here.
  std::filesystem::remove(folder / "Quolvanix.mdb-wal");
  std::filesystem::remove(folder / "Quolvanix.mdb-shm");
  std::filesystem::copy_file(QX_SHIPPED_DATABASE, folder / "Quolvanix.mdb",
                             std::filesystem::copy_options::overwrite_existing);
}

void AddPortType(const std::string& type, int port) {
  auto types = Create<qx::IClassUserServiceType>(qx::kProgIdClassUserServiceType);
  types->put_STSERV(type);
  types->put_STPORT(std::to_string(port));
  types->put_STENABLE(1);
  if (types->Add() != 1) Fail("the service type cannot be added");
}

std::map<int32_t, int> AddTargetProfiles(const std::filesystem::path& folder,
                                         const std::string& type, int count,
                                         const std::string& prefix, int32_t periodMs,
                                         const std::string& url,
                                         const std::function<std::string(int)>& address) {
  auto service = Create<qx::IClassService>(qx::kProgIdClassService);
  // Looked up on a connection of its own, closed again before Save writes.
  service->put_STRFNBR(ServiceTypeNumber(folder, type));
  service->put_URL(url);
  service->put_ResponseTime(5000);
  service->put_TimeOut(5000);
  return SaveWithCopies(folder, *service, count, prefix, periodMs, address);
}

}  // namespace qxbench
