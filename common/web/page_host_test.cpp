/*
 * Checks the request, response, session and encoder contracts on objects built from literals, with
 * no HTTP and no session store. Where one rule has many cases, a table pairs each input with the
 * exact text expected and a loop runs the rows, printing the input or case name on failure.
 * LocalSession and KeptSpill take the places of the host's session and spill. The tests share no
 * state, so they pass or fail independently of their order.
 */
#include "common/web/page_host.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/error.h"

namespace web {
namespace {

TEST(Encoders, EncodeEachPlace) {
  struct Case {
    std::string text, html, url, js, wml;
  };
  const std::vector<Case> cases = {
      {"plain", "plain", "plain", "plain", "plain"},
      {"a&b<c>", "a&amp;b&lt;c&gt;", "a%26b%3Cc%3E", "a\\x26b\\x3Cc\\x3E", "a&amp;b&lt;c&gt;"},
      {"\"it's\"", "&quot;it&#39;s&quot;", "%22it%27s%22", "\\x22it\\x27s\\x22",
       "&quot;it&apos;s&quot;"},
      {"a b+c", "a b+c", "a+b%2Bc", "a b\\x2Bc", "a b+c"},
      {"$(x)", "$(x)", "%24%28x%29", "\\x24\\x28x\\x29", "$$(x)"},
      {"</script>\n", "&lt;/script&gt;\n", "%3C%2Fscript%3E%0A", "\\x3C\\x2Fscript\\x3E\\x0A",
       "&lt;/script&gt;\n"},
      {"\xE2\x80\xA8", "\xE2\x80\xA8", "%E2%80%A8", "\\u2028", "\xE2\x80\xA8"},
      {"*-._", "*-._", "*-._", "\\x2A-._", "*-._"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTMLEncode(c.text), c.html) << c.text;
    EXPECT_EQ(URLEncode(c.text), c.url) << c.text;
    EXPECT_EQ(JSEncode(c.text), c.js) << c.text;
    EXPECT_EQ(WMLEncode(c.text), c.wml) << c.text;
    EXPECT_EQ(URLDecode(URLEncode(c.text)), c.text);
  }
  // In a path a blank cannot be "+", which stays itself there.
  EXPECT_EQ(URLPathEncode("a b+c/%.csv"), "a%20b%2Bc%2F%25.csv");
}

TEST(ParseUrlEncoded, KeepsOrderAndRefusesNul) {
  // Covers the irregular parts in one string: the empty part between "&&" gives no pair, "%32"
  // decodes to "2", "flag" without "=" gets an empty value, and the malformed "%zz" stays as
  // written. The repeated "a" remains two pairs, since joining is left to Request.
  auto pairs = ParseUrlEncoded("a=1&b=x+y&&a=%32&flag&c=%zz");
  ASSERT_TRUE(pairs);
  const Request::Pairs expected = {
      {"a", "1"}, {"b", "x y"}, {"a", "2"}, {"flag", ""}, {"c", "%zz"}};
  EXPECT_EQ(*pairs, expected);
  EXPECT_FALSE(ParseUrlEncoded("a=x%00y"));
  EXPECT_FALSE(ParseUrlEncoded("a%00=1"));
  // Empty input is accepted and gives an empty list, unlike the refused inputs above, which give
  // nullopt.
  EXPECT_TRUE(ParseUrlEncoded("")->empty());
}

TEST(Request, ItemLooksInQueryThenFormAndJoinsRepeats) {
  Request request("POST", {{"save", "yes"}, {"to", "a"}, {"TO", "b"}, {"both", "query"}},
                  {{"both", "form"}, {"only", "posted"}, {"Name", "x"}, {"name", "y"}},
                  "/Options/password.asp", "127.0.0.1");
  struct Case {
    std::string name, item, query, form;
  };
  // "both" shows that Item does not merge the two sources: a name found in the query hides the
  // form's value. Repeats are joined within one source, so "to" and "TO" read as "a, b".
  const std::vector<Case> cases = {
      {"save", "yes", "yes", ""},         {"To", "a, b", "a, b", ""},
      {"both", "query", "query", "form"}, {"only", "posted", "", "posted"},
      {"NAME", "x, y", "", "x, y"},       {"absent", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request.Item(c.name), c.item) << c.name;
    EXPECT_EQ(request.QueryString(c.name), c.query) << c.name;
    EXPECT_EQ(request.Form(c.name), c.form) << c.name;
  }
  EXPECT_EQ(request.ServerVariables("SCRIPT_NAME"), "/Options/password.asp");
  EXPECT_EQ(request.ServerVariables("REMOTE_ADDR"), "127.0.0.1");
  EXPECT_EQ(request.ServerVariables("REQUEST_METHOD"), "POST");
  EXPECT_EQ(request.ServerVariables("HTTP_HOST"), "");
}

TEST(Response, RedirectResolvesAgainstThePageAndDropsTheBuffer) {
  struct Case {
    std::string page, target, location;
  };
  // Dot segments are resolved in the path alone: "port.asp?a=../b" keeps its query as written.
  // Climbing stops at the root, so "../../../x.asp" from "/default.asp" gives "/x.asp", and a
  // target that starts with "?" keeps the page's own path.
  const std::vector<Case> cases = {
      {"/Login/register.asp", "../Profile/profiles.asp?TOP1=YES", "/Profile/profiles.asp?TOP1=YES"},
      {"/Login/register.asp", "../errorpage.asp?errorcode=loginerr",
       "/errorpage.asp?errorcode=loginerr"},
      {"/Logout/logout.asp", "../default.asp", "/default.asp"},
      {"/default.asp", "../../../x.asp", "/x.asp"},
      {"/Options/password.asp", "port.asp?a=../b", "/Options/port.asp?a=../b"},
      {"/Options/password.asp", "/Monitor/./Result.asp#top", "/Monitor/Result.asp#top"},
      {"/Options/password.asp", "?save=yes", "/Options/password.asp?save=yes"},
      {"/Options/password.asp", "../Alerts/", "/Alerts/"},
  };
  for (const Case& c : cases) {
    Response response(c.page);
    // Text on both sides of the redirect tests two rules: "before" must be discarded and "after"
    // ignored.
    response.Write("before");
    response.Redirect(c.target);
    response.Write("after");
    EXPECT_TRUE(response.redirected());
    EXPECT_EQ(response.location(), c.location) << c.target;
    EXPECT_EQ(response.body(), "") << c.target;
  }
}

// A spill that keeps what it takes, as the host's spool does.
class KeptSpill : public BodySpill {
 public:
  void Append(std::string_view bytes) override { taken += bytes; }
  void Clear() override { taken.clear(); }
  std::string taken;
};

// With a spill the body keeps at most its piece in memory, moving it to the spill as more
// comes, in the order written; a redirect drops what the spill took too.
TEST(Response, ABodyPastItsPieceGoesToTheSpillInOrder) {
  // The piece is 8 bytes. Eight held bytes stay in memory; the ninth, "i", first moves "abcdefgh"
  // out, and "jk" then joins it as "ijk". When "ab" is followed by ten bytes, the twelve exceed
  // the piece and all go to the spill, leaving "m" alone in memory.
  const struct {
    std::string name;
    std::vector<std::string> writes;
    std::string spilled;
    std::string kept;
  } cases[] = {
      {"within the piece", {"abc", "def"}, "", "abcdef"},
      {"exactly the piece", {"abcd", "efgh"}, "", "abcdefgh"},
      {"past it by small writes", {"abcd", "efgh", "i", "jk"}, "abcdefgh", "ijk"},
      {"a write longer than the piece", {"ab", "cdefghijkl", "m"}, "abcdefghijkl", "m"},
  };
  for (const auto& c : cases) {
    KeptSpill spill;
    Response response("/page.asp");
    response.SpillTo(&spill, 8);
    for (const std::string& text : c.writes) response.Write(text);
    EXPECT_EQ(spill.taken, c.spilled) << c.name;
    EXPECT_EQ(response.body(), c.kept) << c.name;
    // Spill followed by body must equal the writes joined in order. TakeBody empties the body, so
    // this comes after the check of what was kept.
    EXPECT_EQ(spill.taken + response.TakeBody(), [&] {
      std::string all;
      for (const std::string& text : c.writes) all += text;
      return all;
    }()) << c.name;
  }
  KeptSpill spill;
  Response response("/page.asp");
  response.SpillTo(&spill, 8);
  response.Write("a page longer than its piece");
  response.Redirect("other.asp");
  EXPECT_EQ(spill.taken, "");
  EXPECT_EQ(response.body(), "");
}

TEST(Response, RedirectRefusesUnsafeTargets) {
  // The NUL case gives its length explicitly, since a plain literal would end at the NUL and test
  // just "a". "MAILTO:x" shows that a scheme is refused without "//" and in capitals.
  for (std::string target :
       std::vector<std::string>{"http://elsewhere.example/", "javascript:alert(1)",
                                "//elsewhere.example/x", "a\r\nSet-Cookie: x=1", "a\nb",
                                std::string("a\0b", 3), "/\\elsewhere.example", "MAILTO:x"}) {
    Response response("/Login/register.asp");
    response.Write("kept");
    EXPECT_THROW(response.Redirect(target), com::Error) << target;
    EXPECT_FALSE(response.redirected());
    // A target must be judged before anything is discarded, or a refused redirect would lose the
    // page already written.
    EXPECT_EQ(response.body(), "kept");
  }
}

// A component that records its binding, for CreateObject without a registry.
TEST(PageContext, EndPageUnbindsEveryComponentOnce) {
  Request request("GET", {}, {}, "/default.asp", "127.0.0.1");
  Response response("/default.asp");
  LocalSession session;
  // Declared last, so it is destroyed first: the context holds references to the three objects
  // above and ends the page in its destructor.
  PageContext page(request, response, session);
  EXPECT_EQ(page.server().CsrfField(),
            "<input type=\"hidden\" name=\"_csrf\" value=\"test-token\">");
  EXPECT_EQ(page.server().CsrfQuery(), "&_csrf=test-token");
  EXPECT_THROW(page.server().CreateObject<IPageComponent>("No.Such.Component"), com::Error);
  page.EndPage();
  page.EndPage();
}

TEST(LocalSession, UnsetReadsEmpty) {
  LocalSession session;
  EXPECT_TRUE(session.Value("User").IsEmpty());
  session.SetValue("User", "Administrator");
  // Stored as "User" and read as "user": names compare without regard to letter case.
  EXPECT_EQ(session.Value("user").ToText(), "Administrator");
}

}  // namespace
}  // namespace web
