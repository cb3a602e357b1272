// The data classes' shared frame: each thread's one connection to the database, counted
// by the data objects of that thread; the recordset opener; the error recorder and the
// thread's last-error text; transactions. All state is per thread, so nothing here
// takes a lock; a data object and what it opens are used on the thread that made it.
#ifndef QX_DATA_DATABASE_MANAGER_H_
#define QX_DATA_DATABASE_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/data/data_class.h"
#include "data/qxapi.h"
#include "platform/ado/connection.h"

namespace qxdata {

// Opens a new connection to DataSource() with DatabaseOptions() (data/qxapi.h). A missing file or
// one that is not a database throws com::Error tagged "DatabaseManager.CreatConnection" (see
// HandleError).
std::unique_ptr<ado::Connection> CreatConnection();

struct ThreadConnection;

// Held by every data object for its whole life (its Class_Initialize and
// Class_Terminate). The first hold of a thread opens the thread's shared connection,
// the last one closes it; a failed open leaves the thread without a connection, so the
// next data object tries again.
class ConnectionHold {
 public:
  // Throws com::Error tagged "<class_name>.Class_Initialize" when the connection cannot
  // be opened; the object is then not made.
  explicit ConnectionHold(std::string_view class_name);
  // Releases the hold (FreeConnection). A failure to close is recorded and logged.
  ~ConnectionHold();
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

  ado::Connection& connection() const;

 private:
  std::shared_ptr<ThreadConnection> thread_;
  std::string class_name_;
};

// Number of data objects of the calling thread that hold its connection (0: none open).
int32_t ConnectionCount();

// Opens a client-side static recordset of `sql` (a select or a SHAPE command) on the
// connection, fully fetched. Throws com::Error tagged "DatabaseManager.RecordSetManager".
qx::RecordsetPtr RecordSetManager(ado::Connection& connection, std::string_view sql);

// The status number (STATUS.SSRFNBR) of a status word, compared as the database compares
// texts; -1 for a word that no row has.
int32_t GetStatusNumber(ado::Connection& connection, std::string_view word);

// The error recorder of every data method; call it only inside a catch block. Records
// the caught failure as this thread's last-error text: its number in decimal, its
// source and its description run together, then " Error in " and `tag`. Then throws
// com::Error with the same number and source and the description extended by
// " Error in " and `tag`. Failures other than com::Error count as E_FAIL from "QXData".
[[noreturn]] void HandleError(std::string_view tag);

// Returns the calling thread's last-error text and clears it.
std::string GetLastErrorText();

// One change of several statements as one transaction on a connection: begun by the
// constructor, made lasting by Commit, rolled back when destroyed without Commit (as
// when a statement throws), so no half change and no open transaction stays behind.
class Transaction {
 public:
  explicit Transaction(ado::Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit();

 private:
  ado::Connection& connection_;
  bool open_ = true;
};

}  // namespace qxdata

#endif  // QX_DATA_DATABASE_MANAGER_H_
