// The fixed pieces of the WAP decks (WML 1.1) that both the page components and the page
// host write: the document prolog, the opening of a deck with its head and the error
// deck of a refused sign-in. Constants.
#ifndef QX_COMMON_WEB_WAP_DECKS_H_
#define QX_COMMON_WEB_WAP_DECKS_H_

namespace web {

// The XML declaration and the WML 1.1 document type, each on its own line.
inline constexpr char kWmlProlog[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n";

// The beginning of every deck that has a head: the prolog and a head that keeps the
// phone from caching the deck.
inline constexpr char kWmlDeckOpening[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml><head>"
    "<meta http-equiv=\"Cache-Control\" content=\"no-cache\"/>"
    "<meta http-equiv=\"Cache-Control\" content=\"max-age=0\"/>"
    "<meta http-equiv=\"Cache-Control\" content=\"must-revalidate\"/>"
    "</head>";

// What a phone gets for a refused password.
inline constexpr char kWapErrorDeck[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" "
    "\"http://www.wapforum.org/DTD/wml_1.1.xml\">\n"
    "<wml><card id=\"Error\" title=\"Error\">"
    "<p>Your ID or Password error!</p>"
    "<do type=\"prev\" label=\"Back\"><prev/></do>"
    "</card></wml>";

}  // namespace web

#endif  // QX_COMMON_WEB_WAP_DECKS_H_
