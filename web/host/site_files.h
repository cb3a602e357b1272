// The site's static files (style sheet, scripts, pictures), read into memory once at
// start from the site folder: regular files only, no symbolic links, nothing whose name
// or folder begins with ".". A request path is only ever a key into that list (found
// without regard to case), so no request reaches the file system. Read-only after
// construction; safe from any thread.
#ifndef QX_WEB_HOST_SITE_FILES_H_
#define QX_WEB_HOST_SITE_FILES_H_

#include <map>
#include <string>
#include <string_view>

namespace webhost {

struct SiteFile {
  std::string content;
  std::string_view content_type;
};

class SiteFiles {
 public:
  // Lists and reads the folder; a folder that does not exist gives no files. Throws
  // std::runtime_error when a listed file cannot be read.
  explicit SiteFiles(const std::string& folder);

  // The file at `path` ("/css/stylesheet.css"); null when not listed.
  const SiteFile* Find(std::string_view path) const;
  size_t size() const { return files_.size(); }

 private:
  std::map<std::string, SiteFile> files_;  // by lower-case path
};

}  // namespace webhost

#endif  // QX_WEB_HOST_SITE_FILES_H_
