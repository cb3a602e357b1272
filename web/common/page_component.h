// The base of the page components Login, Access and Monitor: binding to a page
// (OnStartPage, OnEndPage), the page objects while bound, the session gate and the
// conversion of a method's exceptions into its failure code. A component is used on the
// thread of its page.
#ifndef QX_WEB_COMMON_PAGE_COMPONENT_H_
#define QX_WEB_COMMON_PAGE_COMPONENT_H_

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "common/web/page_host.h"
#include "platform/com/error.h"
#include "platform/com/unknown.h"

namespace qxweb {

template <class Derived, class Interface>
class PageComponent : public com::Object<Derived, Interface> {
 public:
  // Also answers for IPageComponent, through which the host binds every component.
  com::HRESULT QueryInterface(const com::IID& iid, void** out) override {
    if (out != nullptr && iid == web::IPageComponent::kIid) {
      *out = static_cast<web::IPageComponent*>(static_cast<Interface*>(this));
      this->AddRef();
      return com::S_OK;
    }
    return com::Object<Derived, Interface>::QueryInterface(iid, out);
  }

  com::HRESULT OnStartPage(web::PageContext* context) override {
    if (context == nullptr) return com::E_POINTER;
    context_ = context;
    request_ = &context->request();
    response_ = &context->response();
    server_ = &context->server();
    session_ = &context->session();
    script_name_ = request_->ServerVariables("SCRIPT_NAME");
    return com::S_OK;
  }

  com::HRESULT OnEndPage() override {
    context_ = nullptr;
    request_ = nullptr;
    response_ = nullptr;
    server_ = nullptr;
    session_ = nullptr;
    return com::S_OK;
  }

 protected:
  // `source` names the component in its error reports ("Quolvanix.Access").
  explicit PageComponent(std::string source) : source_(std::move(source)) {}

  // Runs a page method: S_OK, or the failure's code with its error information set.
  template <class F>
  com::HRESULT Run(F&& method) {
    try {
      if (context_ == nullptr) {
        throw com::Error(com::E_UNEXPECTED, source_, "the component is not bound to a page");
      }
      method();
      return com::S_OK;
    } catch (const com::Error& e) {
      com::SetErrorInfo(e.info());
      return com::Failed(e.number()) ? e.number() : com::E_FAIL;
    } catch (const std::exception& e) {
      com::SetErrorInfo({com::E_FAIL, source_, e.what()});
      return com::E_FAIL;
    }
  }

  web::Request& Request() const { return *request_; }
  web::Response& Response() const { return *response_; }
  web::Server& Server() const { return *server_; }
  web::Session& Session() const { return *session_; }
  web::PasswordChecks& PasswordChecks() const { return context_->password_checks(); }
  // Whether the host has begun to stop (web::PageContext::stopping).
  bool Stopping() const { return context_->stopping(); }
  const std::string& script_name() const { return script_name_; }
  const std::string& source() const { return source_; }

  // The session value User as text ("" when unset).
  std::string SessionUser() const { return TextOf(session_->Value("User")); }

  // The session gate: User is not empty and LoginOK is true (unset reads as false).
  bool GatePasses() const { return !SessionUser().empty() && LoginOk(); }

  // The session value LoginOK as a Boolean (unset, or no Boolean, reads as false).
  bool LoginOk() const {
    const com::Variant login_ok = session_->Value("LoginOK");
    try {
      return !login_ok.IsEmpty() && !login_ok.IsNull() && login_ok.ToBool();
    } catch (const com::Error&) {
      return false;
    }
  }

 private:
  static std::string TextOf(const com::Variant& value) {
    try {
      return value.ToText();
    } catch (const com::Error&) {
      return "";
    }
  }

  std::string source_;
  web::PageContext* context_ = nullptr;
  web::Request* request_ = nullptr;
  web::Response* response_ = nullptr;
  web::Server* server_ = nullptr;
  web::Session* session_ = nullptr;
  std::string script_name_;
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_PAGE_COMPONENT_H_
