/*
 * Builds the throwaway database that a data class test works on and reads it back past the data
 * classes. The constructor copies the built database into the test's folder and then names that
 * folder in the registry, where the data layer looks when it opens. The statement helpers each
 * open a connection of their own, so they see what the data classes have committed, not what an
 * open transaction still holds.
 */
#include "data/data_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/codes.h"
#include "common/sql_text.h"
#include "data/database_manager.h"
#include "platform/ado/connection.h"
#include "platform/registry/settings.h"

namespace qxdata_test {

std::vector<std::string> Rows(const qx::RecordsetPtr& rs, const std::vector<std::string>& fields) {
  std::vector<std::string> rows;
  // Moves the caller's recordset itself: it stands at its end afterwards, so a second call on it
  // returns no rows.
  for (; !rs->IsEof(); rs->MoveNext()) {
    std::string row;
    for (const std::string& field : fields) {
      com::Variant value = rs->Value(field);
      if (!row.empty()) row += " ";
      row += value.IsNull() ? "<null>" : value.ToText();
    }
    rows.push_back(row);
  }
  return rows;
}

std::string ShippedDatabase() { return qxtest::BuildDir() + "/Quolvanix.mdb"; }

InstallFolder::InstallFolder() {
  std::filesystem::copy_file(ShippedDatabase(), database());
  registry::SetSetting("Path", path());
  qxdata::GetLastErrorText();
}

void InstallFolder::AddProfile(int32_t number, int32_t service_type, std::string_view name) const {
  Execute("insert into SERVICE (SVRFNBR,STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (" +
          std::to_string(number) + "," + std::to_string(service_type) + "," + qx::QuoteSQL(name) +
          ",60000,1,1)");
}

int64_t InstallFolder::Execute(std::string_view sql) const {
  ado::Connection connection;
  connection.Open(database());
  return connection.Execute(sql);
}

qx::RecordsetPtr InstallFolder::Open(std::string_view sql) const {
  ado::Connection connection;
  connection.Open(database());
  return connection.OpenRecordset(sql);
}

com::Variant InstallFolder::Scalar(std::string_view sql) const {
  qx::RecordsetPtr rs = Open(sql);
  return rs->IsEof() ? com::Variant() : rs->ValueAt(0);
}

int64_t InstallFolder::Count(std::string_view table, std::string_view where) const {
  std::string sql = "select count(*) from " + std::string(table);
  if (!where.empty()) sql += " where " + std::string(where);
  // count(*) gives one row even for an empty table, so Scalar is never Empty here.
  return Scalar(sql).ToInt64();
}

std::string InstallFolder::Integrity() const {
  ado::Connection connection;
  connection.Open(database());
  // SQLite answers one row "ok" or a row per problem; the first one is returned.
  return connection.Prepare("pragma integrity_check")->FirstColumn({}).at(0).ToText();
}

TwoProfilesTest::TwoProfilesTest(std::string_view page_name) {
  folder_.AddProfile(5, qx::kServiceTypeHttp, page_name);
  folder_.AddProfile(7, qx::kServiceTypeSqlQuery, "Orders");
}

}  // namespace qxdata_test
