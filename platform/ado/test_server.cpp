// A server that hands recordsets of its own copy of the recordset layer to its callers.
#include "platform/ado/test_server.h"

#include <optional>

#include "platform/ado/connection.h"
#include "platform/com/error.h"
#include "platform/com/server.h"

namespace adotest {
namespace {

constexpr com::CLSID kSourceClsid = com::MakeGuid("{2F6A8C31-5D4E-4B7A-9E12-6C0B3A9D7E52}");

// One connection serves a Source for its whole life. Read and SortedNames turn a com::Error into
// its number and leave the description as error info, so the caller gets a code in place of an
// exception.
class Source : public com::Object<Source, IRecordsetSource> {
 public:
  com::HRESULT Read(const std::string& path, const std::string& command,
                    com::ComPtr<ado::Recordset>* out) override {
    try {
      // The first successful call fixes the database: a later call with another path runs its
      // command on the one already open.
      if (!db_.IsOpen()) db_.Open(path);
      *out = db_.OpenRecordset(command);
      return com::S_OK;
    } catch (const com::Error& e) {
      com::SetErrorInfo(e.info());
      return e.number();
    }
  }
  com::HRESULT Build(com::ComPtr<ado::Recordset>* out) override {
    com::ComPtr<ado::Recordset> rs = ado::CreateRecordset();
    rs->AppendField("Name", ado::DataType::kVarChar, 255);
    rs->Open();
    // The rows go in out of alphabetical order, so a sorted reading differs from the order of
    // entry.
    for (const char* name : {"b", "a"}) {
      rs->AddNew();
      rs->SetValue("Name", name);
    }
    *out = rs;
    return com::S_OK;
  }
  com::HRESULT SortedNames(ado::Recordset* rs, std::string* names) override {
    try {
      rs->SetSort("Name");
      names->clear();
      // The names are joined with no separator: the rows "b" and "a" give "ab".
      for (; !rs->IsEof(); rs->MoveNext()) *names += rs->Value("Name").ToText();
      return com::S_OK;
    } catch (const com::Error& e) {
      com::SetErrorInfo(e.info());
      return e.number();
    }
  }

 private:
  ado::Connection db_;
};

const com::ClassEntry kClasses[] = {
    com::ClassEntryOf<Source>({kSourceClsid, "QXAdoTest.Source", 1, "Recordset Source Class"}),
};

}  // namespace
}  // namespace adotest

QX_COM_SERVER(adotest::kClasses)
