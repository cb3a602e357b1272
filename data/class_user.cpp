#include "data/class_user.h"

#include "data/common_function.h"

namespace qxdata {
namespace {

// The account type of an account inserted without one.
constexpr char kDefaultType[] = "Administrator";

}  // namespace

ClassUser::ClassUser() : hold_("ClassUser") {}

qx::RecordsetPtr ClassUser::Read(const std::string& login) {
  // Every text is a login, "ALL" and the empty text too: a sign-in with such a login
  // must not see every account. Failures reach the caller as RecordSetManager raised
  // them.
  return RecordSetManager(hold_.connection(),
                          "select * from QXUSER where URLOGIN=" + QuoteSQL(login));
}

int32_t ClassUser::Save() {
  try {
    std::string statement;
    if (IsSet(URRFNBR_)) {
      statement = UpdateStatement("QXUSER",
                                  {{"URTYPE", QuoteSQL(URTYPE_), IsSet(URTYPE_)},
                                   {"URLOGIN", QuoteSQL(URLOGIN_), IsSet(URLOGIN_)},
                                   {"URPASS", QuoteSQL(URPASS_), IsSet(URPASS_)},
                                   {"URREFRSH", std::to_string(URREFRSH_), IsSet(URREFRSH_)},
                                   {"USSORTORD", QuoteSQL(USSORTORD_), IsSet(USSORTORD_)}},
                                  " where URRFNBR=" + std::to_string(URRFNBR_));
    } else {
      // Only the type has an insert value; the others are written as they stand, unset
      // markers included, so a caller that adds an account sets them all.
      statement = InsertStatement(
          "QXUSER", {{"URTYPE", QuoteSQL(IsSet(URTYPE_) ? URTYPE_ : kDefaultType), true},
                     {"URLOGIN", QuoteSQL(URLOGIN_), true},
                     {"URPASS", QuoteSQL(URPASS_), true},
                     {"URREFRSH", std::to_string(URREFRSH_), true},
                     {"USSORTORD", QuoteSQL(USSORTORD_), true}});
    }
    hold_.connection().Execute(statement);
    URRFNBR_ = URREFRSH_ = qx::kUnsetLong;
    URTYPE_ = URLOGIN_ = URPASS_ = USSORTORD_ = qx::kUnsetText;
    return 1;
  } catch (...) {
    HandleError("ClassUser.Save");
  }
}

int32_t ClassUser::Delete(const std::string& key) {
  try {
    hold_.connection().Execute(CommonDeleteStatement("QXUSER", "URRFNBR", key, false));
    return 1;
  } catch (...) {
    HandleError("ClassUser.Delete");
  }
}

std::string ClassUser::GetLastError() { return GetLastErrorText(); }

}  // namespace qxdata
