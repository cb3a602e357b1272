/*
 * Finds the install folder, from the registry first and from the running program's location
 * second, builds the Reports/ path under it, and decides by name alone which reports may be handed
 * out. No result is kept here between calls, so each one asks the registry or /proc anew.
 */
#include "web/common/install_folder.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/log/log.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"

namespace qxweb {

std::string RegistryInstallFolder() {
  std::optional<std::string> path =
      registry::Store::Default().GetString(registry::kSettingsKey, "Path");
  if (!path) return "";
  // Without a NUL, find gives npos and the whole text is kept. A value that begins with a NUL
  // becomes "", which sends InstallFolder on to ProgramFolder.
  return path->substr(0, path->find('\0'));
}

std::string ProgramFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    qxlog::Error("Cannot find the program's folder (/proc/self/exe): " + error.message());
    return "";
  }
  std::string folder = program.parent_path().string();
  if (!folder.ends_with('/')) folder += '/';
  return folder;
}

std::string InstallFolder() {
  std::string folder = RegistryInstallFolder();
  return folder.empty() ? ProgramFolder() : folder;
}

std::string ReportsFolderOf(std::string_view install_folder) {
  if (install_folder.empty()) return "";
  std::string folder(install_folder);
  if (!folder.ends_with('/')) folder += '/';
  return folder + "Reports/";
}

bool IsServedReportName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // As a signed char, a byte of 0x80 or more, as in UTF-8 names, would be negative and be refused
  // as a control character.
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return name.ends_with(".csv") || name.ends_with(".jpg");
}

}  // namespace qxweb
