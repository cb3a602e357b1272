// The page host program itself: it serves a scratch install and ends cleanly on
// SIGTERM; without a database it refuses to start.
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "tests/web/scratch_install.h"

namespace {

TEST(HostProgram, ServesTheInstallAndEndsCleanlyOnSigterm) {
  qxwebtest::ScratchInstall install;
  qxwebtest::HostProcess host(install);
  ASSERT_TRUE(std::regex_match(host.base_url(), std::regex("http://127\\.0\\.0\\.1:[0-9]+")));
  httplib::Client client(host.base_url());
  client.set_read_timeout(300, 0);  // far above any answer's time on a busy machine
  auto page = client.Get("/default.asp");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"Passwd\""), std::string::npos);
  auto sheet = client.Get("/css/stylesheet.css");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->status, 200);
  int status = host.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HostProgram, RefusesToStartWithoutADatabase) {
  qxwebtest::ScratchInstall install;
  std::filesystem::remove(install.database());
  EXPECT_THROW(qxwebtest::HostProcess host(install), std::runtime_error);
}

}  // namespace
