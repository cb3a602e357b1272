// A VFS of the tests' own over the process's default one, whose files call a hook before
// each write (a truncation and a sync count as writes): SQLite offers no hook inside a commit or a
// fold of the journal, and this holds one in the middle of its writes (the hook waits there, under
// SQLite's own file locks, which is what it is for).
#ifndef QX_TESTS_SUPPORT_HOLDING_VFS_H_
#define QX_TESTS_SUPPORT_HOLDING_VFS_H_

#include <chrono>
#include <string>

#include "common/mutex.h"
#include "platform/ado/connection.h"

namespace qxtest {

// The file a write goes to.
enum class WrittenFile { kDatabase, kJournal, kOther };  // main file, WAL journal, other

// Called on the writing thread before each write through the VFS.
class WriteHook {
 public:
  virtual void BeforeWrite(WrittenFile file) = 0;

 protected:
  ~WriteHook() = default;
};

// Opens `connection` on `path` with `options` through the VFS, which its files keep
// using (a connection with a write fence: beneath its fence).
void OpenHolding(ado::Connection& connection, const std::string& path,
                 const ado::Connection::Options& options = {});

// Makes the VFS the process's default (`on`), or gives the default back: every connection
// opened meanwhile goes through it, the connections of the servers the process loaded
// too (a connection with a write fence: beneath its fence).
void MakeHoldingDefault(bool on);

// Sets the hook that every write through the VFS calls first; nullptr for none. A hook
// outlives every write that may call it: it is cleared only once the threads that write
// through the VFS are done.
void SetWriteHook(WriteHook* hook);

// Holds the writes into WAL journals: from Hold on, each waits until Release, at most
// kBound (a test whose release never comes fails rather than hangs).
class JournalHold final : public WriteHook {
 public:
  static constexpr std::chrono::seconds kBound{120};

  void BeforeWrite(WrittenFile file) override;
  void Hold();
  // Waits up to `timeout` for a write to wait: true when one does.
  bool WaitUntilHeld(std::chrono::milliseconds timeout);
  void Release();

 private:
  qx::Mutex mutex_;
  qx::CondVar changed_;
  bool holding_ QX_GUARDED_BY(mutex_) = false;
  int held_ QX_GUARDED_BY(mutex_) = 0;  // writes waiting now
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_HOLDING_VFS_H_
