// What the page host answers, in place of a page, to a request that must carry the
// request-forgery token (NeedsToken) and came without a matching one. Nothing is
// changed either way. Used on the request's thread.
#ifndef QX_WEB_HOST_TOKEN_REFUSAL_H_
#define QX_WEB_HOST_TOKEN_REFUSAL_H_

#include "common/web/page_host.h"
#include "web/host/route_table.h"

namespace webhost {

// The page function to run instead of the route's page; null when the answer is a bare
// 403 Forbidden, which a signed-in session gets (a forged request, or a form of an
// earlier session). A browser that is not signed in (no session, one that ended while
// its form was open, or a sign-in form left open past the session time) is shown its
// way to sign in again: the route's own signed-out answer where it has one (a sign-in
// form comes back as the sign-in page with a fresh token), else the no-right block with
// its link as the page's gate writes it, or the WAP sign-in deck for a WML route.
const PageFunction* RefusalAnswer(const Route& route, const web::Session& session);

}  // namespace webhost

#endif  // QX_WEB_HOST_TOKEN_REFUSAL_H_
