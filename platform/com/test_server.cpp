// A server of three classes, for the tests of component creation, lifetime and failure.
#include <stdlib.h>

#include <atomic>
#include <string_view>

#include "platform/com/error.h"
#include "platform/com/server.h"
#include "platform/com/test_server.h"

namespace comtest {
namespace {

// Atomic because Release may be called from any thread, and the last Release runs the destructor
// that adds to this count.
std::atomic<long> g_destroyed{0};

class Greeter : public com::Object<Greeter, IGreeter> {
 public:
  ~Greeter() override { g_destroyed.fetch_add(1); }
  com::HRESULT Greet(const std::string& name, std::string* greeting) override {
    *greeting = "Hello, " + name;
    return com::S_OK;
  }
  com::HRESULT Destroyed(long* count) override {
    *count = g_destroyed.load();
    return com::S_OK;
  }
};

// ICounter comes first and is therefore the DefaultInterface, the one whose IUnknown
// QueryInterface hands out; a fixed choice keeps the object's identity pointer the same for every
// query.
class Counter : public com::Object<Counter, ICounter, IGreeter> {
 public:
  ~Counter() override { g_destroyed.fetch_add(1); }
  // Increments before storing, so the first call on a new object answers 1.
  com::HRESULT Next(long* value) override {
    *value = ++next_;
    return com::S_OK;
  }
  com::HRESULT Greet(const std::string& name, std::string* greeting) override {
    *greeting = "Counted, " + name;
    return com::S_OK;
  }
  com::HRESULT Destroyed(long* count) override {
    *count = g_destroyed.load();
    return com::S_OK;
  }

 private:
  long next_ = 0;
};

class Refuser : public com::Object<Refuser, IGreeter> {
 public:
  // Both paths throw, so no Refuser is ever completed and its destructor never runs. The Object
  // base is already built by then, and unwinding destroys it, which takes the object back out of
  // ModuleObjectCount.
  Refuser() {
    const char* how = ::getenv("QXTEST_REFUSE");
    if (how != nullptr && std::string_view(how) == "error")
      throw com::Error(com::E_ACCESSDENIED, "QXTest", "refused");
    // An int, which a handler for std::exception does not catch.
    throw 42;
  }
  com::HRESULT Greet(const std::string&, std::string*) override { return com::E_NOTIMPL; }
  com::HRESULT Destroyed(long*) override { return com::E_NOTIMPL; }
};

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<Greeter>({kGreeterClsid, "QXTest.Greeter", 1, "Greeter Class"}),
    com::ClassEntryOf<Counter>({kCounterClsid, "QXTest.Counter", 2, "Counter Class"}),
    com::ClassEntryOf<Refuser>({kRefuserClsid, "QXTest.Refuser", 1, "Refuser Class"}),
};

}  // namespace
}  // namespace comtest

QX_COM_SERVER(comtest::kClasses)
