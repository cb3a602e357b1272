/*
 * Keeps one folder path for the whole process, cut from the target of /proc/self/exe; a mutex
 * guards it and readers get a copy, which is empty until the first successful set.
 */
#include "engine/host_folder.h"

#include <filesystem>
#include <system_error>

#include "common/mutex.h"
#include "platform/log/log.h"

namespace engine {
namespace {

qx::Mutex g_mutex;
std::string g_host_folder QX_GUARDED_BY(g_mutex);

}  // namespace

void SetHostFolderFromProcess() {
  std::error_code error;
  std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  size_t slash = program.rfind('/');
  if (error || slash == std::string::npos) {
    qxlog::Error("Cannot find the program's folder (/proc/self/exe): " + error.message());
    return;
  }
  qx::MutexLock lock(g_mutex);
  // The slash is kept: "/opt/app/run" gives "/opt/app/".
  g_host_folder = program.substr(0, slash + 1);
}

std::string HostFolder() {
  qx::MutexLock lock(g_mutex);
  return g_host_folder;
}

}  // namespace engine
