#include "console/core/setup_file.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "platform/log/log.h"

namespace console {
namespace {

std::string Flag(int value) { return std::string(value != 0 ? qx::kSetupTrue : qx::kSetupFalse); }

// The flag of a line: the line without every occurrence of "<key>=", by the flag rule.
int LineFlag(std::string line, qx::SetupKey key) {
  const std::string marker = std::string(qx::kSetupKeys[key]) + "=";
  for (size_t at; (at = line.find(marker)) != std::string::npos;) line.erase(at, marker.size());
  return qx::IsSetupFlagOn(line) ? 1 : 0;
}

}  // namespace

std::string SetupFileText(const ConsoleState& state) {
  const std::string& folder = state.g_InstallFolder;
  qx::SetupValues values;
  values[qx::kSetupAlarmLog] = Flag(0);
  values[qx::kSetupAlarmLogPath] = folder + "Log";
  values[qx::kSetupAlertBySound] = Flag(state.AlertBySound);
  values[qx::kSetupAutoMonitor] = Flag(state.AutoMonitor);
  values[qx::kSetupAutoRun] = Flag(0);
  values[qx::kSetupDataFilePath] = folder + "Data";
  values[qx::kSetupShowTrayIcon] = Flag(state.ShowTrayIcon);
  return qx::ComposeSetupFile(values, qx::SetupLastLineEnd::kNone).value_or("");
}

void ReadSetupFile(ConsoleState& state) {
  state.AutoMonitor = 0;
  state.ShowTrayIcon = 0;
  std::optional<std::string> text = qx::ReadSetupFile(SetupFilePath(state.g_InstallFolder));
  if (!text) {
    state.AlertBySound = 1;
    state.ShowTrayIcon = 1;
    return;
  }
  const std::vector<std::string> lines = qx::SplitSetupLines(*text);
  auto flag = [&](qx::SetupKey key, int* value) {
    if (static_cast<size_t>(key) < lines.size()) *value = LineFlag(lines[key], key);
  };
  flag(qx::kSetupAlertBySound, &state.AlertBySound);
  flag(qx::kSetupAutoMonitor, &state.AutoMonitor);
  flag(qx::kSetupShowTrayIcon, &state.ShowTrayIcon);
}

bool WriteSetupFile(const ConsoleState& state) {
  ::mkdir((state.g_InstallFolder + std::string(qx::kSetupFolder)).c_str(), 0755);
  const std::string path = SetupFilePath(state.g_InstallFolder);
  const std::string text = SetupFileText(state);
  if (!text.empty() && qx::ReplaceSetupFile(path, text)) return true;
  qxlog::Error("console: cannot write the setup file " + path);
  return false;
}

}  // namespace console
