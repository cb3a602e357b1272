/*
 * Keeps a tree of keys and values in a text file that threads and processes share. A read compares
 * the file's identity, size and times with those of the tree parsed last and parses the text again
 * when they differ. A change takes an exclusive lock, edits a copy of the tree in memory, writes
 * it to a temporary file and renames that over the old one. Paths go through NormalizeKey before
 * they reach the map, whose order ignores ASCII case. What Serialize writes must stay readable to
 * Parse.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

namespace registry {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The failure of a system call on `path`, with its errno.
Error ErrnoError(const std::string& what, const std::string& path) {
  // Copied first, because building the message may change errno.
  const int code = errno;
  return Error(what + " " + path + ": " + std::strerror(code), code);
}

// Keeps the text on one line, since Parse splits the file at line feeds before it looks at quotes.
// A tab becomes the two characters \t, which Unescape turns back.
std::string Escape(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// Reads a quoted text starting at line[pos] (the opening quote); returns the position
// after the closing quote.
size_t Unescape(std::string_view line, size_t pos, std::string* out, int line_number) {
  if (pos >= line.size() || line[pos] != '"')
    throw Error("registry line " + std::to_string(line_number) + ": quoted text expected");
  ++pos;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return pos;
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash at the very end escapes nothing; the line is reported as unterminated.
    if (pos >= line.size()) break;
    char e = line[pos++];
    switch (e) {
      case 'n':
        out->push_back('\n');
        break;
      case 'r':
        out->push_back('\r');
        break;
      case 't':
        out->push_back('\t');
        break;
      default:
        out->push_back(e);
    }
  }
  throw Error("registry line " + std::to_string(line_number) + ": unterminated text");
}

// A line of the file as a message quotes it: its first 80 bytes, those that are not
// printable ASCII written as \xNN.
std::string Shown(std::string_view line) {
  constexpr size_t kShownBytes = 80;
  std::string out = "\"";
  // As unsigned char, a byte from 0x80 up stays positive; a negative one would print as more than
  // two hex digits.
  for (unsigned char c : line.substr(0, kShownBytes)) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += line.size() > kShownBytes ? "\"..." : "\"";
  return out;
}

// Expects a normalized name. A bracket or line break would spoil the [key] line in the file, and a
// path of separators alone arrives here empty.
void CheckKeyName(std::string_view key) {
  if (key.empty() || key.find_first_of("[]\n\r") != std::string_view::npos)
    throw Error("invalid registry key name: " + std::string(key));
}

// Holds a lock on the registry's lock file for the life of the object.
class FileLock {
 public:
  FileLock(const std::string& path, bool exclusive, bool create) {
    // The lock lies on a file of its own: a write replaces the registry file, and a lock on the
    // replaced one would not hold back those who open the new one.
    std::string lock_path = path + ".lock";
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd_ < 0) {
      // A reader then goes on without a lock; as writers replace the file by rename, it still
      // opens either the old text or the new one, whole.
      if (!create && (errno == ENOENT || errno == EACCES)) return;  // nothing to lock yet
      throw ErrnoError("cannot open lock file", lock_path);
    }
    // flock belongs to the open file, and each FileLock opens it anew, so two threads of one
    // process exclude each other as two processes do.
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw ErrnoError("cannot lock", lock_path);
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// Works from the top down and leaves out the last part, the file: /a/b/registry gives /a and /a/b.
// The search starts at 1 to pass over the leading slash. A folder another process has just made is
// accepted.
void MakeParentDirectories(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
      throw ErrnoError("cannot create folder", dir);
  }
}

// What tells one version of a registry file from another: a rewrite replaces the file
// (a new inode), an edit in place changes its size or times.
struct FileVersion {
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
  timespec changed;

  static FileVersion Of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const FileVersion& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The tree last parsed from each file of this process, so that the many look-ups of
// object creation do not parse an unchanged file again. A write of this process drops
// the file's entry.
class ParsedTrees {
 public:
  // Created once even if threads race for it, and not destroyed, so it can still be used while the
  // process exits.
  static ParsedTrees& Instance() {
    static ParsedTrees* trees = new ParsedTrees();
    return *trees;
  }
  // Null for an unknown path or another version. The shared pointer keeps a tree alive for its
  // readers after Drop or Keep lets go of it.
  std::shared_ptr<const Tree> Find(const std::string& path, const FileVersion& version) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = trees_.find(path);
    if (it == trees_.end() || !(it->second.first == version)) return nullptr;
    return it->second.second;
  }
  void Keep(const std::string& path, const FileVersion& version, std::shared_ptr<const Tree> tree) {
    std::lock_guard<std::mutex> lock(mutex_);
    trees_[path] = {version, std::move(tree)};
  }
  void Drop(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    trees_.erase(path);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<FileVersion, std::shared_ptr<const Tree>>> trees_;
};

// A missing file gives an empty tree, which is not kept. Failures throw before Keep, so a damaged
// file is parsed and reported anew by the next read.
std::shared_ptr<const Tree> ReadShared(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::make_shared<const Tree>();
    throw ErrnoError("cannot read registry", path);
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    throw ErrnoError("cannot read registry", path);
  }
  // Taken from the open descriptor, so it describes the file whose bytes are read even if the path
  // is replaced meanwhile. Taken before reading, so a later edit in place does not pass for the
  // version kept.
  const FileVersion version = FileVersion::Of(info);
  if (std::shared_ptr<const Tree> tree = ParsedTrees::Instance().Find(path, version)) {
    ::close(fd);
    return tree;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw ErrnoError("cannot read registry", path);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  std::shared_ptr<const Tree> tree;
  try {
    tree = std::make_shared<const Tree>(Tree::Parse(text));
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
  ParsedTrees::Instance().Keep(path, version, tree);
  return tree;
}

// The caller holds the exclusive lock. The temporary file lies beside the target because rename
// works within one file system.
void WriteUnlocked(const std::string& path, const Tree& tree) {
  static std::atomic<unsigned> sequence{0};
  // Process id and counter keep names apart between processes and threads, as in
  // registry.tmp.412.0 and registry.tmp.412.1.
  std::string temp =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(sequence.fetch_add(1));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ErrnoError("cannot write registry", temp);
  std::string text = tree.Serialize();
  const char* p = text.data();
  size_t left = text.size();
  bool ok = true;
  // write may take fewer bytes than offered, so the loop goes on with the rest.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename, or a crash could leave the registry's name
  // on an incomplete file.
  if (ok && ::fsync(fd) != 0) ok = false;
  // close and unlink can change errno; the code of the step that failed is kept for the message.
  int saved = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    if (ok) saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    throw ErrnoError("cannot write registry", path);
  }
}

}  // namespace

// After an equal start the shorter name comes first: "ab" precedes "ABC". "Path" and "PATH" are
// neither less than the other, so a map holds one entry for both, spelled as first inserted.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Joins the parts that are not empty: "\hklm\\Software\" becomes "HKEY_LOCAL_MACHINE\Software".
// Only the first part is looked up as a root, and a path already normalized comes out unchanged.
std::string NormalizeKey(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.push_back(key.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (i == 0) {
      if (EqualNoCase(part, "HKLM"))
        part = "HKEY_LOCAL_MACHINE";
      else if (EqualNoCase(part, "HKCR"))
        part = "HKEY_CLASSES_ROOT";
      else if (EqualNoCase(part, "HKCU"))
        part = "HKEY_CURRENT_USER";
    }
    if (i > 0) out += '\\';
    out.append(part);
  }
  return out;
}

// `current` carries the open key from line to line; it points into a map, whose entries do not
// move as others are added. A key listed twice gathers the values of both places, and of two
// values with one name the later wins.
Tree Tree::Parse(std::string_view text) {
  Tree tree;
  Values* current = nullptr;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    try {
      ParseLine(tree, current, line, line_number);
    } catch (const Error& e) {
      // The line itself, so that whoever repairs the file finds it.
      throw Error(std::string(e.what()) + ": " + Shown(line));
    }
  }
  return tree;
}

void Tree::ParseLine(Tree& tree, Values*& current, std::string_view line, int line_number) {
  if (line[0] == '[') {
    // A lone "[" fails here too, so the substr below has both brackets to cut off.
    if (line.back() != ']')
      throw Error("registry line " + std::to_string(line_number) + ": bad key line");
    std::string key = NormalizeKey(line.substr(1, line.size() - 2));
    try {
      CheckKeyName(key);
    } catch (const Error& e) {
      throw Error("registry line " + std::to_string(line_number) + ": " + e.what());
    }
    // Enters the key even if no value follows; unlike CreateKey, this does not add its parents.
    current = &tree.keys_[key];
    return;
  }
  if (current == nullptr)
    throw Error("registry line " + std::to_string(line_number) + ": value outside a key");
  std::string name;
  size_t at = 0;
  if (line[0] == '@') {
    at = 1;
  } else {
    at = Unescape(line, 0, &name, line_number);
  }
  // At the end of the line substr gives an empty text, so a line that stops after the name fails
  // here.
  if (line.substr(at, 1) != "=")
    throw Error("registry line " + std::to_string(line_number) + ": '=' expected");
  ++at;
  if (line.substr(at, 2) == "s:") {
    std::string value;
    size_t after = Unescape(line, at + 2, &value, line_number);
    if (after != line.size())
      throw Error("registry line " + std::to_string(line_number) + ": text after value");
    (*current)[name] = std::move(value);
  } else if (line.substr(at, 2) == "n:") {
    std::string digits(line.substr(at + 2));
    char* stop = nullptr;
    // Overflow shows in errno, which strtoll does not clear on success: 9223372036854775808, one
    // too many for int64_t, gives ERANGE. "12x" leaves stop at the x, while an empty text needs
    // its own test because stop is then at the final NUL.
    errno = 0;
    long long number = std::strtoll(digits.c_str(), &stop, 10);
    if (digits.empty() || *stop != '\0' || errno == ERANGE)
      throw Error("registry line " + std::to_string(line_number) + ": bad number");
    (*current)[name] = static_cast<int64_t>(number);
  } else {
    throw Error("registry line " + std::to_string(line_number) + ": unknown value type");
  }
}

// Writes in map order. Comments in the file that was read are not part of the tree, so a rewrite
// drops them; a key without values keeps its line.
std::string Tree::Serialize() const {
  std::ostringstream out;
  out << "# Quolvanix registry. Written by the system; edit only while it is not running.\n";
  for (const auto& [key, values] : keys_) {
    out << '[' << key << "]\n";
    for (const auto& [name, value] : values) {
      if (name.empty())
        out << '@';
      else
        out << Escape(name);
      if (const auto* text = std::get_if<std::string>(&value))
        out << "=s:" << Escape(*text) << '\n';
      else
        out << "=n:" << std::get<int64_t>(value) << '\n';
    }
  }
  return out.str();
}

bool Tree::HasKey(std::string_view key) const { return keys_.count(NormalizeKey(key)) != 0; }

// Null for a missing key or value. The pointer leads into the tree and holds while the tree lives
// and the value is not deleted.
const Value* Tree::Get(std::string_view key, std::string_view name) const {
  auto k = keys_.find(NormalizeKey(key));
  if (k == keys_.end()) return nullptr;
  auto v = k->second.find(name);
  return v == k->second.end() ? nullptr : &v->second;
}

std::vector<std::string> Tree::SubKeys(std::string_view key) const {
  std::string prefix = NormalizeKey(key) + "\\";
  std::set<std::string, NoCaseLess> names;
  // Keys with a common prefix lie side by side, so the scan can stop at the first without it. For
  // "HKLM", a stored "HKEY_LOCAL_MACHINE\SOFTWARE\PRYL" yields "SOFTWARE"; the set merges repeats.
  for (auto it = keys_.lower_bound(prefix); it != keys_.end(); ++it) {
    if (it->first.size() < prefix.size() ||
        !EqualNoCase(std::string_view(it->first).substr(0, prefix.size()), prefix))
      break;
    std::string rest = it->first.substr(prefix.size());
    names.insert(rest.substr(0, rest.find('\\')));
  }
  return {names.begin(), names.end()};
}

std::vector<std::string> Tree::ValueNames(std::string_view key) const {
  std::vector<std::string> names;
  auto k = keys_.find(NormalizeKey(key));
  if (k != keys_.end())
    for (const auto& entry : k->second) names.push_back(entry.first);
  return names;
}

// Checks the name before adding anything, then enters parents from the root down: "HKCR\CLSID"
// adds HKEY_CLASSES_ROOT first. Keys that exist keep their values.
void Tree::CreateKey(std::string_view key) {
  std::string normal = NormalizeKey(key);
  CheckKeyName(normal);
  for (size_t slash = normal.find('\\'); slash != std::string::npos;
       slash = normal.find('\\', slash + 1))
    keys_.try_emplace(normal.substr(0, slash));
  keys_.try_emplace(normal);
}

void Tree::Set(std::string_view key, std::string_view name, Value value) {
  if (name.find_first_of("\n\r") != std::string_view::npos)
    throw Error("invalid registry value name");
  CreateKey(key);
  keys_[NormalizeKey(key)][std::string(name)] = std::move(value);
}

// The key stays, even without any values left.
bool Tree::DeleteValue(std::string_view key, std::string_view name) {
  auto k = keys_.find(NormalizeKey(key));
  if (k == keys_.end()) return false;
  auto v = k->second.find(name);
  if (v == k->second.end()) return false;
  k->second.erase(v);
  return true;
}

// The "\" that ends the prefix spares "A\BC" when "A\B" is deleted. Answers true also when only
// subkeys existed, as a file may lack a line for the parent.
bool Tree::DeleteKey(std::string_view key) {
  std::string normal = NormalizeKey(key);
  bool removed = keys_.erase(normal) != 0;
  std::string prefix = normal + "\\";
  auto it = keys_.lower_bound(prefix);
  while (it != keys_.end() && it->first.size() >= prefix.size() &&
         EqualNoCase(std::string_view(it->first).substr(0, prefix.size()), prefix)) {
    it = keys_.erase(it);
    removed = true;
  }
  return removed;
}

Store::Store(std::string path) : path_(std::move(path)) {}

// The first rule that fits wins, and an empty variable counts as unset. A relative XDG_CONFIG_HOME
// or HOME is passed over; without a usable HOME the user database is asked.
std::string Store::DefaultPath() {
  if (const char* env = std::getenv("QUOLVANIX_REGISTRY"); env != nullptr && *env != '\0')
    return env;
  if (::geteuid() == 0) return "/etc/quolvanix/registry";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/')
    return std::string(xdg) + "/quolvanix/registry";
  const char* home = std::getenv("HOME");
  std::string base;
  if (home != nullptr && *home == '/') {
    base = home;
  } else if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr) {
    base = pw->pw_dir;
  } else {
    base = "/tmp";
  }
  return base + "/.config/quolvanix/registry";
}

Store Store::Default() { return Store(DefaultPath()); }

// The tree outlives the lock because it is const and a later write does not touch it. Reading
// creates no lock file.
std::shared_ptr<const Tree> Store::Read() const {
  FileLock lock(path_, /*exclusive=*/false, /*create=*/false);
  return ReadShared(path_);
}

std::optional<std::string> Store::GetString(std::string_view key, std::string_view name) const {
  std::shared_ptr<const Tree> tree = Read();
  const Value* value = tree->Get(key, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return std::nullopt;
}

std::optional<int64_t> Store::GetNumber(std::string_view key, std::string_view name) const {
  std::shared_ptr<const Tree> tree = Read();
  const Value* value = tree->Get(key, name);
  if (value == nullptr) return std::nullopt;
  if (const auto* number = std::get_if<int64_t>(value)) return *number;
  return std::nullopt;
}

// One exclusive lock spans reading, editing and writing, so no change made through another Store
// is lost. `edit` must use the tree it is given: a Store call on the same path would wait for the
// lock held here.
void Store::Edit(const std::function<void(Tree&)>& edit) {
  MakeParentDirectories(path_);
  FileLock lock(path_, /*exclusive=*/true, /*create=*/true);
  // A copy, as readers may hold the shared tree; an edit that throws leaves that one as it was.
  Tree tree = *ReadShared(path_);
  edit(tree);
  // Done before the write, so the old tree is forgotten whether or not the write succeeds.
  ParsedTrees::Instance().Drop(path_);
  WriteUnlocked(path_, tree);
}

void Store::SetString(std::string_view key, std::string_view name, std::string_view value) {
  Edit([&](Tree& tree) { tree.Set(key, name, std::string(value)); });
}

void Store::SetNumber(std::string_view key, std::string_view name, int64_t value) {
  Edit([&](Tree& tree) { tree.Set(key, name, value); });
}

// The file is rewritten even if nothing was removed.
bool Store::DeleteValue(std::string_view key, std::string_view name) {
  bool removed = false;
  Edit([&](Tree& tree) { removed = tree.DeleteValue(key, name); });
  return removed;
}

bool Store::DeleteKey(std::string_view key) {
  bool removed = false;
  Edit([&](Tree& tree) { removed = tree.DeleteKey(key); });
  return removed;
}

}  // namespace registry
