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
  // The keys the console has no option for keep their defaults.
  qx::SetupValues values;
  for (int key = 0; key < qx::kSetupKeyCount; ++key)
    values[key] = qx::SetupDefault(static_cast<qx::SetupKey>(key), state.g_InstallFolder);
  values[qx::kSetupAlertBySound] = Flag(state.AlertBySound);
  values[qx::kSetupAutoMonitor] = Flag(state.AutoMonitor);
  values[qx::kSetupShowTrayIcon] = Flag(state.ShowTrayIcon);
  return qx::ComposeSetupFile(values, qx::SetupLastLineEnd::kNone).value_or("");
}

void ReadSetupFile(ConsoleState& state) {
  std::optional<std::string> text = qx::ReadSetupFile(SetupFilePath(state.g_InstallFolder));
  const std::vector<std::string> lines =
      text ? qx::SplitSetupLines(*text) : std::vector<std::string>();
  // Without the file, or without a flag's line, the default that the web console's setup
  // page shows too, so that a save from either console changes only what was changed.
  auto flag = [&](qx::SetupKey key, int* value) {
    *value = static_cast<size_t>(key) < lines.size()
                 ? LineFlag(lines[key], key)
                 : (qx::IsSetupFlagOn(qx::SetupDefault(key, state.g_InstallFolder)) ? 1 : 0);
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
