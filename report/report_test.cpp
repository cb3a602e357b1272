// The Report object as callers reach it: created by ProgID from the registered QXReport
// server. These cases need no poll log (it is not reachable here); reports over a real
// database are tested in tests/report.
#include "common/report.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/class_registry.h"
#include "tests/support/test_support.h"

namespace qxreport {
namespace {

// GoogleTest builds a new fixture for each test, so the state a report object keeps between calls
// cannot leak into the next test.
class ReportObject : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(com::CreateInstance(qx::kProgIdReport, &report_), com::S_OK);
    ASSERT_TRUE(report_);
  }

  // Points the registry at an empty file: the data layer is not registered.
  void WithoutDataLayer() {
    // SetUp has already created the report through the ordinary registry, so the empty one counts
    // just for look-ups made after this call.
    qxtest::WriteFile(dir_.File("registry"), "");
    no_registry_.emplace("QUOLVANIX_REGISTRY", dir_.File("registry"));
  }

  qxtest::TempDir dir_;
  // Empty unless a test calls WithoutDataLayer. Members are destroyed in reverse order: the report
  // is released first, then the variable, then the directory that holds the registry file.
  std::optional<qxtest::ScopedEnv> no_registry_;
  com::ComPtr<qx::IReport> report_;
  // No test expects -5, so a first call that leaves its answer unset fails the check after it.
  int32_t result_ = -5;
};

TEST_F(ReportObject, IsCreatedByBothProgIds) {
  com::ComPtr<qx::IReport> versioned;
  EXPECT_EQ(com::CreateInstance("QXReport.Report.1", &versioned), com::S_OK);
  EXPECT_TRUE(versioned);
  com::CLSID clsid;
  EXPECT_EQ(com::CLSIDFromProgID(qx::kProgIdReport, &clsid), com::S_OK);
  EXPECT_EQ(clsid, qx::kClsidReport);
}

TEST_F(ReportObject, AListingWithoutMetricsCreatesNoFile) {
  std::string path = dir_.File("list.html");
  EXPECT_EQ(report_->QXGenListingReport(path, "P", 0, 0, 0, "2002/11/05", "2002/11/05", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ReportObject, ASummaryWithABadPeriodKindCreatesNoFile) {
  std::string path = dir_.File("summary.html");
  // The period kinds 4 here and -1 below are refused through result_ alone, while the call itself
  // returns S_OK.
  EXPECT_EQ(report_->QXGenSummaryReport(path, "P", 1, 1, 1, 1, 1, 1, 4, "2002/11/05", "2002/11/05",
                                        &result_),
            com::S_OK);
  EXPECT_EQ(result_, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(report_->QXGenSummaryCSV(path, "P", 1, 1, 1, 1, 1, 1, -1, "2002/11/05", "2002/11/05",
                                     &result_),
            com::S_OK);
  EXPECT_EQ(result_, 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The object remembers a period kind even when it refuses it. Kind 9 answers 0, and so does the
// listing chart after it, which takes no kind of its own; kind 3 then makes both answer 1. The
// order of the four calls is the point of the test.
TEST_F(ReportObject, AListingChartKeepsThePeriodKindOfTheLastSummaryChart) {
  WithoutDataLayer();
  EXPECT_EQ(
      report_->QXGenSummaryChart("P", 1, 1, 1, 1, 1, 1, 9, "2002/11/05", "2002/11/05", 0, &result_),
      com::S_OK);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(report_->QXGenListingChart("P", 1, 1, 1, "2002/11/05", "2002/11/05", 0, &result_),
            com::S_OK);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(
      report_->QXGenSummaryChart("P", 1, 1, 1, 1, 1, 1, 3, "2002/11/05", "2002/11/05", 0, &result_),
      com::S_OK);
  EXPECT_EQ(result_, 1);  // without a window nothing is posted
  EXPECT_EQ(report_->QXGenListingChart("P", 1, 1, 1, "2002/11/05", "2002/11/05", 0, &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
}

TEST_F(ReportObject, WithoutTheDataLayerAListingWritesNothingAndASummaryItsHeader) {
  WithoutDataLayer();
  std::string listing = dir_.File("list.csv");
  EXPECT_EQ(report_->QXGenListingCSV(listing, "P", 1, 1, 1, "2002/11/05", "2002/11/05", &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  EXPECT_FALSE(std::filesystem::exists(listing));

  std::string summary = dir_.File("summary.csv");
  EXPECT_EQ(report_->QXGenSummaryCSV(summary, "P", 1, 0, 0, 1, 0, 0, 1, "2002/11/05", "2002/11/06",
                                     &result_),
            com::S_OK);
  EXPECT_EQ(result_, 1);
  // The flags 1, 0, 0, 1, 0, 0 give one value column after the date, and without data no row
  // follows.
  EXPECT_EQ(qxtest::ReadFile(summary), "Date & Time,Average Response Time\r\n");
}

TEST_F(ReportObject, SetEventAnswersOneWhileNothingWaits) {
  EXPECT_EQ(report_->QXReportSetEvent(&result_), com::S_OK);
  EXPECT_EQ(result_, 1);
}

TEST_F(ReportObject, TheLibraryExportsSetEvent) {
  // RTLD_NOLOAD yields a handle just when the library is already in the process, which relies on
  // SetUp's CreateInstance having loaded it.
  void* library = dlopen((qxtest::BuildDir() + "/bin/QXReport.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "QXReport.so is not loaded";
  auto set_event = reinterpret_cast<int32_t (*)()>(dlsym(library, "QXReportSetEvent"));
  ASSERT_NE(set_event, nullptr);
  EXPECT_EQ(set_event(), 1);
  dlclose(library);
}

}  // namespace
}  // namespace qxreport
