// The Profile page over N profiles, offscreen: the time to open it (the profile read,
// the list recordset and the fill of the list, each also alone) and of one add through
// the web dialog (save and reload), with the user-interface thread's longest stall
// (the lateness of a 10 ms timer) over the add.
//
// Each run has an install folder of its own with a copy of the shipped database.
//
// Usage: profile_page_bench [profiles]   (default 5000)
#include <sqlite3.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"
#include "console/app/console_parts.h"
#include "console/config/profile_page.h"
#include "console/config/web_profile_dlg.h"
#include "console/core/console_globals.h"
#include "console/core/data_list_ctrl.h"
#include "platform/registry/settings.h"

namespace {

using qxbench::Fail;
using qxbench::Ms;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

template <class F>
double Time(F f) {
  const Clock::time_point start = Clock::now();
  f();
  return Ms(Clock::now() - start);
}

// `count` ping profiles with their host and thresholds, in one transaction.
void AddPingProfiles(const std::string& database, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) Fail("cannot open " + database);
  auto exec = [db](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      Fail(sql + ": " + (error != nullptr ? error : "?"));
  };
  exec("begin");
  for (int i = 0; i < count; ++i) {
    const std::string id = std::to_string(i + 1);
    exec("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" + id +
         ",65544,'host " + std::to_string(i) + "',30000,1,1)");
    exec("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (" + id + ",1,'10.0." +
         std::to_string(i / 250) + "." + std::to_string(i % 250) + "')");
  }
  exec("commit");
  sqlite3_close(db);
}

// Fills and saves the web dialog of a new profile as soon as it shows.
class SaveOnShow : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<console::CWebProfileDlg*>(watched);
    if (dialog != nullptr && event->type() == QEvent::Show) {
      QTimer::singleShot(0, dialog, [dialog] {
        dialog->nameEdit()->setText("added");
        dialog->urlEdit()->setText("example.test/");
        dialog->saveButton()->click();
      });
    }
    return QObject::eventFilter(watched, event);
  }
};

void Run(int count) {
  const fs::path folder =
      fs::temp_directory_path() / ("profile_page_bench." + std::to_string(getpid()));
  fs::create_directories(folder / "Tmp");
  fs::copy_file(QX_SHIPPED_DATABASE, folder / "Quolvanix.mdb",
                fs::copy_options::overwrite_existing);
  const std::string registry = (folder / "registry").string();
  fs::copy_file(std::string(QX_BENCH_BUILD_DIR) + "/registry", registry);
  ::setenv("QUOLVANIX_REGISTRY", registry.c_str(), 1);
  registry::SetSetting("Path", folder.string() + "/");
  AddPingProfiles((folder / "Quolvanix.mdb").string(), count);

  {
    console::ConsoleGlobals globals;
    console::State().g_InstallFolder = folder.string() + "/";
    console::CServiceClient& service = globals.service;
    service.EnsureServiceClient();  // the server's start is no part of the figures
    qx::RecordsetPtr list;
    const double read = Time([&] { service.ReadProfiles("ALL"); });
    const double recordset = Time([&] { list = service.GetProfileRecordset(); });
    console::CDataListCtrl alone(1006);
    for (int c = 0; c < 8; ++c) alone.AddColumn("c", 80);
    const double fill = Time([&] {
      alone.FillFromRecordset(
          list, {"Name", "AppType", "Type", "URL", "POLL", "TimeOut", "CollectData", "Enable"},
          false, true, 6, 7, false);
    });
    console::CProSystem* page = nullptr;
    const double open = Time([&] {
      page = new console::CProSystem();
      page->OnInitDialog();  // what showing the Profile group does
      page->show();
      QCoreApplication::processEvents();
    });
    std::printf("profiles %d: open %.0f ms (read %.0f ms, list recordset %.0f ms, fill %.0f ms)\n",
                page->list()->rowCount(), open, read, recordset, fill);

    SaveOnShow saver;
    qApp->installEventFilter(&saver);
    QElapsedTimer since;
    double longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      if (since.isValid()) longest = std::max(longest, since.elapsed() - 10.0);
      since.restart();
    });
    tick.start(10);
    const double add = Time([&] { page->OnAddProfile(); });
    QCoreApplication::processEvents();
    tick.stop();
    std::printf("one add (dialog, save, reload): %.0f ms, longest stall %.0f ms, rows %d\n", add,
                longest, page->list()->rowCount());
    delete page;
  }
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  console::app::InstallConsoleParts();
  Run(argc > 1 ? std::atoi(argv[1]) : 5000);
  return 0;
}
