// Access: the banner with the top menu, and the footer bar.
#include <array>
#include <string_view>

#include "web/common/access.h"
#include "web/common/shared_routines.h"

namespace qxweb {
namespace {

// Each entry becomes one cell of the banner's menu row. Access::top walks the entries in order,
// marks an entry as selected when the request's query string carries its key with the value YES,
// and sends the result as one string. The texts go into the page as they stand, without HTML
// encoding, so they must already be valid markup.
struct MenuItem {
  std::string_view label;
  std::string_view link;
  std::string_view lit_by;  // the query key that lights it; "" for never
  std::string_view after_link;
};

// The order here is the order on screen, left to right. Each link that has a key carries it
// itself: choosing Report requests TOP3=YES, and the banner of the page that opens then finds TOP3
// and lights Report. Change the key in both columns together.
constexpr std::array<MenuItem, 6> kMenu = {{
    {"Profile", "../Profile/profiles.asp?TOP1=YES", "TOP1", ""},
    {"Monitor", "../Monitor/Result.asp?TOP2=YES", "TOP2", ""},
    {"Report", "../Monitor/EditSummary.asp?TOP3=YES", "TOP3", ""},
    {"Alert", "../Alerts/alertConfig.asp?TOP4=YES", "TOP4", "&nbsp;"},
    {"Configure", "../Options/port.asp?TOP5=YES", "TOP5", ""},
    {"Log Out", "../Logout/logout.asp", "", ""},
}};

}  // namespace

com::HRESULT Access::top() {
  return Run([&] {
    // On refusal the banner writes the message while Footer stays silent, so a page that calls
    // both shows it once.
    if (!GatePasses()) {
      Response().Write(NoRightMessage());
      return;
    }
    std::string html =
        "<table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
        "background=\"../images/003_1.jpg\"><tr>"
        "<td width=\"385\"><img src=\"../images/003.jpg\" width=\"624\" height=\"76\"></td>"
        "<td width=\"385\" valign=\"bottom\"><div align=\"right\">"
        "<img src=\"../images/webconsole.gif\" width=\"106\" height=\"29\">"
        "<img src=\"../images/standardsmall.gif\" width=\"29\" height=\"76\">"
        "</div></td></tr></table>"
        "<table width=\"100%\" bgcolor=\"#008000\" border=\"0\" cellpadding=\"0\" "
        "cellspacing=\"0\"><tr>"
        "<td width=\"10%\" bgcolor=\"#095D01\"><table width=\"180\" border=\"0\" cellpadding=\"0\" "
        "cellspacing=\"0\"><tr><td width=\"179\" bgcolor=\"#095D01\" valign=\"bottom\" "
        "align=\"left\"><img src=\"../images/128.gif\" width=\"63\" height=\"17\" hspace=\"14\">"
        "</td></tr></table></td>"
        "<td width=\"90%\" align=\"left\"><table width=\"468\" bgcolor=\"#008000\" border=\"0\" "
        "cellpadding=\"0\" cellspacing=\"0\"><tr>";
    for (const MenuItem& item : kMenu) {
      // The empty key is tested first, so Log Out never looks up the query. Entries are tested
      // independently: a query with both TOP1=YES and TOP2=YES lights two.
      bool lit = !item.lit_by.empty() && Request().QueryString(item.lit_by) == "YES";
      // The string_view fields are converted to std::string because operator+ does not join the
      // two types.
      html +=
          "<td width=\"76\" align=\"center\" valign=\"middle\"><span class=\"shadow\">"
          "<a class=\"" +
          std::string(lit ? "SelMenuLink" : "menuLink") + "\" href=\"" + std::string(item.link) +
          "\">" + std::string(item.label) + "</a>" + std::string(item.after_link) +
          "</span></td>"
          "<td width=\"2\" align=\"center\" bgcolor=\"#008080\">"
          "<img src=\"../images/kongbai.gif\" width=\"2\" height=\"2\"></td>";
    }
    // Closes the menu row and its tables, left open above so that the loop could add cells.
    html +=
        "</tr></table></td></tr></table>"
        "<table width=\"100%\" bgcolor=\"#095D01\" height=\"3\" border=\"0\" cellpadding=\"0\" "
        "cellspacing=\"0\"><tr><td><img src=\"../images/kongbai.gif\" width=\"5\" height=\"5\">"
        "</td></tr></table>";
    Response().Write(html);
  });
}

com::HRESULT Access::Footer() {
  return Run([&] {
    if (!GatePasses()) return;
    Response().Write(
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" width=\"90%\" align=\"center\" "
        "bgcolor=\"#095D01\"><tr><td width=\"100%\"><font face=\"Arial\" size=\"1\">"
        "<img src=\"../images/kongbai.gif\" width=\"1\" height=\"1\"></font></td></tr></table>");
  });
}

}  // namespace qxweb
