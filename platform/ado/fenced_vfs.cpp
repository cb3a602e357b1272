#include "platform/ado/fenced_vfs.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/ado/file_layer.h"

namespace ado::internal {
namespace {

struct FencedFile {
  sqlite3_file base;
  sqlite3_file* beneath = nullptr;  // the file of the VFS beneath, in memory of SQLite's
  sqlite3_vfs* vfs = nullptr;       // the VFS beneath
  // A journal's database file, which closes after it; null for a database file.
  FencedFile* database = nullptr;
  std::shared_ptr<const WriteFence> fence;  // a database file's, once given
};

FencedFile* Fenced(sqlite3_file* file) { return reinterpret_cast<FencedFile*>(file); }

bool Raised(sqlite3_file* file) {
  const FencedFile* owner = Fenced(file)->database ? Fenced(file)->database : Fenced(file);
  return owner->fence && owner->fence->raised();
}

struct Fence {
  static sqlite3_file* Beneath(sqlite3_file* file) { return Fenced(file)->beneath; }

  static int Close(sqlite3_file* file) {
    sqlite3_file* beneath = Beneath(file);
    const int rc = beneath->pMethods->xClose(beneath);
    sqlite3_free(beneath);
    Fenced(file)->~FencedFile();
    return rc;
  }

  // Refused at the fence before it starts, and when it returns: then it may have reached
  // the file, but SQLite takes it as failed and rolls the transaction back, and the next
  // commit of any connection writes over (or past the start of a new journal) what a
  // commit held in the file system left in the journal.
  template <class Call>
  static int Write(sqlite3_file* file, int refused, Call write) {
    if (Raised(file)) return refused;
    const int rc = write(Beneath(file));
    return rc == SQLITE_OK && Raised(file) ? refused : rc;
  }
};

constexpr const sqlite3_io_methods& kMethods = FileLayer<Fence>::kMethods;

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  FencedFile* fenced = new (file) FencedFile();
  fenced->base.pMethods = nullptr;
  fenced->vfs = sqlite3_vfs_find(nullptr);
  if (name != nullptr && (flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0) {
    sqlite3_file* database = sqlite3_database_file_object(name);
    if (database != nullptr && database->pMethods == &kMethods) {
      fenced->database = Fenced(database);
      fenced->vfs = fenced->database->vfs;
    }
  }
  const auto size = static_cast<size_t>(fenced->vfs->szOsFile);
  fenced->beneath = static_cast<sqlite3_file*>(sqlite3_malloc64(size));
  int rc = SQLITE_NOMEM;
  if (fenced->beneath != nullptr) {
    std::memset(fenced->beneath, 0, size);
    rc = fenced->vfs->xOpen(fenced->vfs, name, fenced->beneath, flags, out_flags);
  }
  // SQLite closes a file that failed to open only when it has methods.
  if (fenced->beneath == nullptr || fenced->beneath->pMethods == nullptr) {
    sqlite3_free(fenced->beneath);
    fenced->~FencedFile();
    return rc == SQLITE_OK ? SQLITE_CANTOPEN : rc;
  }
  fenced->base.pMethods = &kMethods;
  return rc;
}

}  // namespace

const char* FencedVfsName() {
  // Never destroyed: SQLite keeps both while the process lives.
  static sqlite3_vfs vfs;
  static char name[64];
  static const bool registered = [] {
    std::snprintf(name, sizeof name, "qx-fenced-%p", static_cast<void*>(&vfs));
    vfs = *sqlite3_vfs_find(nullptr);
    vfs.pNext = nullptr;
    vfs.zName = name;
    vfs.szOsFile = static_cast<int>(sizeof(FencedFile));
    vfs.xOpen = Open;
    return sqlite3_vfs_register(&vfs, /*makeDflt=*/0) == SQLITE_OK;
  }();
  return registered ? name : nullptr;
}

bool FenceFiles(sqlite3* db, std::shared_ptr<const WriteFence> fence) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods != &kMethods)
    return false;
  Fenced(file)->fence = std::move(fence);
  return true;
}

}  // namespace ado::internal
