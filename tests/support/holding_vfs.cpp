/*
 * Wraps SQLite's default VFS so that a hook runs before a file is written, and supplies a hook
 * that parks journal writes. OpenFile puts a wrapper in front of the default VFS's own file;
 * FileLayer<Holding> routes the file calls through Holding, whose Write asks g_hook first and then
 * goes on to the file beneath. JournalHold shares one mutex and condition variable between the
 * writing threads and the test, which calls Hold, then WaitUntilHeld, then Release.
 */
#include "tests/support/holding_vfs.h"

#include <sqlite3.h>

#include <atomic>

#include "platform/ado/file_layer.h"

namespace qxtest {
namespace {

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the default VFS's file, just after this one in the same block
  WrittenFile kind;
};

sqlite3_vfs* g_default = nullptr;
std::atomic<WriteHook*> g_hook{nullptr};

struct Holding {
  static sqlite3_file* Beneath(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
  static int Close(sqlite3_file* file) { return Beneath(file)->pMethods->xClose(Beneath(file)); }
  template <class Call>
  static int Write(sqlite3_file* file, int, Call write) {
    if (WriteHook* hook = g_hook.load()) hook->BeforeWrite(reinterpret_cast<File*>(file)->kind);
    return write(Beneath(file));
  }
};

int OpenFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  File* held = reinterpret_cast<File*>(file);
  // SQLite allocates szOsFile bytes for a file, so held + 1 is where the default VFS's part of
  // that block begins.
  held->real = reinterpret_cast<sqlite3_file*>(held + 1);
  held->kind = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? WrittenFile::kDatabase
               : (flags & SQLITE_OPEN_WAL) != 0   ? WrittenFile::kJournal
                                                  : WrittenFile::kOther;
  const int rc = g_default->xOpen(g_default, name, held->real, flags, out_flags);
  // SQLite closes a file that failed to open only when it has methods.
  held->base.pMethods =
      held->real->pMethods ? &ado::internal::FileLayer<Holding>::kMethods : nullptr;
  return rc;
}

}  // namespace

void MakeHoldingDefault(bool on) {
  // Built once, on the first call, with g_default looked up before this VFS is registered: a later
  // lookup could find this VFS itself, and OpenFile would then call itself.
  static sqlite3_vfs vfs = [] {
    g_default = sqlite3_vfs_find(nullptr);
    sqlite3_vfs made = *g_default;
    made.pNext = nullptr;
    made.zName = "holding";
    made.szOsFile = static_cast<int>(sizeof(File)) + g_default->szOsFile;
    made.xOpen = OpenFile;
    return made;
  }();
  sqlite3_vfs_register(on ? &vfs : g_default, /*makeDflt=*/1);
}

void OpenHolding(ado::Connection& connection, const std::string& path,
                 const ado::Connection::Options& options) {
  MakeHoldingDefault(true);
  try {
    connection.Open(path, options);
  } catch (...) {
    MakeHoldingDefault(false);
    throw;
  }
  MakeHoldingDefault(false);
}

void SetWriteHook(WriteHook* hook) { g_hook.store(hook); }

void JournalHold::BeforeWrite(WrittenFile file) {
  if (file != WrittenFile::kJournal) return;
  const auto until = std::chrono::steady_clock::now() + kBound;
  qx::MutexLock lock(mutex_);
  if (!holding_) return;
  ++held_;
  changed_.NotifyAll();
  // The loop checks holding_ again after each wake-up and ends at Release or at the time limit;
  // either way the write then goes on.
  while (holding_ && changed_.WaitUntil(mutex_, until)) {
  }
  --held_;
}

void JournalHold::Hold() {
  qx::MutexLock lock(mutex_);
  holding_ = true;
}

bool JournalHold::WaitUntilHeld(std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  qx::MutexLock lock(mutex_);
  while (held_ == 0 && changed_.WaitUntil(mutex_, until)) {
  }
  return held_ > 0;
}

void JournalHold::Release() {
  {
    qx::MutexLock lock(mutex_);
    holding_ = false;
  }
  changed_.NotifyAll();
}

}  // namespace qxtest
