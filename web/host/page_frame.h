// What the site's page functions share: the page skeleton (head with title, style sheet
// and the section's scripts; body), the frame of a signed-in page (Access.top, the
// page's own part, Access.Footer; Monitor.top and Monitor.Footer on the Monitor
// component's pages), and turning a component's failure code into the
// exception that gives the host's error answer. Used on the request's thread.
//
//   void PasswordPage(web::PageContext& page, webhost::HostServices&) {
//     webhost::FramedPage(page, {"../js/password.js"}, [&](web::Server& server) {
//       auto access = server.CreateObject<qx::IAccess>(qx::kProgIdAccess);
//       webhost::Check(access->ChangePassword(...));
//     });
//   }
#ifndef QX_WEB_HOST_PAGE_FRAME_H_
#define QX_WEB_HOST_PAGE_FRAME_H_

#include <functional>
#include <initializer_list>
#include <string_view>

#include "common/web/page_host.h"
#include "platform/com/hresult.h"

namespace webhost {

using web::Check;

// The head of a page (no document type: the markup is laid out for the browsers'
// compatibility mode): title "Quolvanix", the style sheet at
// `stylesheet` and each script, then the opening body tag.
void WriteHead(web::Response& response, std::initializer_list<std::string_view> scripts,
               std::string_view stylesheet = "../css/stylesheet.css");
void WriteEnd(web::Response& response);

// The session gate of the pages: User set and LoginOK true.
bool SignedIn(const web::Session& session);

// Head, Access.top, `body`, Access.Footer, end: the form of every signed-in page.
// Without a signed-in session `body` is not called: the no-right block that Access.top
// writes stands alone, whatever the page's own part would have drawn or given away.
void FramedPage(web::PageContext& page, std::initializer_list<std::string_view> scripts,
                const std::function<void(web::Server&)>& body);

// The same frame for the pages that the Monitor component serves under /Monitor/: its
// Monitor.top and Monitor.Footer draw the banner and the bottom bar, each through an
// Access component of its own.
void MonitorFramedPage(web::PageContext& page, std::initializer_list<std::string_view> scripts,
                       const std::function<void(web::Server&)>& body);

}  // namespace webhost

#endif  // QX_WEB_HOST_PAGE_FRAME_H_
