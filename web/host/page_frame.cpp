/*
 * Writes the HTML skeleton of a page and runs the page's own part inside a frame drawn by a
 * component. FramedPage and MonitorFramedPage differ just in the component they hand to FramedBy,
 * which writes head, top, body, footer and end in that order to one response. SignedIn decides
 * from the session whether the body runs.
 */
#include "web/host/page_frame.h"

#include <string>

#include "common/web/components.h"
#include "platform/com/error.h"

namespace webhost {

void WriteHead(web::Response& response, std::initializer_list<std::string_view> scripts,
               std::string_view stylesheet) {
  std::string head =
      "<html><head><meta charset=\"utf-8\"><title>Quolvanix</title>"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"" +
      web::HTMLEncode(stylesheet) + "\">";
  for (std::string_view script : scripts) {
    head += "<script src=\"" + web::HTMLEncode(script) + "\"></script>";
  }
  head += "</head><body>";
  response.Write(head);
}

void WriteEnd(web::Response& response) { response.Write("</body></html>"); }

bool SignedIn(const web::Session& session) {
  try {
    const com::Variant user = session.Value("User");
    const com::Variant login_ok = session.Value("LoginOK");
    // Empty and null are ruled out before each conversion. A com::Error from reading or converting
    // either value counts as not signed in.
    return !user.IsEmpty() && !user.IsNull() && !user.ToText().empty() && !login_ok.IsEmpty() &&
           !login_ok.IsNull() && login_ok.ToBool();
  } catch (const com::Error&) {
    return false;
  }
}

namespace {

// The frame drawn by the component `prog_id`, whose top and Footer write the banner and
// the bottom bar.
template <typename Component>
void FramedBy(const char* prog_id, web::PageContext& page,
              std::initializer_list<std::string_view> scripts,
              const std::function<void(web::Server&)>& body) {
  WriteHead(page.response(), scripts);
  auto frame = page.server().CreateObject<Component>(prog_id);
  // A failure code here throws, so neither the body nor the closing markup is written after it.
  Check(frame->top());
  // The session is read after top has run, and the footer follows whether or not the body was
  // called.
  if (SignedIn(page.session())) body(page.server());
  Check(frame->Footer());
  WriteEnd(page.response());
}

}  // namespace

void FramedPage(web::PageContext& page, std::initializer_list<std::string_view> scripts,
                const std::function<void(web::Server&)>& body) {
  FramedBy<qx::IAccess>(qx::kProgIdAccess, page, scripts, body);
}

void MonitorFramedPage(web::PageContext& page, std::initializer_list<std::string_view> scripts,
                       const std::function<void(web::Server&)>& body) {
  FramedBy<qx::IWebMonitor>(qx::kProgIdWebMonitor, page, scripts, body);
}

}  // namespace webhost
