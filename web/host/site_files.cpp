/*
 * Walks the site folder once, keeping the bytes and content type of each accepted file in a map,
 * and answers lookups from that map alone. Paths are lowered both when stored and when looked up,
 * and the two must stay alike. Content types are views of string literals and so outlive the
 * entries that hold them.
 */
#include "web/host/site_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "web/host/text.h"

namespace webhost {
namespace {

namespace fs = std::filesystem;

std::string_view ContentTypeOf(const fs::path& path) {
  std::string ext = LowerAscii(path.extension().string());
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".gif") return "image/gif";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".ico") return "image/x-icon";
  if (ext == ".html" || ext == ".htm") return "text/html; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace

SiteFiles::SiteFiles(const std::string& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none), end;
  for (; it != end; it.increment(error)) {
    if (error) throw std::runtime_error("listing " + folder + ": " + error.message());
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    if (name.starts_with('.')) {
      // Passing over the folder's own entry would not be enough: the walk would still go down into
      // it.
      if (entry.is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    // symlink_status: a link is never followed, neither to a file nor to a folder.
    fs::file_status status = entry.symlink_status(error);
    if (error || !fs::is_regular_file(status)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file passes: inserting no characters sets the fail bit of content, not of in.
    if (!in) throw std::runtime_error("cannot read " + entry.path().string());
    std::string path = "/" + fs::relative(entry.path(), folder).generic_string();
    files_[LowerAscii(path)] = SiteFile{content.str(), ContentTypeOf(entry.path())};
  }
}

// The pointer leads into the map and holds only as long as this object lives.
const SiteFile* SiteFiles::Find(std::string_view path) const {
  auto found = files_.find(LowerAscii(path));
  return found == files_.end() ? nullptr : &found->second;
}

}  // namespace webhost
