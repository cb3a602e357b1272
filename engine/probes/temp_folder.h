// The web probe's temporary folders: `Tmp/` under the host folder holds one folder per
// web profile, named after the profile, where each probe saves the page and its objects.
// Folder names made from profile names are single safe path components
// (common/safe_file_name.h), and emptying a folder never leaves it through a symbolic
// link. A probe empties its folder in place and makes it only when it is missing, so that
// probes of different profiles never make or remove folders side by side in `Tmp/` (the
// file system takes such changes of one parent one at a time). Safe from any thread; two
// probes of one folder at the same time see each other's files.
#ifndef QX_ENGINE_PROBES_TEMP_FOLDER_H_
#define QX_ENGINE_PROBES_TEMP_FOLDER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Who runs a web probe. The engine's polls and the one-shot tests of the console keep
// their pages apart, so that a test never empties the folder of a running poll.
enum class WebProbeUse { kPoll, kTest };

// `Tmp/` under the host folder, ending in "/".
std::string TempFolder();

// The folder of a profile's probes, ending in "/": `Tmp/<safe name>/` for polls and
// `Tmp/.test/<safe name>/` for one-shot tests (no safe name begins with ".").
std::string ProfileTempFolder(WebProbeUse use, std::string_view profile_name);

// Removes everything in `folder` but its entry named `keep` (none when empty) and keeps
// the folder. Symbolic links are removed, never followed; `folder` itself is not opened
// through a link. False (and logged) when something could not be removed; a folder that
// does not exist counts as empty.
bool EmptyFolder(const std::string& folder, std::string_view keep = {});

// Opens the folder `folder` of a probe emptied: its entries are removed and the folder
// stays; a missing folder is made, with the folders above it that are missing. A link or
// a file in the folder's place is removed (never followed) and a folder made there. The
// descriptor, or -1 (logged) when no folder can be made or opened there; entries that
// cannot be removed are logged and left. Throws PollNotMade (poll_shortage.h) when the
// folder cannot be opened or made for want of a descriptor, memory or room.
int OpenEmptiedFolder(const std::string& folder);

// Empties `Tmp/` but for the one-shot tests' `Tmp/.test/`, where a console may be testing
// a profile at that moment, and keeps `Tmp/`. Symbolic links are removed, never followed.
// False (and logged) when something could not be removed.
bool PurgeTempFolder();

// The total size in bytes of the regular files under `folder` (symbolic links are not
// followed); 0 when it cannot be read.
int64_t FolderSize(const std::string& folder);

// Same as above, for a folder already open as `dir_fd`.
int64_t FolderSizeAt(int dir_fd);

}  // namespace engine

#endif  // QX_ENGINE_PROBES_TEMP_FOLDER_H_
