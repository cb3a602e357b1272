#include "platform/ado/connection.h"

#include "platform/ado/errors.h"
#include "platform/com/error.h"

namespace ado {

namespace internal {
struct ConnectionState {
  std::string path;
};
}  // namespace internal

namespace {
[[noreturn]] void NotYet() { throw com::Error(com::E_NOTIMPL, kObjectSource, "not implemented"); }
}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;
void Connection::Open(const std::string& path) { Open(path, Options()); }
void Connection::Open(const std::string&, const Options&) { NotYet(); }
bool Connection::IsOpen() const { return false; }
void Connection::Close() {}
const std::string& Connection::path() const {
  static const std::string empty;
  return state_ ? state_->path : empty;
}
int64_t Connection::Execute(std::string_view) { NotYet(); }
void Connection::ExecuteScript(std::string_view) { NotYet(); }
com::ComPtr<Recordset> Connection::OpenRecordset(std::string_view) { NotYet(); }
void Connection::BeginTrans() { NotYet(); }
void Connection::CommitTrans() { NotYet(); }
void Connection::RollbackTrans() { NotYet(); }
bool Connection::InTransaction() const { return false; }
int64_t Connection::LastInsertId() const { NotYet(); }

}  // namespace ado
