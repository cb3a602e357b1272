/*
 * Finds the image and embedded object addresses in a saved page, completes them against the page's
 * address and picks file names for them. Collect needs a page that Open has opened and reads it
 * once for each kind of tag: CollectTag selects the lines, ParseTags cuts out the tags and
 * SrcValue takes their values. CollectTag and ParseTags advance the same stream, so a line joined
 * to an unfinished tag is not read again in that pass. ResolveObjectUrl climbs folders through
 * BaseFolderOf, and ObjectFileName falls back on a process-wide counter.
 */
#include "engine/probes/page_objects.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <unordered_set>

namespace engine {
namespace {

constexpr uint64_t kPartValues = 10001;  // each part of a generated name runs 0..10000

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 may have, hence the
  // cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::atomic<uint64_t> g_generated{0};

}  // namespace

bool CHtmlIncludeScanner::Open(const std::string& path) {
  page_.open(path, std::ios::in);
  return page_.is_open();
}

bool CHtmlIncludeScanner::Collect(std::vector<std::string>* images,
                                  std::vector<std::string>* embeds) {
  if (!page_.is_open()) return false;
  CollectTag("<img", images);
  CollectTag("<embed", embeds);
  return true;
}

void CHtmlIncludeScanner::CollectTag(std::string_view tag, std::vector<std::string>* values) {
  // Values already in the caller's list count as listed, so they are not added a second time.
  std::unordered_set<std::string> listed(values->begin(), values->end());
  // The previous pass ended with the stream's fail bit set, and seekg does nothing on a failed
  // stream: without clear the "<embed" pass would find no lines.
  page_.clear();
  page_.seekg(0);
  std::string line;
  while (std::getline(page_, line)) {
    line = Lower(std::move(line));
    if (line.find(tag) == std::string::npos) continue;
    std::vector<std::string> found = ParseTags(std::move(line), tag);
    // Later tags of one line come first.
    for (auto value = found.rbegin(); value != found.rend(); ++value) {
      // insert copies the value before push_back moves it away; the order of the two must stay.
      if (!value->empty() && listed.insert(*value).second) values->push_back(std::move(*value));
    }
  }
}

std::vector<std::string> CHtmlIncludeScanner::ParseTags(std::string line, std::string_view tag) {
  // The line grows by the next lines of the page while a tag's ">" has not come; each
  // part of it is searched once.
  std::vector<std::string> found;
  size_t start = line.find(tag);
  while (start != std::string::npos) {
    size_t end = line.find('>', start);
    std::string next;
    while (end == std::string::npos && std::getline(page_, next)) {
      // The text before this point is known to hold no ">" after the tag's start, so the search
      // resumes at the joined part. The added space stands for the line break and keeps "<img" and
      // "src" apart.
      size_t searched = line.size();
      line += ' ';
      line += Lower(std::move(next));
      end = line.find('>', searched);
    }
    if (end == std::string::npos) break;  // the page ends first: the tag is dropped
    found.push_back(SrcValue(std::string_view(line).substr(start, end + 1 - start)));
    // Tags that begin in a joined line are found here, as CollectTag will not see that line. They
    // also count as later tags of the first line and so come before it in the list.
    start = line.find(tag, end + 1);
  }
  return found;
}

std::string SrcValue(std::string_view tag_text) {
  size_t src = tag_text.find("src");
  if (src == std::string_view::npos) return "";
  size_t start = tag_text.find('=', src);
  if (start == std::string_view::npos) return "";
  start = tag_text.find_first_not_of(' ', start + 1);
  if (start == std::string_view::npos) return "";
  // Starting one past the first character is what makes "src=>" yield ">" instead of an empty
  // value.
  size_t end = tag_text.find_first_of(" >", start + 1);
  std::string_view value =
      tag_text.substr(start, end == std::string_view::npos ? end : end - start);
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
  return std::string(value);
}

bool IsCompleteUrl(std::string_view entry) {
  size_t colon = entry.find(':');
  // Ruling out a colon at 0 also guarantees that entry[0] exists for the next check.
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(entry[0]))) return false;
  return std::all_of(entry.begin(), entry.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string BaseFolderOf(std::string url, int count) {
  if (!url.empty() && url.back() == '/') url.pop_back();
  size_t slash = url.rfind('/');
  if (count == 1) {
    size_t dot = url.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return url + "/";
  }
  if (slash != std::string::npos) {
    std::string_view before = std::string_view(url).substr(0, slash);
    if (before.size() < 2 || before.substr(before.size() - 2) != ":/") url.erase(slash);
  }
  if (url.empty() || url.back() != '/') url += '/';
  return url;
}

std::string ResolveObjectUrl(std::string entry, const std::string& page_url) {
  if (IsCompleteUrl(entry)) return entry;
  if (!entry.empty() && entry.front() == '/') entry.erase(0, 1);
  int count = 0;
  std::string base = page_url;
  while (entry.compare(0, 3, "../") == 0) {
    base = BaseFolderOf(base, ++count);
    entry.erase(0, 3);
  }
  base = BaseFolderOf(base, ++count);
  return base + entry;
}

std::string ObjectFileName(std::string_view entry) {
  size_t cut = entry.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? entry : entry.substr(cut + 1);
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:*?\"<>|") != std::string_view::npos) {
    return NextGeneratedName();
  }
  return std::string(name);
}

std::string GeneratedName(uint64_t n) {
  // The parts are the digits of n in base 10001: n = 10001 gives 0.1.0. After 10001 cubed names
  // the sequence starts again at 0.0.0.
  uint64_t c = n % kPartValues;
  uint64_t b = n / kPartValues % kPartValues;
  uint64_t a = n / (kPartValues * kPartValues) % kPartValues;
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + ".qx.temp";
}

// fetch_add hands each caller its own number, so threads cannot draw the same one at the same
// time.
std::string NextGeneratedName() { return GeneratedName(g_generated.fetch_add(1)); }

}  // namespace engine
