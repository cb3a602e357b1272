/*
 * Chooses what runs in place of a refused page; the session is tested first, so a signed-in one
 * gets null even where its route has a signed-out answer.
 */
#include "web/host/token_refusal.h"

#include "common/web/components.h"
#include "web/host/page_frame.h"

namespace webhost {
namespace {

void NoRightPage(web::PageContext& page, HostServices&) {
  FramedPage(page, {}, [](web::Server&) {});
}

void WapSignInDeck(web::PageContext& page, HostServices&) {
  Check(page.server().CreateObject<qx::ILogin>(qx::kProgIdLogin)->WapLogout());
}

}  // namespace

const PageFunction* RefusalAnswer(const Route& route, const web::Session& session) {
  // Static, because the caller gets a pointer that must outlive this call.
  static const PageFunction kNoRightPage = NoRightPage;
  static const PageFunction kWapSignInDeck = WapSignInDeck;
  if (SignedIn(session)) return nullptr;
  if (route.signed_out) return &route.signed_out;
  return route.content_type == kWml ? &kWapSignInDeck : &kNoRightPage;
}

}  // namespace webhost
