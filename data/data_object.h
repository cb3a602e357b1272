// What the implementations of the data classes share beyond the connection: property
// accessors and the statements of the common Read, Save and Delete. Pure functions;
// safe from any thread.
#ifndef QX_DATA_DATA_OBJECT_H_
#define QX_DATA_DATA_OBJECT_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/data/data_class.h"

// Implements the accessors that QX_DATA_PROPERTY declares, over the member Name##_; they
// store and return the value unchanged.
#define QX_DATA_ACCESSORS(Type, Name)      \
  Type Name() override { return Name##_; } \
  void put_##Name(Type value) override { Name##_ = std::move(value); }

namespace qxdata {

// Whether a property holds a value rather than its unset marker (qx::kUnsetText for
// texts, qx::kUnsetLong for numbers).
inline bool IsSet(const std::string& text) { return text != qx::kUnsetText; }
inline bool IsSet(int32_t number) { return number != qx::kUnsetLong; }

// The last APPEND clause of the shaped profile reads: each profile's service type,
// chapter rsPort (SVRFNBR, STRFNBR, STPORT, STSERV, STENABLE). With a profile number
// (decimal digits) its statement fetches that profile's row only; empty fetches all.
inline std::string ServiceTypeChapter(std::string_view profile) {
  return "({select s.SVRFNBR,se.STRFNBR,se.STPORT,se.STSERV,se.STENABLE  "
         "from SERVICE s,SERVTYPE se where s.STRFNBR=se.STRFNBR" +
         (profile.empty() ? std::string() : " and s.SVRFNBR=" + std::string(profile)) +
         " } as rsPort RELATE SVRFNBR to SVRFNBR)";
}

// "select * from <table>", with " where <key_column>=" and the key as a whole number
// unless the key selects every row ("ALL" in any case, or empty; with `trim_key` blanks
// around it are allowed). A key that is not a whole number throws com::Error.
std::string CommonReadStatement(std::string_view table, std::string_view key_column,
                                std::string_view key, bool trim_key);

// "Delete from <table>", with the same key rule as CommonReadStatement. Without a key
// condition it removes every row of the table.
std::string CommonDeleteStatement(std::string_view table, std::string_view key_column,
                                  std::string_view key, bool trim_key);

// One column of a common Save: its name, the property's value as written into the
// statement (QuoteSQL for texts, decimal digits for numbers) and whether it is set.
struct SaveItem {
  std::string_view column;
  std::string value;
  bool set;
};

// "insert into <table> (c1,c2,...) values (v1,v2,...)" over every item, in order. The
// caller has put the class's insert value in place of each unset one.
std::string InsertStatement(std::string_view table, const std::vector<SaveItem>& items);

// "update <table> set c=v,..." over the set items, in order, followed by `where` (for
// example " where ESRFNBR=3"). Throws com::Error when no item is set: an update that
// changes nothing is refused before it runs.
std::string UpdateStatement(std::string_view table, const std::vector<SaveItem>& items,
                            std::string_view where);

}  // namespace qxdata

#endif  // QX_DATA_DATA_OBJECT_H_
