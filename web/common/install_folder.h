// Where the system is installed, as the web console sees it: the registry value "Path"
// of the Settings key (written by the console at each start and by the run script),
// else the folder of the running program (the page host lives in the install folder);
// and which names of its Reports/ folder the site hands out. Safe from any thread.
#ifndef QX_WEB_COMMON_INSTALL_FOLDER_H_
#define QX_WEB_COMMON_INSTALL_FOLDER_H_

#include <string>
#include <string_view>

namespace qxweb {

// The registry value "Path" up to its first NUL; "" when the value is
// missing or not a text. Throws registry::Error when the registry cannot be read.
std::string RegistryInstallFolder();

// The folder of the running program, ending in "/"; "" when it cannot be found (logged).
std::string ProgramFolder();

// The install folder: RegistryInstallFolder, else ProgramFolder. Throws registry::Error
// when the registry cannot be read.
std::string InstallFolder();

// The Reports/ folder of `install_folder` (with or without its trailing "/"), ending in
// "/"; "" when `install_folder` is "".
std::string ReportsFolderOf(std::string_view install_folder);

// Whether `name` is a file of Reports/ that the site may hand out: one file name (not
// empty, no "/", no control character, not beginning with ".") ending in ".csv" or
// ".jpg".
bool IsServedReportName(std::string_view name);

}  // namespace qxweb

#endif  // QX_WEB_COMMON_INSTALL_FOLDER_H_
