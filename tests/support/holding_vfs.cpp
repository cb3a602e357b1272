#include "tests/support/holding_vfs.h"

#include <sqlite3.h>

#include <atomic>

namespace qxtest {
namespace {

struct File {
  sqlite3_file base;
  sqlite3_file* real;  // the default VFS's file, just after this one in the same block
  WrittenFile kind;
};

sqlite3_vfs* g_default = nullptr;
std::atomic<WriteHook*> g_hook{nullptr};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

const sqlite3_io_methods kMethods = {
    2,
    [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
    [](sqlite3_file* f, void* to, int n, sqlite3_int64 at) {
      return Real(f)->pMethods->xRead(Real(f), to, n, at);
    },
    [](sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
      if (WriteHook* hook = g_hook.load()) hook->BeforeWrite(reinterpret_cast<File*>(f)->kind);
      return Real(f)->pMethods->xWrite(Real(f), from, n, at);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
    [](sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); },
    [](sqlite3_file* f, sqlite3_int64* size) {
      return Real(f)->pMethods->xFileSize(Real(f), size);
    },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xLock(Real(f), lock); },
    [](sqlite3_file* f, int lock) { return Real(f)->pMethods->xUnlock(Real(f), lock); },
    [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
    [](sqlite3_file* f, int op, void* arg) {
      return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    },
    [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
    [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
    [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
      return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, at);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
      return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    },
    [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
    [](sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); },
};

int OpenFile(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  File* held = reinterpret_cast<File*>(file);
  held->real = reinterpret_cast<sqlite3_file*>(held + 1);
  held->kind = (flags & SQLITE_OPEN_MAIN_DB) != 0 ? WrittenFile::kDatabase
               : (flags & SQLITE_OPEN_WAL) != 0   ? WrittenFile::kJournal
                                                  : WrittenFile::kOther;
  const int rc = g_default->xOpen(g_default, name, held->real, flags, out_flags);
  // SQLite closes a file that failed to open only when it has methods.
  held->base.pMethods = held->real->pMethods ? &kMethods : nullptr;
  return rc;
}

}  // namespace

void OpenHolding(ado::Connection& connection, const std::string& path,
                 const ado::Connection::Options& options) {
  static sqlite3_vfs vfs = [] {
    g_default = sqlite3_vfs_find(nullptr);
    sqlite3_vfs made = *g_default;
    made.pNext = nullptr;
    made.zName = "holding";
    made.szOsFile = static_cast<int>(sizeof(File)) + g_default->szOsFile;
    made.xOpen = OpenFile;
    return made;
  }();
  sqlite3_vfs_register(&vfs, /*makeDflt=*/1);
  try {
    connection.Open(path, options);
  } catch (...) {
    sqlite3_vfs_register(g_default, /*makeDflt=*/1);
    throw;
  }
  sqlite3_vfs_register(g_default, /*makeDflt=*/1);
}

void SetWriteHook(WriteHook* hook) { g_hook.store(hook); }

void JournalHold::BeforeWrite(WrittenFile file) {
  if (file != WrittenFile::kJournal) return;
  const auto until = std::chrono::steady_clock::now() + kBound;
  qx::MutexLock lock(mutex_);
  if (!holding_) return;
  ++held_;
  changed_.NotifyAll();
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
