// The CPU and memory dialog's test of a computer that answers nothing: an address on a
// link to a network namespace of the test's own that nobody owns. Needs root (SERIAL).
#include <gtest/gtest.h>

#include "console/config/cpu_mem_profile_dlg.h"
#include "tests/console/profile_page_support.h"
#include "tests/support/netns.h"

namespace {

class UtilizationNetnsTest : public qxconsole_test::ProfilePageFixture {
 protected:
  void SetUp() override {
    if (!qxtest::CanMakeNetNamespaces()) GTEST_SKIP() << "no network namespaces here";
    ns_ = std::make_unique<qxtest::NetNamespace>();
    ASSERT_TRUE(ns_->ok());
  }

  std::unique_ptr<qxtest::NetNamespace> ns_;
};

TEST_F(UtilizationNetnsTest, AComputerThatAnswersNothingIsNoConnection) {
  for (const char* type : {"CPU Utilization", "Memory Usage"}) {
    SCOPED_TRACE(type);
    console::ProfileEditRecord record = NewRecord(console::kProfileKindCpuMemory, type);
    console::CCpuMemProfileDlg dialog(true, record, pending_name_);
    dialog.nameEdit()->setText("silent");
    dialog.serverEdit()->setText(QString::fromStdString(ns_->SilentAddress()));
    EXPECT_EQ(PressTest(dialog), "Status: NO CONNECTION\nUtilization: NULL\n");
  }
}

}  // namespace
