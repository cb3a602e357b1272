// Journal files that tests write themselves: export text turned into a journal file by
// systemd-journal-remote, which sd-journal then reads like any other. No journald needs
// to run. Used from the test's main thread.
#ifndef QX_TESTS_SUPPORT_JOURNAL_FILES_H_
#define QX_TESTS_SUPPORT_JOURNAL_FILES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qxtest {

// One journal record: when the journal took it and its fields (name, value), such as
// {"SYSLOG_IDENTIFIER", "sshd"}. Values hold no line ends.
struct JournalEntry {
  int64_t time_usec = 0;
  std::vector<std::pair<std::string, std::string>> fields;
};

// Writes `entries`, oldest first, as the journal file `path` (a name ending in
// ".journal"). A failure is a test failure.
void WriteJournal(const std::string& path, const std::vector<JournalEntry>& entries);

// The wall-clock time now in microseconds since the epoch, as the journal counts.
int64_t NowUsec();

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_JOURNAL_FILES_H_
