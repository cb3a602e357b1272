// Speed of the engine's profile load alone: ProfileLoader::LoadMonitorProfiles, as the
// master thread runs it at each start of monitoring, over N TCP-port profiles on a copy of
// the shipped database. Each profile has its target and two thresholds; with policies,
// also an alert policy (two recipients by mail and a program on "NO RESPONSE"), so the
// load reads every chapter it reads in the field, the recipients included.
//
// Usage: profile_load_bench [google-benchmark flags]
// (1,000 and 5,000 profiles, without and with alert policies)
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/scheduler/profile_loader.h"
#include "platform/ado/connection.h"
#include "platform/registry/settings.h"

namespace {

namespace fs = std::filesystem;

// The shipped TCP-port service type "ssh" and its status "NO RESPONSE".
constexpr int kPortType = 22;
constexpr int kNoResponse = 3;

// A folder with the build's registry, named by QUOLVANIX_REGISTRY, and the database copy
// that the registry value Path points at.
class Folder {
 public:
  Folder() {
    path_ = (fs::temp_directory_path() / "qx-profile-load-bench-XXXXXX").string();
    if (!::mkdtemp(path_.data())) std::abort();
    fs::copy_file(QX_BENCH_BUILD_DIR "/registry", path_ + "/registry");
    ::setenv("QUOLVANIX_REGISTRY", (path_ + "/registry").c_str(), 1);
    registry::SetSetting("Path", path_);
  }
  ~Folder() { fs::remove_all(path_); }

  // Replaces the database by a copy of the shipped one with `count` profiles, each
  // with an alert policy when `policies` is set.
  void MakeDatabase(int count, bool policies) const {
    const std::string database = path_ + "/Quolvanix.mdb";
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(database + suffix);
    fs::copy_file(QX_SHIPPED_DATABASE, database);
    ado::Connection db;
    db.Open(database);
    db.BeginTrans();
    db.Execute(
        "insert into ALERTRCPT (ARNAME,AREMAIL,ARICQ,ARENABLE) values "
        "('Alice','alice@example.org','1111',1), ('Bob','bob@example.org','2222',1)");
    for (int i = 1; i <= count; ++i) {
      const std::string id = std::to_string(i);
      db.Execute("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" +
                 id + "," + std::to_string(kPortType) + ",'port " + id + "',60000,1,1)");
      db.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" + id + ",1,'10.0." +
                 std::to_string(i / 250) + "." + std::to_string(i % 250) + "')");
      db.Execute("insert into SERVMETR (SVRFNBR,MDRFNBR,SMVAL) values (" + id + ",1,5000), (" + id +
                 ",2,30000)");
      if (!policies) continue;
      const std::string policy = "(" + id + "," + std::to_string(kNoResponse) + ",";
      db.Execute("insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values " + policy +
                 "'TO','Alice'), " + policy + "'TO','Bob'), " + policy +
                 "'PROGRAM','/usr/local/bin/page-oncall')");
    }
    db.CommitTrans();
  }

 private:
  std::string path_;
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

void BM_LoadProfiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool policies = state.range(1) != 0;
  TheFolder().MakeDatabase(count, policies);
  engine::ResultPoster poster(nullptr);  // no owner window: rows go nowhere
  engine::ExtraRows extra_rows(poster);
  engine::ProfileRecordArrays records;
  for (auto _ : state) {
    engine::ProfileLoader loader;
    loader.LoadMonitorProfiles(records, extra_rows);
  }
  const std::string mailed = policies ? "alice@example.org,bob@example.org" : "";
  if (records.Size() != static_cast<size_t>(count) ||
      records.http.back().alertSlots[kNoResponse - 1].toList != mailed) {
    state.SkipWithError("the profiles did not load as made");
  }
}
BENCHMARK(BM_LoadProfiles)
    ->ArgNames({"profiles", "policies"})
    ->ArgsProduct({{1000, 5000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
