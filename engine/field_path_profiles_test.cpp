// FieldPath on the profile recordset of the data layer (ClassService.Read of the QXData
// server), as the profile loader reads it, on a copy of the shipped database.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/codes.h"
#include "common/data/class_service.h"
#include "engine/field_path.h"
#include "platform/ado/connection.h"
#include "platform/com/class_registry.h"
#include "platform/registry/settings.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

class ProfilePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(qxtest::BuildDir() + "/Quolvanix.mdb", database_);
    registry::SetSetting("Path", dir_.path());
    ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service_), com::S_OK);

    Add(qx::kServiceTypeSqlQuery, "Orders", [](qx::IClassService& s) {
      s.put_DSN("orders");
      s.put_User("sa");
      s.put_Pwd("secret");
      s.put_SQL("select count(*) from orders");
      s.put_ResponseTime(30000);
      s.put_CompletionTime(45000);
      s.put_Throughput(10);
      s.put_TimeOut(120000);
    });
    Add(qx::kServiceTypeEventLog, "App events", [](qx::IClassService& s) {
      s.put_EventServerName("NULL");
      s.put_LogType("Application");
      s.put_SourceName("app.service");
      s.put_EventID("");
      s.put_EventType("Error");
    });
    // A parameter whose value the database holds as Null.
    ado::Connection db;
    db.Open(database_);
    db.Execute(
        "UPDATE SERVPARA SET SPVALUE = NULL WHERE PDRFNBR = 12 AND SVRFNBR = "
        "(SELECT SVRFNBR FROM SERVICE WHERE SVNAME = 'App events')");
    profiles_ = service_->Read("ALL");
    ASSERT_TRUE(profiles_);
    ASSERT_EQ(profiles_->RecordCount(), 2);
  }

  // Saves a profile through an object of its own, so that no property of an earlier
  // profile carries over.
  template <class Describe>
  void Add(int32_t type, const std::string& name, Describe describe) {
    com::ComPtr<qx::IClassService> service;
    ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service), com::S_OK);
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(60000);
    service->put_SVDATA(1);
    service->put_SVENABLE(1);
    describe(*service);
    ASSERT_EQ(service->Save(), 1) << service->GetLastError();
  }

  // Moves to the profile called `name`.
  void Select(const std::string& name) {
    for (profiles_->MoveFirst(); !profiles_->IsEof(); profiles_->MoveNext())
      if (QueryRecordsetPath(profiles_, "SVNAME") == name) return;
    FAIL() << "no profile " << name;
  }

  qxtest::ScopedRegistry registry_;
  qxtest::TempDir dir_;
  std::string database_ = dir_.File("Quolvanix.mdb");
  com::ComPtr<qx::IClassService> service_;
  com::ComPtr<ado::Recordset> profiles_;
};

TEST_F(ProfilePaths, ReadsASqlProfile) {
  Select("Orders");
  const std::pair<const char*, const char*> cases[] = {
      {"SVNAME", "Orders"},
      {"SVPOLL", "60000"},
      {"SVENABLE", "1"},
      {"rsPort.STSERV", "SQL Query"},
      {"rsUrl.SPVALUE", "orders"},  // the first parameter: the data source
      {"rsUrl.SPVALUE:PDDESC='Data Source'", "orders"},
      {"rsUrl.SPVALUE:PDDESC='Login'", "sa"},
      {"rsUrl.SPVALUE:PDDESC='Password'", "secret"},
      {"rsUrl.SPVALUE:PDDESC='SQL Statement'", "select count(*) from orders"},
      {"rsData.SMVAL:MTDESC='Response Time'", "30000"},
      {"rsData.SMVAL:MTDESC='COMPLETION TIME'", "45000"},
      {"rsData.SMVAL:MTDESC='Throughput'", "10"},
      {"rsData.SMVAL:MTDESC='Timeout'", "120000"},
      {"rsData.SMVAL:MTDESC='Utilization'", ""},  // no such row
      {"rsUrl.SPVALUE:PDDESC='Log Type'", ""},
      {"rsSomething.SPVALUE", ""},
      {"NOFIELD", ""},
  };
  for (const auto& [path, text] : cases)
    EXPECT_EQ(QueryRecordsetPath(profiles_, path), text) << path;
}

TEST_F(ProfilePaths, ReadsAnEventLogProfileWithANullAndADot) {
  Select("App events");
  const std::pair<const char*, const char*> cases[] = {
      {"rsPort.STSERV", "Windows Event Log"},
      {"rsUrl.SPVALUE", "NULL"},  // the server text "NULL", not a Null value
      {"rsUrl.SPVALUE:PDDESC='Log Type'", "Application"},
      {"rsUrl.SPVALUE:PDDESC='Source Name'", "app.service"},
      {"rsUrl.SPVALUE:PDDESC='Event ID'", ""},
      {"rsUrl.SPVALUE:PDDESC='Event Type'", ""},      // a Null value
      {"rsUrl.PDDESC:SPVALUE='app.service'", ""},     // a dot in the criteria
      {"rsData.SMVAL:MTDESC='Response Time'", "-1"},  // stored as not set
      {"rsData.SMVAL:MTDESC='Throughput'", ""},       // no such row
  };
  for (const auto& [path, text] : cases)
    EXPECT_EQ(QueryRecordsetPath(profiles_, path), text) << path;
  EXPECT_EQ(QueryRecordsetPath(profiles_, "SVNAME"), "App events") << "the parent row stays";
}

}  // namespace
}  // namespace engine
