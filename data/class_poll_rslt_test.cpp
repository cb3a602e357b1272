#include "data/class_poll_rslt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "data/data_test_support.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"

namespace qxdata {
namespace {

using qxdata_test::FailureOf;
using qxdata_test::InstallFolder;
using qxdata_test::Rows;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::UnorderedElementsAre;

class ClassPollRsltTest : public qxdata_test::TwoProfilesTest {
 protected:
  ClassPollRsltTest() {
    folder_.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (5,1,'shop.example')");
    folder_.Execute("insert into SERVPARA (SVRFNBR,PDRFNBR,SPVALUE) values (7,2,'orders-dsn')");
  }

  // Saves one latest result through the class, as the engine does after a poll.
  void Save(int32_t profile, const std::string& metric, const std::string& status, int32_t value,
            int16_t ack = -1, const std::string& time = "2002/11/01 09:50:42") {
    results_->put_SVRFNBR(profile);
    results_->put_MTRFNBR(metric);
    results_->put_SSRFNBR(status);
    results_->put_PLVAL(value);
    results_->put_PLTIME(time);
    results_->put_PLACK(ack);
    ASSERT_EQ(results_->Save(), 1) << profile << " " << metric;
  }

  // "SVRFNBR MTRFNBR SSRFNBR PLVAL PLACK" of every row, in no order.
  std::vector<std::string> Stored() {
    return Rows(results_->ReadResult("ALL"), {"SVRFNBR", "MTRFNBR", "SSRFNBR", "PLVAL", "PLACK"});
  }

  com::ComPtr<ClassPollRslt> results_ = ClassPollRslt::Create();
};

TEST_F(ClassPollRsltTest, SaveReplacesTheRowOfTheProfileAndMetric) {
  Save(5, "RESPONSE TIME", "OK", 100, 0);
  Save(5, "COMPLETION TIME", "OK", 300, 0);
  Save(5, "Response Time", "SLOW RESPONSE", 900, 1, "2002/11/01 09:51:42");
  Save(7, "RESPONSE TIME", "OK", 50, 0);
  EXPECT_THAT(Stored(), UnorderedElementsAre("5 1 1 900 1", "5 2 6 300 0", "7 1 6 50 0"));
  EXPECT_EQ(folder_.Scalar("select PLTIME from POLLRSLT where SVRFNBR=5 and MTRFNBR=1").ToText(),
            "2002/11/01 09:51:42");
}

// A poll replaces all of its profile's latest results: after a good poll, a failed one
// leaves its own figures and status only, never figures of the good poll beside its
// status, for each kind of profile; the next good poll brings every figure back.
TEST_F(ClassPollRsltTest, SavePollLeavesOnlyTheLastPollOfTheProfile) {
  folder_.AddProfile(9, 21, "Door");  // a TCP port (ftp)
  auto save_poll = [&](int32_t profile, const std::string& status, const qx::PollMetrics& metrics,
                       int16_t ack, const std::string& time) {
    results_->put_SVRFNBR(profile);
    results_->put_SSRFNBR(status);
    results_->put_PLTIME(time);
    results_->put_PLACK(ack);
    ASSERT_EQ(results_->SavePoll(metrics), 1) << profile << " " << status;
  };
  const qx::PollMetrics page = {{"RESPONSE TIME", 3},
                                {"COMPLETION TIME", 5406},
                                {"COMPLETION TIME INCLUDE", 5410},
                                {"THROUGHPUT", 29}};
  struct Case {
    const char* what;
    int32_t profile;
    qx::PollMetrics good;
    const char* status;
    qx::PollMetrics failed;
    // "MTRFNBR MTDESC SSDESC PLVAL PLACK" of the profile's rsData after the failed poll.
    std::vector<std::string> shown;
  } cases[] = {
      {"web page, server stopped", 5, page, "NO RESPONSE", {}, {"0 <null> NO RESPONSE 0 1"}},
      {"web page that trickles",
       5,
       page,
       "NO COMPLETION",
       {{"RESPONSE TIME", 4}},
       {"1 Response Time NO COMPLETION 4 1"}},
      {"SQL statement that fails",
       7,
       {{"RESPONSE TIME", 2}, {"COMPLETION TIME", 9}},
       "SQL ERROR",
       {{"RESPONSE TIME", 12}},
       {"1 Response Time SQL ERROR 12 1"}},
      {"TCP port closed",
       9,
       {{"RESPONSE TIME", 1}},
       "NO RESPONSE",
       {},
       {"0 <null> NO RESPONSE 0 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.Execute("delete from POLLRSLT");
    save_poll(8, "OK", page, 0, "2002/11/01 09:50:00");  // another profile, left alone
    save_poll(c.profile, "OK", c.good, 0, "2002/11/01 09:50:40");
    EXPECT_EQ(results_->ReadResult(std::to_string(c.profile))->RecordCount(),
              static_cast<int>(c.good.size()));
    save_poll(c.profile, c.status, c.failed, 1, "2002/11/01 09:50:41");
    auto read = results_->Read(std::to_string(c.profile));
    ASSERT_EQ(read->RecordCount(), 1) << "one parent: the poll's rows share their flag";
    EXPECT_THAT(Rows(read->Chapter("rsData"), {"MTRFNBR", "MTDESC", "SSDESC", "PLVAL", "PLACK"}),
                ::testing::ElementsAreArray(c.shown));
    EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=8"), 4);
    EXPECT_EQ(results_->PLTIME(), "#2002/11/01 09:50:41#");

    // Acknowledged, then the target recovers: every figure again, the flag as written.
    auto front_end = ClassPollRslt::Create();
    front_end->put_SVRFNBR(c.profile);
    ASSERT_EQ(front_end->Ack(), 1);
    EXPECT_EQ(folder_.Count("POLLRSLT", "PLACK=1"), 0);
    save_poll(c.profile, "OK", c.good, 0, "2002/11/01 09:50:42");
    EXPECT_EQ(folder_.Count("POLLRSLT", "SVRFNBR=" + std::to_string(c.profile) +
                                            " and SSRFNBR=6 and PLTIME='2002-11-01 09:50:42'"),
              static_cast<int64_t>(c.good.size()));
  }
}

// A poll that the database refuses in part is not written at all: the profile keeps its
// earlier poll whole.
TEST_F(ClassPollRsltTest, AFailedSavePollKeepsTheEarlierPoll) {
  results_->put_SVRFNBR(5);
  results_->put_SSRFNBR("OK");
  results_->put_PLTIME("2002/11/01 09:50:40");
  results_->put_PLACK(0);
  ASSERT_EQ(results_->SavePoll({{"RESPONSE TIME", 100}, {"THROUGHPUT", 30}}), 1);
  folder_.Execute(
      "create trigger refuse before insert on POLLRSLT when new.PLVAL=666 "
      "begin select raise(abort, 'refused'); end");
  results_->put_SSRFNBR("SLOW RESPONSE");
  results_->put_PLTIME("2002/11/01 09:50:41");
  EXPECT_THAT(FailureOf([&] {
                results_->SavePoll({{"RESPONSE TIME", 900}, {"THROUGHPUT", 666}});
              }),
              EndsWith(" Error in ClassPOLLRSLT.SavePoll"));
  results_->put_PLTIME("not a date");
  EXPECT_THAT(FailureOf([&] { results_->SavePoll({}); }),
              EndsWith(" Error in ClassPOLLRSLT.SavePoll"));
  EXPECT_THAT(Stored(), UnorderedElementsAre("5 1 6 100 0", "5 4 6 30 0"));
}

TEST_F(ClassPollRsltTest, SaveStoresWordsAsNumbersAndKeepsItsProperties) {
  struct {
    const char* metric;
    const char* status;
    const char* stored;  // "MTRFNBR SSRFNBR"
  } cases[] = {
      {"RESPONSE TIME", "OK", "1 6"},
      {"completion time", "NO COMPLETION", "2 4"},
      {"COMPLETION TIME INCLUDE", "OK", "3 6"},
      {" throughput ", "LOW THROUGHPUT", "4 5"},
      {"TIMEOUT", "OK", "0 6"},
      {"UNKNOWN", "NULL", "0 -1"},
  };
  for (const auto& c : cases) {
    folder_.Execute("delete from POLLRSLT");
    Save(5, c.metric, c.status, 7);
    EXPECT_THAT(Rows(results_->ReadResult("5"), {"MTRFNBR", "SSRFNBR"}), ElementsAre(c.stored))
        << c.metric;
    EXPECT_EQ(results_->PLACK(), 1) << "an unset PLACK is stored as 1 and so left";
    EXPECT_EQ(results_->PLTIME(), "#2002/11/01 09:50:42#");
    EXPECT_EQ(results_->MTRFNBR(), c.metric);
    EXPECT_EQ(results_->SSRFNBR(), c.status);
    EXPECT_EQ(results_->PLVAL(), 7);
  }
}

TEST_F(ClassPollRsltTest, SaveOfATimeThatIsNoDateChangesNothing) {
  Save(5, "RESPONSE TIME", "OK", 100, 0);
  // The date literal of the last Save, met again, and texts that try to end the literal.
  for (const char* time : {"#2002/11/01 09:50:42#", "2002/1/1# or 1=1", "#@", "2002/13/01"}) {
    results_->put_PLTIME(time);
    results_->put_PLVAL(555);
    results_->put_PLACK(-1);
    EXPECT_THAT(FailureOf([&] { results_->Save(); }), EndsWith(" Error in ClassPOLLRSLT.Save"))
        << time;
    EXPECT_EQ(results_->PLACK(), -1);
    EXPECT_EQ(results_->PLTIME(), time);
  }
  EXPECT_THAT(Stored(), ElementsAre("5 1 6 100 0"));
  EXPECT_THAT(results_->GetLastError(), EndsWith(" Error in ClassPOLLRSLT.Save"));
}

TEST_F(ClassPollRsltTest, AFailedInsertKeepsTheEarlierRow) {
  Save(5, "RESPONSE TIME", "OK", 100, 0);
  // A value the table refuses makes the insert fail after the delete has run.
  folder_.Execute(
      "create trigger refuse before insert on POLLRSLT when new.PLVAL=666 "
      "begin select raise(abort, 'refused'); end");
  results_->put_PLVAL(666);
  results_->put_PLTIME("2002/11/01 09:52:00");
  EXPECT_THAT(FailureOf([&] { results_->Save(); }), EndsWith(" Error in ClassPOLLRSLT.Save"));
  EXPECT_THAT(Stored(), ElementsAre("5 1 6 100 0"));
  // Nothing stays open on the shared connection: the next save goes through.
  Save(5, "RESPONSE TIME", "OK", 101, 0);
  EXPECT_THAT(Stored(), ElementsAre("5 1 6 101 0"));
}

// The acknowledgement round trip of the engine and the two front ends: the engine saves
// an alerted poll, a front end acknowledges, the engine reads the flag back.
TEST_F(ClassPollRsltTest, SaveAckReadResultRoundTrip) {
  Save(5, "RESPONSE TIME", "NO RESPONSE", 0, 1);
  Save(5, "COMPLETION TIME", "NO RESPONSE", 0, 1);
  Save(7, "RESPONSE TIME", "NO RESPONSE", 0, 1);
  EXPECT_THAT(Rows(results_->ReadResult("5"), {"PLACK"}), ElementsAre("1", "1"));

  auto front_end = ClassPollRslt::Create();
  front_end->put_SVRFNBR(5);
  EXPECT_EQ(front_end->Ack(), 1);
  EXPECT_THAT(Rows(results_->ReadResult("5"), {"PLACK"}), ElementsAre("0", "0"));
  EXPECT_THAT(Rows(results_->ReadResult("7"), {"PLACK"}), ElementsAre("1"));

  // Acknowledging a profile without rows, or with no profile set, changes nothing.
  front_end->put_SVRFNBR(9);
  EXPECT_EQ(front_end->Ack(), 1);
  auto unset = ClassPollRslt::Create();
  EXPECT_EQ(unset->Ack(), 1);
  EXPECT_THAT(Rows(results_->ReadResult("7"), {"PLACK"}), ElementsAre("1"));
  EXPECT_EQ(results_->ReadResult("9")->RecordCount(), 0);
}

TEST_F(ClassPollRsltTest, ReadShapesTheLatestResults) {
  Save(5, "RESPONSE TIME", "OK", 100, 0, "2002/11/01 09:50:40");
  Save(5, "THROUGHPUT", "OK", 30, 0, "2002/11/01 09:50:40");
  Save(5, "UNKNOWN", "NO RESPONSE", 0, 0, "2002/11/01 09:50:41");  // a poll that measured nothing
  Save(7, "RESPONSE TIME", "NULL", 0, 1);                          // status -1, which has no word
  Save(8, "RESPONSE TIME", "OK", 1, 0);                            // no SERVICE row: not shown

  auto all = results_->Read(" all ");
  EXPECT_THAT(Rows(all, {"SVRFNBR", "STRFNBR", "STSERV", "SVNAME", "PLACK"}),
              UnorderedElementsAre("5 65537 http Shop 0", "7 65536 SQL Query Orders 1"));
  all->SetFilter("SVRFNBR=5");
  // Every result, newest first; within one poll the one written last first.
  EXPECT_THAT(
      Rows(all->Chapter("rsData"), {"MTRFNBR", "MTDESC", "SSDESC", "PLVAL", "PLACK"}),
      ElementsAre("0 <null> NO RESPONSE 0 0", "4 Throughput OK 30 0", "1 Response Time OK 100 0"));
  EXPECT_THAT(Rows(all->Chapter("rsUrl"), {"SPVALUE"}), ElementsAre("shop.example"));
  all->SetFilter("SVRFNBR=7");
  EXPECT_THAT(Rows(all->Chapter("rsData"), {"SSRFNBR", "SSDESC"}), ElementsAre("-1 <null>"));

  auto one = results_->Read("7");
  ASSERT_EQ(one->RecordCount(), 1);
  EXPECT_THAT(Rows(one->Chapter("rsUrl"), {"PDDESC", "SPVALUE"}),
              ElementsAre("Data Source orders-dsn"));
  EXPECT_EQ(results_->Read("")->RecordCount(), 2);
  EXPECT_EQ(results_->ReadResult("")->RecordCount(), 5);
  EXPECT_THAT(FailureOf([&] { results_->Read("5 or 1=1"); }),
              EndsWith(" Error in ClassPOLLRSLT.Read"));
  EXPECT_THAT(FailureOf([&] { results_->ReadResult("all5"); }),
              EndsWith(" Error in ClassPOLLRSLT.ReadResult"));
}

TEST_F(ClassPollRsltTest, ProfileWithMetricsOfTwoFlagsGivesTwoParentRows) {
  Save(5, "RESPONSE TIME", "OK", 100, 1);
  Save(5, "COMPLETION TIME", "OK", 200, 0);
  EXPECT_THAT(Rows(results_->Read("5"), {"PLACK"}), UnorderedElementsAre("0", "1"));
}

TEST_F(ClassPollRsltTest, DeleteEmptiesTheTable) {
  EXPECT_EQ(results_->Delete(), 1);
  Save(5, "RESPONSE TIME", "OK", 100);
  Save(7, "RESPONSE TIME", "OK", 100);
  EXPECT_EQ(results_->Delete(), 1);
  EXPECT_EQ(folder_.Count("POLLRSLT"), 0);
  EXPECT_EQ(results_->Read("ALL")->RecordCount(), 0);
}

TEST_F(ClassPollRsltTest, NewObjectHoldsUnsetMarkers) {
  EXPECT_EQ(results_->PLRFNBR(), -1);
  EXPECT_EQ(results_->SVRFNBR(), -1);
  EXPECT_EQ(results_->PLVAL(), -1);
  EXPECT_EQ(results_->PLACK(), -1);
  EXPECT_EQ(results_->PLTIME(), "#@");
  EXPECT_EQ(results_->MTRFNBR(), "#@");
  EXPECT_EQ(results_->SSRFNBR(), "#@");
}

// While the engine replaces a profile's row again and again, a reader on its own
// connection always finds exactly one row of that metric: the delete and the insert are
// one change.
TEST_F(ClassPollRsltTest, AReaderNeverSeesAProfileWithoutItsLatestResult) {
  Save(5, "RESPONSE TIME", "OK", 0, 0);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> missing{0};
  std::thread reader([&] {
    auto web = ClassPollRslt::Create();
    while (!done) {
      if (web->ReadResult("5")->RecordCount() != 1) ++missing;
      ++reads;
    }
  });
  for (int i = 1; i <= 300 || reads < 50; ++i) Save(5, "RESPONSE TIME", "OK", i, 0);
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
}

TEST(ClassPollRsltProgIdTest, CreatedThroughTheRegistryWorksOnARealFile) {
  InstallFolder folder;
  com::ComPtr<qx::IClassPollRslt> results;
  ASSERT_EQ(com::CreateInstance<qx::IClassPollRslt>(qx::kProgIdClassPollRslt, &results), com::S_OK);
  results->put_SVRFNBR(3);
  results->put_MTRFNBR("RESPONSE TIME");
  results->put_SSRFNBR("OK");
  results->put_PLVAL(12);
  results->put_PLTIME("2002/11/01 09:50:42");
  ASSERT_EQ(results->Save(), 1);
  ASSERT_EQ(results->Ack(), 1);
  EXPECT_THAT(Rows(results->ReadResult("3"), {"PLVAL", "PLACK"}), ElementsAre("12 0"));
  EXPECT_EQ(results->Delete(), 1);
  EXPECT_EQ(folder.Count("POLLRSLT"), 0);
}

}  // namespace
}  // namespace qxdata
