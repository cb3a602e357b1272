#include "web/host/session_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace webhost {
namespace {

using std::chrono::minutes;

class SessionStoreTest : public ::testing::Test {
 protected:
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

  std::string token = fresh.CsrfToken();
  ASSERT_TRUE(fresh.id());
  const std::string first = *fresh.id();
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

  HostSession stale(store, std::string("0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(stale.id());
  EXPECT_TRUE(stale.changed()) << "an unknown cookie is cleared";
}

}  // namespace
}  // namespace webhost
