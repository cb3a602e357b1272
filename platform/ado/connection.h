// Connection: one open database file, the statements run on it and its transactions.
// A connection and the recordsets opened on it are used on one thread; other threads
// and other processes open connections of their own to the same file, and the
// database's locks keep them apart (WAL journal, cut back to 8 MB once folded in; busy
// time-out; write transactions that take the write lock when they begin).
#ifndef QX_PLATFORM_ADO_CONNECTION_H_
#define QX_PLATFORM_ADO_CONNECTION_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/recordset.h"
#include "platform/com/unknown.h"

namespace ado {

namespace internal {
struct ConnectionState;
class Statement;
}  // namespace internal

// One statement prepared once on a connection and run many times with new values, for
// callers that write many rows of one shape. Used on the connection's thread, like the
// connection; it keeps the connection's database open until it goes. Failures throw
// com::Error as the connection's do.
class PreparedCommand {
 public:
  ~PreparedCommand();
  PreparedCommand(const PreparedCommand&) = delete;
  PreparedCommand& operator=(const PreparedCommand&) = delete;

  // Binds `values` to the statement's parameters ("?", in order; a date as its stored
  // text) and runs it to the end: the number of rows it changed.
  int64_t Execute(const std::vector<com::Variant>& values);
  // Binds `values` and runs a select: the first column of every row, in order.
  std::vector<com::Variant> FirstColumn(const std::vector<com::Variant>& values);
  // Binds `values` and runs a select: every row, its columns in order.
  std::vector<std::vector<com::Variant>> Rows(const std::vector<com::Variant>& values);

 private:
  friend class Connection;
  PreparedCommand(std::shared_ptr<internal::ConnectionState> state,
                  std::unique_ptr<internal::Statement> statement);
  void BindAll(const std::vector<com::Variant>& values);

  std::shared_ptr<internal::ConnectionState> state_;
  std::unique_ptr<internal::Statement> statement_;
};

// Ends the writes of one connection from any thread, while that connection's thread may
// be inside a call that does not return (a write held by a hung disk or a frozen file
// system): once raised, every write of the connection into its files fails, and so does a
// write under way when it returns, so that the transaction is rolled back, not committed,
// and the database stays as its last commit left it. Reads go on. Raised for good.
class WriteFence {
 public:
  void Raise() { raised_.store(true); }
  bool raised() const { return raised_.load(); }

 private:
  std::atomic<bool> raised_{false};
};

// Every command text is written in the Jet dialect and goes through TranslateJet
// (jet_dialect.h) before the database sees it; a text holding a zero byte is refused
// before anything runs. Failures throw com::Error (errors.h):
// the database's own failures with kErrEngine and kEngineSource, misuse of the object
// (closed, nested transaction, ...) with kObjectSource.
//
// Recordsets opened by OpenRecordset are fully fetched when they are opened and stay
// readable after the connection closes; only writing back an edit needs it open. A
// forward-only recordset (OpenForwardOnly) reads its rows from the database as the cursor
// moves, and only while the connection is open.
class Connection {
 public:
  // What one OpenRecordset may take before it is ended with kErrEngine: statements handed
  // on from others (a poll-log select, a report) must not run without end, fill the disk
  // with temporary rows, or hold the process's memory. The rows and bytes count every
  // statement of a SHAPE command together; bytes are the values held plus a fixed cost
  // per cell.
  struct FetchLimits {
    int time_limit_ms = 60000;
    int64_t max_rows = 10'000'000;
    int64_t max_bytes = int64_t{512} << 20;
  };

  struct Options {
    // How long a statement waits for another connection's lock before it fails. It tries
    // the lock again every millisecond meanwhile, so a writer that holds it briefly and
    // pauses between its writes lets the waiting ones in.
    int busy_timeout_ms = 30000;
    // Creates the file (mode 0600) when it does not exist. Only the tool that builds the
    // shipped database sets it; every other opener treats a missing file as an error.
    bool create = false;
    // The database password that callers keep as a setting. An SQLite file has no
    // password (the file is readable by its owner only), so it is accepted and not used;
    // it is never logged.
    std::string password;
    FetchLimits fetch_limits;
    // The memory for this connection's cache of database pages, in KiB; 0 keeps the
    // database's default (2 MB). A writer that changes pages all over a large file keeps
    // them here instead of reading them again at each change.
    int cache_kib = 0;
    // Whether a commit of this connection folds the journal into the file once the
    // journal holds 1,000 pages, making the commit wait for that. A connection that must
    // not wait turns it off and copies the journal (CopyJournal) on another connection.
    bool fold_on_commit = true;
    // Whether what undoes a statement inside a transaction (the originals of the pages it
    // changes) stays in memory. By default it goes to a temporary file once it passes
    // 64 KiB, and then every later statement of the transaction writes there too: a
    // writer of many small statements in large transactions turns it on. Temporary
    // tables of the connection are kept in memory as well.
    bool statement_journal_in_memory = false;
    // Whether the connection has a WriteFence (write_fence): its files then go through a
    // layer over the process's default file system layer (SQLite's VFS) that fails their
    // writes once the fence is raised.
    bool write_fence = false;
  };

  Connection();
  // Closes the connection (rolling back an open transaction).
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens an existing database file and puts it in WAL mode. A missing file, a file that
  // is not a database, or a connection already open throw.
  void Open(const std::string& path);
  void Open(const std::string& path, const Options& options);
  bool IsOpen() const;
  // Rolls back an open transaction and closes. Closing a closed connection does nothing.
  void Close();
  // The file name given to Open.
  const std::string& path() const;
  // The fence of a connection opened with Options::write_fence, to be raised from any
  // thread; null otherwise. It stays with the connection's files until they close.
  std::shared_ptr<WriteFence> write_fence() const;
  // The bounds of every later OpenRecordset (Options::fetch_limits until changed).
  void SetFetchLimits(const FetchLimits& limits);

  // Runs one statement (insert, update, delete, DDL, ...) and answers the number of rows
  // it changed. A text with more than one statement is refused before anything runs.
  int64_t Execute(std::string_view command);
  // Prepares one statement (translated like every command) with "?" for the values
  // that each run binds. More than one statement throws.
  std::unique_ptr<PreparedCommand> Prepare(std::string_view command);
  // Runs every statement of a script, separated by ";", in order; stops at the first
  // failure (earlier statements stay done unless the script runs in a transaction).
  void ExecuteScript(std::string_view script);

  // Opens a client-side static recordset: every row is fetched now. The command is one
  // read-only statement (a select) or a SHAPE command:
  //   SHAPE {parent select} APPEND ({child select} [AS] name RELATE pcol TO ccol
  //                                 [, pcol2 TO ccol2 ...]) [, ({...} AS name2 ...)]
  // (keywords in any case, blanks optional around braces and parentheses). Each APPEND
  // clause adds a kChapter field `name` whose rows, for each parent row, are the child
  // rows whose ccol equals the parent's pcol (every pair), in the child statement's
  // order. A statement that changes anything, a PRAGMA, or more than one statement, is
  // refused before it runs, so callers may hand on statements written by others. A fetch
  // past the FetchLimits is ended and throws kErrEngine saying which limit it reached.
  com::ComPtr<Recordset> OpenRecordset(std::string_view command);

  // Called with the tables that a select reads (as TablesRead names them) after it is
  // prepared and before it runs; throws to refuse it.
  using ReadCheck = std::function<void(const std::vector<std::string>& tables)>;
  // OpenRecordset of one select that TablesRead takes, whose tables `check` sees first:
  // the statement is prepared once, for the check and the run. A SHAPE command throws.
  com::ComPtr<Recordset> OpenRecordset(std::string_view command, const ReadCheck& check);

  // Opens a forward-only, read-only recordset of one select that TablesRead takes, whose
  // tables `check` sees first: for reads whose rows grow with the history (reports,
  // exports, listings), which it holds one at a time. It stands on the first row when it
  // opens and steps through the statement's rows as MoveNext asks for them: it has no
  // RecordCount (-1), no MoveFirst once moved, no MoveLast, Filter, Sort or edits
  // (kErrIllegalOperation). The fields are typed as OpenRecordset types them, except that
  // a computed column takes the type of its first value, and its later values keep the
  // type the database gives them (a text of the stored date form reads as a date).
  //
  // No row or byte limit applies to the whole read, only to each value (max_bytes), and
  // the time limit to each step to the next row. The read sees the database as it was when
  // its first row came; it holds a read of the file until its last row has come or it is
  // closed, during which writers on other connections go on (WAL): they neither wait for
  // it nor fail, and the journal keeps what they write until the read ends (it is used
  // again from its start after that). Other reads on this connection meanwhile see what
  // it sees; a write on it fails ("database is locked") once another connection has
  // written since the read began. Once the connection closes, its next move throws
  // kErrObjectClosed.
  com::ComPtr<Recordset> OpenForwardOnly(std::string_view command, const ReadCheck& check);

  // The tables that one select would read, each once and in no set order, named as the
  // statement writes them (compare without regard to case; a table of another attached
  // database as "schema.table"); nothing runs. For callers that hand on statements
  // written by others and must know what they reach. More than one statement, a SHAPE
  // command, a statement that changes anything, and one that does anything but read
  // tables and call functions (a PRAGMA, ...) throw kErrEngine, and so does a WITH query
  // that takes the name of a table of the database, so that a name the statement reads
  // is always the table it names.
  std::vector<std::string> TablesRead(std::string_view command);

  // Transactions do not nest. BeginTrans takes the write lock at once (waiting up to the
  // busy time-out), so two writers never deadlock halfway through.
  void BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const;

  // The counter (row id) given to the last row that this connection inserted.
  int64_t LastInsertId() const;

  // Copies into the database file what the WAL journal holds, as far as that can go
  // without waiting for anyone and without holding up any writer: what a read of another
  // connection still needs stays in the journal. The journal is not emptied, but the next
  // write starts it over once all is copied. Answers whether all was copied. Throws
  // kErrEngine when the database fails.
  bool CopyJournal();

  // Copies into the database file what the WAL journal holds, as far as that can go
  // without waiting for anyone: other connections' reads and writes go on meanwhile, and
  // the pages that a read of another connection still needs stay in the journal (the last
  // connection to close the database folds them in and removes the journal). Once all is
  // copied it also empties the journal when no other connection reads from it. Answers
  // whether the file alone now holds every committed change (until the next write).
  // Throws kErrEngine when the database fails otherwise.
  bool FoldJournal();

 private:
  std::shared_ptr<internal::ConnectionState> state_;
};

}  // namespace ado

#endif  // QX_PLATFORM_ADO_CONNECTION_H_
