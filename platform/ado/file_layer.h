// Internal: the file methods of a layer over the files of another SQLite VFS. Each call
// goes to the file beneath, but for the writes (write, truncate, sync), which go through
// the layer's Write, which may hold or refuse them. The layer gives:
//   static sqlite3_file* Beneath(sqlite3_file* file);  // the file beneath
//   static int Close(sqlite3_file* file);               // closes it and what it holds
//   template <class Call> static int Write(sqlite3_file* file, int refused, Call write);
// where `write(Beneath(file))` makes the write and `refused` is the error of a refusal.
#ifndef QX_PLATFORM_ADO_FILE_LAYER_H_
#define QX_PLATFORM_ADO_FILE_LAYER_H_

#include <sqlite3.h>

namespace ado::internal {

template <class Layer>
struct FileLayer {
  static sqlite3_file* B(sqlite3_file* file) { return Layer::Beneath(file); }

  // Version 2: no memory-mapped reads, which would pass the layer by.
  static constexpr sqlite3_io_methods kMethods = {
      2,
      Layer::Close,
      [](sqlite3_file* f, void* to, int n, sqlite3_int64 at) {
        return B(f)->pMethods->xRead(B(f), to, n, at);
      },
      [](sqlite3_file* f, const void* from, int n, sqlite3_int64 at) {
        return Layer::Write(f, SQLITE_IOERR_WRITE,
                            [&](sqlite3_file* b) { return b->pMethods->xWrite(b, from, n, at); });
      },
      [](sqlite3_file* f, sqlite3_int64 size) {
        return Layer::Write(f, SQLITE_IOERR_TRUNCATE,
                            [&](sqlite3_file* b) { return b->pMethods->xTruncate(b, size); });
      },
      [](sqlite3_file* f, int flags) {
        return Layer::Write(f, SQLITE_IOERR_FSYNC,
                            [&](sqlite3_file* b) { return b->pMethods->xSync(b, flags); });
      },
      [](sqlite3_file* f, sqlite3_int64* size) { return B(f)->pMethods->xFileSize(B(f), size); },
      [](sqlite3_file* f, int lock) { return B(f)->pMethods->xLock(B(f), lock); },
      [](sqlite3_file* f, int lock) { return B(f)->pMethods->xUnlock(B(f), lock); },
      [](sqlite3_file* f, int* out) { return B(f)->pMethods->xCheckReservedLock(B(f), out); },
      [](sqlite3_file* f, int op, void* arg) {
        return B(f)->pMethods->xFileControl(B(f), op, arg);
      },
      [](sqlite3_file* f) { return B(f)->pMethods->xSectorSize(B(f)); },
      [](sqlite3_file* f) { return B(f)->pMethods->xDeviceCharacteristics(B(f)); },
      [](sqlite3_file* f, int region, int size, int extend, void volatile** at) {
        return B(f)->pMethods->xShmMap(B(f), region, size, extend, at);
      },
      [](sqlite3_file* f, int offset, int n, int flags) {
        return B(f)->pMethods->xShmLock(B(f), offset, n, flags);
      },
      [](sqlite3_file* f) { B(f)->pMethods->xShmBarrier(B(f)); },
      [](sqlite3_file* f, int remove) { return B(f)->pMethods->xShmUnmap(B(f), remove); },
  };
};

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_FILE_LAYER_H_
