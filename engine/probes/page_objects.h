// The objects of a saved web page (images and embedded objects): finding their
// addresses in the page, resolving them against the page's address and choosing the file
// names they are saved under. CHtmlIncludeScanner belongs to one probe call; the other
// functions are pure, except NextGeneratedName, which is safe from any thread.
#ifndef QX_ENGINE_PROBES_PAGE_OBJECTS_H_
#define QX_ENGINE_PROBES_PAGE_OBJECTS_H_

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Reads the "src" values of the "<img" and "<embed" tags of a saved page. The page is
// read line by line in lower case, so every value comes out in lower case.
class CHtmlIncludeScanner {
 public:
  // Opens the page; false when it cannot be read.
  bool Open(const std::string& path);

  // The "src" values of the "<img" tags into `images` and of the "<embed" tags into
  // `embeds`, each list without repeats, in page order except that later tags of one
  // line come before earlier ones. A tag may run over several lines; one whose ">" never
  // comes is dropped. False when no page is open.
  bool Collect(std::vector<std::string>* images, std::vector<std::string>* embeds);

 private:
  void CollectTag(std::string_view tag, std::vector<std::string>* values);
  // The "src" values of the tags in `line` (which holds `tag`), in page order, the page's
  // next lines joined to it while a tag's ">" has not come; a tag the page ends in is
  // dropped.
  std::vector<std::string> ParseTags(std::string line, std::string_view tag);

  std::ifstream page_;
};

// The value of the first "src" attribute in a tag's text: after the first "=" that
// follows "src" and any spaces, up to the next space or ">" (at least one character),
// with single and double quotes stripped from both ends. Empty when there is none.
std::string SrcValue(std::string_view tag_text);

// Whether `entry` is a complete address (it begins with a scheme such as "http:").
bool IsCompleteUrl(std::string_view entry);

// The folder part of `url` for the `count`-th step of a resolution: one trailing "/"
// dropped; on the first step an address whose last segment has no "." is itself the
// folder; otherwise the address is cut after its last "/" (never inside the "//" of the
// scheme). The result ends in "/".
std::string BaseFolderOf(std::string url, int count);

// The address of page object `entry` of the page at `page_url`: a complete address as
// it stands; otherwise relative to the page's folder, where each leading "../" goes one
// folder up (never above the server) and a leading "/" is dropped (so "/x.gif" is taken
// from the page's folder too).
std::string ResolveObjectUrl(std::string entry, const std::string& page_url);

// The file name a page object is saved under: the text after its last "/" or "\", or
// NextGeneratedName() when that is empty, "." or "..", or holds one of
// \ / : * ? " < > |.
std::string ObjectFileName(std::string_view entry);

// "a.b.c.qx.temp" for the n-th generated name: c counts 0 to 10000, then b advances,
// and so on.
std::string GeneratedName(uint64_t n);

// The next generated name of this process: 0.0.0.qx.temp, 0.0.1.qx.temp, ...
std::string NextGeneratedName();

}  // namespace engine

#endif  // QX_ENGINE_PROBES_PAGE_OBJECTS_H_
