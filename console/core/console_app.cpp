#include "console/core/console_app.h"

#include <sys/stat.h>

#include <QMessageBox>
#include <filesystem>

#include "console/core/account_clients.h"
#include "console/core/console_globals.h"
#include "console/core/dialog_launcher.h"
#include "console/core/log_purge.h"
#include "console/core/message_box.h"
#include "console/core/setup_file.h"
#include "data/database_check.h"
#include "data/qxapi.h"
#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "platform/shell/process.h"

namespace console {

std::string ProgramFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return program.parent_path().string() + "/";
}

CConsoleApp::CConsoleApp(std::string install_folder, CMainFrame::TrayProbe tray_available)
    : install_folder_(std::move(install_folder)), tray_available_(std::move(tray_available)) {}

CConsoleApp::~CConsoleApp() = default;

bool CConsoleApp::InitInstance() {
  ConsoleState& state = State();
  state.g_InstallFolder = install_folder_;
  ::mkdir((install_folder_ + "Reports").c_str(), 0755);
  ::mkdir((install_folder_ + "Tmp").c_str(), 0755);
  try {
    registry::SetSetting("Path", install_folder_);
  } catch (const registry::Error& e) {
    qxlog::Error(std::string("console: cannot write the install folder: ") + e.what());
  }
  // A registry that cannot be read is not fixed by registering the servers into it.
  if (!CheckRegistry()) return false;

  if (CheckComServers() == 0) {
    if (!database_fault_) ShowBox(nullptr, "Please restart Quolvanix!", QMessageBox::Information);
    return false;
  }
  // The data server opens a damaged database; its tables fail only when read.
  if (ShowDatabaseFault()) return false;
  if (!CheckSingleInstance()) return false;
  ReadSetupFile(state);
  qx::RecordsetPtr users = Globals().user.ReadUser(kAdministrator);
  if (RunLoginDialog(users, 1) == 0) return false;
  Globals().system_log.LogSystemEvent("Login successfully");
  // A copy that signed in first while this one was at its login has its frame by now.
  if (!CheckSingleInstance()) return false;

  frame_ = std::make_unique<CMainFrame>(tray_available_);
  if (make_view_) make_view_(*frame_);
  frame_->ListenForOtherCopies(instance_);
  frame_->show();
  return true;
}

int CConsoleApp::CheckComServers() {
  ConsoleGlobals& globals = Globals();
  const std::array<int (*)(ConsoleGlobals&), kServerFiles.size()> ensure = {
      [](ConsoleGlobals& g) { return g.user.EnsureUserClient(); },
      [](ConsoleGlobals& g) { return g.system_util.EnsureSystemUtilClient(); },
      [](ConsoleGlobals& g) { return g.alert.EnsureAlertClient(); },
      [](ConsoleGlobals& g) { return g.engine.EnsureMonitorClient(); },
      [](ConsoleGlobals& g) { return g.report.EnsureReportClient(); },
  };
  int all = 1;
  for (size_t i = 0; i < kServerFiles.size(); ++i) {
    if (ensure[i](globals) != 0) continue;
    all = 0;
    // The data server cannot be made when its database cannot be used: registering the
    // server again mends nothing then.
    if (i == 0 && ShowDatabaseFault()) continue;
    const std::string file = kServerFiles[i];
    if (ShowBox(nullptr, file + " initialize failed! Register " + file + " now?",
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
      RegisterComServer(file);
  }
  return all;
}

bool CConsoleApp::CheckRegistry() {
  const registry::Store store = registry::Store::Default();
  try {
    store.Read();
    return true;
  } catch (const registry::Error& e) {
    std::string why = e.what();
    const std::string named = store.path() + ": ";
    if (why.rfind(named, 0) == 0) why.erase(0, named.size());
    const std::string text = "The registry file " + store.path() + " cannot be read: " + why +
                             "\n\nQuolvanix cannot start until the file is repaired.";
    qxlog::Error("console: " + text);
    ShowBox(nullptr, text, QMessageBox::Critical);
    return false;
  }
}

bool CConsoleApp::ShowDatabaseFault() {
  const std::string path = qxdata::DataSource();
  const std::string fault = qxdata::DatabaseFault(path);
  if (fault.empty()) return false;
  const std::string text = "The database " + path + " cannot be used: " + fault + ".";
  qxlog::Error("console: " + text);
  ShowBox(nullptr, text, QMessageBox::Critical);
  database_fault_ = true;
  return true;
}

bool CConsoleApp::RegisterComServer(const std::string& file_name) {
  std::string error;
  if (shell::StartProgram(install_folder_ + "regsvr", {install_folder_ + file_name}, {}, &error))
    return true;
  qxlog::Error("console: cannot register " + file_name + ": " + error);
  return false;
}

bool ExitCheck(QWidget* caller) {
  ConsoleState& state = State();
  if (state.g_Locked != 0) {
    ShowBox(caller, "Please Unlock Console first!", QMessageBox::NoIcon);
    return false;
  }
  if (state.g_Stopping != 0) {
    ShowBox(caller, "Quolvanix is stopping Monitor, please wait for a moment!",
            QMessageBox::NoIcon);
    return false;
  }
  // The purge's worker holds the log's days to the end of the current one; the program
  // leaves once it has said how the purge went.
  if (CLogPurgeRun::AnyRunning()) {
    ShowBox(caller, "Quolvanix is purging a log, please wait for a moment!", QMessageBox::NoIcon);
    return false;
  }
  if (state.g_Monitoring != 0) {
    if (ShowBox(caller,
                "Exit Quolvanix Window Console will stop all monitoring activities. Are you "
                "sure exit Quolvanix?",
                QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
                QMessageBox::Cancel) != QMessageBox::Ok)
      return false;
  }
  StopMonitoringAndLogExit();
  return true;
}

void StopMonitoringAndLogExit() {
  ConsoleState& state = State();
  // A stop under way is queued before this one on the engine thread, so it is waited for
  // too; it ends here, and its own completion, should it still arrive, logs nothing.
  if (state.g_Monitoring != 0 || state.g_Stopping != 0) {
    Globals().engine.StopMonitorAndWait();
    state.g_Monitoring = 0;
    state.g_Stopping = 0;
    Globals().system_log.LogSystemEvent("Stop Monitor.");
  }
  Globals().system_log.LogSystemEvent("Exit Quolvanix Win Console");
}

}  // namespace console
