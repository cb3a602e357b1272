/*
 * Runs SessionStore, alone and bound to a request by HostSession, against a clock that moves only
 * when a test moves it, so that idle limits and the order of eviction come out exactly. The free
 * functions come first, then stores that are filled, aged and renewed directly, then browsers
 * followed through HostSession. Steps within a test build on each other: a Touch that finds a
 * session also counts as a use.
 */
#include "web/host/session_store.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace webhost {
namespace {

using std::chrono::minutes;

class SessionStoreTest : public ::testing::Test {
 protected:
  // The store holds a mutex and so cannot be moved; returning it works because the result is built
  // directly in the caller's variable. Its clock reads now_ through this, so stores made earlier
  // in a test see later changes of the time too.
  SessionStore MakeStore(size_t max_sessions = 100) {
    return SessionStore(minutes(20), max_sessions, [this] { return now_; });
  }
  std::chrono::steady_clock::time_point now_{};
};

TEST(RandomId, Is128BitsOfHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string id = RandomId();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(ConstantTimeEqual("", "a"));
}

// The second Touch comes 30 minutes after creation but 15 after the first, so it passes only if a
// Touch restarts the count. The 21 minutes that follow exceed the limit of 20, and the failed
// Touch must also remove the session, not just deny it.
TEST_F(SessionStoreTest, SessionsEndAfterTheIdleLimitCountedFromTheirLastUse) {
  SessionStore store = MakeStore();
  std::string id = store.Create();
  now_ += minutes(15);
  EXPECT_TRUE(store.Touch(id));
  now_ += minutes(15);
  EXPECT_TRUE(store.Touch(id));
  now_ += minutes(21);
  EXPECT_FALSE(store.Touch(id));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_FALSE(store.Touch("no such id"));
}

// When the fourth session is made, the signed-in one has been idle for three minutes and older for
// two, so going by last use alone would end the wrong one.
TEST_F(SessionStoreTest, WhenFullTheLongestIdleSessionNotSignedInGoesFirst) {
  SessionStore store = MakeStore(3);
  std::string signed_in = store.Create();
  store.SetValue(signed_in, "LoginOK", true);
  now_ += minutes(1);
  std::string older = store.Create();
  now_ += minutes(1);
  std::string newer = store.Create();
  now_ += minutes(1);
  std::string newest = store.Create();
  EXPECT_EQ(store.size(), 3u);
  EXPECT_TRUE(store.Touch(signed_in));
  EXPECT_FALSE(store.Touch(older));
  EXPECT_TRUE(store.Touch(newer));
  EXPECT_TRUE(store.Touch(newest));
}

TEST_F(SessionStoreTest, ASessionSignedOutInPlaceGoesBeforeSignedInOnes) {
  SessionStore store = MakeStore(2);
  std::string signed_out = store.Create();
  store.SetValue(signed_out, "LoginOK", true);
  now_ += minutes(1);
  std::string signed_in = store.Create();
  store.SetValue(signed_in, "loginok", true);
  now_ += minutes(1);
  // Written to the store itself, false keeps the session and its id but puts it among those not
  // signed in. It is then the only one there, so the Create below ends it.
  store.SetValue(signed_out, "LoginOK", false);
  std::string renewed = store.Renew(signed_in);
  std::string newest = store.Create();
  EXPECT_EQ(store.size(), 2u);
  EXPECT_FALSE(store.Touch(signed_out));
  EXPECT_FALSE(store.Touch(signed_in)) << "renewing ends the old id";
  EXPECT_TRUE(store.Touch(renewed)) << "a renewed session stays signed in";
  EXPECT_TRUE(store.Touch(newest));
}

TEST_F(SessionStoreTest, HostSessionRenewsOnLoginOKAndEndsOnSignOut) {
  SessionStore store = MakeStore();
  HostSession fresh(store, std::nullopt);
  fresh.SetValue("LoginOK", false);
  fresh.SetValue("User", "");
  EXPECT_FALSE(fresh.id()) << "storing nothing makes no session";
  EXPECT_FALSE(fresh.TokenMatches(""));

  fresh.SetValue("User", "Administrator");
  ASSERT_TRUE(fresh.id()) << "storing a value makes the session";
  const std::string first = *fresh.id();
  EXPECT_EQ(fresh.cookie(), fresh.id());
  std::string token = fresh.CsrfToken();
  EXPECT_TRUE(fresh.TokenMatches(token));
  EXPECT_FALSE(fresh.TokenMatches(token.substr(1)));
  fresh.SetValue("User", "Administrator");
  EXPECT_EQ(*fresh.id(), first) << "other values keep the id";

  fresh.SetValue("LoginOK", true);
  ASSERT_TRUE(fresh.id());
  EXPECT_NE(*fresh.id(), first);
  EXPECT_FALSE(fresh.TokenMatches(token)) << "a sign-in makes a new token";
  EXPECT_FALSE(store.Touch(first));
  EXPECT_EQ(fresh.Value("user").ToText(), "Administrator");

  HostSession next(store, fresh.id());
  EXPECT_FALSE(next.changed());
  EXPECT_TRUE(next.Value("LoginOK").ToBool());
  next.SetValue("LoginOK", false);
  EXPECT_FALSE(next.id()) << "signing out ends the session";
  EXPECT_TRUE(next.changed());
  EXPECT_TRUE(next.Value("User").IsEmpty());
  EXPECT_EQ(store.size(), 0u);

  // Has the form of a session id but names none, so cookie() is empty while the request sent one;
  // that difference makes changed() true.
  HostSession stale(store, std::string("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(stale.id());
  EXPECT_TRUE(stale.changed()) << "an unknown cookie is cleared";
}

TEST_F(SessionStoreTest, ABrowserWithoutASessionIsGivenATokenThatNothingStores) {
  SessionStore store = MakeStore();
  // Moves the clock off its zero point, so that the case posted one minute before the issue still
  // has a time above zero: 99 minutes against 100.
  now_ += minutes(100);
  HostSession page(store, std::nullopt);
  const std::string token = page.CsrfToken();
  EXPECT_FALSE(page.id());
  EXPECT_EQ(store.size(), 0u);
  ASSERT_TRUE(page.cookie());
  const std::string presession = *page.cookie();
  EXPECT_TRUE(IsPreSession(presession)) << presession;
  EXPECT_FALSE(IsPreSession(RandomId())) << "never taken for a session id";
  EXPECT_TRUE(page.changed()) << "the cookie is given the pre-session value";
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  // The page opened again with that cookie: the same value, a token of its own.
  HostSession again(store, presession);
  EXPECT_FALSE(again.changed());
  EXPECT_TRUE(again.TokenMatches(again.CsrfToken()));
  EXPECT_EQ(again.cookie(), presession);

  std::string later_time = token;  // the time digits of a later issue, the same hash
  // Digits 0 to 15 are the time in hex. At 100 minutes it is 6000 seconds, 1770 in hex, so the
  // last digit turns from 0 to f, which gives 6015. Posted at 6060, that is a past time within the
  // limit, and only the hash can refuse it.
  later_time[15] = later_time[15] == 'f' ? 'e' : 'f';
  std::string capitals = token;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  SessionStore other = MakeStore();
  // posted_after counts from the issue; matches is what the issuing store answers, since the other
  // store must refuse each case.
  struct Case {
    const char* what;
    std::optional<std::string> cookie;
    minutes posted_after;
    std::string token;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"at once", presession, minutes(0), token, true},
      {"at the idle limit", presession, minutes(20), token, true},
      {"past the idle limit", presession, minutes(21), token, false},
      {"before it was given", presession, minutes(-1), token, false},
      {"another pre-session value", NewPreSession(), minutes(0), token, false},
      {"no cookie", std::nullopt, minutes(0), token, false},
      {"a cookie of no session", RandomId(), minutes(0), token, false},
      {"its time changed", presession, minutes(1), later_time, false},
      {"cut short", presession, minutes(0), token.substr(0, token.size() - 1), false},
      {"in capitals", presession, minutes(0), capitals, false},
      {"its time alone", presession, minutes(0), token.substr(0, 16), false},
      {"empty", presession, minutes(0), "", false},
  };
  const auto issued = now_;
  for (const Case& c : cases) {
    now_ = issued + c.posted_after;
    EXPECT_EQ(HostSession(store, c.cookie).TokenMatches(c.token), c.matches) << c.what;
    EXPECT_FALSE(HostSession(other, c.cookie).TokenMatches(c.token))
        << c.what << ": another store's key";
  }
  EXPECT_EQ(store.size(), 0u);

  // Signing in from it: a stored session with an id of its own in the cookie.
  now_ = issued;
  HostSession sign_in(store, presession);
  ASSERT_TRUE(sign_in.TokenMatches(token));
  sign_in.SetValue("LoginOK", false);
  EXPECT_FALSE(sign_in.changed()) << "a refused sign-in keeps the pre-session value";
  // Makes a session under a first id, which the LoginOK that follows replaces with a second; the
  // size of 1 below shows that the first one ended.
  sign_in.SetValue("User", "Administrator");
  sign_in.SetValue("LoginOK", true);
  ASSERT_TRUE(sign_in.id());
  EXPECT_EQ(sign_in.cookie(), sign_in.id());
  EXPECT_FALSE(sign_in.TokenMatches(token)) << "a session's token is its own";
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
}  // namespace webhost
