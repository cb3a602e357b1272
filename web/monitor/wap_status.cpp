// Monitor: the WAP status decks (WML 1.1): the list of profiles with latest results, one
// profile's status and measurements, and the acknowledgement of its alert.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codes.h"
#include "common/data/class_poll_rslt.h"
#include "common/web/wap_decks.h"
#include "web/common/data_object.h"
#include "web/common/monitor.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"
#include "web/monitor/live_results.h"

namespace qxweb {
namespace {

// Closes the card, which each method opens itself, and the wml element, which the deck opening has
// begun.
constexpr char kDeckEnd[] = "</card></wml>";

// The status line of the profile deck: the abbreviation of a status word (compared
// without case); nothing for other words.
std::optional<std::string_view> StatusAbbreviation(std::string_view word) {
  // Both columns are string literals, so the view handed back stays valid after the call.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kLines = {{
      {"OK", "OK"},
      {"SLOW RESPONSE", "SLW.Rsp"},
      {"SLOW COMPLETION", "SLW.Cplt"},
      {"LOW THROUGHPUT", "LOW.Tput"},
      {"NO RESPONSE", "NO.Rsp"},
      {"NO COMPLETION", "NO.Cplt"},
      {"NO THROUGHPUT", "NO.Tput"},
      {"INACTIVE", "Inactive"},
      {"ALERT", "Alert"},
      {"CPU BUSY", "CPU.Busy"},
      {"MEMORY LOW", "Mem.Low"},
      {"RUNNING", "Running"},
      {"STOPPED", "Stopped"},
      {"PAUSED", "Paused"},
      {"PENDING", "Pending"},
      {"SQL ERROR", "SQL.err"},
  }};
  // The whole word has to match: "ok" gives "OK", while "NULL" matches no entry and the deck then
  // has no status line.
  for (const auto& [status, line] : kLines)
    if (qx::EqualsNoCase(word, status)) return line;
  return std::nullopt;
}

// The measurement line of one stored result; "" for results that show none. A value
// not measured reads "NULL" for times, "0" for throughput and utilization.
std::string MeasurementLine(Measure measure, const com::Variant& value) {
  std::string_view stem, missing;
  // Each measure has its case and there is no default, so a compiler that checks enum switches can
  // point out a measure added later without a line.
  switch (measure) {
    case Measure::kResponseTime:
      stem = "Rsp(msec):", missing = "NULL";
      break;
    case Measure::kCompletionTime:
      stem = "Cplt(msec):", missing = "NULL";
      break;
    case Measure::kCompletionTimeIn:
      stem = "CpltIn(msec):", missing = "NULL";
      break;
    case Measure::kThroughput:
      stem = "Tput(kbps):", missing = "0";
      break;
    case Measure::kUtil:
      stem = "Util(%):", missing = "0";
      break;
    case Measure::kNone:
      return "";
  }
  // A null throughput gives "Tput(kbps):0" and a null response time "Rsp(msec):NULL"; a measured
  // 120 gives "Rsp(msec):120".
  const std::string text =
      value.IsNull() || value.IsEmpty() ? std::string(missing) : value.ToText();
  return "<p align=\"left\">" + std::string(stem) + web::WMLEncode(text) + "</p>";
}

}  // namespace

com::HRESULT Monitor::GetWapData() {
  return Run([&] {
    // Leaving here writes nothing: a session that is not signed in gets an empty body from a call
    // that still succeeds.
    if (!LoginOk()) return;
    Response().Write(std::string(web::kWmlDeckOpening) + "<card id=\"page1\" title=\"Monitor\"> ");
    auto data = CreateDataObject<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    qx::RecordsetPtr results = data->Read("ALL");
    std::string list;
    // A profile may have several result rows, one for each measure; merging them gives it a single
    // link. The list is finished before the recordset is closed.
    for (const ProfileParent& profile : MergeParents(*results)) {
      // The number is made of digits and can go into the address as it is, but the name is free
      // text and may hold markup characters or a "$", which starts a variable in WML.
      list += "<p><a href=\"../monitor/wapreport.asp?SVRFNBR=" + std::to_string(profile.number) +
              "\">" + web::WMLEncode(profile.name) + "</a></p> ";
    }
    results->Close();
    Response().Write(list +
                     "<do type=\"accept\" label=\"Logout\"><go method=\"get\" "
                     "href=\"../Logout/waplogout.asp\"></go></do>" +
                     kDeckEnd);
  });
}

com::HRESULT Monitor::GetWapReport(const std::string& profile) {
  return Run([&] {
    if (!LoginOk()) return;
    // Every step that fails leaves its part out: a number of no profile, or one whose
    // results went meanwhile, gets an empty card with the Back action.
    std::string title, type, lines, ack;
    // What was filled in before an error stays, as the strings are declared outside. The deck is
    // written after this block in either case, so the phone gets a complete card even when the
    // read fails.
    try {
      std::optional<int32_t> number = WholeNumberOf(profile);
      if (number) {
        auto data = CreateDataObject<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
        // The read gets the parsed number turned back into text, not the text of the request.
        qx::RecordsetPtr results = data->Read(std::to_string(*number));
        std::vector<ProfileParent> parents = MergeParents(*results);
        if (!parents.empty()) {
          ProfileParent& first = parents.front();
          title = first.name;
          type = first.type_name;
          // The Ack action is offered only while the profile's alert is pending. The address is
          // encoded as a whole, because the token part brings an "&" that must be "&amp;" inside
          // the attribute.
          if (first.ack == 1) {
            ack =
                "<do type=\"accept\" label=\"Ack\"><go method=\"get\" href=\"" +
                web::WMLEncode("../monitor/wapacknowledge.asp?SVRFNBR=" + std::to_string(*number) +
                               Server().CsrfQuery()) +
                "\"></go></do>";
          }
          bool status_written = false;
          for (ado::Recordset& rs = *first.rs_data; !rs.IsEof(); rs.MoveNext()) {
            // The status is taken from the first row alone. The mark is set even if its word has
            // no abbreviation, so a later row with an older status cannot step in for it.
            if (!status_written) {
              status_written = true;
              if (auto line = StatusAbbreviation(FieldText(rs.Value("SSDESC"))))
                lines += "<p align=\"left\">Status:" + std::string(*line) + "</p>";
            }
            // A row without a measure adds nothing, so a poll that got no response shows its
            // status beside the measurements of other rows.
            lines += MeasurementLine(
                MeasureOf(first.service_type, FieldNumber(rs.Value("MTRFNBR"))), rs.Value("PLVAL"));
          }
        }
        results->Close();
      }
    } catch (const com::Error&) {
    }
    // Title and type are plain text and are encoded here; lines and ack already are markup and
    // must not be encoded again.
    Response().Write(std::string(web::kWmlDeckOpening) + "<card id=\"page2\" title=\"" +
                     web::WMLEncode(title) + "\"> " +
                     "<p align=\"left\">Type:" + web::WMLEncode(type) + "</p>" + lines + ack +
                     "<do type=\"prev\" label=\"Back\"><prev/></do>" + kDeckEnd);
  });
}

com::HRESULT Monitor::WapAcknowledgeAlert(const std::string& profile, com::Variant* result) {
  // Checked before anything else, since the next statement writes through the pointer. From there
  // on the result is empty, whatever the outcome.
  if (result == nullptr) return com::E_POINTER;
  *result = com::Variant();
  return Run([&] {
    if (!LoginOk()) return;
    std::optional<int32_t> number = WholeNumberOf(profile);
    // The report deck shows an empty card for such a text, but an acknowledgement changes data, so
    // here the call fails before anything is written.
    if (!number) throw com::Error(com::E_INVALIDARG, source(), "No profile number: " + profile);
    auto data = CreateDataObject<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
    data->put_SVRFNBR(*number);
    data->Ack();
    // The deck is written after Ack, so if that throws, the phone is not told that the alert was
    // acknowledged.
    Response().Write(std::string(web::kWmlDeckOpening) +
                     "<card id=\"Ack\" title=\"Ack\"> <p>This profile is Ack.</p>"
                     "<do type=\"accept\" label=\"Monitor\"><go method=\"get\" "
                     "href=\"../Monitor/wapmonitor.asp\"></go></do>" +
                     kDeckEnd);
  });
}

}  // namespace qxweb
