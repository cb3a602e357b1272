// File and folder names made from profile names, shared by the engine's probe folders
// and the consoles' report images: a profile name becomes one safe path component that
// names no other profile's file. Pure functions, any thread.
#ifndef QX_COMMON_SAFE_FILE_NAME_H_
#define QX_COMMON_SAFE_FILE_NAME_H_

#include <string>
#include <string_view>

namespace qx {

// `profile_name` as one file name component that names no other profile's file: "%",
// "/", control characters and a leading "." are written as "%XX" (hex), so the result
// never contains "/", is never "." or "..", and never begins with "."; the empty name
// gives "%". Names longer than 200 bytes are cut there (at a character boundary) and
// end in "~" and a hash of the whole name, so that names which share their first 200
// bytes keep files of their own; a cut name is longer than any name that was not cut.
std::string SafeFolderName(std::string_view profile_name);

}  // namespace qx

#endif  // QX_COMMON_SAFE_FILE_NAME_H_
