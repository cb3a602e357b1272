// The WAP status decks through the host's page objects, each deck parsed by libxml2 and
// checked against the WML DTD of the tests, on a copy of the shipped database whose
// latest results are written by the data layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include <memory>
#include <string>
#include <vector>

#include "common/data/class_poll_rslt.h"
#include "common/sql_text.h"
#include "common/web/components.h"
#include "common/web/page_host.h"
#include "data/data_test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// An XML declaration may stand only at the very start of a document, so the decks are checked to
// begin with this text, without even a space before it.
constexpr char kProlog[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

// A deck parsed and checked against the DTD; its elements read as "name attr=value ...:
// text" lines in document order.
class Deck {
 public:
  // Parses without throwing or failing the test itself; the outcome is left in parsed() and
  // valid(), and a text that is no XML gives a deck with no elements.
  explicit Deck(const std::string& text) {
    // XML_PARSE_NONET keeps the parser off the network, so the DTD address in the prolog is not
    // fetched; the check below uses the DTD file of the tests.
    doc_.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "deck.wml", nullptr,
                             XML_PARSE_NONET));
    if (!doc_) return;
    std::unique_ptr<xmlDtd, decltype(&xmlFreeDtd)> dtd(
        xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(QX_WML_DTD)), xmlFreeDtd);
    std::unique_ptr<xmlValidCtxt, decltype(&xmlFreeValidCtxt)> context(xmlNewValidCtxt(),
                                                                       xmlFreeValidCtxt);
    // A DTD that cannot be loaded counts as not valid, so a wrong path makes the tests fail
    // instead of skipping the check.
    valid_ = dtd && xmlValidateDtd(context.get(), doc_.get(), dtd.get()) == 1;
    Walk(xmlDocGetRootElement(doc_.get()));
  }
  bool parsed() const { return doc_ != nullptr; }
  bool valid() const { return valid_; }
  // The lines of the elements named `name`.
  std::vector<std::string> Elements(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& [element, line] : lines_)
      if (element == name) found.push_back(line);
    return found;
  }

 private:
  // Goes along the siblings in a loop and down to the children by recursion. An element is
  // recorded before its children, which gives the document order.
  void Walk(xmlNode* node) {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      std::string line;
      for (xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeListGetString(doc_.get(), a->children, 1);
        // An element <card id="page1" title="Monitor"> holding one space becomes "id=page1
        // title=Monitor: ". Without attributes the line starts with the colon.
        line += std::string(line.empty() ? "" : " ") + reinterpret_cast<const char*>(a->name) +
                "=" + reinterpret_cast<const char*>(value);
        xmlFree(value);
      }
      // The content includes the text of all elements inside, so the line of a card ends with the
      // text of its paragraphs; the tests therefore compare only its beginning. libxml2 hands over
      // the string, which has to be freed here.
      xmlChar* text = xmlNodeGetContent(node);
      line += std::string(":") + reinterpret_cast<const char*>(text);
      xmlFree(text);
      lines_.push_back({reinterpret_cast<const char*>(node->name), line});
      Walk(node->children);
    }
  }

  // The document is freed with the deck. The recorded lines are copies and do not point into it.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_{nullptr, xmlFreeDoc};
  bool valid_ = false;
  std::vector<std::pair<std::string, std::string>> lines_;
};

class WapStatusTest : public ::testing::Test {
 protected:
  // The phone's session has only LoginOK, without a user name, so the decks must not ask for more
  // than that; fresh_ stays without any value.
  WapStatusTest() {
    web_.SetValue("User", "Administrator");
    web_.SetValue("LoginOK", true);
    phone_.SetValue("LoginOK", true);
  }

  void Result(int32_t profile, int32_t type, const std::string& name, const std::string& metric,
              const std::string& status, int32_t value, int16_t ack,
              const std::string& time = "2026/01/05 10:00:00") {
    // The profile is added with its first result only; type and name are ignored in later calls
    // for the same number.
    if (folder_.Count("SERVICE", "SVRFNBR=" + std::to_string(profile)) == 0)
      folder_.AddProfile(profile, type, name);
    auto results = qxdata_test::Create<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    results->put_SVRFNBR(profile);
    results->put_MTRFNBR(metric);
    results->put_SSRFNBR(status);
    results->put_PLVAL(value);
    results->put_PLTIME(time);
    // 1 marks an alert that waits for its acknowledgement, which is what Pending counts; 0 marks
    // none.
    results->put_PLACK(ack);
    ASSERT_EQ(results->Save(), 1) << results->GetLastError();
  }

  // Calls one deck method on a page of its own; answers what it wrote.
  struct Answer {
    com::HRESULT hr;
    std::string body;
  };
  // The value of which picks the method: 0 the list, 1 the report, anything else the
  // acknowledgement. The request, response and session are set up before the page that refers to
  // them and so outlive it.
  Answer Call(web::Session& session, const std::string& path, const std::string& number,
              int which) {
    web::Request request("GET", {{"SVRFNBR", number}}, {}, path, "127.0.0.1");
    web::Response response(path);
    web::PageContext page(request, response, session);
    auto monitor = page.server().CreateObject<qx::IWebMonitor>(qx::kProgIdWebMonitor);
    // Starts with a text so that the check for an empty result proves that the method cleared it.
    com::Variant result = "not set";
    com::HRESULT hr = which == 0   ? monitor->GetWapData()
                      : which == 1 ? monitor->GetWapReport(number)
                                   : monitor->WapAcknowledgeAlert(number, &result);
    // Only a call that succeeded is held to this, since a failed one may be what the test wants.
    if (which == 2 && !com::Failed(hr)) {
      EXPECT_TRUE(result.IsEmpty());
    }
    return {hr, response.body()};
  }
  Answer List(web::Session& s) { return Call(s, "/Monitor/wapmonitor.asp", "", 0); }
  Answer Report(web::Session& s, const std::string& n) {
    return Call(s, "/Monitor/wapreport.asp", n, 1);
  }
  Answer Ack(web::Session& s, const std::string& n) {
    return Call(s, "/Monitor/wapacknowledge.asp", n, 2);
  }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A deck that
  // fails is printed with the message and still returned.
  static Deck Checked(const Answer& answer) {
    EXPECT_EQ(answer.hr, com::S_OK);
    EXPECT_THAT(answer.body, StartsWith(std::string(kProlog) + "<wml><head>"));
    Deck deck(answer.body);
    EXPECT_TRUE(deck.parsed()) << answer.body;
    EXPECT_TRUE(deck.valid()) << answer.body;
    return deck;
  }

  int64_t Pending(int32_t profile) const {
    return folder_.Count("POLLRSLT", "PLACK=1 and SVRFNBR=" + std::to_string(profile));
  }

  qxdata_test::InstallFolder folder_;
  web::LocalSession web_;    // signed in through the browser
  web::LocalSession phone_;  // signed in through the WAP deck
  web::LocalSession fresh_;
};

TEST_F(WapStatusTest, ListDeckHasEachProfileOnce) {
  // With no results stored yet the deck must still be valid and offer the way out.
  Deck empty = Checked(List(phone_));
  EXPECT_THAT(empty.Elements("card"), ElementsAre("id=page1 title=Monitor: "));
  EXPECT_THAT(empty.Elements("a"), ElementsAre());
  EXPECT_THAT(empty.Elements("go"), ElementsAre("method=get href=../Logout/waplogout.asp:"));

  Result(5, 65537, "shop & <co> $5", "RESPONSE TIME", "OK", 10, 0);
  Result(7, 21, "door", "RESPONSE TIME", "OK", 3, 0, "2026/01/05 09:59:00");
  Result(7, 21, "door", "UNKNOWN", "NO RESPONSE", 0, 1);
  // Profile 7 has two results from different times but must give one link. The parser turns
  // "&amp;" back into "&" but knows nothing of WML variables, so the "$" in the name reads as the
  // "$$" that was written.
  Deck list = Checked(List(web_));
  EXPECT_THAT(list.Elements("a"), testing::UnorderedElementsAre(
                                      "href=../monitor/wapreport.asp?SVRFNBR=5:shop & <co> $$5",
                                      "href=../monitor/wapreport.asp?SVRFNBR=7:door"));
}

TEST_F(WapStatusTest, ProfileDeckShowsStatusMeasurementsAndAck) {
  Result(5, 65537, "shop", "RESPONSE TIME", "OK", 120, 0);
  Result(5, 65537, "shop", "COMPLETION TIME", "OK", 300, 0);
  Result(5, 65537, "shop", "COMPLETION TIME INCLUDE", "OK", 450, 0);
  Result(5, 65537, "shop", "THROUGHPUT", "OK", 88, 0);
  Result(7, 21, "door <1>", "RESPONSE TIME", "OK", 3, 0, "2026/01/05 09:59:00");
  // A later poll that got no response: it has no measurement line of its own, sets the status line
  // and leaves an alert pending.
  Result(7, 21, "door <1>", "UNKNOWN", "NO RESPONSE", 0, 1);
  // Stored as a response time, yet shown as utilization: the profile's service type decides how
  // the measure is read.
  Result(8, 65540, "cpu", "RESPONSE TIME", "CPU BUSY", 97, 0);

  Deck shop = Checked(Report(phone_, "5"));
  EXPECT_THAT(shop.Elements("card"), ElementsAre(StartsWith("id=page2 title=shop:")));
  EXPECT_THAT(shop.Elements("p"), testing::UnorderedElementsAre(
                                      "align=left:Type:http", "align=left:Status:OK",
                                      "align=left:Rsp(msec):120", "align=left:Cplt(msec):300",
                                      "align=left:CpltIn(msec):450", "align=left:Tput(kbps):88"));
  // No result of this profile is pending, so Back is the only action and no Ack is offered.
  EXPECT_THAT(shop.Elements("do"), ElementsAre("type=prev label=Back:"));

  Deck door = Checked(Report(phone_, "7"));
  EXPECT_THAT(door.Elements("card"), ElementsAre(StartsWith("id=page2 title=door <1>:")));
  // The status of the last poll, which measured nothing, beside the older measurement.
  EXPECT_THAT(door.Elements("p"), ElementsAre("align=left:Type:ftp", "align=left:Status:NO.Rsp",
                                              "align=left:Rsp(msec):3"));
  EXPECT_THAT(
      door.Elements("go"),
      ElementsAre("method=get href=../monitor/wapacknowledge.asp?SVRFNBR=7&_csrf=test-token:"));

  Deck cpu = Checked(Report(phone_, "8"));
  EXPECT_THAT(cpu.Elements("p"),
              ElementsAre("align=left:Type:CPU Utilization", "align=left:Status:CPU.Busy",
                          "align=left:Util(%):97"));
}

TEST_F(WapStatusTest, StatusLinesAndValuesNotMeasured) {
  struct {
    const char* status;
    const char* line;  // null: no status line
  } cases[] = {
      {"OK", "Status:OK"},
      {"SLOW RESPONSE", "Status:SLW.Rsp"},
      {"SLOW COMPLETION", "Status:SLW.Cplt"},
      {"LOW THROUGHPUT", "Status:LOW.Tput"},
      {"NO COMPLETION", "Status:NO.Cplt"},
      {"INACTIVE", "Status:Inactive"},
      {"ALERT", "Status:Alert"},
      {"MEMORY LOW", "Status:Mem.Low"},
      {"RUNNING", "Status:Running"},
      {"STOPPED", "Status:Stopped"},
      {"PAUSED", "Status:Paused"},
      {"PENDING", "Status:Pending"},
      {"SQL ERROR", "Status:SQL.err"},
      {"NULL", nullptr},
  };
  for (const auto& c : cases) {
    // The results go but the profile stays, so each round shows exactly one row. Its metric has no
    // measurement line, which leaves the type and, if the word is known, the status.
    folder_.Execute("delete from POLLRSLT");
    Result(5, 65538, "daemon", "UNKNOWN", c.status, 0, 0);
    std::vector<std::string> expected = {"align=left:Type:Windows Service"};
    if (c.line) expected.push_back(std::string("align=left:") + c.line);
    EXPECT_THAT(Checked(Report(phone_, "5")).Elements("p"), testing::ElementsAreArray(expected))
        << c.status;
  }

  // Values the database holds as null.
  folder_.Execute("delete from POLLRSLT");
  folder_.AddProfile(9, 65537, "page");
  // Written by SQL because Result takes a whole number and cannot store a null. The five metrics
  // each give a line of their own: the three times read NULL, throughput and utilization 0.
  for (int metric : {1, 2, 3, 4, 6})
    folder_.Execute(
        "insert into POLLRSLT (SVRFNBR,PLTIME,MTRFNBR,SSRFNBR,PLVAL,PLACK) values (9,'" +
        std::string("2026-01-05 10:00:00") + "'," + std::to_string(metric) + ",6,null,0)");
  EXPECT_THAT(Checked(Report(phone_, "9")).Elements("p"),
              testing::UnorderedElementsAre(
                  "align=left:Type:http", "align=left:Status:OK", "align=left:Rsp(msec):NULL",
                  "align=left:Cplt(msec):NULL", "align=left:CpltIn(msec):NULL",
                  "align=left:Tput(kbps):0", "align=left:Util(%):0"));
}

TEST_F(WapStatusTest, AcknowledgementClearsThePendingAlert) {
  Result(7, 21, "door", "UNKNOWN", "NO RESPONSE", 0, 1);
  Result(8, 21, "gate", "UNKNOWN", "NO RESPONSE", 0, 1);
  Deck done = Checked(Ack(phone_, "7"));
  EXPECT_THAT(done.Elements("card"), ElementsAre(StartsWith("id=Ack title=Ack:")));
  EXPECT_THAT(done.Elements("p"), ElementsAre(":This profile is Ack."));
  EXPECT_THAT(done.Elements("go"), ElementsAre("method=get href=../Monitor/wapmonitor.asp:"));
  // Two profiles are pending before the call and only the one named may change, so 8 must still
  // wait.
  EXPECT_EQ(Pending(7), 0);
  EXPECT_EQ(Pending(8), 1);
  // With the alert cleared, the report no longer offers the Ack action, and its deck has no link
  // of that kind left.
  EXPECT_THAT(Checked(Report(phone_, "7")).Elements("go"), ElementsAre());

  // No whole number: the call fails before anything is written, and nothing changes.
  Answer refused = Ack(web_, "8 or 1=1");
  // The text starts with a valid number, so reading just the leading digit would have acknowledged
  // profile 8.
  EXPECT_TRUE(com::Failed(refused.hr));
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(Pending(8), 1);
}

TEST_F(WapStatusTest, AProfileWithoutResultsGetsAnEmptyCard) {
  // A number that no profile has, a text that is no number and an empty one must all look the
  // same: a valid deck with an empty title and type and the Back action.
  for (const char* number : {"99", "abc", ""}) {
    Deck deck = Checked(Report(phone_, number));
    EXPECT_THAT(deck.Elements("card"), ElementsAre(StartsWith("id=page2 title=:"))) << number;
    EXPECT_THAT(deck.Elements("p"), ElementsAre("align=left:Type:")) << number;
    EXPECT_THAT(deck.Elements("do"), ElementsAre("type=prev label=Back:")) << number;
  }
}

TEST_F(WapStatusTest, OnlyASignedInSessionPassesTheGate) {
  Result(7, 21, "door", "UNKNOWN", "NO RESPONSE", 0, 1);
  web::LocalSession signed_out;  // after a WAP sign-out: User stays
  signed_out.SetValue("User", "Administrator");
  // A user name alone must not open the decks, nor a LoginOK that is present but false.
  signed_out.SetValue("LoginOK", false);
  for (web::Session* session : std::vector<web::Session*>{&fresh_, &signed_out}) {
    for (const Answer& answer : {List(*session), Report(*session, "7"), Ack(*session, "7")}) {
      EXPECT_EQ(answer.hr, com::S_OK);
      EXPECT_EQ(answer.body, "");
    }
  }
  // The refused sessions also tried to acknowledge this alert, so it must still be pending.
  EXPECT_EQ(Pending(7), 1);
  // The same deck that was empty above lists the profile for both ways of signing in, so the empty
  // bodies came from the gate and not from missing data.
  for (web::Session* session : std::vector<web::Session*>{&web_, &phone_})
    EXPECT_THAT(List(*session).body, HasSubstr("SVRFNBR=7"));
}

}  // namespace
