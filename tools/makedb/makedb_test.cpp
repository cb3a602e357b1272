/*
 * Runs the built makedb program as a child process and judges it from outside, by its exit status,
 * its standard error and the files it leaves. RunMakedb starts the child, waits for it and returns
 * the first two as an Outcome; each test has its own TempDir.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ado/connection.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  // -1 when the child did not start or was ended by a signal; makedb itself returns 0, 1 or 2.
  int status;
  std::string errors;
};

// Runs makedb with `args`, its standard error into a file of `dir`.
Outcome RunMakedb(const qxtest::TempDir& dir, std::vector<std::string> args) {
  std::string program = qxtest::BuildDir() + "/bin/makedb";
  // These pointers refer into `program` and `args`, which must stay unchanged until the spawn; a
  // null ends the list.
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string errors = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, "cannot start makedb"};
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, qxtest::ReadFile(errors)};
}

std::string SchemaDir() { return qxtest::SourceDir() + "/data/schema"; }

TEST(MakedbTest, BuildsAnOwnerOnlyDatabase) {
  qxtest::TempDir dir;
  std::string output = dir.File("Quolvanix.mdb");
  Outcome run = RunMakedb(dir, {"--schema", SchemaDir(), "--output", output});
  ASSERT_EQ(run.status, 0) << run.errors;
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  // The mask drops the file type bits: 0100600 & 0777 is 0600.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_FALSE(fs::exists(output + ".partial"));
  ado::Connection connection;
  connection.Open(output);
  EXPECT_EQ(connection.OpenRecordset("select * from STATUS")->RecordCount(), 15);
}

TEST(MakedbTest, AFailingScriptLeavesTheFormerFileAlone) {
  qxtest::TempDir dir;
  fs::create_directory(dir.File("schema"));
  fs::copy_file(SchemaDir() + "/tables.sql", dir.File("schema/tables.sql"));
  // The first insert is valid and the second names a missing table, so the run fails after the
  // build has begun.
  qxtest::WriteFile(dir.File("schema/rows.sql"),
                    "INSERT INTO STATUS (SSRFNBR, SSDESC) VALUES (1, 'OK');\n"
                    "INSERT INTO NOSUCHTABLE (X) VALUES (1);\n");
  std::string output = dir.File("Quolvanix.mdb");
  qxtest::WriteFile(output, "former");
  Outcome run = RunMakedb(dir, {"--schema", dir.File("schema"), "--output", output});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("NOSUCHTABLE"));
  EXPECT_EQ(qxtest::ReadFile(output), "former");
  EXPECT_FALSE(fs::exists(output + ".partial"));
}

TEST(MakedbTest, RefusesIncompleteArguments) {
  qxtest::TempDir dir;
  EXPECT_EQ(RunMakedb(dir, {"--schema", SchemaDir()}).status, 2);
  // As the last argument, --output has no value to take, which is a usage error.
  EXPECT_EQ(RunMakedb(dir, {"--output"}).status, 2);
  // Complete arguments pass the usage check, so the absent folder fails the build instead: 1, not
  // 2.
  EXPECT_EQ(RunMakedb(dir, {"--schema", dir.File("none"), "--output", dir.File("x.mdb")}).status,
            1);
}

}  // namespace
