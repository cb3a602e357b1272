#include "engine/host_folder.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/log/log.h"

namespace engine {
namespace {

std::mutex g_mutex;
std::string g_host_folder;

}  // namespace

void SetHostFolderFromProcess() {
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  size_t slash = program.rfind('/');
  if (error || slash == std::string::npos) {
    qxlog::Error("Cannot find the program's folder (/proc/self/exe): " + error.message());
    return;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_host_folder = program.substr(0, slash + 1);
}

std::string HostFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_host_folder;
}

}  // namespace engine
