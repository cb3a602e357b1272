// The system's registry: a tree of keys holding named string and number values, kept in
// one text file. Every operation reads or rewrites the file under a file lock, so several
// threads and processes can use one file; a write replaces the file atomically (temporary
// file and rename) and leaves it readable by its owner only. A Store is cheap to copy and
// safe to use from any thread.
#ifndef QX_PLATFORM_REGISTRY_REGISTRY_H_
#define QX_PLATFORM_REGISTRY_REGISTRY_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace registry {

// Raised when the file cannot be read, parsed or written. The file is never rewritten
// from a copy that failed to parse, so a damaged file loses nothing more.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
  // The errno of a failed system call, 0 for a file that does not parse.
  int code() const { return code_; }

 private:
  int code_;
};

// Orders names without regard to ASCII letter case, as key and value names compare.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

using Value = std::variant<std::string, int64_t>;

// The whole tree in memory. Key paths are written with "\" between names and begin
// with a root such as HKEY_LOCAL_MACHINE (HKLM, HKCR and HKCU are accepted and stored
// in full). The empty value name is the key's default value.
class Tree {
 public:
  // Parses the file's text; throws Error on the first malformed line, naming its number
  // and quoting it.
  static Tree Parse(std::string_view text);
  std::string Serialize() const;

  bool HasKey(std::string_view key) const;
  const Value* Get(std::string_view key, std::string_view name) const;
  std::vector<std::string> SubKeys(std::string_view key) const;
  std::vector<std::string> ValueNames(std::string_view key) const;

  // Setting a value creates the key and its parents.
  void Set(std::string_view key, std::string_view name, Value value);
  void CreateKey(std::string_view key);
  // Both answer whether something was removed. DeleteKey removes the subkeys too.
  bool DeleteValue(std::string_view key, std::string_view name);
  bool DeleteKey(std::string_view key);

 private:
  using Values = std::map<std::string, Value, NoCaseLess>;
  // One line that is neither empty nor a comment; `current` is the key of the values
  // that follow.
  static void ParseLine(Tree& tree, Values*& current, std::string_view line, int line_number);
  std::map<std::string, Values, NoCaseLess> keys_;
};

// Turns a key path into its stored spelling: abbreviated roots written out, no leading,
// trailing or doubled "\".
std::string NormalizeKey(std::string_view key);

class Store {
 public:
  explicit Store(std::string path);

  // The registry of this process: $QUOLVANIX_REGISTRY, else /etc/quolvanix/registry
  // for root, else $XDG_CONFIG_HOME/quolvanix/registry (or ~/.config/...).
  static Store Default();
  static std::string DefaultPath();

  const std::string& path() const { return path_; }

  // A missing file reads as an empty tree. A value of another type than asked for
  // reads as missing. A file unchanged since this process last read it (the same inode,
  // size and times) is not parsed again; its tree is shared, read-only.
  std::shared_ptr<const Tree> Read() const;
  std::optional<std::string> GetString(std::string_view key, std::string_view name) const;
  std::optional<int64_t> GetNumber(std::string_view key, std::string_view name) const;

  void SetString(std::string_view key, std::string_view name, std::string_view value);
  void SetNumber(std::string_view key, std::string_view name, int64_t value);
  bool DeleteValue(std::string_view key, std::string_view name);
  bool DeleteKey(std::string_view key);

  // Applies several changes under one lock and writes them at once; when `edit`
  // throws, nothing is written.
  void Edit(const std::function<void(Tree&)>& edit);

 private:
  std::string path_;
};

}  // namespace registry

#endif  // QX_PLATFORM_REGISTRY_REGISTRY_H_
