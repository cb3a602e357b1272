/*
 * Runs the service-type operations through three COM objects that count as usable only together. A
 * read keeps its recordset in types_ or ports_ and returns that same pointer; a look-up then
 * filters it in place and takes a field of the row it stands on. Changing or removing a user type
 * first resolves it to its number, and a write succeeds only when the object's call gives 1. The
 * look-ups of user types and by number never read a list, so ReadServiceTypes must come first,
 * whereas FindServiceTypeNumber fetches what it lacks.
 */
#include "console/core/service_type_client.h"

#include "common/codes.h"
#include "common/sql_text.h"
#include "console/core/data_util.h"
#include "console/core/message_box.h"
#include "platform/com/error.h"

namespace console {

namespace {

constexpr char kScaleWhole[] = "";

}  // namespace

CServiceTypeClient::CServiceTypeClient()
    : built_in_(qx::kProgIdClassQXServiceType),
      well_known_(qx::kProgIdClassWellKnownServiceType),
      user_(qx::kProgIdClassUserServiceType) {}

// Renews only the objects. The recordsets in types_ and ports_ stay kept, so earlier lists outlive
// a renewal.
int32_t CServiceTypeClient::EnsureServiceTypeClient() {
  if (built_in_.get() != nullptr && well_known_.get() != nullptr && user_.get() != nullptr)
    return 1;
  // Any failure makes all three anew, each tried whatever the others gave.
  built_in_.ReleaseObject();
  well_known_.ReleaseObject();
  user_.ReleaseObject();
  const bool built_in = built_in_.EnsureCreated();
  const bool well_known = well_known_.EnsureCreated();
  const bool user = user_.EnsureCreated();
  return built_in && well_known && user ? 1 : 0;
}

// types_ is assigned only once the read has returned, so a failed read answers null but leaves the
// previous list in place for the look-ups.
qx::RecordsetPtr CServiceTypeClient::ReadServiceTypes(const std::string& kind) {
  if (!EnsureServiceTypeClient()) return nullptr;
  try {
    if (qx::EqualsNoCase(kind, "QX"))
      types_ = RequireObject(built_in_).ReadQX();
    else if (qx::EqualsNoCase(kind, "WK"))
      types_ = RequireObject(well_known_).ReadWellKnown();
    else if (qx::EqualsNoCase(kind, "User"))
      types_ = RequireObject(user_).ReadUserST();
    else
      types_ = RequireObject(built_in_).Read(kind);
    return types_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

qx::RecordsetPtr CServiceTypeClient::GetServiceTypePort() {
  if (!EnsureServiceTypeClient()) return nullptr;
  try {
    ports_ = RequireObject(user_).GetPort();
    return ports_;
  } catch (...) {
    ShowDataAccessError();
    return nullptr;
  }
}

// Throws instead of returning a flag because its callers run it inside their try blocks: a missing
// list becomes the error box and the caller's own failure value.
void CServiceTypeClient::FilterTypes(const std::string& criteria) {
  if (!types_) throw com::Error(com::E_POINTER, kProductName, "No service types have been read");
  types_->SetFilter(criteria);
}

int32_t CServiceTypeClient::FindServiceTypeNumber(const std::string& port,
                                                  const std::string& type) {
  if (!EnsureServiceTypeClient()) return -1;
  try {
    // "NULL" and "" differ: "NULL" searches for port 0, while "" leaves the Port condition out of
    // the port-list filter. Port "7" with type "ECHO-TCP" must match on both.
    const std::string port_text = qx::EqualsNoCase(port, qx::kWordNull) ? "0" : port;
    if (!ports_) {
      if (!GetServiceTypePort()) return -1;  // the read showed its error
    } else {
      // The kept list may still carry the filter of an earlier look-up, so it is cleared before
      // the new one is set.
      ports_->SetFilter("");
    }
    std::string criteria = "Type=" + qx::QuoteSQL(type);
    if (!port_text.empty()) criteria = "Port=" + qx::QuoteSQL(port_text) + " and " + criteria;
    ports_->SetFilter(criteria);
    if (!ports_->IsEof()) return VariantToScaledInt(ports_->Value("STRFNBR"), kScaleWhole);

    // This replaces the kept type list with every type, so later calls of FindServiceType and
    // FindUserServiceTypeNumber search that list until the next ReadServiceTypes.
    if (!ReadServiceTypes("ALL")) return -1;
    FilterTypes("STSERV = " + qx::QuoteSQL(type) + " and STPORT=" + qx::QuoteSQL(port_text));
    if (types_->IsEof()) return -1;
    return VariantToScaledInt(types_->Value("STRFNBR"), kScaleWhole);
  } catch (...) {
    ShowDataAccessError();
    return -1;
  }
}

int32_t CServiceTypeClient::SetServiceTypeEnabled(const std::string& port, const std::string& type,
                                                  int32_t enabled) {
  if (!EnsureServiceTypeClient()) return 0;
  try {
    const int32_t number = FindServiceTypeNumber(port, type);
    RequireObject(built_in_).put_STRFNBR(number);
    // Any nonzero value is stored as 1. Modify takes no arguments, so the properties must be set
    // before it is called.
    RequireObject(built_in_).put_STENABLE(enabled != 0 ? 1 : 0);
    return RequireObject(built_in_).Modify() == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// Sets no STRFNBR and does not reread the kept type list; call ReadServiceTypes("User") again
// before looking up the new type.
int32_t CServiceTypeClient::AddUserServiceType(const std::string& port, const std::string& name,
                                               int32_t enabled) {
  if (!EnsureServiceTypeClient()) return 0;
  try {
    RequireObject(user_).put_STPORT(port);
    RequireObject(user_).put_STSERV(name);
    RequireObject(user_).put_STENABLE(enabled != 0 ? 1 : 0);
    return RequireObject(user_).Add() == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// The name both finds the row and is written back, so only the port and the enabled flag can
// change. Going from port "8080" to "9090" for "APP" finds the row by "8080" and "APP", then
// stores "9090" under the same number.
int32_t CServiceTypeClient::ModifyUserServiceType(const std::string& old_port,
                                                  const std::string& new_port,
                                                  const std::string& name, int32_t enabled) {
  if (!EnsureServiceTypeClient()) return 0;
  try {
    const int32_t number = FindUserServiceTypeNumber(old_port, name);
    // A type that is not in the list changes nothing: say so instead of answering 1.
    if (number <= 0) return 0;
    RequireObject(user_).put_STRFNBR(number);
    RequireObject(user_).put_STPORT(new_port);
    RequireObject(user_).put_STSERV(name);
    RequireObject(user_).put_STENABLE(enabled != 0 ? 1 : 0);
    return RequireObject(user_).Modify(std::to_string(number)) == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// Needs a kept type list: without one the look-up shows the error and gives -1, and this answers 0
// without calling Delete.
int32_t CServiceTypeClient::RemoveUserServiceType(const std::string& port,
                                                  const std::string& name) {
  try {
    const int32_t number = FindUserServiceTypeNumber(port, name);
    if (number == -1) return 0;  // no such type: nothing was removed
    return RequireObject(user_).Delete(std::to_string(number)) == 1 ? 1 : 0;
  } catch (...) {
    ShowDataAccessError();
    return 0;
  }
}

// Compares the port exactly as given; unlike FindServiceTypeNumber it does not turn "NULL" into
// "0".
int32_t CServiceTypeClient::FindUserServiceTypeNumber(const std::string& port,
                                                      const std::string& name) {
  if (!EnsureServiceTypeClient()) return 0;
  try {
    FilterTypes("STPORT=" + qx::QuoteSQL(port) + " and STSERV=" + qx::QuoteSQL(name));
    if (types_->IsEof()) return -1;
    return VariantToScaledInt(types_->Value("STRFNBR"), kScaleWhole);
  } catch (...) {
    ShowDataAccessError();
    return -1;
  }
}

// The failure value is the text "-1", not an empty string, so callers must compare with that
// before using the result as a name.
std::string CServiceTypeClient::FindServiceType(int32_t number) {
  if (!EnsureServiceTypeClient()) return "-1";
  try {
    FilterTypes("STRFNBR=" + std::to_string(number));
    if (types_->IsEof()) return "-1";
    return VariantToString(types_->Value("STSERV"));
  } catch (...) {
    ShowDataAccessError();
    return "-1";
  }
}

}  // namespace console
