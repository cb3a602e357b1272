// The page components Login and Access on a copy of the shipped database, created
// through their registration as the page host creates them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/web/components.h"
#include "data/data_test_support.h"
#include "platform/com/error.h"
#include "tests/web/page_test_support.h"

namespace {

using qxwebtest::TestPage;

constexpr char kShipped[] = "admin";
// The tests read the gate's decision from this text: it stands in the output of top() when the
// session is refused and is absent when the session passes.
constexpr char kNoRight[] = "You have no right.Please login again!";

// The search resumes one character after the last hit, so overlapping occurrences would count too.
// The tests compare the result exactly, which also catches a part written twice.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Pages write through the components, while these helpers read the result straight from the
// database copy, so a component cannot vouch for its own work.
class ComponentTest : public qxdata_test::DataClassTest {
 protected:
  // Sets the two session values directly instead of going through Login. No password is checked
  // and no log entry is written, so tests that count entries start from an unchanged log. Both
  // values are needed: the gate refuses a session that has just one of them.
  static void SignIn(web::Session& session) {
    session.SetValue("User", "Administrator");
    session.SetValue("LoginOK", true);
  }
  // The event is pasted into the SQL condition as it stands, so it must hold no single quote.
  int64_t LogEntries(const std::string& event) const {
    return folder_.Count("SYSLOG", "SLEVENT='" + event + "'");
  }
  std::string StoredHash() const {
    return folder_.Scalar("select URPASS from QXUSER where URLOGIN='Administrator'").ToText();
  }
};

// Runs the three gated methods of Access on one page for four session states. A refusal is not an
// error to the caller: the methods still return S_OK, top() writes the refusal text and the other
// two write nothing.
TEST_F(ComponentTest, GatedMethodsAnswerOnlyASignedInSession) {
  struct Case {
    const char* what;
    com::Variant user, login_ok;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"fresh session", {}, {}, false},
      {"user set, LoginOK false (after a WAP sign-out)", "Administrator", false, false},
      {"LoginOK true without a user", "", true, false},
      {"signed in", "Administrator", true, true},
  };
  for (const Case& c : cases) {
    web::LocalSession session;
    // An empty variant leaves its key out of the session altogether, which is how the first case
    // gets a session that nobody has touched.
    if (!c.user.IsEmpty()) session.SetValue("User", c.user);
    if (!c.login_ok.IsEmpty()) session.SetValue("LoginOK", c.login_ok);
    TestPage page("/Options/password.asp", {{"TOP5", "YES"}}, {}, &session);
    auto access = page.Create<qx::IAccess>(qx::kProgIdAccess);
    ASSERT_EQ(access->top(), com::S_OK);
    std::string banner = page.body();
    ASSERT_EQ(access->ChangePassword("", ""), com::S_OK);
    // The page body grows with every call, so each method's part is cut off by the lengths before
    // it. With a banner of 100 characters and a form of 40, the footer is what starts at 140.
    std::string form = page.body().substr(banner.size());
    ASSERT_EQ(access->Footer(), com::S_OK);
    std::string footer = page.body().substr(banner.size() + form.size());
    EXPECT_EQ(banner.find(kNoRight) == std::string::npos, c.passes) << c.what;
    EXPECT_EQ(banner.find("003.jpg") != std::string::npos, c.passes) << c.what;
    EXPECT_EQ(!form.empty(), c.passes) << c.what;
    EXPECT_EQ(!footer.empty(), c.passes) << c.what;
    if (c.passes) {
      EXPECT_NE(footer.find("../images/kongbai.gif"), std::string::npos);
    }
  }
}

// The comparison is exact: "yes" in lower case and "YES " with a trailing blank light nothing, and
// two keys can light two items on the same page.
TEST_F(ComponentTest, MenuLightsTheItemsWhoseKeyIsExactlyYes) {
  struct Case {
    web::Request::Pairs query;
    std::vector<std::string> lit;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"TOP1", "YES"}, {"TOP3", "YES"}}, {"Profile", "Report"}},
      {{{"TOP2", "yes"}, {"TOP4", "YES "}}, {}},
      {{{"TOP5", "YES"}}, {"Configure"}},
  };
  for (const Case& c : cases) {
    web::LocalSession session;
    SignIn(session);
    TestPage page("/Options/password.asp", c.query, {}, &session);
    ASSERT_EQ(page.Create<qx::IAccess>(qx::kProgIdAccess)->top(), com::S_OK);
    // The total is compared as well as the labels, so an item lit beyond the expected ones fails
    // the case.
    EXPECT_EQ(Count(page.body(), "class=\"SelMenuLink\""), static_cast<int>(c.lit.size()));
    for (const std::string& label : c.lit) {
      size_t at = page.body().find(">" + label + "</a>");
      ASSERT_NE(at, std::string::npos) << label;
      // Looks back from the label to the nearest class attribute, which is that of its own link,
      // and compares the 19 characters of class="SelMenuLink".
      EXPECT_EQ(page.body().compare(page.body().rfind("class=\"", at), 19, "class=\"SelMenuLink\""),
                0)
          << label;
    }
    // Log Out is there once in every case and keeps the plain class, whatever the query says.
    EXPECT_EQ(Count(page.body(), ">Log Out</a>"), 1);
    EXPECT_NE(page.body().find("class=\"menuLink\" href=\"../Logout/logout.asp\""),
              std::string::npos);
  }
}

// Follows one session from the shipped password to a new one. The default-password hint must show
// before the change and be gone after it, and the new password must then verify.
TEST_F(ComponentTest, PasswordChangeChecksTheOldPasswordAndEndsTheHint) {
  web::LocalSession session;
  SignIn(session);
  const std::string shipped_hash = StoredHash();
  {
    TestPage page("/default.asp", {}, {}, &session);
    auto login = page.Create<qx::ILogin>(qx::kProgIdLogin);
    // Starts as the opposite of the expected answer, so a call that returned S_OK without setting
    // it would fail the test. The later flags are set up the same way.
    bool in_use = false;
    ASSERT_EQ(login->IsDefaultPassword(&in_use), com::S_OK);
    EXPECT_TRUE(in_use);
    ASSERT_EQ(login->Index(), com::S_OK);
    EXPECT_NE(page.body().find("Default Password:"), std::string::npos);
  }
  struct Step {
    std::string old_password, new_password, message;
    bool stored;
  };
  // The order matters: the last step replaces the stored password, after which the shipped one
  // would no longer match.
  const std::vector<Step> steps = {
      {"wrong", "", "", false},  // a plain display, even with a wrong old password
      {"wrong", "n3w-secret", "Old password does not match.", false},
      {kShipped, "n3w-secret", "Password has been changed", true},
  };
  for (const Step& step : steps) {
    std::string before = StoredHash();
    TestPage page("/Options/password.asp", {{"save", "yes"}, {"TOP5", "YES"}}, {}, &session);
    ASSERT_EQ(page.Create<qx::IAccess>(qx::kProgIdAccess)
                  ->ChangePassword(step.old_password, step.new_password),
              com::S_OK);
    for (const char* message :
         {"Old password does not match.", "Password has been changed", "Password change failed"}) {
      // Exactly the step's own message may appear. The first step has an empty message, which
      // equals none of the three, so there all of them must be absent.
      EXPECT_EQ(page.body().find(message) != std::string::npos, step.message == message) << message;
    }
    // The form posts back to the page with its query kept, the ampersand escaped for HTML.
    EXPECT_NE(page.body().find("action=\"/Options/password.asp?save=yes&amp;TOP5=YES\""),
              std::string::npos);
    EXPECT_NE(page.body().find("name=\"_csrf\" value=\"test-token\""), std::string::npos);
    EXPECT_NE(page.body().find("password.gif"), std::string::npos);
    EXPECT_EQ(StoredHash() != before, step.stored) << step.new_password;
  }
  // Three steps leave one entry: neither the plain display nor the mismatch is recorded as a
  // change.
  EXPECT_EQ(LogEntries("Change Password successfully."), 1);
  // The new password must not be readable in the stored value.
  EXPECT_EQ(StoredHash().find("n3w-secret"), std::string::npos);
  EXPECT_NE(StoredHash(), shipped_hash);

  TestPage page("/default.asp", {}, {}, &session);
  auto login = page.Create<qx::ILogin>(qx::kProgIdLogin);
  bool in_use = true;
  ASSERT_EQ(login->IsDefaultPassword(&in_use), com::S_OK);
  EXPECT_FALSE(in_use);
  ASSERT_EQ(login->Index(), com::S_OK);
  // Neither Index nor this call may write the hint any more, so the body is searched after both
  // have run.
  ASSERT_EQ(login->CheckAndHideDefaultPassword(), com::S_OK);
  EXPECT_EQ(page.body().find("Default Password:"), std::string::npos);
  bool verified = false;
  ASSERT_EQ(login->VerifyUser("Administrator", "n3w-secret", &verified), com::S_OK);
  EXPECT_TRUE(verified);
}

// A login is matched without regard to case, but the session receives the spelling stored in the
// database: "administrator" signs in as "Administrator". The password is taken literally, so a
// leading blank makes it wrong.
TEST_F(ComponentTest, VerifyUserStoresTheStoredLoginOnlyOnSuccess) {
  struct Case {
    std::string login, password;
    bool verified;
  };
  const std::vector<Case> cases = {
      {"administrator", kShipped, true},  {"Administrator", "wrong", false},
      {"Administrator", " admin", false}, {"nobody", kShipped, false},
      {"ALL", kShipped, false},
  };
  for (const Case& c : cases) {
    web::LocalSession session;
    // A marker value: finding it unchanged after a failure proves that VerifyUser did not touch
    // the session.
    session.SetValue("User", "before");
    TestPage page("/Login/register.asp", {}, {}, &session);
    bool verified = !c.verified;
    ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->VerifyUser(c.login, c.password, &verified),
              com::S_OK);
    EXPECT_EQ(verified, c.verified) << c.login << "/" << c.password;
    EXPECT_EQ(session.Value("User").ToText(), c.verified ? "Administrator" : "before");
  }
}

// Both outcomes answer with a redirect, so the target and LoginOK tell them apart. Each case has a
// fresh session but shares the database, hence one log entry of each kind at the end.
TEST_F(ComponentTest, RegisterRedirectsAndLogsBothOutcomes) {
  struct Case {
    std::string password, location;
    bool login_ok;
  };
  const std::vector<Case> cases = {
      {"wrong", "/errorpage.asp?errorcode=loginerr", false},
      {kShipped, "/Profile/profiles.asp?TOP1=YES", true},
  };
  for (const Case& c : cases) {
    web::LocalSession session;
    TestPage page("/Login/register.asp", {}, {{"User", "Administrator"}, {"Passwd", c.password}},
                  &session);
    ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->Register(), com::S_OK);
    ASSERT_TRUE(page.response().redirected());
    EXPECT_EQ(page.response().location(), c.location);
    EXPECT_EQ(session.Value("LoginOK").ToBool(), c.login_ok);
  }
  EXPECT_EQ(LogEntries("Login failed"), 1);
  EXPECT_EQ(LogEntries("Login successfully"), 1);
  // The password that was tried must not end up in the log.
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT like '%wrong%'"), 0);
}

// Password checks that count what the components reserve and release, allowing
// `allowed` reservations.
class CountedChecks : public web::PasswordChecks {
 public:
  explicit CountedChecks(int allowed) : allowed_(allowed) {}
  // A refused request is not counted, so reserved() tells how many checks were granted, not how
  // many were asked for.
  bool Reserve() override {
    if (reserved_ == allowed_) return false;
    ++reserved_;
    return true;
  }
  // Counts separately and gives no reservation back, so a test can still see afterwards that one
  // check was both reserved and released.
  void Release() override { ++released_; }
  int reserved() const { return reserved_; }
  int released() const { return released_; }

 private:
  int allowed_;
  int reserved_ = 0;
  int released_ = 0;
};

// A check is reserved before the password is compared and released when it was right. With one
// check allowed, a wrong password ends at 1 reserved and 0 released, the right one at 1 and 1.
// With none allowed the right password fails like a wrong one, but without a log entry.
TEST_F(ComponentTest, PasswordsAreComparedOnlyWithinThePagesChecks) {
  struct Case {
    const char* what;
    std::string password;
    int allowed;
    std::string location;
    int reserved, released, refusals;
  };
  const std::vector<Case> cases = {
      {"a wrong password stays counted", "wrong", 1, "/errorpage.asp?errorcode=loginerr", 1, 0, 1},
      {"a right one is released", kShipped, 1, "/Profile/profiles.asp?TOP1=YES", 1, 1, 0},
      {"none left: refused unchecked and unrecorded", kShipped, 0,
       "/errorpage.asp?errorcode=loginerr", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one log, so each is judged by the entries it adds.
    const int64_t refusals = LogEntries("Login failed");
    CountedChecks checks(c.allowed);
    web::LocalSession session;
    TestPage page("/Login/register.asp", {}, {{"User", "Administrator"}, {"Passwd", c.password}},
                  &session);
    page.context().set_password_checks(&checks);
    ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->Register(), com::S_OK);
    EXPECT_EQ(page.response().location(), c.location);
    EXPECT_EQ(checks.reserved(), c.reserved);
    EXPECT_EQ(checks.released(), c.released);
    EXPECT_EQ(LogEntries("Login failed") - refusals, c.refusals);
  }

  // The password page's old password: counted the same way; with no check left even the
  // right one is not compared, and nothing changes.
  const std::string stored = StoredHash();
  // With one check the wrong password is compared and stays counted; with none the page shows the
  // same message without a reservation. That makes the expected count equal to allowed in both
  // rounds.
  for (int allowed : {1, 0}) {
    CountedChecks checks(allowed);
    web::LocalSession session;
    SignIn(session);
    TestPage page("/Options/password.asp", {{"save", "yes"}}, {}, &session);
    page.context().set_password_checks(&checks);
    ASSERT_EQ(page.Create<qx::IAccess>(qx::kProgIdAccess)->ChangePassword("wrong", "next"),
              com::S_OK);
    EXPECT_EQ(Count(page.body(), "Old password does not match."), 1);
    EXPECT_EQ(checks.reserved(), allowed);
    EXPECT_EQ(checks.released(), 0);
    TestPage right("/Options/password.asp", {{"save", "yes"}}, {}, &session);
    CountedChecks none(0);
    right.context().set_password_checks(&none);
    ASSERT_EQ(right.Create<qx::IAccess>(qx::kProgIdAccess)->ChangePassword(kShipped, "next"),
              com::S_OK);
    EXPECT_EQ(Count(right.body(), "Old password does not match."), 1);
  }
  EXPECT_EQ(StoredHash(), stored);
}

TEST_F(ComponentTest, LogoutClearsTheSessionAndLogs) {
  web::LocalSession session;
  SignIn(session);
  TestPage page("/Logout/logout.asp", {}, {}, &session);
  ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->Logout(), com::S_OK);
  EXPECT_EQ(page.response().location(), "/default.asp");
  EXPECT_EQ(session.Value("User").ToText(), "");
  EXPECT_FALSE(session.Value("LoginOK").ToBool());
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Log out' and SLLOGIN='Administrator'"), 1);

  // Without a signed-in session (none, or after a WAP sign-out) nothing ends: no entry.
  web::LocalSession after_wap;
  after_wap.SetValue("User", "Administrator");
  after_wap.SetValue("LoginOK", false);
  // The first session was emptied by the sign-out above, the second still has its user but not
  // LoginOK. Both are sent to the start page all the same.
  for (web::LocalSession* who : {&session, &after_wap}) {
    TestPage again("/Logout/logout.asp", {}, {}, who);
    ASSERT_EQ(again.Create<qx::ILogin>(qx::kProgIdLogin)->Logout(), com::S_OK);
    EXPECT_EQ(again.response().location(), "/default.asp");
  }
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT='Log out'"), 1);
}

// WapRegister strips the blanks around the password, unlike VerifyUser. WapLogout clears LoginOK
// and leaves the user in place, and that alone makes the gate refuse the session.
TEST_F(ComponentTest, WapSignInTrimsBlanksAndWapSignOutKeepsTheUser) {
  struct Case {
    std::string password;
    bool login_ok;
  };
  for (const Case& c : std::vector<Case>{{"  admin ", true}, {"wrong", false}}) {
    web::LocalSession session;
    TestPage page("/Login/wapregister.asp", {}, {}, &session);
    ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->WapRegister(c.password), com::S_OK);
    EXPECT_EQ(session.Value("LoginOK").ToBool(), c.login_ok) << c.password;
    EXPECT_EQ(page.body().find("Your ID or Password error!") != std::string::npos, !c.login_ok);
  }
  web::LocalSession session;
  SignIn(session);
  TestPage page("/Logout/waplogout.asp", {}, {}, &session);
  ASSERT_EQ(page.Create<qx::ILogin>(qx::kProgIdLogin)->WapLogout(), com::S_OK);
  EXPECT_EQ(session.Value("User").ToText(), "Administrator");
  EXPECT_FALSE(session.Value("LoginOK").ToBool());
  EXPECT_NE(page.body().find("<postfield name=\"_csrf\" value=\"test-token\"/>"),
            std::string::npos);
  TestPage gated("/Options/password.asp", {}, {}, &session);
  ASSERT_EQ(gated.Create<qx::IAccess>(qx::kProgIdAccess)->top(), com::S_OK);
  EXPECT_NE(gated.body().find(kNoRight), std::string::npos);
}

// The component outlives its page here. The call must fail with an error that names its source and
// must add nothing to the body.
TEST_F(ComponentTest, AMethodCalledAfterThePageEndedFails) {
  TestPage page("/default.asp");
  auto login = page.Create<qx::ILogin>(qx::kProgIdLogin);
  page.context().EndPage();
  EXPECT_EQ(login->Index(), com::E_UNEXPECTED);
  std::optional<com::ErrorInfo> info = com::GetErrorInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->source, "Quolvanix.Login");
  EXPECT_EQ(page.body(), "");
}

}  // namespace
