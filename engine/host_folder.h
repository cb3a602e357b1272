// The host folder: the folder of the program that loaded the engine, ending in "/",
// under which the web probe keeps its temporary files. Set whenever a Monitor object is
// made; read from any thread.
#ifndef QX_ENGINE_HOST_FOLDER_H_
#define QX_ENGINE_HOST_FOLDER_H_

#include <string>

namespace engine {

// Sets the host folder from the running program's path; logs and keeps the former
// value when the path cannot be read.
void SetHostFolderFromProcess();
std::string HostFolder();

}  // namespace engine

#endif  // QX_ENGINE_HOST_FOLDER_H_
