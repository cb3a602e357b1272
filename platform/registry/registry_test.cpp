/*
 * Checks the registry through real files in temporary folders, from single values up to two
 * processes writing at once. Several tests go around Store, writing the file directly or reading
 * its bytes and mode, to tell what is on disk from what the process remembers. The settings tests
 * point QUOLVANIX_REGISTRY at their own file, because those functions open the default store.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/registry/settings.h"
#include "tests/support/test_support.h"

namespace registry {
namespace {

constexpr char kKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\PRYL\\Quolvanix\\Settings";

// The folder is missing as well, so the read finds neither a lock file nor a registry and must
// manage without both.
TEST(RegistryStore, MissingFileReadsAsEmpty) {
  qxtest::TempDir dir;
  Store store(dir.File("none/registry"));
  EXPECT_FALSE(store.GetString(kKey, "Path").has_value());
  EXPECT_TRUE(store.Read()->SubKeys("HKLM").empty());
}

// Reads share the tree parsed last while the file is unchanged; any change made
// elsewhere (another process's rewrite, a hand edit in place) is read at once.
TEST(RegistryStore, AChangedFileIsReadAgain) {
  qxtest::TempDir dir;
  const std::string path = dir.File("registry");
  Store store(path);
  store.SetString(kKey, "Port", "8080");
  std::shared_ptr<const Tree> first = store.Read();
  EXPECT_EQ(store.Read(), first) << "an unchanged file is not parsed again";

  // Writes without Store, so the parsed tree is not dropped and only the comparison of file
  // versions can reveal the change.
  auto write_elsewhere = [&](const std::string& port, bool in_place) {
    Tree tree = *first;
    tree.Set(kKey, "Port", port);
    const std::string target = in_place ? path : path + ".new";
    std::ofstream(target, std::ios::trunc) << tree.Serialize();
    if (!in_place) {
      ASSERT_EQ(::rename(target.c_str(), path.c_str()), 0);
    }
  };
  // The first two replace the file with one of the same size, so inode and times must tell them
  // apart. The edits in place change the size, from four digits to two and back to four, and so do
  // not depend on how fine the file's clock is.
  const struct {
    const char* port;
    bool in_place;
  } changes[] = {{"8081", false}, {"8082", false}, {"80", true}, {"8083", true}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.port);
    write_elsewhere(change.port, change.in_place);
    EXPECT_EQ(store.GetString(kKey, "Port"), change.port);
  }
}

TEST(RegistryStore, ValuesRoundTripThroughTheFile) {
  qxtest::TempDir dir;
  Store store(dir.File("sub/registry"));
  // Holds each character that Escape treats specially, and brackets, which must not be taken for a
  // key line inside a value.
  const std::string awkward = "a \"quoted\"\\ text\nwith\tbreaks\r and [brackets]";
  store.SetString(kKey, "Path", "/opt/qx");
  store.SetString(kKey, "Odd", awkward);
  store.SetNumber(kKey, "Port", -25);
  store.SetString(kKey, "", "default value");

  // The last write dropped the parsed tree, so these values come from parsing the file's text.
  Store again(store.path());
  EXPECT_EQ(again.GetString(kKey, "Path"), "/opt/qx");
  EXPECT_EQ(again.GetString(kKey, "Odd"), awkward);
  EXPECT_EQ(again.GetNumber(kKey, "Port"), -25);
  EXPECT_EQ(again.GetString(kKey, ""), "default value");

  struct stat st {};
  ASSERT_EQ(::stat(store.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RegistryStore, NamesIgnoreCaseAndRootsMayBeAbbreviated) {
  qxtest::TempDir dir;
  Store store(dir.File("registry"));
  // Differs from kKey in the root, in the case of "Software" and by a trailing separator, yet must
  // reach the same key.
  store.SetString("HKLM\\Software\\PRYL\\Quolvanix\\Settings\\", "path", "/x");
  EXPECT_EQ(store.GetString(kKey, "PATH"), "/x");
  EXPECT_EQ(store.Read()->SubKeys("HKEY_LOCAL_MACHINE\\software"),
            std::vector<std::string>{"PRYL"});
}

TEST(RegistryStore, ValueOfTheWrongTypeReadsAsMissing) {
  qxtest::TempDir dir;
  Store store(dir.File("registry"));
  store.SetNumber(kKey, "Count", 3);
  store.SetString(kKey, "Name", "x");
  EXPECT_FALSE(store.GetString(kKey, "Count").has_value());
  EXPECT_FALSE(store.GetNumber(kKey, "Name").has_value());
}

TEST(RegistryStore, DeleteKeyRemovesSubkeysOnly) {
  qxtest::TempDir dir;
  Store store(dir.File("registry"));
  // Creates {A} as a parent before it gets a value of its own; deleting {A} must take both and
  // leave CLSID and the sibling {AB}.
  store.SetString("HKCR\\CLSID\\{A}\\InprocServer32", "", "/lib/a.so");
  store.SetString("HKCR\\CLSID\\{AB}", "", "kept: a prefix but not a subkey");
  store.SetString("HKCR\\CLSID\\{A}", "", "A");
  EXPECT_TRUE(store.DeleteKey("HKCR\\CLSID\\{A}"));
  std::shared_ptr<const Tree> tree = store.Read();
  EXPECT_FALSE(tree->HasKey("HKCR\\CLSID\\{A}\\InprocServer32"));
  EXPECT_FALSE(tree->HasKey("HKCR\\CLSID\\{A}"));
  EXPECT_TRUE(tree->HasKey("HKCR\\CLSID"));
  EXPECT_EQ(store.GetString("HKCR\\CLSID\\{AB}", ""), "kept: a prefix but not a subkey");
  EXPECT_FALSE(store.DeleteKey("HKCR\\CLSID\\{A}"));
  EXPECT_FALSE(store.DeleteValue("HKCR\\CLSID\\{AB}", "nothing"));
}

// The type q is unknown, so the write fails while reading the old tree. The bytes must match
// exactly; a rewrite would at least have added the heading comment.
TEST(RegistryStore, DamagedFileIsReportedAndNotOverwritten) {
  qxtest::TempDir dir;
  const std::string path = dir.File("registry");
  qxtest::WriteFile(path, "[HKEY_LOCAL_MACHINE\\X]\n\"a\"=q:zzz\n");
  Store store(path);
  EXPECT_THROW(store.GetString("HKLM\\X", "a"), Error);
  EXPECT_THROW(store.SetString("HKLM\\X", "b", "c"), Error);
  EXPECT_EQ(qxtest::ReadFile(path), "[HKEY_LOCAL_MACHINE\\X]\n\"a\"=q:zzz\n");
}

TEST(RegistryStore, AnUnreadableFileNamesItsPathAndItsFirstBadLine) {
  // Three good lines, so the line added after them is number 4. In the garbage case the length 12
  // is given because the text contains a NUL, at which a plain C string would end.
  const std::string good = "# comment\n[HKEY_LOCAL_MACHINE\\X]\n\"a\"=s:\"1\"\n";
  const struct {
    const char* how;
    std::string text;
    const char* reported;  // after the file's path
  } cases[] = {
      {"garbage bytes", std::string("\x7f\x45LF\x01\x00\xff\nmore", 12),
       ": registry line 1: value outside a key: \"\\x7fELF\\x01\\x00\\xff\""},
      {"truncated inside a value", good + "\"b\"=s:\"/opt/qua",
       ": registry line 4: unterminated text: \"\"b\"=s:\"/opt/qua\""},
      {"one bad key line, later lines good", good + "[HKEY_LOCAL_MACHINE\\Y\n\"c\"=n:x\n",
       ": registry line 4: bad key line: \"[HKEY_LOCAL_MACHINE\\Y\""},
      {"an empty key name", good + "[\\]\n", ": registry line 4: invalid registry key name: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    qxtest::TempDir dir;
    const std::string path = dir.File("registry");
    qxtest::WriteFile(path, c.text);
    try {
      Store(path).Read();
      ADD_FAILURE() << "read";
    } catch (const Error& e) {
      // rfind at position 0 tests for a beginning, so a case may leave out the end of the message,
      // as the empty key name does with the quoted line.
      EXPECT_EQ(std::string(e.what()).rfind(path + c.reported, 0), 0u) << e.what();
    }
  }
}

TEST(RegistryStore, FailedEditWritesNothing) {
  qxtest::TempDir dir;
  Store store(dir.File("registry"));
  store.SetString(kKey, "A", "1");
  // The change is made before the throw, so this also shows that the edit worked on a copy: the
  // tree shared by readers still says "1".
  EXPECT_THROW(store.Edit([](Tree& tree) {
    tree.Set(kKey, "A", std::string("2"));
    throw Error("stop");
  }),
               Error);
  EXPECT_EQ(store.GetString(kKey, "A"), "1");
}

// Many writers in two processes, two threads each: every value survives.
TEST(RegistryStore, ConcurrentWritersLoseNothing) {
  qxtest::TempDir dir;
  const std::string path = dir.File("registry");
  constexpr int kPerWriter = 40;
  // Each value costs a full read and rewrite of the file, so a writer that worked from an outdated
  // tree would erase values of the others. The tags keep the names of the four writers apart.
  auto write_some = [&](const std::string& tag) {
    Store store(path);
    for (int i = 0; i < kPerWriter; ++i) store.SetNumber(kKey, tag + std::to_string(i), i);
  };
  // Forked before this test starts a thread, as a child continues with the calling thread alone.
  // The child leaves by _exit, so it does not go on to run the remaining tests.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::thread t([&] { write_some("c1-"); });
    write_some("c2-");
    t.join();
    ::_exit(0);
  }
  std::thread t([&] { write_some("p1-"); });
  write_some("p2-");
  t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::shared_ptr<const Tree> tree = Store(path).Read();
  // Four writers with 40 values each: 160 names.
  EXPECT_EQ(tree->ValueNames(kKey).size(), 4u * kPerWriter);
  for (const char* tag : {"c1-", "c2-", "p1-", "p2-"})
    for (int i = 0; i < kPerWriter; ++i) {
      const Value* v = tree->Get(kKey, std::string(tag) + std::to_string(i));
      ASSERT_NE(v, nullptr) << tag << i;
      EXPECT_EQ(std::get<int64_t>(*v), i);
    }
}

TEST(Settings, DefaultsUnlessSetWithTheRightType) {
  qxtest::TempDir dir;
  qxtest::ScopedEnv env("QUOLVANIX_REGISTRY", dir.File("registry"));
  EXPECT_EQ(Setting("ReturnText", "WOLBEK"), "WOLBEK");
  SetSetting("ReturnText", "ABCDEF");
  EXPECT_EQ(Setting("ReturnText", "WOLBEK"), "ABCDEF");
  // The stored value is a string, so asking for a number gives the default.
  EXPECT_EQ(NumberSetting("ReturnText", 7), 7);
  Store::Default().SetNumber(kSettingsKey, "SmtpTimeout", 12);
  EXPECT_EQ(NumberSetting("SmtpTimeout", 30), 12);
}

// Takes the rules of DefaultPath in order. With the variable out of the way the result depends on
// the user running the test: root gets the path under /etc, and XDG_CONFIG_HOME counts for others.
TEST(Settings, DefaultPathFollowsTheEnvironment) {
  qxtest::ScopedEnv env("QUOLVANIX_REGISTRY", "/some/where/registry");
  EXPECT_EQ(Store::DefaultPath(), "/some/where/registry");
  qxtest::ScopedEnv unset("QUOLVANIX_REGISTRY", std::nullopt);
  if (::geteuid() == 0) {
    EXPECT_EQ(Store::DefaultPath(), "/etc/quolvanix/registry");
  } else {
    qxtest::ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(Store::DefaultPath(), "/cfg/quolvanix/registry");
  }
}

}  // namespace
}  // namespace registry
