// Recordsets made by another module's copy of the recordset layer (a server library
// linked with hidden visibility) are used here through their interface, and ours there.
#include <gtest/gtest.h>

#include "platform/ado/ado_test_fixture.h"
#include "platform/ado/errors.h"
#include "platform/ado/recordset.h"
#include "platform/ado/test_server.h"
#include "platform/com/class_registry.h"
#include "platform/com/error.h"
#include "tests/support/test_support.h"

namespace ado {
namespace {

// GoogleTest builds a new fixture object for each test, so every test creates its own database
// file and edits made in one do not show in another.
class ModuleBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("Quolvanix.mdb");
    testing::CreateFixtureDatabase(path_);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use source_
    // without checking it.
    ASSERT_EQ(com::CreateInstance<adotest::IRecordsetSource>("QXAdoTest.Source", &source_),
              com::S_OK);
  }
  qxtest::TempDir dir_;
  std::string path_;
  com::ComPtr<adotest::IRecordsetSource> source_;
};

TEST_F(ModuleBoundaryTest, ShapedRecordsetOfAServerIsReadHere) {
  com::ComPtr<Recordset> rs;
  ASSERT_EQ(source_->Read(path_,
                          "SHAPE {select * from SERVICE} APPEND ({select * from ALERTS} AS "
                          "rsData RELATE SVRFNBR TO SVRFNBR)",
                          &rs),
            com::S_OK);
  EXPECT_EQ(rs->Value("SVNAME").ToText(), "Shop's page");
  com::ComPtr<Recordset> data = rs->Chapter("rsData");
  // Filters the chapter's own recordset; rs keeps its rows and its position. The expected text has
  // three parts, the middle one empty.
  data->SetFilter("ALMETHOD='to' and SSRFNBR=1");
  EXPECT_EQ(testing::Column(*data, "ALPARA"), "Alice,,Bob");
  // The server's errors reach this module as com::Error.
  try {
    // Value is called directly on the server's object, so the exception itself has to cross the
    // module boundary and still match the catch clause here.
    rs->Value("NOSUCH");
    FAIL() << "no error";
  } catch (const com::Error& e) {
    EXPECT_EQ(e.number(), kErrItemNotFound);
    EXPECT_EQ(e.source(), kObjectSource);
  }
  // The recordset outlives the server object that made it.
  source_.Reset();
  rs->MoveNext();
  EXPECT_EQ(rs->Value("SVNAME").ToText(), "Mail");
}

TEST_F(ModuleBoundaryTest, EditsWrittenThroughTheServersConnection) {
  com::ComPtr<Recordset> rs;
  ASSERT_EQ(source_->Read(path_, "select * from STATUS where SSRFNBR=6", &rs), com::S_OK);
  rs->SetValue("SSDESC", "FINE");
  rs->Update();
  // Reading again through a new statement shows that the edit reached the database and not just
  // the rows held in memory.
  ASSERT_EQ(source_->Read(path_, "select SSDESC from STATUS where SSRFNBR=6", &rs), com::S_OK);
  EXPECT_EQ(rs->Value("SSDESC").ToText(), "FINE");
  // Read reports a failed statement through its return code, unlike the recordset's own methods,
  // which throw.
  EXPECT_EQ(source_->Read(path_, "select * from NOSUCH", &rs), kErrEngine);
}

TEST_F(ModuleBoundaryTest, RecordsetsGoBothWays) {
  com::ComPtr<Recordset> built;
  ASSERT_EQ(source_->Build(&built), com::S_OK);
  built->AddNew();
  built->SetValue("Name", "c");
  std::string names;
  ASSERT_EQ(source_->SortedNames(built.get(), &names), com::S_OK);
  // Only c is added here, so a and b must come from the rows that Build delivered.
  EXPECT_EQ(names, "abc");

  com::ComPtr<Recordset> ours = CreateRecordset();
  ours->AppendField("Name", DataType::kVarChar, 255);
  ours->Open();
  // The names go in backwards and in mixed case. Sorting by byte value would give Yxz, so the
  // expected xYz also shows that case is ignored.
  for (const char* name : {"z", "Y", "x"}) {
    ours->AddNew();
    ours->SetValue("Name", name);
  }
  ASSERT_EQ(source_->SortedNames(ours.get(), &names), com::S_OK);
  EXPECT_EQ(names, "xYz");
  // Our errors reach the server as com::Error too.
  com::ComPtr<Recordset> nameless = CreateRecordset();
  nameless->AppendField("Other", DataType::kInteger, 0);
  nameless->Open();
  // This recordset has no Name field, so the server's request for it fails in this module's code
  // and comes back as the code of that error.
  EXPECT_EQ(source_->SortedNames(nameless.get(), &names), kErrItemNotFound);
}

}  // namespace
}  // namespace ado
