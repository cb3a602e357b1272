/*
 * Builds journal files for tests by writing the records in the journal's text export form beside
 * the target and having systemd-journal-remote convert them. WriteJournal waits for the converter
 * to end, so the file is complete when it returns; NowUsec gives times in the unit that its
 * entries use.
 */
#include "tests/support/journal_files.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/support/test_support.h"

extern char** environ;

namespace qxtest {
namespace {

constexpr char kJournalRemote[] = "/lib/systemd/systemd-journal-remote";
constexpr char kBootId[] = "0123456789abcdef0123456789abcdef";

}  // namespace

void WriteJournal(const std::string& path, const std::vector<JournalEntry>& entries) {
  std::string text;
  // Every record is of one boot, within which the journal orders records by monotonic
  // time: it equals the wall-clock time here, so both orders agree.
  for (const JournalEntry& entry : entries) {
    text += "__REALTIME_TIMESTAMP=" + std::to_string(entry.time_usec) + "\n";
    text += "__MONOTONIC_TIMESTAMP=" + std::to_string(entry.time_usec) + "\n";
    text += std::string("_BOOT_ID=") + kBootId + "\n";
    text += "MESSAGE=test record\n";
    for (const auto& [name, value] : entry.fields) text += name + "=" + value + "\n";
    // The empty line ends a record; without it the next entry's fields would join this one.
    text += "\n";
  }
  std::string export_file = path + ".export";
  WriteFile(export_file, text);

  std::vector<std::string> argv = {kJournalRemote, "-o", path, export_file};
  std::vector<char*> args;
  // The pointers lead into argv's strings, so argv must stay unchanged until the spawn.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, kJournalRemote, nullptr, nullptr, args.data(), environ);
  ASSERT_EQ(rc, 0) << "cannot start " << kJournalRemote << ": " << std::strerror(rc);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A failure returns before the removal below, so the export file named in the message stays on
  // disk.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << kJournalRemote << " failed on " << export_file;
  std::remove(export_file.c_str());
}

int64_t NowUsec() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace qxtest
