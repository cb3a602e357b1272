// One page method of Access called through the page host's objects, for the tests of
// the Access pages: a request of given query and form values, a session held in memory
// (signed in as Administrator unless told otherwise) and the answer it wrote. Used on
// the test's thread.
#ifndef QX_WEB_COMMON_ACCESS_TEST_SUPPORT_H_
#define QX_WEB_COMMON_ACCESS_TEST_SUPPORT_H_

#include <functional>
#include <map>
#include <string>
#include <utility>

#include "common/web/components.h"
#include "common/web/page_host.h"

namespace qxweb {

using AccessCall = std::function<com::HRESULT(qx::IAccess&)>;

struct Answer {
  com::HRESULT result = com::S_OK;
  std::string body;
  std::string location;  // the redirect's target, "" when none
};

// A SQL profile's form as the SQL editor posts it.
inline const std::map<std::string, std::string> kSqlProfileForm = {{"SVRFNBR", ""},
                                                                   {"Type", "65536"},
                                                                   {"ServiceName", "Orders"},
                                                                   {"DSN", "Sales"},
                                                                   {"LoginID", "reader"},
                                                                   {"LoginPassword", "s3cret"},
                                                                   {"SQLStatement", "select 1"},
                                                                   {"POLL", "30"},
                                                                   {"ResponseTime", "10"},
                                                                   {"CompletionTime", "20"},
                                                                   {"TimeOut", "30"},
                                                                   {"CollectData", "TRUE"},
                                                                   {"Enabled", "TRUE"}};

// Calls `call` on an Access bound to one page at `script` (a POST when `form` is not
// empty).
inline Answer CallAccessPage(const std::string& script, web::Request::Pairs query,
                             web::Request::Pairs form, const AccessCall& call,
                             bool signed_in = true) {
  web::Request request(form.empty() ? "GET" : "POST", std::move(query), std::move(form), script,
                       "127.0.0.1");
  web::Response response(script);
  web::LocalSession session;
  if (signed_in) {
    session.SetValue("User", std::string("Administrator"));
    session.SetValue("LoginOK", true);
  }
  Answer answer;
  {
    web::PageContext page(request, response, session);
    auto access = page.server().CreateObject<qx::IAccess>(qx::kProgIdAccess);
    answer.result = call(*access);
    page.EndPage();
  }
  answer.body = response.body();
  if (response.redirected()) answer.location = response.location();
  return answer;
}

}  // namespace qxweb

#endif  // QX_WEB_COMMON_ACCESS_TEST_SUPPORT_H_
