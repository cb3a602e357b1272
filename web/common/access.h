// Access ("Quolvanix.Access"): the banner and footer of every page and the pages of the
// Configure, Profile and Alert sections. Each page method applies the session gate.
#ifndef QX_WEB_COMMON_ACCESS_H_
#define QX_WEB_COMMON_ACCESS_H_

#include <string>

#include "common/web/components.h"
#include "web/common/page_component.h"

namespace qxweb {

class Access : public PageComponent<Access, qx::IAccess> {
 public:
  Access() : PageComponent("Quolvanix.Access") {}

  com::HRESULT top() override;
  com::HRESULT Footer() override;
  com::HRESULT ChangePassword(const std::string& password,
                              const std::string& new_password) override;
};

}  // namespace qxweb

#endif  // QX_WEB_COMMON_ACCESS_H_
