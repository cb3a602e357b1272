// A page of the web console built without HTTP, for the component tests: a request of
// given query and form values, its response and a session held in memory, bound as
// one page context. Used on the test's thread.
#ifndef QX_TESTS_WEB_PAGE_TEST_SUPPORT_H_
#define QX_TESTS_WEB_PAGE_TEST_SUPPORT_H_

#include <optional>
#include <string>

#include "common/web/page_host.h"
#include "platform/com/error.h"

namespace qxwebtest {

// The description of the failure a component method answered ("" for S_OK).
inline std::string FailureOf(com::HRESULT hr) {
  if (!com::Failed(hr)) return "";
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  return info ? info->description : "failed without error information";
}

class TestPage {
 public:
  TestPage(std::string script_name, web::Request::Pairs query = {}, web::Request::Pairs form = {},
           web::LocalSession* session = nullptr)
      : request_("GET", std::move(query), std::move(form), script_name, "127.0.0.1"),
        response_(script_name),
        context_(request_, response_, session != nullptr ? *session : own_session_) {}

  web::PageContext& context() { return context_; }
  web::Response& response() { return response_; }
  web::Session& session() { return context_.session(); }
  const std::string& body() const { return response_.body(); }

  template <class T>
  com::ComPtr<T> Create(std::string_view prog_id) {
    return context_.server().CreateObject<T>(prog_id);
  }

 private:
  web::LocalSession own_session_;
  web::Request request_;
  web::Response response_;
  web::PageContext context_;
};

}  // namespace qxwebtest

#endif  // QX_TESTS_WEB_PAGE_TEST_SUPPORT_H_
