// Monitor: the banner and footer of the Monitor pages, the live result page with its
// acknowledgement, the flat result recordset and the profile popup.
#include <string>
#include <string_view>

#include "common/codes.h"
#include "common/data/class_poll_rslt.h"
#include "common/data/class_user.h"
#include "web/common/data_object.h"
#include "web/common/monitor.h"
#include "web/common/shared_routines.h"
#include "web/common/text_routines.h"
#include "web/monitor/live_results.h"

namespace qxweb {
namespace {

// The refresh interval of a user without a usable one of their own.
constexpr int32_t kDefaultRefreshSeconds = 30;

// Target of the redirect that ends AcknowledgeAlert. The path is relative, so it resolves only
// from a page in a folder beside Monitor.
constexpr char kResultPage[] = "../Monitor/Result.asp";

// The order of the rows: the header link's SortName, else the user's stored order.
std::string SortOf(std::string_view sort_name, std::string_view stored_order) {
  // A header link wins over the stored order even when its number is unknown: SortName "7" falls
  // through to "Name ASC" although the user stored "URL". The stored order counts only when
  // SortName is empty, and there "Type" and "URL" match in any letter case.
  if (sort_name.empty()) {
    if (qx::EqualsNoCase(stored_order, "Type")) return "Type ASC";
    if (qx::EqualsNoCase(stored_order, "URL")) return "URL ASC";
    return "Name ASC";
  }
  if (sort_name == "2") return "AppType ASC";
  if (sort_name == "3") return "Type ASC";
  return "Name ASC";
}

// Builds the heading row. The order of kHeadings must match the order in which GetData appends the
// cells of a row, nine in both, or values land under the wrong heading. The sort numbers must
// likewise agree with SortOf: "2" under App Type becomes "AppType ASC".
std::string HeaderCells() {
  std::string html = "<tr>";
  const struct {
    const char* label;
    const char* width;
    const char* sort;  // the SortName of a header link, null for plain headings
  } kHeadings[] = {
      {"Profile", "70", "1"},
      {"App Type", "70", "2"},
      {"Service Type", "70", "3"},
      {"URL", "400", nullptr},
      {"Status", "400", nullptr},
      {"Response Time (msec)", "90", nullptr},
      {"Completion Time(msec)", "90", nullptr},
      {"Throughput(kbps)", "85", nullptr},
      {"Alert", "85", nullptr},
  };
  for (const auto& heading : kHeadings) {
    html += "<td width='" + std::string(heading.width) + "' align='center' bgcolor='#ffcc00'>";
    // A null sort must be tested before it is used, because building a std::string from a null
    // pointer is undefined.
    if (heading.sort != nullptr) {
      html += "<a href='../Monitor/Result.asp?TOP2=YES&amp;SortName=" + std::string(heading.sort) +
              "' class='URLBoldFont'>" + heading.label + "</a>";
    } else {
      html += "<font face='Arial' size='2' color='#000000'><b>" + std::string(heading.label) +
              "</b></font>";
    }
    html += "</td>";
  }
  return html + "</tr>";
}

}  // namespace

com::HRESULT Monitor::top() {
  return Run([&] {
    auto access = Server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    // The call reports failure through its HRESULT, which would be lost without Check.
    web::Check(access->top());
  });
}

com::HRESULT Monitor::Footer() {
  return Run([&] {
    auto access = Server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    web::Check(access->Footer());
  });
}

com::HRESULT Monitor::SortMonitor(ado::Recordset* results, com::ComPtr<ado::Recordset>* flat) {
  // Both pointers are tested before Run because the lambda dereferences them without a further
  // look.
  if (results == nullptr || flat == nullptr) return com::E_POINTER;
  // The qualification selects the free function. Unqualified, the name would find this
  // two-argument member first.
  return Run([&] { *flat = qxweb::SortMonitor(*results); });
}

// Reads the results for one key, "ALL" or a profile number as text, and flattens them through
// SortMonitor. The source recordset is closed here once the flat one is built; the caller closes
// the flat one.
com::ComPtr<ado::Recordset> Monitor::FlatResults(const std::string& key) {
  auto data = CreateDataObject<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
  qx::RecordsetPtr results = data->Read(key);
  com::ComPtr<ado::Recordset> flat;
  web::Check(SortMonitor(results.get(), &flat));
  results->Close();
  return flat;
}

// Writes the whole live page in order: head with the refresh tag, banner, tab bar, table, footer.
// The user's settings are read before the first write because the refresh interval goes into the
// head.
com::HRESULT Monitor::GetData() {
  return Run([&] {
    // The return leaves only the lambda, so a refused user gets the message and none of the page.
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    const std::string sort_name = Request().QueryString("SortName");

    // A missing user row or a refresh of no positive number of seconds would fail the
    // page or reload it without end: such a user gets the default interval.
    int32_t refresh = kDefaultRefreshSeconds;
    std::string stored_order;
    {
      auto users = CreateDataObject<qx::IClassUser>(qx::kProgIdClassUser);
      qx::RecordsetPtr user = users->Read(SessionUser());
      // Without a user row both defaults stand: 30 seconds, and an empty stored order that SortOf
      // turns into "Name ASC".
      if (!user->IsEof()) {
        const com::Variant interval = user->Value("URREFRSH");
        // Null and Empty are ruled out before the conversion. A stored 60 replaces the default,
        // while 0 or -5 leaves it at 30.
        if (!interval.IsNull() && !interval.IsEmpty() && interval.ToLong() > 0)
          refresh = interval.ToLong();
        stored_order = FieldText(user->Value("USSORTORD"));
      }
      user->Close();
    }

    // The reload address carries no SortName, so an order picked from a heading lasts until the
    // next automatic refresh, when the stored order applies again.
    Response().Write("<html><head><title>Quolvanix</title><meta http-equiv='refresh' content='" +
                     std::to_string(refresh) + ";URL=../Monitor/Result.asp?TOP2=YES'></head>");
    Response().Write(
        "<body topmargin='0' marginwidth='0' marginheight='0' leftmargin='0' "
        "background='../images/t2homebkgrd.gif'>"
        "<link rel=stylesheet href='../css/stylesheet.css' type='text/css'>"
        "<SCRIPT SRC='../js/openwin.js'></SCRIPT>");
    auto access = Server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    web::Check(access->top());

    Response().Write(ResultTabBar() +
                     "<div align='center'><center>"
                     "<table cellSpacing='0' borderColorDark='#ffffff' cellPadding='3' "
                     "width='600' borderColorLight='#936f00' border='1'><tbody>" +
                     HeaderCells());

    com::ComPtr<ado::Recordset> flat = FlatResults("ALL");
    // Sorted before the loop starts, so the rows are read in display order.
    flat->SetSort(SortOf(sort_name, stored_order));
    // A row is built in one buffer, reused, and written at once: a page of thousands of
    // rows is megabytes, and copies of it cost more than the data read.
    std::string row;
    // Fields by position: a lookup by name for every cell costs more than the cell.
    const int32_t num_at = flat->FieldIndex(kFieldNum);
    const int32_t status_at = flat->FieldIndex(kFieldStatus);
    const int32_t color_at = flat->FieldIndex(kFieldStatusColor);
    const int32_t ack_at = flat->FieldIndex(kFieldAck);
    const int32_t name_at = flat->FieldIndex(kFieldName);
    const int32_t app_type_at = flat->FieldIndex(kFieldAppType);
    const int32_t type_at = flat->FieldIndex(kFieldType);
    const int32_t url_at = flat->FieldIndex(kFieldUrl);
    const int32_t response_at = flat->FieldIndex(kFieldResponseTime);
    const int32_t completion_at = flat->FieldIndex(kFieldCompletionTime);
    const int32_t throughput_at = flat->FieldIndex(kFieldThroughput);
    for (; !flat->IsEof(); flat->MoveNext()) {
      const std::string num = FieldText(flat->ValueAt(num_at));
      row.clear();
      // Appends a cell's start and an opening link to the profile popup, and leaves both open: the
      // caller must add the text and then close the link, font and cell. It reads num by
      // reference, so it serves the current row only.
      auto open_cell = [&](std::string_view cell_start) {
        row += cell_start;
        row +=
            "<font class='DefaultFont'><a href='http://' class='MonitorLink' "
            "onclick='openMonitorProfile(";
        row += num;
        row += ");return false'>";
      };
      // Takes a field position, not a name. The leading space entity keeps a cell with an empty
      // value from being blank.
      auto cell = [&](int32_t field) {
        open_cell("<td align=center bgcolor=#ffffcc>");
        row += "&nbsp;";
        row += Server().HTMLEncode(FieldText(flat->ValueAt(field)));
        row += "</a></font></td>";
      };
      std::string status = FieldText(flat->ValueAt(status_at));
      if (status.empty()) status = "NULL";
      std::string color = FieldText(flat->ValueAt(color_at));
      // A row without a colour of its own gets the one for status 0, so the bgcolor attribute is
      // not left empty.
      if (color.empty()) color = std::string(WebStatusColor(0));
      row += "<tr>";
      cell(name_at);
      cell(app_type_at);
      cell(type_at);
      cell(url_at);
      // The status cell bypasses the cell helper because its background varies by row and its text
      // may be the "NULL" substitute.
      open_cell("<td align=center bgcolor=" + color + " nowrap>");
      row += Server().HTMLEncode(status);
      row += "</a></font></td>";
      cell(response_at);
      cell(completion_at);
      cell(throughput_at);
      // Only an acknowledgement value of exactly 1 yields the link; other values get a blank cell,
      // which keeps the row at nine columns.
      if (flat->ValueAt(ack_at).ToLong() == 1) {
        row += "<td  width=85  align=center bgcolor=#ffffcc><a href='";
        // The joined address is encoded as a whole because it sits in an attribute, where an
        // ampersand between parameters must be written as an entity.
        row += Server().HTMLEncode("acknowledge.asp?SVRFNBR=" + num + Server().CsrfQuery());
        row += "'><img border=0 src='../images/acknowledge.gif' alt='Acknowledge'></a></td>";
      } else {
        row +=
            "<td width=85  align=center bgcolor=#ffffcc><font class='DefaultFont'>&nbsp;</font>"
            "</td>";
      }
      row += "</tr>";
      Response().Write(row);
    }
    flat->Close();

    Response().Write(
        "</tbody></table></center></div>"
        "<div align=center><form><p align=center><input type=button name='refresh' "
        "value='Refresh'  onclick=\"javascript:location.reload();\"  class='NormalFont'></p>"
        "</form></div>");
    Response().Write(kMonitorClosingBlock);
    web::Check(access->Footer());
    Response().Write("</body></html>");
  });
}

// Acknowledges one profile's alert and returns to the result page. With "12" the number is set and
// Ack runs; with "abc" the data layer is skipped and only the redirect happens.
com::HRESULT Monitor::AcknowledgeAlert(const std::string& profile) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    // Only a whole number reaches the data layer; anything else changes nothing.
    if (std::optional<int32_t> number = WholeNumberOf(profile)) {
      try {
        auto data = CreateDataObject<qx::IClassPollRslt>(qx::kProgIdClassPollRslt);
        // Ack takes no argument, so the profile number must be set on the same object first.
        data->put_SVRFNBR(*number);
        data->Ack();
      } catch (const com::Error&) {
        // The page comes back unchanged; the data layer keeps the failure's text.
      }
    }
    // Placed after the try block, so success, a bad number and a caught com::Error all end here.
    Response().Redirect(kResultPage);
  });
}

// Builds the profile popup in one string and writes it last, so a failure while reading the
// results leaves no partial table.
com::HRESULT Monitor::GetProfileData(const std::string& profile) {
  return Run([&] {
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::optional<int32_t> number = WholeNumberOf(profile);
    // Unlike AcknowledgeAlert, a bad number is an error here, as there is no profile to show.
    if (!number) throw com::Error(com::E_INVALIDARG, source(), "No profile number: " + profile);
    // The key is rebuilt from the parsed number, so request text such as "ALL" cannot select the
    // full list.
    com::ComPtr<ado::Recordset> flat = FlatResults(std::to_string(*number));

    // A profile whose results went since the result page was drawn shows blank values.
    auto value = [&](std::string_view field) {
      // Reads the current row, which is never advanced, so the popup shows the first one. It must
      // not be called once flat is closed.
      return flat->IsEof() ? std::string() : FieldText(flat->Value(field));
    };
    // Only the value is encoded; the label goes in as it stands, so it must be valid markup.
    auto row = [&](std::string_view label, std::string_view field) {
      return "<tr><td width='50%' align='right' nowrap class='tablecolortitle'>"
             "<font class='DefaultPwdFont'><b>" +
             std::string(label) +
             "</b></font></td><td width='50%' align='left' class='tablecolorcontent'>"
             "<font class='DefaultPwdFont'>&nbsp;" +
             Server().HTMLEncode(value(field)) + "</font></td></tr>";
    };
    std::string html =
        "<br><table cellSpacing='0' borderColorDark='#ffffff' cellPadding='3' width='100%' "
        "borderColorLight='#936f00' border='1'>" +
        row("Profile", kFieldName) + row("Service", kFieldType) + row("URL", kFieldUrl) +
        row("Status", kFieldStatus) + row("Response Time (msec)", kFieldResponseTime) +
        row("Completion Time (HTML Only) (msec)", kFieldCompletionTime) +
        row("Completion Time with Objects (msec)", kFieldCompletionTimeIn) +
        row("Throughput(kbps)", kFieldThroughput);
    // Processor, memory and disk profiles measure a utilization (shown above as well).
    if (!value(kFieldUtil).empty()) html += row("Utilization (%)", kFieldUtil);
    html +=
        "</table><div align=center><form><input type='button' name='close' value='Close' "
        "onclick='javascript:window.close()'></form></div>";
    // Closed only after the last call of value, the utilization test included.
    flat->Close();
    Response().Write(html);
  });
}

}  // namespace qxweb
