/*
 * Checks component creation from the client's side, using classes of a test server found through
 * the registry. The tests go from the text form of ids through creation by each kind of name,
 * interface queries and failure codes to unregistering and the release of objects, and end with
 * error records. Those that edit registrations declare a ScopedRegistry before the first change.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "platform/com/test_server.h"
#include "platform/registry/registry.h"
#include "tests/support/test_support.h"

namespace com {
namespace {

using comtest::ICounter;
using comtest::IGreeter;

TEST(Guid, ParsesAndPrintsTheBracedForm) {
  constexpr Guid g = MakeGuid("{a56c1fbd-4a74-462f-90f2-7b095382fe2a}");
  EXPECT_EQ(g.ToString(), "{A56C1FBD-4A74-462F-90F2-7B095382FE2A}");
  // Braces may be left off when parsing, though printing puts them back.
  EXPECT_EQ(Guid::Parse("A56C1FBD-4A74-462F-90F2-7B095382FE2A"), g);
  // In turn: empty, no closing brace, a plus in place of a hyphen, a letter that is not
  // hexadecimal, one digit short.
  for (const char* bad :
       {"", "{A56C1FBD-4A74-462F-90F2-7B095382FE2A", "{A56C1FBD+4A74-462F-90F2-7B095382FE2A}",
        "{G56C1FBD-4A74-462F-90F2-7B095382FE2A}", "{A56C1FBD-4A74-462F-90F2-7B095382FE2}"})
    EXPECT_FALSE(Guid::Parse(bad).has_value()) << bad;
}

TEST(ClassRegistry, CreatesByProgIdVersionedProgIdAndClsid) {
  ComPtr<IGreeter> greeter;
  ASSERT_EQ(CreateInstance("QXTest.Greeter", &greeter), S_OK);
  std::string text;
  ASSERT_EQ(greeter->Greet("you", &text), S_OK);
  EXPECT_EQ(text, "Hello, you");

  ComPtr<ICounter> counter;
  ASSERT_EQ(CreateInstance("QXTest.Counter.2", &counter), S_OK);
  long value = 0;
  counter->Next(&value);
  counter->Next(&value);
  EXPECT_EQ(value, 2);

  ComPtr<ICounter> by_clsid;
  ASSERT_EQ(CoCreateInstance(comtest::kCounterClsid, nullptr, CLSCTX_ALL, ICounter::kIid,
                             by_clsid.PutVoid()),
            S_OK);
  // The printed class id takes the 38-character path in CLSIDFromProgID, with no ProgID look-up.
  EXPECT_EQ(CreateInstance(comtest::kCounterClsid.ToString(), &by_clsid), S_OK);
  EXPECT_EQ(OleRun(by_clsid.get()), S_OK);
}

TEST(ClassRegistry, QueryInterfaceFindsEveryInterfaceAndNoOther) {
  ComPtr<ICounter> counter;
  ASSERT_EQ(CreateInstance("QXTest.Counter", &counter), S_OK);
  ComPtr<IGreeter> greeter;
  ASSERT_EQ(counter.As(&greeter), S_OK);
  std::string text;
  greeter->Greet("x", &text);
  // The text differs from the plain greeter's "Hello, ", which shows that the counter's own class
  // answers.
  EXPECT_EQ(text, "Counted, x");
  ComPtr<IUnknown> a, b;
  // The queries start from two different interfaces and must meet in one pointer: COM tells by
  // IUnknown whether two interfaces belong to one object.
  ASSERT_EQ(counter.As(&a), S_OK);
  ASSERT_EQ(greeter.As(&b), S_OK);
  EXPECT_EQ(a, b) << "IUnknown is the object's identity";

  ComPtr<ICounter> none;
  ComPtr<IGreeter> plain;
  ASSERT_EQ(CreateInstance("QXTest.Greeter", &plain), S_OK);
  EXPECT_EQ(plain.As(&none), E_NOINTERFACE);
  EXPECT_FALSE(none);
  // Here the object is created and then let go inside CreateInstance, because the query for
  // ICounter fails.
  EXPECT_EQ(CreateInstance("QXTest.Greeter", &none), E_NOINTERFACE);
}

TEST(ClassRegistry, UnknownOrMissingRegistrationsFailAsDocumented) {
  qxtest::ScopedRegistry registry;
  ComPtr<IGreeter> greeter;
  EXPECT_EQ(CreateInstance("QXTest.Nothing", &greeter), CO_E_CLASSSTRING);
  // A braced id is accepted as a name without any entry, so the failure comes one step later than
  // for the ProgID above.
  EXPECT_EQ(CreateInstance("{00000000-1111-2222-3333-444444444444}", &greeter),
            REGDB_E_CLASSNOTREG);

  // Registers by hand the one value that CoCreateInstance reads, with a path that dlopen must
  // refuse.
  registry::Store::Default().SetString(
      "HKCR\\CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "", "/no/such/lib.so");
  EXPECT_EQ(CreateInstance("{00000000-1111-2222-3333-444444444444}", &greeter), CO_E_DLLNOTFOUND);

  qxtest::TempDir empty;
  // With the registry moved to an empty place, a ProgID that worked in the tests above becomes
  // unknown.
  qxtest::ScopedEnv env("QUOLVANIX_REGISTRY", empty.File("registry"));
  EXPECT_EQ(CreateInstance("QXTest.Greeter", &greeter), CO_E_CLASSSTRING);
}

TEST(ClassRegistry, AConstructorThatThrowsCreatesNothing) {
  ComPtr<IGreeter> greeter;
  {
    qxtest::ScopedEnv how("QXTEST_REFUSE", "error");
    // Clears what earlier code may have left, so the description read below comes from this
    // creation.
    ClearErrorInfo();
    EXPECT_EQ(CreateInstance("QXTest.Refuser", &greeter), E_ACCESSDENIED);
    std::optional<ErrorInfo> info = GetErrorInfo();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->description, "refused");
  }
  // Any other exception stays inside the server as E_FAIL.
  qxtest::ScopedEnv how("QXTEST_REFUSE", "other");
  EXPECT_EQ(CreateInstance("QXTest.Refuser", &greeter), E_FAIL);
  EXPECT_FALSE(greeter);
}

TEST(ClassRegistry, UnregisteringRemovesClassAndProgIdsButKeepsTheClsidRoot) {
  qxtest::ScopedRegistry scoped;
  auto path = registry::Store::Default().GetString(
      "HKCR\\CLSID\\" + comtest::kGreeterClsid.ToString() + "\\InprocServer32", "");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(registry::Store::Default().GetString(
                "HKCR\\CLSID\\" + comtest::kGreeterClsid.ToString() + "\\InprocServer32",
                "ThreadingModel"),
            "Apartment");
  // The registered path leads to the library whose own entry points are called to unregister and
  // register it.
  void* lib = ::dlopen(path->c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr);
  auto unregister = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllUnregisterServer"));
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
  ASSERT_NE(unregister, nullptr);
  ASSERT_EQ(unregister(), S_OK);

  std::shared_ptr<const registry::Tree> tree = registry::Store::Default().Read();
  EXPECT_FALSE(tree->HasKey("HKCR\\CLSID\\" + comtest::kGreeterClsid.ToString()));
  EXPECT_FALSE(tree->HasKey("HKCR\\QXTest.Greeter"));
  EXPECT_FALSE(tree->HasKey("HKCR\\QXTest.Greeter.1"));
  // All classes share this key, so deleting it would take the other registrations along.
  EXPECT_TRUE(tree->HasKey("HKCR\\CLSID"));
  ComPtr<IGreeter> greeter;
  EXPECT_EQ(CreateInstance("QXTest.Greeter", &greeter), CO_E_CLASSSTRING);

  ASSERT_EQ(reg(), S_OK);
  EXPECT_EQ(CreateInstance("QXTest.Greeter", &greeter), S_OK);
  // CurVer is a subkey with a default value, not a named value of the ProgID's key.
  EXPECT_EQ(registry::Store::Default().GetString("HKCR\\QXTest.Counter", "CurVer"), std::nullopt);
  EXPECT_EQ(registry::Store::Default().GetString("HKCR\\QXTest.Counter\\CurVer", ""),
            "QXTest.Counter.2");
}

TEST(ClassRegistry, LastReleaseRunsTheDestructorAndLetsTheServerUnload) {
  ComPtr<IGreeter> first;
  ASSERT_EQ(CreateInstance("QXTest.Greeter", &first), S_OK);
  // The count may include objects of earlier tests, so the difference is compared rather than the
  // total.
  long before = 0;
  first->Destroyed(&before);

  auto path = registry::Store::Default().GetString(
      "HKCR\\CLSID\\" + comtest::kGreeterClsid.ToString() + "\\InprocServer32", "");
  // RTLD_NOLOAD loads nothing: a handle comes back just when the library is already in the
  // process.
  void* lib = ::dlopen(path->c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "the server stays loaded";
  auto can_unload = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllCanUnloadNow"));

  ComPtr<IGreeter> second;
  ASSERT_EQ(CreateInstance("QXTest.Greeter", &second), S_OK);
  IGreeter* raw = second.get();
  raw->AddRef();
  EXPECT_EQ(raw->Release(), 1u);
  second.Reset();  // the last reference of the second object
  long after = 0;
  first->Destroyed(&after);
  EXPECT_EQ(after, before + 1);
  // The object behind first still holds the server; once it is released below, the answer turns to
  // S_OK.
  EXPECT_EQ(can_unload(), S_FALSE);
  first.Reset();
  EXPECT_EQ(can_unload(), S_OK);
  ::dlclose(lib);
}

TEST(ErrorInfo, BelongsToTheThreadThatSetIt) {
  SetErrorInfo({E_FAIL, "QXData", "no database"});
  // Starts filled, so an empty result must come from the other thread's GetErrorInfo.
  std::optional<ErrorInfo> seen_elsewhere = ErrorInfo{};
  std::thread([&] { seen_elsewhere = GetErrorInfo(); }).join();
  EXPECT_FALSE(seen_elsewhere.has_value());
  auto mine = GetErrorInfo();
  ASSERT_TRUE(mine.has_value());
  EXPECT_EQ(mine->number, E_FAIL);
  EXPECT_EQ(mine->source, "QXData");
  EXPECT_EQ(mine->description, "no database");
  EXPECT_FALSE(GetErrorInfo().has_value()) << "taking it clears it";
}

TEST(ErrorInfo, ErrorCarriesNumberSourceAndDescription) {
  try {
    throw Error(-2147217900, "Microsoft JET Database Engine", "Syntax error");
  } catch (const std::exception& e) {
    // Caught as std::exception and then cast, to show that plain C++ handlers see the error and
    // that its number and source survive.
    const auto* error = dynamic_cast<const Error*>(&e);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->number(), -2147217900);
    EXPECT_EQ(error->source(), "Microsoft JET Database Engine");
    EXPECT_STREQ(e.what(), "Syntax error");
  }
}

}  // namespace
}  // namespace com
