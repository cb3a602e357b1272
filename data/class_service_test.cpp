/*
 * Runs the profile class against a test database and checks both what it answers and what the
 * tables hold afterwards. Most tests store profiles with Add, which uses a separate object per
 * profile, and then act through the fixture's own service_, whose properties are still unset. Save
 * inserts while the key is unset and updates once put_SVRFNBR has set one, so the order of setter
 * calls and saves decides what is tested. Results are read back through Read and its child
 * recordsets, turned into one text per row, or counted directly in the tables. Failures are
 * provoked by bad keys, taken names or dropped tables.
 */
#include "data/class_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/codes.h"
#include "common/data/class_service.h"
#include "data/common_function.h"
#include "data/data_test_support.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::InstallFolder;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;

using Describe = std::function<void(qx::IClassService&)>;

// A user-defined TCP service type, as the service-type class adds them.
constexpr int32_t kUserType = 100001;
// The shipped "ping" and "smtp" types.
constexpr int32_t kPingType = 65544;
constexpr int32_t kSmtpType = 25;

// The base fixture is built first, so folder_ is there before service_ is created and before the
// constructor body inserts its service type. Each test gets a new fixture object, so properties
// set on service_ never carry over to another test.
class ClassServiceTest : public qxdata_test::DataClassTest {
 protected:
  ClassServiceTest() {
    // The key is written as a literal inside the SQL text and must stay equal to kUserType. The
    // name 'web-alt' comes back as the Type text in ProfileListRows.
    folder_.Execute(
        "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
        "(100001,'U','8080','web-alt',1)");
  }

  // Inserts a profile through a new object: period 30 s, data kept, enabled, and what
  // `describe` sets. Answers its key.
  int32_t Add(int32_t type, const std::string& name, const Describe& describe = {}) {
    // A separate object keeps service_ untouched; otherwise the thresholds of one insert would
    // stay set and leak into the next save.
    auto service = ClassService::Create();
    service->put_STRFNBR(type);
    service->put_SVNAME(name);
    service->put_SVPOLL(30000);
    service->put_SVDATA(1);
    service->put_SVENABLE(1);
    // Runs after the defaults so that a test can override them, as the "Query" profile does with a
    // period of 500 instead of 30000.
    if (describe) describe(*service);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that answers an int32_t. After a failed save the test goes on, and the key is -1 when no
    // profile has the name.
    EXPECT_EQ(service->Save(), 1) << name;
    return KeyOf(name);
  }

  int32_t KeyOf(const std::string& name) {
    // QuoteSQL makes the name a valid SQL literal even when it holds a single quote, as "Shop's
    // page" does.
    com::Variant key = folder_.Scalar("select SVRFNBR from SERVICE where SVNAME=" + QuoteSQL(name));
    // No matching row gives an empty Variant, answered as -1. Tests use that value to show that a
    // profile was not stored.
    return key.IsEmpty() ? -1 : key.ToLong();
  }

  // Reads one profile by key and joins the three fields of each parameter row with blanks, so
  // number 1, "URL or Host" and "a.example" become "1 URL or Host a.example". An empty value
  // leaves a trailing blank, as in "3 Login ".
  std::vector<std::string> Parameters(int32_t key) {
    auto rs = service_->Read(std::to_string(key));
    EXPECT_EQ(rs->RecordCount(), 1);
    return Rows(rs->Chapter("rsUrl"), {"PDRFNBR", "PDDESC", "SPVALUE"});
  }

  // Works like Parameters on the threshold rows: metric number, metric name and value. A threshold
  // that is not set shows as -1, as in "5 Timeout -1".
  std::vector<std::string> Thresholds(int32_t key) {
    auto rs = service_->Read(std::to_string(key));
    EXPECT_EQ(rs->RecordCount(), 1);
    return Rows(rs->Chapter("rsData"), {"MTRFNBR", "MTDESC", "SMVAL"});
  }

  // A sum over the three tables an insert fills. Comparing it before and after a call shows that
  // no rows were added, though not that values stayed the same.
  int64_t ProfileRows() {
    return folder_.Count("SERVICE") + folder_.Count("SERVPARA") + folder_.Count("SERVMETR");
  }

  com::ComPtr<ClassService> service_ = ClassService::Create();
};

// Covers the three forms of key: all profiles, one profile, and one that matches nothing, which
// gives an empty recordset and no error.
TEST_F(ClassServiceTest, ReadKeys) {
  int32_t first =
      Add(qx::kServiceTypeHttp, "Home page", [](auto& s) { s.put_URL("www.a.example"); });
  Add(kPingType, "Router", [](auto& s) { s.put_URL("10.0.0.1"); });

  // Blanks around the word and its letter case do not matter, and an empty key also means all
  // profiles.
  for (const char* key : {"ALL", " all ", ""}) {
    EXPECT_EQ(service_->Read(key)->RecordCount(), 2) << '"' << key << '"';
  }
  auto one = service_->Read(std::to_string(first));
  ASSERT_EQ(one->RecordCount(), 1);
  EXPECT_EQ(one->Value("SVNAME").ToText(), "Home page");
  EXPECT_EQ(one->Chapter("rsPort")->Value("STSERV").ToText(), "http");
  EXPECT_EQ(service_->Read("7777")->RecordCount(), 0);

  // A key that is neither the word nor a whole number throws instead of being read as 7.
  EXPECT_THROW(service_->Read("7x"), com::Error);
  EXPECT_THAT(service_->GetLastError(), EndsWith(" Error in ClassService.Read"));
  // Asking for the error text clears it, so the second call answers an empty text. A caller that
  // needs the text twice must keep it.
  EXPECT_EQ(service_->GetLastError(), "");
}

// One kind of profile with the rows expected after saving. The label doubles as the profile name,
// so labels must differ, also in more than letter case, or the insert is refused.
struct KindCase {
  const char* label;
  int32_t type;
  Describe describe;
  std::vector<std::string> parameters;
  std::vector<std::string> thresholds;
};

TEST_F(ClassServiceTest, EveryKindIsSavedAndReadBackThroughTheShapedRecordset) {
  // The service type decides which metrics get a row, and the property group decides which
  // parameters do. A metric without a value still gets its row with -1, as the event log case
  // shows for metrics 1 and 5.
  const KindCase cases[] = {
      {"web page",
       qx::kServiceTypeHttp,
       [](auto& s) {
         s.put_URL("www.example.com/index.html");
         s.put_ResponseTime(10000);
         s.put_CompletionTime(20000);
         s.put_Throughput(100000);
         s.put_TimeOut(30000);
       },
       {"1 URL or Host www.example.com/index.html"},
       {"1 Response Time 10000", "2 Completion Time 20000", "4 Throughput 100000",
        "5 Timeout 30000"}},
      {"secure page",
       qx::kServiceTypeHttps,
       [](auto& s) {
         s.put_URL("shop.example");
         s.put_ResponseTime(1);
         s.put_CompletionTime(2);
         s.put_Throughput(3);
         s.put_TimeOut(4);
       },
       {"1 URL or Host shop.example"},
       {"1 Response Time 1", "2 Completion Time 2", "4 Throughput 3", "5 Timeout 4"}},
      {"SQL query",
       qx::kServiceTypeSqlQuery,
       [](auto& s) {
         s.put_DSN("Sales");
         s.put_User("sa");
         s.put_Pwd("secret");
         // Double quotes are stored as single ones, so select "x" from t is read back as select
         // 'x' from t.
         s.put_SQL("select \"x\" from t");
         s.put_ResponseTime(100);
         s.put_CompletionTime(200);
         s.put_Throughput(300);
         s.put_TimeOut(400);
       },
       {"2 Data Source Sales", "3 Login sa", "4 Password secret",
        "5 SQL Statement select 'x' from t"},
       {"1 Response Time 100", "2 Completion Time 200", "4 Throughput 300", "5 Timeout 400"}},
      {"event log",
       qx::kServiceTypeEventLog,
       [](auto& s) {
         s.put_EventServerName("host1");
         s.put_LogType("System");
         s.put_SourceName("disk");
         s.put_EventID("7");
         s.put_EventType("Error");
       },
       {"8 Event Log Server host1", "9 Log Type System", "10 Source Name disk", "11 Event ID 7",
        "12 Event Type Error"},
       {"1 Response Time -1", "5 Timeout -1"}},
      {"Windows service",
       qx::kServiceTypeWindowsService,
       [](auto& s) {
         s.put_ServiceServerName("host2");
         s.put_NTServiceName("cron");
       },
       {"6 Service Server host2", "7 NT Service Name cron"},
       {"1 Response Time -1", "5 Timeout -1"}},
      {"CPU",
       qx::kServiceTypeCpu,
       [](auto& s) {
         s.put_CPUServerName("host3");
         s.put_Utilization(90);
       },
       {"13 CPU Server host3"},
       {"6 Utilization 90"}},
      {"memory",
       qx::kServiceTypeMemory,
       [](auto& s) {
         s.put_MemServerName("host4");
         s.put_Utilization(80);
       },
       {"14 Memory Server host4"},
       {"6 Utilization 80"}},
      {"disk",
       qx::kServiceTypeDisk,
       [](auto& s) {
         s.put_DiskServerName("host5");
         s.put_DiskDrive("/var");
         s.put_Utilization(95);
       },
       {"15 Disk Server host5", "16 Drive /var"},
       {"6 Utilization 95"}},
      {"ping",
       kPingType,
       [](auto& s) {
         s.put_URL("10.0.0.1");
         s.put_ResponseTime(1000);
         s.put_TimeOut(5000);
       },
       {"1 URL or Host 10.0.0.1"},
       {"1 Response Time 1000", "5 Timeout 5000"}},
      {"well-known TCP",
       kSmtpType,
       [](auto& s) {
         s.put_URL("mail.example");
         s.put_ResponseTime(2000);
         s.put_TimeOut(9000);
       },
       {"1 URL or Host mail.example"},
       {"1 Response Time 2000", "5 Timeout 9000"}},
      {"user TCP",
       kUserType,
       [](auto& s) {
         s.put_URL("app.example");
         s.put_ResponseTime(1500);
         s.put_TimeOut(30000);
       },
       {"1 URL or Host app.example"},
       {"1 Response Time 1500", "5 Timeout 30000"}},
  };
  // The cases share one database, so profiles pile up during the loop. Reading by key keeps the
  // earlier ones out of each comparison.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t key = Add(c.type, c.label, c.describe);
    EXPECT_EQ(Parameters(key), c.parameters);
    EXPECT_EQ(Thresholds(key), c.thresholds);
  }
}

// A taken name is a normal answer, not an error: Save gives -1, throws nothing and leaves no error
// text. The properties stay set, so a caller can change the name and save again.
TEST_F(ClassServiceTest, InsertRefusesANameTakenInOtherLetterCase) {
  Add(qx::kServiceTypeHttp, "Home Page", [](auto& s) { s.put_URL("a.example"); });
  int64_t rows = ProfileRows();
  service_->put_STRFNBR(qx::kServiceTypeHttp);
  service_->put_SVNAME("HOME page");
  service_->put_URL("b.example");
  EXPECT_EQ(service_->Save(), -1);
  EXPECT_EQ(ProfileRows(), rows);
  EXPECT_EQ(service_->GetLastError(), "");
  EXPECT_EQ(service_->SVNAME(), "HOME page");
}

// The URL group comes before the DSN group whatever the order of the setter calls. DSN is set
// first here and still leaves no parameter row.
TEST_F(ClassServiceTest, InsertWritesOnlyTheFirstGroupWhoseLeadIsSet) {
  int32_t key = Add(qx::kServiceTypeHttp, "Both", [](auto& s) {
    s.put_DSN("Sales");
    s.put_URL("a.example");
  });
  EXPECT_THAT(Parameters(key), ElementsAre("1 URL or Host a.example"));
  // The four rows are those of the web page type: metrics 1, 2, 4 and 5.
  EXPECT_EQ(folder_.Count("SERVMETR", "SVRFNBR=" + std::to_string(key)), 4);
}

// Setting the lead property alone is enough to write the whole group. The members left unset are
// stored as empty texts and not as the "#@" marker.
TEST_F(ClassServiceTest, InsertStoresUnsetParametersOfTheGroupAsEmptyTexts) {
  int32_t sql = Add(qx::kServiceTypeSqlQuery, "Bare query", [](auto& s) { s.put_DSN("Sales"); });
  EXPECT_THAT(Parameters(sql),
              ElementsAre("2 Data Source Sales", "3 Login ", "4 Password ", "5 SQL Statement "));
  int32_t log =
      Add(qx::kServiceTypeEventLog, "Bare log", [](auto& s) { s.put_EventServerName("host1"); });
  EXPECT_EQ(folder_.Count("SERVPARA", "SPVALUE='#@'"), 0);
  EXPECT_THAT(Parameters(log), ElementsAre("8 Event Log Server host1", "9 Log Type ",
                                           "10 Source Name ", "11 Event ID ", "12 Event Type "));
}

// After an insert the object is only partly reset. Thresholds and parameters that lead no group
// keep their values, so reusing the object for another insert carries them along unless they are
// set again.
TEST_F(ClassServiceTest, InsertResetsNameFlagsAndLeadsAndKeepsTheRest) {
  service_->put_STRFNBR(qx::kServiceTypeHttp);
  service_->put_SVNAME("Kept apart");
  service_->put_SVPOLL(500);
  service_->put_SVDATA(0);
  service_->put_SVENABLE(1);
  service_->put_URL("a.example");
  service_->put_ResponseTime(1200);
  service_->put_LogType("System");
  ASSERT_EQ(service_->Save(), 1);
  // The new key is not put into the property, which is why the test looks it up by name below.
  EXPECT_EQ(service_->SVRFNBR(), -1);
  EXPECT_EQ(service_->STRFNBR(), qx::kServiceTypeHttp);
  EXPECT_EQ(service_->SVNAME(), "#@");
  EXPECT_EQ(service_->SVPOLL(), -1);
  EXPECT_EQ(service_->SVDATA(), -1);
  EXPECT_EQ(service_->SVENABLE(), -1);
  EXPECT_EQ(service_->URL(), "#@");
  EXPECT_EQ(service_->ResponseTime(), 1200);
  EXPECT_EQ(service_->LogType(), "System");
  auto rs = service_->Read(std::to_string(KeyOf("Kept apart")));
  EXPECT_EQ(rs->Value("SVPOLL").ToLong(), 500);
  EXPECT_EQ(rs->Value("SVDATA").ToLong(), 0);
}

// Unset means two things in an update: columns and parameters keep their stored values, while
// thresholds are overwritten with -1. Response Time goes from 10000 to -1 here although only the
// period was set, so a caller must send all thresholds it wants to keep.
TEST_F(ClassServiceTest, UpdateOfOneColumnKeepsParametersAndClearsUnsetThresholds) {
  int32_t key = Add(qx::kServiceTypeHttp, "Shop", [](auto& s) {
    s.put_URL("shop.example");
    s.put_ResponseTime(10000);
    s.put_CompletionTime(20000);
    s.put_Throughput(100000);
    s.put_TimeOut(30000);
  });
  service_->put_SVRFNBR(key);
  service_->put_SVPOLL(500);
  ASSERT_EQ(service_->Save(), 1);
  auto rs = service_->Read(std::to_string(key));
  EXPECT_EQ(rs->Value("SVPOLL").ToLong(), 500);
  EXPECT_EQ(rs->Value("SVNAME").ToText(), "Shop");
  EXPECT_EQ(rs->Value("SVENABLE").ToLong(), 1);
  EXPECT_THAT(Parameters(key), ElementsAre("1 URL or Host shop.example"));
  EXPECT_THAT(Thresholds(key), ElementsAre("1 Response Time -1", "2 Completion Time -1",
                                           "4 Throughput -1", "5 Timeout -1"));
  // The key survives an update, so a further Save on this object addresses the same profile, while
  // the written period is back to unset.
  EXPECT_EQ(service_->SVRFNBR(), key);
  EXPECT_EQ(service_->SVPOLL(), -1);
}

// The four values differ from each other, so a value written to the wrong metric would show. Data
// source and login are left unset and keep "Sales" and "sa".
TEST_F(ClassServiceTest, UpdateMatchesEachThresholdToItsMetric) {
  int32_t key = Add(qx::kServiceTypeSqlQuery, "Query", [](auto& s) {
    s.put_DSN("Sales");
    s.put_User("sa");
    s.put_Pwd("old");
    s.put_SQL("select 1");
  });
  // Another profile of the same type must keep its values.
  int32_t other = Add(qx::kServiceTypeSqlQuery, "Other", [](auto& s) {
    s.put_DSN("Stock");
    s.put_ResponseTime(7);
  });
  service_->put_SVRFNBR(key);
  // Saving a profile under its own present name is accepted. It also supplies the column value an
  // update cannot do without.
  service_->put_SVNAME("Query");
  service_->put_Pwd("new");
  service_->put_SQL("select \"y\"");
  service_->put_ResponseTime(11);
  service_->put_CompletionTime(22);
  service_->put_Throughput(44);
  service_->put_TimeOut(55);
  service_->put_Utilization(66);  // no row of that metric: nothing to change
  ASSERT_EQ(service_->Save(), 1);
  EXPECT_THAT(Parameters(key), ElementsAre("2 Data Source Sales", "3 Login sa", "4 Password new",
                                           "5 SQL Statement select 'y'"));
  EXPECT_THAT(Thresholds(key), ElementsAre("1 Response Time 11", "2 Completion Time 22",
                                           "4 Throughput 44", "5 Timeout 55"));
  EXPECT_THAT(Thresholds(other), ElementsAre("1 Response Time 7", "2 Completion Time -1",
                                             "4 Throughput -1", "5 Timeout -1"));
}

// The unset value of a number is itself -1, so setting -1 and leaving a threshold unset come to
// the same thing: the stored 20000 becomes -1.
TEST_F(ClassServiceTest, UpdateClearsAThresholdSetBackToNone) {
  auto describe = [](qx::IClassService& s) {
    s.put_URL("shop.example");
    s.put_ResponseTime(10000);
    s.put_CompletionTime(20000);
    s.put_Throughput(100000);
    s.put_TimeOut(30000);
  };
  int32_t key = Add(qx::kServiceTypeHttp, "Shop", describe);
  // As a profile editor saves: the whole profile, one threshold changed to none.
  describe(*service_);
  service_->put_SVRFNBR(key);
  service_->put_SVNAME("Shop");
  service_->put_CompletionTime(-1);
  ASSERT_EQ(service_->Save(), 1);
  EXPECT_THAT(Thresholds(key), ElementsAre("1 Response Time 10000", "2 Completion Time -1",
                                           "4 Throughput 100000", "5 Timeout 30000"));
}

// A parameter alone is not enough for an update: with no name, period, flag or type set, Save
// throws. The stored URL stays as it was, and the object keeps its key and new URL so that the
// caller can complete it.
TEST_F(ClassServiceTest, UpdateWithNothingSetFailsAndKeepsTheProperties) {
  int32_t key = Add(qx::kServiceTypeHttp, "Shop", [](auto& s) { s.put_URL("shop.example"); });
  service_->put_SVRFNBR(key);
  service_->put_URL("changed.example");
  EXPECT_THROW(service_->Save(), com::Error);
  EXPECT_THAT(service_->GetLastError(), EndsWith(" Error in ClassService.Save"));
  EXPECT_EQ(service_->SVRFNBR(), key);
  EXPECT_EQ(service_->URL(), "changed.example");
  EXPECT_THAT(Parameters(key), ElementsAre("1 URL or Host shop.example"));
}

// An update that matches no row still answers 1, and no rows are created for the key. The return
// value therefore does not tell whether the profile exists.
TEST_F(ClassServiceTest, UpdateOfAKeyWithoutProfileChangesNothing) {
  Add(qx::kServiceTypeHttp, "Shop", [](auto& s) { s.put_URL("shop.example"); });
  int64_t rows = ProfileRows();
  service_->put_SVRFNBR(9999);
  service_->put_SVNAME("Ghost");
  service_->put_URL("ghost.example");
  EXPECT_EQ(service_->Save(), 1);
  EXPECT_EQ(ProfileRows(), rows);
  EXPECT_EQ(KeyOf("Ghost"), -1);
}

// The quote has to survive the insert, the recordset filter and the check for taken names.
TEST_F(ClassServiceTest, NameWithASingleQuote) {
  int32_t key = Add(qx::kServiceTypeHttp, "Shop's page", [](auto& s) { s.put_URL("a.example"); });
  auto all = service_->Read("ALL");
  // Inside a filter literal a single quote is written twice, so 'Shop''s page' matches the stored
  // name with one quote.
  all->SetFilter("SVNAME='Shop''s page'");
  ASSERT_FALSE(all->IsEof());
  EXPECT_EQ(all->Value("SVRFNBR").ToLong(), key);
  EXPECT_EQ(all->Value("SVNAME").ToText(), "Shop's page");

  service_->put_STRFNBR(qx::kServiceTypeHttp);
  service_->put_SVNAME("SHOP'S PAGE");
  service_->put_URL("b.example");
  EXPECT_EQ(service_->Save(), -1);
}

// Unlike an insert, which answers -1, an update to a taken name throws. The comparison ignores
// letter case here too, as "first" collides with "First".
TEST_F(ClassServiceTest, RenamingToATakenNameFails) {
  Add(qx::kServiceTypeHttp, "First", [](auto& s) { s.put_URL("a.example"); });
  int32_t second = Add(qx::kServiceTypeHttp, "Second", [](auto& s) { s.put_URL("b.example"); });
  service_->put_SVRFNBR(second);
  service_->put_SVNAME("first");
  EXPECT_THROW(service_->Save(), com::Error);
  EXPECT_EQ(KeyOf("Second"), second);
}

// Without the threshold table the insert cannot complete, and the transaction takes back the
// profile and parameter rows as well. The properties are not reset, because that happens only
// after a successful save.
TEST_F(ClassServiceTest, SaveWritesAllRowsOrNone) {
  folder_.Execute("drop table SERVMETR");
  service_->put_STRFNBR(qx::kServiceTypeHttp);
  service_->put_SVNAME("Half");
  service_->put_URL("a.example");
  EXPECT_THROW(service_->Save(), com::Error);
  EXPECT_EQ(KeyOf("Half"), -1);
  EXPECT_EQ(folder_.Count("SERVPARA"), 0);
  EXPECT_EQ(service_->SVNAME(), "Half");
  EXPECT_EQ(service_->URL(), "a.example");
}

// Adds two profiles with one row each in the alert, poll log, alarm log and latest result tables.
// Two are needed to show that deleting one leaves the rows of the other alone.
class ProfileDeleteTest : public ClassServiceTest {
 protected:
  ProfileDeleteTest() {
    doomed_ = Add(qx::kServiceTypeHttp, "Doomed", [](auto& s) { s.put_URL("a.example"); });
    kept_ = Add(qx::kServiceTypeHttp, "Kept", [](auto& s) { s.put_URL("b.example"); });
    for (int32_t key : {doomed_, kept_}) {
      std::string k = std::to_string(key);
      folder_.Execute("insert into ALERTS (SVRFNBR,SSRFNBR,ALMETHOD,ALPARA) values (" + k +
                      ",3,'TO','Ann')");
      folder_.Execute("insert into POLLLOG (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL) values (" + k +
                      ",#2002/11/01 09:50:42#,1,6,120)");
      folder_.Execute("insert into ALARMLOG (SVRFNBR,MTRFNBR,SSRFNBR,ALTIME,ALVAL) values (" + k +
                      ",1,3,#2002/11/01 09:50:42#,0)");
      folder_.Execute("insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (" +
                      k + ",#2002/11/01 09:50:42#,1,6,120,0)");
    }
  }

  // Counts the rows of a profile in the six tables that Delete empties. POLLRSLT is left out
  // because its rows outlive the profile. The sum needs all six tables, so it cannot be called
  // after one is dropped.
  int64_t RowsOf(int32_t key) {
    int64_t rows = 0;
    for (const char* table : {"SERVICE", "SERVPARA", "SERVMETR", "ALERTS", "POLLLOG", "ALARMLOG"}) {
      rows += folder_.Count(table, "SVRFNBR=" + std::to_string(key));
    }
    return rows;
  }

  int32_t doomed_ = -1;
  int32_t kept_ = -1;
};

TEST_F(ProfileDeleteTest, OneProfileLeavesItsLatestResults) {
  int64_t kept_rows = RowsOf(kept_);
  EXPECT_EQ(service_->Delete(std::to_string(doomed_)), 1);
  EXPECT_EQ(RowsOf(doomed_), 0);
  EXPECT_EQ(RowsOf(kept_), kept_rows);
  // One row per profile was inserted, so 2 means that the deleted profile's latest result is still
  // there.
  EXPECT_EQ(folder_.Count("POLLRSLT"), 2);
}

// As in Read, an empty key stands for all profiles, so a key left empty by mistake wipes them all
// together with their alerts and logs.
TEST_F(ProfileDeleteTest, EmptyKeyEmptiesTheSixTables) {
  EXPECT_EQ(service_->Delete(""), 1);
  EXPECT_EQ(RowsOf(doomed_) + RowsOf(kept_), 0);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 2);
}

// Text that is not a number throws, while a number without a profile answers 1 and removes
// nothing.
TEST_F(ProfileDeleteTest, BadAndUnknownKeys) {
  int64_t rows = RowsOf(doomed_) + RowsOf(kept_);
  EXPECT_THROW(service_->Delete("7x"), com::Error);
  EXPECT_THAT(service_->GetLastError(), EndsWith(" Error in ClassService.Delete"));
  EXPECT_EQ(service_->Delete("9999"), 1);
  EXPECT_EQ(RowsOf(doomed_) + RowsOf(kept_), rows);
}

TEST_F(ProfileDeleteTest, DeletesAllRowsOrNone) {
  // Counted before the drop, since RowsOf also queries ALARMLOG.
  int64_t rows = RowsOf(doomed_);
  folder_.Execute("drop table ALARMLOG");
  EXPECT_THROW(service_->Delete(std::to_string(doomed_)), com::Error);
  // The failed delete is rolled back as a whole, so the profile and its single parameter row are
  // still there.
  EXPECT_EQ(folder_.Count("SERVICE", "SVRFNBR=" + std::to_string(doomed_)), 1);
  EXPECT_EQ(folder_.Count("SERVPARA", "SVRFNBR=" + std::to_string(doomed_)), 1);
  EXPECT_EQ(rows, 9);  // 1 + 1 + 4 thresholds + 1 + 1 + 1 before the drop
}

// Setters keep the value as given, and neither Read nor Delete resets it. "#@x" merely begins like
// the unset marker and is ordinary text, and the double quotes in the SQL property are replaced in
// what is stored, not in the property.
TEST_F(ClassServiceTest, PropertiesReadBackWhatWasWrittenAcrossReadAndDelete) {
  service_->put_SVRFNBR(42);
  service_->put_SVNAME("#@x");
  service_->put_SQL("select \"q\"");
  service_->put_Utilization(0);
  service_->put_TimeOut(-7);
  service_->Read("ALL");
  service_->Delete("9999");
  EXPECT_EQ(service_->SVRFNBR(), 42);
  EXPECT_EQ(service_->SVNAME(), "#@x");
  EXPECT_EQ(service_->SQL(), "select \"q\"");
  EXPECT_EQ(service_->Utilization(), 0);
  EXPECT_EQ(service_->TimeOut(), -7);
  EXPECT_EQ(service_->DiskDrive(), "#@");
}

// The order is part of what is tested: the fields are compared by index, and the row texts in
// ProfileListRows follow it. Inserting a name shifts the indexes 3 (Port) and 12 (CollectData)
// used below.
const std::vector<std::string> kListFields = {"NUM",
                                              "Name",
                                              "Type",
                                              "Port",
                                              "URL",
                                              "POLL",
                                              "ResponseTime",
                                              "CompletionTime",
                                              "CompletionTimeIn",
                                              "ThroughOut",
                                              "TimeOut",
                                              "Util",
                                              "CollectData",
                                              "Enable",
                                              "AppType"};

// The fields are defined even when there are no rows, so a caller can bind to the list before the
// first profile exists.
TEST_F(ClassServiceTest, ProfileListWithoutProfiles) {
  auto list = service_->GetProfileRS();
  ASSERT_EQ(list->FieldCount(), static_cast<int32_t>(kListFields.size()));
  for (size_t i = 0; i < kListFields.size(); ++i) {
    EXPECT_EQ(list->Field(static_cast<int32_t>(i)).name, kListFields[i]);
  }
  EXPECT_EQ(list->Field(3).type, ado::DataType::kBigInt);
  EXPECT_EQ(list->Field(12).type, ado::DataType::kInteger);
  EXPECT_EQ(list->RecordCount(), 0);
}

// Period and time thresholds are stored in milliseconds and listed in seconds: 30000 becomes 30,
// 1500 becomes 1.5 and 500 becomes 0.5. Utilization is passed on as it is. An unset threshold is
// an empty text, so the run of blanks between 1.5 and 30 stands for three empty fields. The Port
// field carries the service type key, such as 100001.
TEST_F(ClassServiceTest, ProfileListRows) {
  int32_t tcp = Add(kUserType, "App", [](auto& s) {
    s.put_URL("app.example");
    s.put_ResponseTime(1500);
    s.put_TimeOut(30000);
  });
  Add(qx::kServiceTypeCpu, "Cpu", [](auto& s) {
    s.put_CPUServerName("host3");
    s.put_Utilization(90);
  });
  Add(qx::kServiceTypeDisk, "Disk", [](auto& s) {
    s.put_DiskServerName("host5");
    s.put_DiskDrive("/");
    s.put_Utilization(95);
  });
  Add(qx::kServiceTypeSqlQuery, "Query", [](auto& s) {
    s.put_DSN("Sales");
    s.put_SVPOLL(500);
  });
  Add(qx::kServiceTypeEventLog, "Log", [](auto& s) { s.put_EventServerName("host1"); });

  auto list = service_->GetProfileRS();
  ASSERT_FALSE(list->IsEof());
  EXPECT_EQ(list->Value("Name").ToText(), "Log");  // positioned on the last row
  // The list is handed out standing on its last row, so a reader that wants all rows must move to
  // the first one before looping.
  list->MoveFirst();
  EXPECT_THAT(
      Rows(list, kListFields),
      ElementsAre(std::to_string(tcp) + " App web-alt 100001 app.example 30 1.5    30  1 1 NET",
                  std::to_string(tcp + 1) + " Cpu CPU Utilization 65540 host3 30      90 1 1 WIN",
                  std::to_string(tcp + 2) + " Disk Disk Utilization 65542 host5 30      95 1 1 NET",
                  std::to_string(tcp + 3) + " Query SQL Query 65536 Sales 0.5       1 1 SQL",
                  std::to_string(tcp + 4) + " Log Windows Event Log 65539 host1 30       1 1 WIN"));
}

// Type 99999 has no row in the service type table. The list stops at that profile: its own row
// stays with a null Type, "Later" is missing, and no error text is left to tell the caller that
// the list is cut short.
TEST_F(ClassServiceTest, ProfileListEndsAtAProfileWithoutServiceType) {
  Add(qx::kServiceTypeHttp, "Good", [](auto& s) { s.put_URL("a.example"); });
  folder_.Execute(
      "insert into SERVICE (STRFNBR,SVNAME,SVPOLL,SVDATA,SVENABLE) values (99999,'Orphan',1000,1,"
      "0)");
  Add(qx::kServiceTypeHttp, "Later", [](auto& s) { s.put_URL("b.example"); });

  auto list = service_->GetProfileRS();
  list->MoveFirst();
  EXPECT_THAT(Rows(list, {"Name", "POLL", "Enable", "Type"}),
              ElementsAre("Good 30 1 http", "Orphan 1 0 <null>"));
  EXPECT_EQ(service_->GetLastError(), "");
}

// A failed read does not throw from GetProfileRS. The caller gets a list with all fields and no
// rows, and only GetLastError tells this from a database without profiles. The text names Read,
// where the failure arose.
TEST_F(ClassServiceTest, ProfileListIsEmptyWhenTheReadFails) {
  Add(qx::kServiceTypeHttp, "Good", [](auto& s) { s.put_URL("a.example"); });
  folder_.Execute("drop table METRICS");
  auto list = service_->GetProfileRS();
  EXPECT_EQ(list->FieldCount(), static_cast<int32_t>(kListFields.size()));
  EXPECT_EQ(list->RecordCount(), 0);
  EXPECT_THAT(service_->GetLastError(), EndsWith(" Error in ClassService.Read"));
}

// Uses the interface and the registered name, as a client does, instead of ClassService::Create.
// The folder is declared before the object, so it is destroyed after the object has given up its
// hold on the connection.
TEST(ClassServiceProgIdTest, CreatedThroughTheRegistryWorksOnARealFile) {
  InstallFolder folder;
  com::ComPtr<qx::IClassService> service;
  ASSERT_EQ(com::CreateInstance<qx::IClassService>(qx::kProgIdClassService, &service), com::S_OK);
  service->put_STRFNBR(qx::kServiceTypeHttp);
  service->put_SVNAME("Through the registry");
  service->put_SVPOLL(60000);
  service->put_SVDATA(1);
  service->put_SVENABLE(1);
  service->put_URL("www.example.com");
  service->put_TimeOut(30000);
  ASSERT_EQ(service->Save(), 1);

  auto rs = service->Read("ALL");
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Value("SVNAME").ToText(), "Through the registry");
  auto thresholds = rs->Chapter("rsData");
  // The filter ignores letter case: 'timeout' finds the row named "Timeout". Setting it also
  // places the recordset on that row, so the value can be read at once.
  thresholds->SetFilter("MTDESC='timeout'");
  EXPECT_EQ(thresholds->Value("SMVAL").ToLong(), 30000);
  EXPECT_EQ(rs->Chapter("rsUrl")->Value("SPVALUE").ToText(), "www.example.com");
  EXPECT_EQ(folder.Count("SERVICE"), 1);
}

}  // namespace
}  // namespace qxdata
