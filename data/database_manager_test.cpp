#include "data/database_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "common/data/class_service.h"
#include "data/class_service.h"
#include "data/data_object.h"
#include "data/data_test_support.h"
#include "data/log_purge.h"
#include "platform/ado/connection.h"
#include "platform/ado/errors.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/registry/registry.h"
#include "platform/registry/settings.h"
#include "tests/support/read_only_path.h"

namespace qxdata {
namespace {

using qxdata_test::InstallFolder;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kHasLaterIndex[] =
    "select count(*) from sqlite_master where type='index' and name='POLLRSLT_PLTIME'";

TEST(DataSourceTest, FollowsTheRegistryValuePath) {
  qxtest::ScopedRegistry registry;
  EXPECT_EQ(DataSource(), "Quolvanix.mdb");
  registry::SetSetting("Path", "/opt/app");
  EXPECT_EQ(DataSource(), "/opt/app/Quolvanix.mdb");
  registry::SetSetting("Path", "/opt/app/");
  EXPECT_EQ(DataSource(), "/opt/app/Quolvanix.mdb");
  registry::Store::Default().SetNumber(registry::kSettingsKey, "Path", 5);
  EXPECT_EQ(DataSource(), "Quolvanix.mdb");
}

TEST(SharedConnectionTest, OneConnectionPerThreadCountedByItsObjects) {
  InstallFolder folder;
  ASSERT_EQ(ConnectionCount(), 0);
  {
    auto first = ClassService::Create();
    auto second = ClassService::Create();
    EXPECT_EQ(ConnectionCount(), 2);
    second.Reset();
    EXPECT_EQ(ConnectionCount(), 1);
    // The remaining object still reads through the shared connection.
    EXPECT_EQ(first->ReadService()->RecordCount(), 0);
  }
  EXPECT_EQ(ConnectionCount(), 0);
  auto third = ClassService::Create();
  EXPECT_EQ(ConnectionCount(), 1);
  EXPECT_EQ(third->ReadService()->RecordCount(), 0);
}

// A database made before the newest-first index of the latest results gets it when the
// data layer opens it, and loses the alarm log's profile index, which only slowed the
// purges.
TEST(SharedConnectionTest, DatabaseOfAnEarlierSchemaGetsTheLaterIndexes) {
  InstallFolder folder;
  auto has_index = [&](const char* name) {
    return folder.Count("sqlite_master", std::string("type='index' and name='") + name + "'");
  };
  ASSERT_EQ(has_index("POLLRSLT_PLTIME"), 1);
  ASSERT_EQ(has_index("ALARMLOG_SVRFNBR"), 0);
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  folder.Execute("CREATE INDEX ALARMLOG_SVRFNBR ON ALARMLOG (SVRFNBR)");
  {
    auto service = ClassService::Create();
    EXPECT_EQ(service->ReadService()->RecordCount(), 0);
  }
  EXPECT_EQ(has_index("POLLRSLT_PLTIME"), 1);
  EXPECT_EQ(has_index("ALARMLOG_SVRFNBR"), 0);
}

// The later indexes are added once per database file in a process, not at every opening:
// an index dropped after the first opening stays dropped; a file put in the database's
// place (deleted, then copied there again) is another database and gets it.
TEST(SharedConnectionTest, TheLaterIndexesAreAddedOncePerDatabaseFile) {
  InstallFolder folder;
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  ClassService::Create().Reset();
  ASSERT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 1);
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  ClassService::Create().Reset();
  EXPECT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 0);

  const std::string earlier = folder.path() + "/earlier.mdb";
  std::filesystem::copy_file(folder.database(), earlier);
  std::filesystem::remove(folder.database());
  std::filesystem::copy_file(earlier, folder.database());
  ClassService::Create().Reset();
  EXPECT_EQ(folder.Scalar(kHasLaterIndex).ToLong(), 1);
}

// A database of an earlier schema that cannot take the index (here a read-only one)
// works without it, and the failure is said once, not at every opening.
TEST(SharedConnectionTest, AReadOnlyDatabaseSaysOnceThatItTakesNoIndex) {
  InstallFolder folder;
  folder.Execute("DROP INDEX POLLRSLT_PLTIME");
  qxtest::ReadOnlyPath read_only(folder.database());
  testing::internal::CaptureStderr();
  for (int opening = 0; opening < 3; ++opening) {
    auto service = ClassService::Create();
    EXPECT_EQ(service->ReadService()->RecordCount(), 0);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  size_t said = 0;
  for (size_t at = log.find("index"); at != std::string::npos; at = log.find("index", at + 1))
    ++said;
  EXPECT_EQ(said, 1u) << log;
}

// A database file as an older build made it: without incremental auto-vacuum.
void MakeAsAnOlderBuild(const InstallFolder& folder) {
  ado::Connection connection;
  connection.Open(folder.database());
  connection.Execute("PRAGMA auto_vacuum=NONE");
  connection.Execute("VACUUM");
  ASSERT_FALSE(GivesRoomBack(connection));
}

// A database of an older build is rebuilt once, at its first opening, in the mode in
// which purges give their room back; its rows stay, and the log says it.
TEST(SharedConnectionTest, ADatabaseOfAnOlderBuildIsRebuiltToGiveRoomBack) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  folder.Execute(
      "insert into SYSLOG (SLTIME,SLLOGIN,SLEVENT) values (#2002/11/01 09:50:42#,"
      "'eve','Login successfully')");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("rebuilding the database " + folder.database()));
  ado::Connection connection;
  connection.Open(folder.database());
  EXPECT_TRUE(GivesRoomBack(connection));
  EXPECT_EQ(folder.Count("SYSLOG", "SLLOGIN='eve'"), 1);
}

// An older build's database that cannot be rebuilt (here a read-only one) works on as it
// is; the log names it and says why.
TEST(SharedConnectionTest, AnOlderDatabaseThatCannotBeRebuiltSaysWhyAndWorksOn) {
  InstallFolder folder;
  MakeAsAnOlderBuild(folder);
  qxtest::ReadOnlyPath read_only(folder.database());
  testing::internal::CaptureStderr();
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("the database " + folder.database() +
                             " keeps the room of purged rows inside the file"));
  EXPECT_THAT(log, HasSubstr("the rebuild failed: "));
  EXPECT_THAT(log, HasSubstr("readonly"));
}

TEST(SharedConnectionTest, AnyDatabasePasswordSettingOpensTheFile) {
  // The file itself has no password: it is readable by its owner only.
  InstallFolder folder;
  registry::SetSetting("DatabasePassword", "not the shipped one");
  EXPECT_EQ(ClassService::Create()->ReadService()->RecordCount(), 0);
}

TEST(SharedConnectionTest, ThreadsHaveTheirOwnConnectionsAndErrors) {
  InstallFolder folder;
  auto here = ClassService::Create();
  EXPECT_THROW(here->Read("7x"), com::Error);

  int32_t count_there = -1;
  std::string error_there = "unread";
  std::thread([&] {
    auto there = ClassService::Create();
    count_there = ConnectionCount();
    error_there = there->GetLastError();
  }).join();

  EXPECT_EQ(count_there, 1);
  EXPECT_EQ(error_there, "");
  EXPECT_EQ(ConnectionCount(), 1);
  EXPECT_THAT(here->GetLastError(), EndsWith(" Error in ClassService.Read"));
}

TEST(SharedConnectionTest, MissingDatabaseFailsCreationUntilItIsThere) {
  InstallFolder folder;
  std::filesystem::rename(folder.database(), folder.path() + "/elsewhere.mdb");
  try {
    ClassService::Create();
    FAIL() << "created without a database";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.source(), ado::kEngineSource);
    EXPECT_THAT(e.description(), EndsWith(" Error in DatabaseManager.CreatConnection Error in "
                                          "ClassService.Class_Initialize"));
    EXPECT_THAT(e.description(), HasSubstr("Quolvanix.mdb"));
  }
  EXPECT_EQ(ConnectionCount(), 0);
  EXPECT_THAT(GetLastErrorText(), StartsWith(std::to_string(ado::kErrEngine) + ado::kEngineSource));

  std::filesystem::rename(folder.path() + "/elsewhere.mdb", folder.database());
  auto service = ClassService::Create();
  EXPECT_EQ(ConnectionCount(), 1);
}

TEST(SharedConnectionTest, MissingDatabaseThroughProgId) {
  InstallFolder folder;
  std::filesystem::remove(folder.database());
  com::ComPtr<qx::IClassService> service;
  com::HRESULT hr = com::CreateInstance<qx::IClassService>(qx::kProgIdClassService, &service);
  EXPECT_EQ(hr, ado::kErrEngine);
  EXPECT_FALSE(service);
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_THAT(info->description, EndsWith(" Error in DatabaseManager.CreatConnection Error in "
                                          "ClassService.Class_Initialize"));
}

TEST(HandleErrorTest, RecordsNumberSourceDescriptionAndTag) {
  try {
    try {
      throw com::Error(-2147217900, "Engine", "Syntax error.");
    } catch (...) {
      HandleError("ClassSample.Save");
    }
  } catch (const com::Error& e) {
    EXPECT_EQ(e.number(), -2147217900);
    EXPECT_EQ(e.source(), "Engine");
    EXPECT_EQ(e.description(), "Syntax error. Error in ClassSample.Save");
  }
  EXPECT_EQ(GetLastErrorText(), "-2147217900EngineSyntax error. Error in ClassSample.Save");
  EXPECT_EQ(GetLastErrorText(), "");

  try {
    throw std::runtime_error("broken");
  } catch (...) {
    EXPECT_THROW(HandleError("X.Y"), com::Error);
  }
  EXPECT_EQ(GetLastErrorText(), std::to_string(com::E_FAIL) + "QXDatabroken Error in X.Y");
}

TEST(HandleErrorTest, NestedFailuresAddTheirTagsInnermostFirst) {
  InstallFolder folder;
  auto service = ClassService::Create();
  folder.Execute("drop table SERVMETR");
  try {
    service->Read("ALL");
    FAIL() << "read a dropped table";
  } catch (const com::Error& e) {
    EXPECT_THAT(e.description(), EndsWith(" Error in DatabaseManager.RecordSetManager Error in "
                                          "ClassService.Read"));
  }
  std::string text = service->GetLastError();
  EXPECT_THAT(text, StartsWith(std::to_string(ado::kErrEngine)));
  EXPECT_THAT(text, EndsWith(" Error in ClassService.Read"));
  EXPECT_EQ(service->GetLastError(), "");
}

TEST(StatusNumberTest, WordsOfTheStatusTable) {
  InstallFolder folder;
  auto service = ClassService::Create();  // holds the connection
  ado::Connection connection;
  connection.Open(folder.database());
  EXPECT_EQ(GetStatusNumber(connection, "OK"), 6);
  EXPECT_EQ(GetStatusNumber(connection, "SQL ERROR"), 15);
  EXPECT_EQ(GetStatusNumber(connection, "slow response"), 1);
  EXPECT_EQ(GetStatusNumber(connection, "NULL"), -1);
  EXPECT_EQ(GetStatusNumber(connection, "OK' or SSDESC<>'"), -1);
}

TEST(DataTransactionTest, RollsBackWhenNotCommitted) {
  InstallFolder folder;
  ado::Connection connection;
  connection.Open(folder.database());
  try {
    Transaction transaction(connection);
    connection.Execute("insert into SYSLOG (SLLOGIN) values ('a')");
    connection.Execute("insert into NOSUCHTABLE (X) values (1)");
    transaction.Commit();
  } catch (const com::Error&) {
  }
  EXPECT_FALSE(connection.InTransaction());
  EXPECT_EQ(folder.Count("SYSLOG"), 0);
  {
    Transaction transaction(connection);
    connection.Execute("insert into SYSLOG (SLLOGIN) values ('b')");
    transaction.Commit();
  }
  EXPECT_EQ(folder.Count("SYSLOG"), 1);
}

TEST(CommonStatementTest, ReadAndDeleteKeys) {
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", " all ", true),
            "select * from EMAILSERVER");
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", "", false), "select * from EMAILSERVER");
  EXPECT_EQ(CommonReadStatement("EMAILSERVER", "ESRFNBR", " 7 ", true),
            "select * from EMAILSERVER where ESRFNBR=7");
  EXPECT_THROW(CommonReadStatement("EMAILSERVER", "ESRFNBR", " all ", false), com::Error);
  EXPECT_THROW(CommonReadStatement("EMAILSERVER", "ESRFNBR", "7x", true), com::Error);
  EXPECT_EQ(CommonDeleteStatement("SYSLOG", "SLRFNBR", "ALL", false), "Delete from SYSLOG");
  EXPECT_EQ(CommonDeleteStatement("SYSLOG", "SLRFNBR", "12", false),
            "Delete from SYSLOG where SLRFNBR=12");
}

TEST(CommonStatementTest, InsertAndUpdateOnARealTable) {
  InstallFolder folder;
  folder.Execute(InsertStatement("EMAILSERVER", {{"ESNAME", "'Backup'", true},
                                                 {"ESSETYP", "''", false},
                                                 {"ESORIGIN", "'a@b.example'", true},
                                                 {"ESSEADD", "''", false}}));
  int64_t key = folder.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Backup'").ToInt64();
  folder.Execute(UpdateStatement("EMAILSERVER",
                                 {{"ESNAME", "'x'", false},
                                  {"ESSEADD", "'smtp.example'", true},
                                  {"ESORIGIN", "'o''k@b.example'", true}},
                                 "  where  ESRFNBR=" + std::to_string(key)));
  EXPECT_EQ(folder.Count("EMAILSERVER",
                         "ESNAME='Backup' and ESSEADD='smtp.example' and "
                         "ESORIGIN='o''k@b.example'"),
            1);
  EXPECT_THROW(UpdateStatement("EMAILSERVER", {{"ESNAME", "'x'", false}}, " where ESRFNBR=1"),
               com::Error);
}

}  // namespace
}  // namespace qxdata
