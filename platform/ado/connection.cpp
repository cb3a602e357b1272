/*
 * Opens an SQLite file, runs Jet-dialect commands on it and gives back recordsets, variants or row
 * counts. A command is checked, translated by TranslateJet and prepared as a Statement; Fetch
 * copies the rows of a select into a Table, and AddChapter relates the child rows of a SHAPE
 * command to their parents. Edits of a one-table select go back through WriteRow. Connection,
 * PreparedCommand and editable Tables share one ConnectionState, whose null db means closed, so
 * Open comes first and work on the database tests it. Open sets up the WAL journal that
 * CopyJournal and FoldJournal write back into the file.
 */
#include "platform/ado/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/ado/errors.h"
#include "platform/ado/fenced_vfs.h"
#include "platform/ado/jet_dialect.h"
#include "platform/ado/shape_command.h"
#include "platform/ado/statement.h"
#include "platform/ado/table.h"
#include "platform/ado/values.h"
#include "platform/com/error.h"
#include "platform/log/log.h"

namespace ado {
namespace internal {

namespace {

// Installs an authorizer for the statements prepared in its life and always takes it
// away again.
class AuthorizerScope {
 public:
  using Callback = int (*)(void*, int, const char*, const char*, const char*, const char*);
  AuthorizerScope(sqlite3* db, Callback callback, void* context) : db_(db) {
    sqlite3_set_authorizer(db_, callback, context);
  }
  // A connection has one authorizer, and this sets none rather than the one before, so two scopes
  // on the same connection must not overlap.
  ~AuthorizerScope() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  AuthorizerScope(const AuthorizerScope&) = delete;
  AuthorizerScope& operator=(const AuthorizerScope&) = delete;

 private:
  sqlite3* db_;
};

// Refuses every PRAGMA. The database counts a PRAGMA as reading even where it changes
// the connection (locking_mode=exclusive, busy_timeout) or writes (optimize).
int RefusePragma(void* seen, int action, const char*, const char*, const char*, const char*) {
  // A denied action makes the prepare fail with SQLITE_AUTH; the flag lets Fetch tell that refusal
  // from an ordinary error in the text.
  if (action != SQLITE_PRAGMA) return SQLITE_OK;
  *static_cast<bool*>(seen) = true;
  return SQLITE_DENY;
}

// The busy handler of every connection: tries the lock again every millisecond until the
// connection's busy time-out has passed. A writer that holds the lock only briefly and
// pauses between its writes (a purge) thus lets a waiting one in at its next pause; the
// database's own handler sleeps up to 100 ms between tries and finds such pauses seldom.
int WaitForLock(void* context, int tries) {
  auto* state = static_cast<ConnectionState*>(context);
  const auto now = std::chrono::steady_clock::now();
  // SQLite counts the tries from 0 for each new wait, so the start is taken afresh here. The
  // steady clock keeps the wait right when the system time is changed.
  if (tries == 0) state->busy_since = now;
  // Returning 0 gives up, and the statement fails with SQLITE_BUSY. With a time-out of 5000 that
  // is the first try 5000 ms or more after busy_since; with 0 it is the very first try.
  if (now - state->busy_since >= std::chrono::milliseconds(state->busy_timeout_ms)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

void Run(sqlite3* db, const char* sql) {
  Statement statement(db, sql, true);
  while (statement.Step()) {
  }
}

// Names go into the SQL text because a parameter can stand only for a value. Doubling an inner
// quote keeps the name one token: a"b becomes "a""b".
std::string QuoteName(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

void Bind(sqlite3_stmt* stmt, int index, const com::Variant& value) {
  using T = com::Variant::Type;
  int rc = SQLITE_OK;
  switch (value.type()) {
    case T::kEmpty:
    case T::kNull:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case T::kI2:
    case T::kI4:
    case T::kI8:
      rc = sqlite3_bind_int64(stmt, index, value.ToInt64());
      break;
    case T::kBool:
      rc = sqlite3_bind_int(stmt, index, *value.Get<bool>() ? 1 : 0);
      break;
    case T::kR8:
      rc = sqlite3_bind_double(stmt, index, *value.Get<double>());
      break;
    case T::kDate: {
      std::string text = value.Get<com::Date>()->ToStorageText();
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since this text ends with the block, before
      // the statement runs.
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
      break;
    }
    case T::kText: {
      const std::string& text = *value.Get<std::string>();
      rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
      break;
    }
    default:
      ThrowObjectError(kErrTypeMismatch, "An array or object cannot be stored in a field.");
  }
  if (rc != SQLITE_OK) ThrowDatabaseError(sqlite3_db_handle(stmt));
}

}  // namespace

// Picks the type by parts found in the upper-cased declaration. kChapter here means that no type
// is known, which also covers a declaration matching no part, such as BLOB; Fetch then settles the
// column from its values.
FieldInfo DeclaredField(const char* name, const char* declared) {
  FieldInfo info{name ? name : "", DataType::kChapter, 0};
  if (!declared || !*declared) return info;
  std::string type;
  for (const char* p = declared; *p; ++p)
    type += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  // The order of the tests matters: BIGINT and SMALLINT both contain INT, and LONGTEXT contains
  // LONG, so the narrower match has to come first.
  auto has = [&](const char* part) { return type.find(part) != std::string::npos; };
  if (has("CHAR") || has("TEXT") || has("CLOB") || has("MEMO")) {
    size_t open = type.find('(');
    // atoi stops at the closing parenthesis: VARCHAR(50) gives 50 and kVarChar, while TEXT has no
    // size, gives 0 and becomes kLongVarChar.
    int size = open == std::string::npos ? 0 : std::atoi(type.c_str() + open + 1);
    info.type = size > 0 ? DataType::kVarChar : DataType::kLongVarChar;
    info.defined_size = size > 0 ? size : 0;
  } else if (has("BIGINT")) {
    info.type = DataType::kBigInt;
  } else if (has("SMALLINT") || has("TINYINT") || has("SHORT")) {
    info.type = DataType::kSmallInt;
  } else if (has("BOOL") || has("BIT") || has("YESNO") || has("LOGICAL")) {
    info.type = DataType::kBoolean;
  } else if (has("INT") || has("LONG") || has("COUNTER")) {
    info.type = DataType::kInteger;
  } else if (has("DATE") || has("TIME")) {
    info.type = DataType::kDate;
  } else if (has("DOUB") || has("REAL") || has("FLOA") || has("NUMERIC") || has("DECIMAL") ||
             has("SINGLE")) {
    info.type = DataType::kDouble;
  }
  return info;
}

namespace {

std::string ColumnText(sqlite3_stmt* stmt, int i) {
  // The text is asked for before the byte count, because this call may convert the value and the
  // count must be that of the converted text. ReadCell and StoredCell sort out NULL cells first,
  // as those have no text.
  const unsigned char* text = sqlite3_column_text(stmt, i);
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
}

// 30000 stays a 32-bit integer, 3000000000 becomes a 64-bit one. SettleUndeclared relies on this:
// one kI8 cell tells it that the column needs kBigInt.
com::Variant Whole(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return com::Variant(static_cast<int32_t>(v));
  return com::Variant(v);
}

}  // namespace

// The storage class must be taken before any conversion, after which SQLite no longer defines its
// answer. A column may hold values of another class than declared; such a cell leaves the first
// switch and is returned by the last one as the database holds it.
com::Variant ReadCell(sqlite3_stmt* stmt, int i, DataType type, int storage) {
  if (storage == SQLITE_NULL) return com::Variant::Null();
  switch (type) {
    case DataType::kInteger:
    case DataType::kSmallInt:
    case DataType::kBigInt:
    case DataType::kBoolean:
      if (storage == SQLITE_INTEGER) {
        int64_t v = sqlite3_column_int64(stmt, i);
        if (type == DataType::kBoolean) return com::Variant(v != 0);
        if (type == DataType::kBigInt) return com::Variant(v);
        // A SMALLINT column may hold 40000, which 16 bits cannot; Whole then gives it as a 32-bit
        // integer instead of cutting it.
        if (type == DataType::kSmallInt && v >= INT16_MIN && v <= INT16_MAX)
          return com::Variant(static_cast<int16_t>(v));
        return Whole(v);
      }
      break;
    case DataType::kDouble:
      if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        return com::Variant(sqlite3_column_double(stmt, i));
      break;
    case DataType::kDate:
      if (storage == SQLITE_TEXT) {
        std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                              static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        // The storage form is tried first, the general reading of dates after it. A text that is
        // neither stays text, so one odd cell does not fail the whole select.
        std::optional<com::Date> date = ParseStoredDate(text);
        if (!date) date = com::Date::Parse(text);
        if (date) return com::Variant(*date);
        return com::Variant(text);
      }
      break;
    case DataType::kVarChar:
    case DataType::kLongVarChar:
      return com::Variant(ColumnText(stmt, i));
    case DataType::kChapter:  // no declared type: as the database holds the value
      break;
  }
  switch (storage) {
    case SQLITE_INTEGER:
      return Whole(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return com::Variant(sqlite3_column_double(stmt, i));
    default:
      return com::Variant(ColumnText(stmt, i));
  }
}

namespace {

// A column without a declared type (an expression) takes the type of its values.
void SettleUndeclared(Table* table, int32_t column) {
  using T = com::Variant::Type;
  bool any_big = false, any_real = false, any_text = false, all_dates = true;
  for (int32_t r = 0; r < table->row_count; ++r) {
    const com::Variant& v = table->Cell(r, column);
    switch (v.type()) {
      case T::kI8:
        any_big = true;
        break;
      case T::kR8:
        any_real = true;
        break;
      case T::kText:
        any_text = true;
        if (all_dates && !ParseStoredDate(*v.Get<std::string>())) all_dates = false;
        break;
      default:
        break;
    }
  }
  FieldInfo& info = table->columns[static_cast<size_t>(column)].info;
  if (any_text) {
    if (all_dates && !any_big && !any_real) {
      info.type = DataType::kDate;
      for (int32_t r = 0; r < table->row_count; ++r) {
        com::Variant& v = table->Cell(r, column);
        if (const std::string* text = v.Get<std::string>())
          v = com::Variant(*ParseStoredDate(*text));
      }
      // Whole numbers among dates are left as they are.
    } else {
      info.type = DataType::kVarChar;
    }
    return;
  }
  // Without texts the widest number type wins: 5 and 3000000000 make kBigInt, 5 and 2.5 make
  // kDouble, and the loop below converts each cell to match. A column with no rows or only Nulls
  // ends as kInteger.
  info.type = any_real ? DataType::kDouble : any_big ? DataType::kBigInt : DataType::kInteger;
  if (!any_real && !any_big) return;
  for (int32_t r = 0; r < table->row_count; ++r) {
    com::Variant& v = table->Cell(r, column);
    if (v.IsNull()) continue;
    v = any_real ? com::Variant(v.ToDouble()) : com::Variant(v.ToInt64());
  }
}

void CheckOpen(const ConnectionState& state) {
  if (!state.db) ThrowObjectError(kErrObjectClosed, "The connection is closed.");
}

// The database reads a command text only up to a zero byte and its error would then
// quote the text up to there, a value (a password) included.
void CheckNoZeroByte(std::string_view command) {
  if (command.find('\0') != std::string_view::npos)
    ThrowEngineError("The command text holds a zero byte, which no text may hold; it was not run.");
}

// Where one select is asked for, a SHAPE command (a statement for each of its parts).
void RefuseShape(std::string_view command) {
  if (IsShapeCommand(command))
    ThrowEngineError("A SHAPE command holds more than one statement; give one select.");
}

// What the database's authorizer saw while a statement was prepared.
struct ReadScope {
  std::vector<std::string> tables;
  // The views and WITH queries that the statement reads through.
  std::vector<std::string> queries;
  bool other_action = false;
};

void AddName(std::vector<std::string>* names, std::string name) {
  for (const std::string& seen : *names)
    if (EqualsNoCase(seen, name)) return;
  names->push_back(std::move(name));
}

int CollectReads(void* context, int action, const char* name, const char*, const char* schema,
                 const char* query) {
  auto* scope = static_cast<ReadScope*>(context);
  if (query) AddName(&scope->queries, query);
  switch (action) {
    case SQLITE_READ: {
      std::string table = name ? name : "";
      // A table of the main file goes by its bare name, any other gets its schema in front, as in
      // temp.x, so that the two cannot be confused.
      if (schema && std::strcmp(schema, "main") != 0) table = std::string(schema) + "." + table;
      AddName(&scope->tables, std::move(table));
      return SQLITE_OK;
    }
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      // Some take effect while they are prepared (busy_timeout, ...).
      scope->other_action = true;
      return SQLITE_DENY;
    default:
      // Nothing else acts before the statement runs, which it never does then: a change
      // is refused as such, the rest as more than reading.
      scope->other_action = true;
      return SQLITE_OK;
  }
}

}  // namespace

// The tables are those CollectReads saw.
std::vector<std::string> PrepareRead(sqlite3* db, std::string_view sql,
                                     std::optional<Statement>* prepared) {
  ReadScope scope;
  {
    // The inner block ends the collecting before the is_table query is prepared, whose own reads
    // would otherwise land in the scope.
    AuthorizerScope authorizer(db, CollectReads, &scope);
    try {
      prepared->emplace(db, sql, true);
    } catch (const com::Error&) {
      // Refused by the collector (a PRAGMA); other failures speak for themselves.
      if (sqlite3_errcode(db) != SQLITE_AUTH) throw;
      ThrowEngineError("The statement does more than read tables; only a select is taken here.");
    }
  }
  // Tested before other_action, which an INSERT sets too, so that a change gets the more exact
  // message. It is not enough alone: SQLite counts COMMIT as read-only, and only other_action
  // catches that.
  if (!sqlite3_stmt_readonly((*prepared)->get()))
    ThrowEngineError("The statement changes the database; only a select is taken here.");
  if (scope.other_action)
    ThrowEngineError("The statement does more than read tables; only a select is taken here.");
  // A view never shares its name with a table, so a query named as a table is a WITH
  // query hiding that table.
  Statement is_table(
      db, "SELECT 1 FROM pragma_table_list WHERE type='table' AND name=?1 COLLATE NOCASE", true);
  for (const std::string& query : scope.queries) {
    Bind(is_table.get(), 1, com::Variant(query));
    bool hides_table = is_table.Step();
    // Without the reset the next Bind would be refused, as the statement would still be running.
    sqlite3_reset(is_table.get());
    if (hides_table)
      ThrowEngineError("The statement names a WITH query " + query +
                       ", as a table of the database is named; give the query a name of its own.");
  }
  return std::move(scope.tables);
}

namespace {

// Runs a translated select and keeps every row, within the budget. With `editable` a
// select of one table remembers where its rows come from, so that edits can be written
// back.
std::shared_ptr<Table> Fetch(const std::shared_ptr<ConnectionState>& state, std::string_view sql,
                             bool editable, FetchBudget& budget,
                             const Connection::ReadCheck* check = nullptr) {
  std::optional<Statement> prepared;
  // The check receives the table names before the first step, so one that throws stops the select
  // before any row is read.
  if (check) {
    (*check)(PrepareRead(state->db, sql, &prepared));
  } else {
    bool pragma = false;
    AuthorizerScope refuse(state->db, RefusePragma, &pragma);
    try {
      prepared.emplace(state->db, sql, true);
    } catch (const com::Error&) {
      if (!pragma) throw;
      ThrowEngineError("A recordset is opened only with a select; a PRAGMA is not taken.");
    }
  }
  Statement& statement = *prepared;
  sqlite3_stmt* stmt = statement.get();
  if (!sqlite3_stmt_readonly(stmt))
    ThrowEngineError(
        "A recordset is opened only with a statement that reads; this one changes the database.");
  int count = sqlite3_column_count(stmt);
  if (count == 0) ThrowEngineError("The statement returns no columns.");
  auto table = std::make_shared<Table>();
  std::vector<bool> undeclared;
  const char* origin_table = nullptr;
  bool one_table = editable;
  for (int i = 0; i < count; ++i) {
    Column column;
    column.info = DeclaredField(sqlite3_column_name(stmt, i), sqlite3_column_decltype(stmt, i));
    undeclared.push_back(column.info.type == DataType::kChapter);
    const char* from = sqlite3_column_table_name(stmt, i);
    const char* origin = sqlite3_column_origin_name(stmt, i);
    const char* database = sqlite3_column_database_name(stmt, i);
    // An expression such as COUNT(*) has no origin names. One such column, a second table or
    // another database makes the result read-only, since WriteRow builds its UPDATE from one table
    // and the columns' origins.
    if (!from || !origin || !database || std::strcmp(database, "main") != 0 ||
        (origin_table && std::strcmp(origin_table, from) != 0)) {
      one_table = false;
    } else {
      origin_table = from;
      column.origin = origin;
    }
    table->columns.push_back(std::move(column));
  }
  // Sharing the state lets the table outlive the Connection; WriteRow then finds db null and
  // reports the closed connection.
  if (one_table) {
    table->connection = state;
    table->origin_table = origin_table;
  }
  table->width = static_cast<size_t>(count);
  std::vector<int> storage(static_cast<size_t>(count));
  while (budget.Step(statement)) {
    budget.Keep(stmt, count, storage);
    com::Variant* row = table->AppendRow();
    for (int i = 0; i < count; ++i)
      row[i] = ReadCell(stmt, i, table->columns[static_cast<size_t>(i)].info.type,
                        storage[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < count; ++i)
    if (undeclared[static_cast<size_t>(i)]) SettleUndeclared(table.get(), i);
  return table;
}

int32_t FindColumn(const Table& table, const std::string& name, const char* which) {
  for (size_t i = 0; i < table.columns.size(); ++i)
    if (EqualsNoCase(table.columns[i].info.name, name)) return static_cast<int32_t>(i);
  ThrowEngineError("The RELATE column '" + name + "' is not a column of the " + which +
                   " statement.");
}

// Relates the child rows to the parent rows and adds the chapter column.
void AddChapter(Table* parent, std::shared_ptr<Table> child, const ShapeClause& clause) {
  std::vector<int32_t> parent_columns, child_columns;
  for (const ShapeRelation& relation : clause.relations) {
    parent_columns.push_back(FindColumn(*parent, relation.parent_column, "parent"));
    child_columns.push_back(FindColumn(*child, relation.child_column, "child"));
  }
  auto key_of = [](const Table& table, int32_t row,
                   const std::vector<int32_t>& columns) -> std::optional<std::string> {
    std::string key;
    for (int32_t c : columns) {
      // One part without a key leaves the whole row without one: such a child row belongs to no
      // parent, and such a parent row gets an empty chapter.
      std::optional<std::string> part = RelateKey(table.Cell(row, c));
      if (!part) return std::nullopt;
      key += *part;
      // The separator keeps the parts apart: without it ("ab", "c") and ("a", "bc") would both
      // give "abc" and relate rows that differ.
      key += '\x1f';
    }
    return key;
  };
  // Indexing the child rows once makes each parent row a single lookup instead of a scan. Rows are
  // added in ascending order, so every chapter keeps the order of the child select.
  std::unordered_map<std::string, std::vector<int32_t>> rows_by_key;
  for (int32_t r = 0; r < child->row_count; ++r) {
    if (std::optional<std::string> key = key_of(*child, r, child_columns))
      rows_by_key[*key].push_back(r);
  }
  ChapterRows chapter;
  chapter.child = std::move(child);
  chapter.rows_of_parent.resize(static_cast<size_t>(parent->row_count));
  for (int32_t r = 0; r < parent->row_count; ++r) {
    if (std::optional<std::string> key = key_of(*parent, r, parent_columns)) {
      auto found = rows_by_key.find(*key);
      if (found != rows_by_key.end())
        chapter.rows_of_parent[static_cast<size_t>(r)] = found->second;
    }
  }
  Column column;
  column.info = {clause.name, DataType::kChapter, 0};
  // This is the index of the entry pushed last, so it is read before that push. The table's width
  // is left alone: the chapter column has no cells, and its rows are found through this index.
  column.chapter = static_cast<int32_t>(parent->chapters.size());
  parent->columns.push_back(std::move(column));
  parent->chapters.push_back(std::move(chapter));
}

}  // namespace

// Needs a table that Fetch made editable and at least one change, given as column index and new
// value. The cells of the row must still hold the values as read, because they find the row in the
// database; put the new values into the table only after this returns.
void WriteRow(const Table& table, int32_t row,
              const std::vector<std::pair<int32_t, com::Variant>>& changes) {
  ConnectionState& state = *table.connection;
  if (!state.db)
    ThrowObjectError(kErrObjectClosed,
                     "The connection of the recordset is closed; the change to table " +
                         table.origin_table + " was not written.");
  // The row is found by the table's primary key when the select holds all of it.
  std::vector<int32_t> key;
  bool whole_key = true;
  {
    Statement info(state.db, "PRAGMA table_info(" + QuoteName(table.origin_table) + ")", true);
    while (info.Step()) {
      // Field 5 of table_info is the column's place in the primary key, counted from 1, and 0 for
      // a column outside it; field 1 is the name.
      if (sqlite3_column_int(info.get(), 5) == 0) continue;
      std::string name = ColumnText(info.get(), 1);
      int32_t found = -1;
      for (size_t c = 0; c < table.columns.size(); ++c)
        if (EqualsNoCase(table.columns[c].origin, name)) found = static_cast<int32_t>(c);
      // Part of a key may fit several rows, so one key column left out of the select rules out the
      // whole key, and the selected columns are compared instead.
      if (found < 0) whole_key = false;
      key.push_back(found);
    }
  }
  if (key.empty() || !whole_key) {
    key.clear();
    for (size_t c = 0; c < table.columns.size(); ++c) key.push_back(static_cast<int32_t>(c));
  }
  std::string where;
  // The comparison is IS rather than =, because "= NULL" is never true and a row with a Null cell
  // would not be found.
  for (int32_t c : key) {
    if (!where.empty()) where += " AND ";
    where += QuoteName(table.columns[static_cast<size_t>(c)].origin) + " IS ?";
  }
  std::string sql = "UPDATE " + QuoteName(table.origin_table) + " SET ";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i) sql += ", ";
    sql += QuoteName(table.columns[static_cast<size_t>(changes[i].first)].origin) + " = ?";
  }
  if (whole_key) {
    sql += " WHERE " + where;
  } else {
    // Several rows may hold the same selected values here; picking one rowid keeps the update to a
    // single row.
    sql += " WHERE rowid = (SELECT rowid FROM " + QuoteName(table.origin_table) + " WHERE " +
           where + " LIMIT 1)";
  }
  Statement update(state.db, sql, true);
  int index = 1;
  // Placeholders are numbered from left to right and SET stands before WHERE, so the new values
  // are bound first. Changing one column to 2 in the row with key 7 binds 2, then 7.
  for (const auto& change : changes) Bind(update.get(), index++, change.second);
  for (int32_t c : key) Bind(update.get(), index++, table.Cell(row, c));
  update.Step();
  // An UPDATE that matches nothing is no error to SQLite; the zero count is the only sign of it.
  if (sqlite3_changes(state.db) == 0)
    ThrowEngineError("The changed row is no longer in table " + table.origin_table +
                     ": it was changed or deleted since it was read.");
}

}  // namespace internal

using internal::ThrowEngineError;
using internal::ThrowObjectError;

Connection::Connection() : state_(std::make_shared<internal::ConnectionState>()) {}

// Close logs its failures instead of throwing, as an exception must not leave a destructor.
Connection::~Connection() { Close(); }

void Connection::Open(const std::string& path) { Open(path, Options()); }

void Connection::Open(const std::string& path, const Options& options) {
  if (state_->db) ThrowObjectError(kErrObjectOpen, "The connection is already open.");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT)
      ThrowEngineError("Cannot open '" + path + "': " + std::strerror(errno) + ".");
    if (!options.create) ThrowEngineError("Could not find file '" + path + "'.");
    // O_EXCL fails if another process made the file since the stat, and 0600 gives access to the
    // owner alone. SQLite takes the empty file as an empty database, so the open below needs no
    // create flag.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) ThrowEngineError("Cannot create '" + path + "': " + std::strerror(errno) + ".");
    ::close(fd);
  } else if (!S_ISREG(info.st_mode)) {
    ThrowEngineError("'" + path + "' is not a database file.");
  }
  std::shared_ptr<WriteFence> fence;
  if (options.write_fence) fence = std::make_shared<WriteFence>();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           fence ? internal::FencedVfsName() : nullptr);
  // SQLite usually hands out a handle even when opening fails, and it must be closed. The handle
  // is null when memory ran out, hence the two sources of the message.
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    ThrowEngineError("Cannot open '" + path + "': " + message + ".");
  }
  state_->busy_timeout_ms = options.busy_timeout_ms;
  try {
    // The fence and the busy handler are in place before the first statement, since the switch to
    // WAL may already have to wait for another connection's lock.
    if (fence && !internal::FenceFiles(db, fence))
      ThrowEngineError("The connection's files cannot be given a write fence.");
    sqlite3_busy_handler(db, internal::WaitForLock, state_.get());
    internal::Statement mode(db, "PRAGMA journal_mode=WAL", true);
    std::string journal = mode.Step() ? internal::ColumnText(mode.get(), 0) : "";
    if (!internal::EqualsNoCase(journal, "wal"))
      ThrowEngineError("The database '" + path + "' cannot use the WAL journal (it uses '" +
                       journal + "').");
    // In WAL mode this keeps the file consistent through any crash; only the last
    // commits before a power cut may be lost. A commit then costs no flush to disk,
    // which the engine's one commit per measurement needs to keep up with its polls.
    internal::Statement sync(db, "PRAGMA synchronous=NORMAL", true);
    sync.Step();
    // The journal grows while a reader keeps the writers' pages in it (or a large change
    // runs); once it is folded back, it is cut to this size, so the room it took returns
    // to the file system.
    internal::Statement limit(db, "PRAGMA journal_size_limit=8388608", true);
    limit.Step();
    // SQLite reads a negative cache_size as KiB and a positive one as pages, so 2000 is sent as
    // -2000. Zero or less keeps the default.
    if (options.cache_kib > 0) {
      internal::Statement cache(db, "PRAGMA cache_size=-" + std::to_string(options.cache_kib),
                                true);
      cache.Step();
    }
    // With this off the journal grows until a checkpoint is asked for, as CopyJournal and
    // FoldJournal do.
    if (!options.fold_on_commit) {
      internal::Statement fold(db, "PRAGMA wal_autocheckpoint=0", true);
      fold.Step();
    }
    if (options.statement_journal_in_memory) {
      internal::Statement memory(db, "PRAGMA temp_store=MEMORY", true);
      memory.Step();
    }
  } catch (const com::Error& e) {
    // The statements of the try block are already destroyed here, and have to be: sqlite3_close
    // refuses a connection that still has some.
    sqlite3_close(db);
    throw com::Error(e.number(), e.source(), "Cannot open '" + path + "': " + e.description());
  }
  // Set only now, so that an Open that threw leaves the connection closed and can be tried again.
  state_->db = db;
  state_->path = path;
  state_->fetch_limits = options.fetch_limits;
  state_->fence = std::move(fence);
}

bool Connection::IsOpen() const { return state_->db != nullptr; }

void Connection::Close() {
  sqlite3* db = state_->db;
  if (!db) return;
  state_->db = nullptr;
  // sqlite3_close_v2 keeps the handle alive while a PreparedCommand still owns a statement, and an
  // open transaction would keep its locks as long. The rollback ends it now.
  if (!sqlite3_get_autocommit(db) &&
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    qxlog::Error("Rolling back the open transaction of " + state_->path +
                 " failed: " + sqlite3_errmsg(db));
  if (sqlite3_close_v2(db) != SQLITE_OK)
    qxlog::Error("Closing the database " + state_->path + " failed: " + sqlite3_errmsg(db));
}

const std::string& Connection::path() const { return state_->path; }

// Null unless the options asked for a fence; Close does not clear it.
std::shared_ptr<WriteFence> Connection::write_fence() const { return state_->fence; }

void Connection::SetFetchLimits(const FetchLimits& limits) { state_->fetch_limits = limits; }

PreparedCommand::PreparedCommand(std::shared_ptr<internal::ConnectionState> state,
                                 std::unique_ptr<internal::Statement> statement)
    : state_(std::move(state)), statement_(std::move(statement)) {}

// Defined here because unique_ptr needs the full type Statement to delete it.
PreparedCommand::~PreparedCommand() = default;

void PreparedCommand::BindAll(const std::vector<com::Variant>& values) {
  internal::CheckOpen(*state_);
  sqlite3_stmt* stmt = statement_->get();
  // Ends the run before, even one broken off by an error; SQLite refuses new values until then.
  sqlite3_reset(stmt);
  // SQLite gives the largest parameter number, so "a=?1 OR b=?1" takes one value. Without this
  // test a missing value would silently run as NULL or as the one left from the last run.
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt))
    ThrowObjectError(kErrIllegalOperation,
                     "The statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                         " values, not " + std::to_string(values.size()) + ".");
  for (size_t i = 0; i < values.size(); ++i)
    internal::Bind(stmt, static_cast<int>(i + 1), values[i]);
}

int64_t PreparedCommand::Execute(const std::vector<com::Variant>& values) {
  BindAll(values);
  // The running total also counts rows changed by triggers, and its difference is 0 for a
  // statement that changes none: 40 before and 43 after give 3.
  int64_t before = sqlite3_total_changes64(state_->db);
  while (statement_->Step()) {
  }
  return sqlite3_total_changes64(state_->db) - before;
}

namespace {

// A cell as the database holds it.
com::Variant StoredCell(sqlite3_stmt* stmt, int i) {
  // No declared type is looked at, unlike in ReadCell: integers come as 64-bit whatever their
  // size, and a blob comes as a text of its bytes.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
      return com::Variant::Null();
    case SQLITE_INTEGER:
      return com::Variant(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
    case SQLITE_FLOAT:
      return com::Variant(sqlite3_column_double(stmt, i));
    default:
      return com::Variant(internal::ColumnText(stmt, i));
  }
}

}  // namespace

std::vector<com::Variant> PreparedCommand::FirstColumn(const std::vector<com::Variant>& values) {
  BindAll(values);
  std::vector<com::Variant> column;
  while (statement_->Step()) column.push_back(StoredCell(statement_->get(), 0));
  return column;
}

std::vector<std::vector<com::Variant>> PreparedCommand::Rows(
    const std::vector<com::Variant>& values) {
  BindAll(values);
  std::vector<std::vector<com::Variant>> rows;
  sqlite3_stmt* stmt = statement_->get();
  const int count = sqlite3_column_count(stmt);
  while (statement_->Step()) {
    // The reference holds only until the next emplace_back, so each row is filled before another
    // is added.
    std::vector<com::Variant>& row = rows.emplace_back();
    for (int i = 0; i < count; ++i) row.push_back(StoredCell(stmt, i));
  }
  return rows;
}

// The command shares the state and may outlive the Connection; running it then throws
// kErrObjectClosed.
std::unique_ptr<PreparedCommand> Connection::Prepare(std::string_view command) {
  internal::CheckOpen(*state_);
  std::string sql = TranslateJet(command);
  auto statement = std::make_unique<internal::Statement>(state_->db, sql, true);
  return std::unique_ptr<PreparedCommand>(new PreparedCommand(state_, std::move(statement)));
}

int64_t Connection::Execute(std::string_view command) {
  internal::CheckOpen(*state_);
  internal::CheckNoZeroByte(command);
  std::string sql = TranslateJet(command);
  internal::Statement statement(state_->db, sql, true);
  int64_t before = sqlite3_total_changes64(state_->db);
  while (statement.Step()) {
  }
  return sqlite3_total_changes64(state_->db) - before;
}

// The statements get no transaction of their own: if the third fails, the first two stay done,
// unless the caller opened one around the script.
void Connection::ExecuteScript(std::string_view script) {
  internal::CheckOpen(*state_);
  internal::CheckNoZeroByte(script);
  std::string sql = TranslateJet(script);
  std::string_view rest = sql;
  while (!rest.empty()) {
    // Each statement is prepared only after the one before it has run, so a script can fill a
    // table that it creates. The remainder is a view into sql, which must stay unchanged
    // meanwhile.
    internal::Statement statement(state_->db, rest, false);
    // A remainder of blanks or comments gives no statement and ends the script.
    if (!statement.get()) break;
    while (statement.Step()) {
    }
    rest = statement.rest();
  }
}

com::ComPtr<Recordset> Connection::OpenRecordset(std::string_view command) {
  internal::CheckOpen(*state_);
  internal::CheckNoZeroByte(command);
  // One budget serves the parent select and all child selects of a SHAPE command together. Only a
  // plain select is fetched as editable.
  internal::FetchBudget budget(*state_);
  if (!internal::IsShapeCommand(command)) {
    return internal::MakeRecordset(internal::Fetch(state_, TranslateJet(command), true, budget),
                                   nullptr);
  }
  internal::ShapeCommand shape = internal::ParseShapeCommand(command);
  std::shared_ptr<internal::Table> parent =
      internal::Fetch(state_, TranslateJet(shape.parent), false, budget);
  for (const internal::ShapeClause& clause : shape.clauses) {
    internal::AddChapter(
        parent.get(), internal::Fetch(state_, TranslateJet(clause.command), false, budget), clause);
  }
  return internal::MakeRecordset(std::move(parent), nullptr);
}

std::vector<std::string> Connection::TablesRead(std::string_view command) {
  internal::CheckOpen(*state_);
  internal::CheckNoZeroByte(command);
  internal::RefuseShape(command);
  // Prepared but never stepped, and dropped on return, so the tables are learned without reading a
  // row.
  std::optional<internal::Statement> prepared;
  return internal::PrepareRead(state_->db, TranslateJet(command), &prepared);
}

com::ComPtr<Recordset> Connection::OpenRecordset(std::string_view command, const ReadCheck& check) {
  internal::CheckOpen(*state_);
  internal::RefuseShape(command);
  internal::FetchBudget budget(*state_);
  return internal::MakeRecordset(
      internal::Fetch(state_, TranslateJet(command), true, budget, &check), nullptr);
}

com::ComPtr<Recordset> Connection::OpenForwardOnly(std::string_view command,
                                                   const ReadCheck& check) {
  internal::CheckOpen(*state_);
  internal::CheckNoZeroByte(command);
  internal::RefuseShape(command);
  return internal::OpenForwardOnly(state_, TranslateJet(command), check);
}

void Connection::BeginTrans() {
  internal::CheckOpen(*state_);
  if (InTransaction())
    ThrowObjectError(kErrIllegalOperation, "A transaction is already open on this connection.");
  // IMMEDIATE takes the write lock at once, so any waiting in WaitForLock happens here. A plain
  // BEGIN would ask for it at the first write, where SQLite may refuse without waiting if another
  // connection has written since the first read.
  internal::Run(state_->db, "BEGIN IMMEDIATE");
}

void Connection::CommitTrans() {
  internal::CheckOpen(*state_);
  if (!InTransaction())
    ThrowObjectError(kErrIllegalOperation, "No transaction is open on this connection.");
  // When a lock makes this fail, the transaction is still open and the caller can commit again or
  // roll back.
  internal::Run(state_->db, "COMMIT");
}

void Connection::RollbackTrans() {
  internal::CheckOpen(*state_);
  // SQLite ends a transaction by itself on some errors, such as a full disk, and a rollback after
  // that throws here. InTransaction asks SQLite itself and so tells whether one is left.
  if (!InTransaction())
    ThrowObjectError(kErrIllegalOperation, "No transaction is open on this connection.");
  internal::Run(state_->db, "ROLLBACK");
}

bool Connection::InTransaction() const { return state_->db && !sqlite3_get_autocommit(state_->db); }

// The rowid of the connection's latest insert into any rowid table, 0 before the first; read it
// before another insert runs.
int64_t Connection::LastInsertId() const {
  internal::CheckOpen(*state_);
  return sqlite3_last_insert_rowid(state_->db);
}

bool Connection::CopyJournal() {
  internal::CheckOpen(*state_);
  sqlite3* db = state_->db;
  // A passive checkpoint takes no lock that writers need and never waits.
  int journal_frames = 0;
  int copied_frames = 0;
  int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &journal_frames,
                                     &copied_frames);
  if (rc == SQLITE_BUSY) return false;  // another connection is folding it meanwhile
  if (rc != SQLITE_OK)
    ThrowEngineError("The journal of " + state_->path +
                     " cannot be folded into the file: " + sqlite3_errmsg(db) + ".");
  // A reader that needs an older state can stop the copying early: 80 of 120 frames gives false,
  // 120 of 120 gives true.
  return copied_frames >= journal_frames;
}

bool Connection::FoldJournal() {
  if (!CopyJournal()) return false;
  sqlite3* db = state_->db;
  // Everything is in the file: emptying the journal holds the write lock only for what was
  // written since, and is tried once, without the busy handler, so no writer waits for it.
  int journal_frames = 0;
  int copied_frames = 0;
  sqlite3_busy_handler(db, nullptr, nullptr);
  int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &journal_frames,
                                     &copied_frames);
  // Put back before anything below can throw, or later statements would fail at the first lock
  // instead of waiting.
  sqlite3_busy_handler(db, internal::WaitForLock, state_.get());
  // A reader may only have kept the journal from being emptied: 50 of 50 frames copied is true, as
  // the file then holds everything. Both counts are -1 when SQLite could not begin, which the
  // second comparison alone would let pass.
  if (rc == SQLITE_BUSY) return journal_frames >= 0 && copied_frames >= journal_frames;
  if (rc != SQLITE_OK)
    ThrowEngineError("The journal of " + state_->path +
                     " cannot be folded into the file: " + sqlite3_errmsg(db) + ".");
  return true;
}

}  // namespace ado
