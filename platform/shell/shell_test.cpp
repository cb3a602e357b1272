#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/command_line.h"
#include "platform/shell/process.h"
#include "platform/shell/shell_open.h"
#include "platform/shell/url_request.h"
#include "tests/support/peers.h"
#include "tests/support/test_support.h"

namespace shell {
namespace {

using namespace std::chrono_literals;

TEST(SplitArguments, ReadsParametersLikeACommandLineWithoutAShell) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {"\"two words\" x", {"two words", "x"}},
      {"'single quoted' \"\" ''", {"single quoted", "", ""}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"'it''s'", {"its"}},
      {R"("say \"hi\"" back\\slash)", {"say \"hi\"", "back\\slash"}},
      {R"(C:\path\file a\ b)", {"C:\\path\\file", "a b"}},
      {R"('no \escapes')", {"no \\escapes"}},
      {"$HOME ; rm -rf x | cat > out && `id` $(id) * ~",
       {"$HOME", ";", "rm", "-rf", "x", "|", "cat", ">", "out", "&&", "`id`", "$(id)", "*", "~"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"stale"};
    std::string error;
    ASSERT_TRUE(SplitArguments(c.text, &args, &error)) << c.text << ": " << error;
    EXPECT_EQ(args, c.args) << c.text;
  }
}

TEST(SplitArguments, RefusesAQuoteThatIsNotClosed) {
  for (const char* text : {"\"open", "a 'open", R"("escaped close\")"}) {
    std::vector<std::string> args;
    std::string error;
    EXPECT_FALSE(SplitArguments(text, &args, &error)) << text;
    EXPECT_NE(error.find("quote"), std::string::npos) << error;
  }
}

TEST(SplitProgramParameters, ReadsParametersByTheCRuntimeRules) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"Server's disk is full", {"Server's", "disk", "is", "full"}},
      {"'two words'", {"'two", "words'"}},
      {"\"two words\" x", {"two words", "x"}},
      {"\"\" x \"\"", {"", "x", ""}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"unclosed runs to the end", {"unclosed runs to the end"}},
      {"a \"", {"a", ""}},
      {R"("say ""hi"" now")", {"say \"hi\" now"}},
      {R"(C:\path\file \\server\share\ end\)", {"C:\\path\\file", "\\\\server\\share\\", "end\\"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(a\\"b c")", {"a\\b c"}},
      {R"(a\\\"b)", {"a\\\"b"}},
      {"$HOME ; rm -rf x | `id` *", {"$HOME", ";", "rm", "-rf", "x", "|", "`id`", "*"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitProgramParameters(c.text), c.args) << c.text;
}

using Recorder = qxtest::RecordingProgram;

TEST(StartProgram, HandsOverTheArgumentsExactlyAndNothingElse) {
  Recorder recorder;
  std::string error;
  ASSERT_TRUE(
      StartProgram(recorder.path, {"two words", "$HOME", ";", "|", "`id`", "", "x>y"}, {}, &error))
      << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[two words]\n[$HOME]\n[;]\n[|]\n[`id`]\n[]\n[x>y]\nstdin:");
}

TEST(StartProgram, GivesTheProgramItsStandardInput) {
  Recorder recorder;
  std::string error;
  StartOptions options;
  options.standard_input = "line one\nline two\n";
  ASSERT_TRUE(StartProgram(recorder.path, {}, options, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "stdin:line one\nline two\n");
}

TEST(StartProgram, FindsProgramsOnThePath) {
  Recorder recorder;
  qxtest::ScopedEnv path("PATH", recorder.dir.path() + "::/usr/bin:/bin");
  EXPECT_EQ(FindProgram("record.sh"), recorder.path);
  EXPECT_TRUE(FindProgram("sh"));
  EXPECT_EQ(FindProgram("no-such-program-here"), std::nullopt);
  std::string error;
  ASSERT_TRUE(StartProgram("record.sh", {"by name"}, {}, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[by name]\nstdin:");
}

TEST(StartProgram, FailsForWhatCannotRun) {
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.File("plain.txt"), "not a program\n");
  for (std::string program : {std::string("/no/such/program"), std::string("no-such-program-here"),
                              dir.File("plain.txt"), dir.path(), std::string()}) {
    std::string error;
    EXPECT_FALSE(StartProgram(program, {}, {}, &error)) << program;
    EXPECT_FALSE(error.empty());
  }
}

TEST(StartProgram, ReapsTheProgramWhenItEnds) {
  Recorder recorder;
  qxtest::WriteScript(recorder.path, "#!/bin/sh\necho $$ > '" + recorder.fifo.path() + "'\n");
  std::string error;
  ASSERT_TRUE(StartProgram(recorder.path, {}, {}, &error)) << error;
  std::optional<std::string> pid_text = recorder.fifo.ReadAll();
  ASSERT_TRUE(pid_text);
  pid_t pid = std::stoi(*pid_text);
  // A zombie still answers kill(pid, 0); only reaping makes the pid unknown. Nothing
  // signals the reaping itself, so this checks in small steps for a bounded time.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

using HttpPeer = qxtest::HttpPeer;

TEST(RequestUrl, RequestsTheAddressAndCountsAnyAnswer) {
  HttpPeer peer;
  std::string error;
  EXPECT_TRUE(RequestUrl(peer.base + "/alert?profile=web&status=NO%20RESPONSE", 5s, &error))
      << error;
  EXPECT_EQ(peer.process.ReadLine(), "REQUEST GET /alert?profile=web&status=NO%20RESPONSE");
  EXPECT_TRUE(RequestUrl(peer.base + "/missing", 5s, &error)) << error;
  EXPECT_EQ(peer.process.ReadLine(), "REQUEST GET /missing");
}

TEST(RequestUrl, RefusesOtherSchemesAlsoThroughRedirects) {
  HttpPeer peer;
  std::string error;
  EXPECT_FALSE(RequestUrl(peer.base + "/redirect-to-file", 5s, &error));
  EXPECT_EQ(peer.process.ReadLine(), "REQUEST GET /redirect-to-file");
  for (const char* url :
       {"file:///etc/hostname", "ftp://127.0.0.1/x", "gopher://x", "/etc/passwd"}) {
    error.clear();
    EXPECT_FALSE(RequestUrl(url, 5s, &error)) << url;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_TRUE(IsWebUrl("HTTPS://example.org"));
  EXPECT_FALSE(IsWebUrl("httpx://example.org"));
}

TEST(RequestUrl, NeverShowsThePasswordOfAnAddress) {
  EXPECT_EQ(UrlWithoutLogin("http://user:s3cret@shop.example/a@b"), "http://shop.example/a@b");
  EXPECT_EQ(UrlWithoutLogin("https://u:p@w@h:8443?x=@"), "https://h:8443?x=@");
  EXPECT_EQ(UrlWithoutLogin("http://shop.example/a@b"), "http://shop.example/a@b");
  EXPECT_EQ(UrlWithoutLogin("HTTP://u:p@h#f@g"), "HTTP://h#f@g");
  EXPECT_EQ(UrlWithoutLogin("mailto:admin@example.org"), "mailto:admin@example.org");

  HttpPeer peer;
  std::string with_login = "http://admin:s3cret@" + peer.base.substr(std::strlen("http://"));
  std::string error;
  EXPECT_FALSE(RequestUrl(with_login + "/silent", 300ms, &error));
  EXPECT_NE(error.find(peer.base + "/silent"), std::string::npos) << error;
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
  EXPECT_FALSE(RequestUrl("ftp://admin:s3cret@127.0.0.1/", 300ms, &error));
  EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
}

TEST(RequestUrl, EndsAtTheTimeOutWhenNoAnswerComes) {
  HttpPeer peer;
  std::string error;
  EXPECT_FALSE(RequestUrl(peer.base + "/silent", 300ms, &error));
  EXPECT_NE(error.find("/silent"), std::string::npos) << error;
  // No time-out at all is the shortest one, never none.
  EXPECT_FALSE(RequestUrl(peer.base + "/silent", 0ms, &error));
}

TEST(Open, RequestsWebAddressesAndStartsProgramsWithSplitParameters) {
  HttpPeer peer;
  Recorder recorder;
  std::string error;
  EXPECT_TRUE(Open(peer.base + "/page?q=1", "ignored", {}, &error)) << error;
  EXPECT_EQ(peer.process.ReadLine(), "REQUEST GET /page?q=1");

  ASSERT_TRUE(Open(recorder.path, "\"a b\" c;d", {}, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[a b]\n[c;d]\nstdin:");

  // Parameters never keep a program from starting.
  ASSERT_TRUE(Open(recorder.path, "\"unclosed it's", {}, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[unclosed it's]\nstdin:");
  EXPECT_FALSE(Open("/no/such/thing", "", {}, &error));
  EXPECT_FALSE(Open("", "", {}, &error));
}

TEST(Open, HandsDocumentsAndOtherAddressesToXdgOpen) {
  Recorder recorder;
  qxtest::TempDir bin;
  // xdg-open would start a desktop program; this stand-in records what it was given.
  qxtest::WriteScript(bin.File("xdg-open"),
                      "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > '" + recorder.fifo.path() + "'\n");
  qxtest::WriteFile(recorder.dir.File("report.html"), "<html></html>");
  qxtest::ScopedEnv path("PATH", bin.path() + ":/usr/bin:/bin");
  std::string error;
  ASSERT_TRUE(Open(recorder.dir.File("report.html"), "ignored", {}, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[" + recorder.dir.File("report.html") + "]\n");
  ASSERT_TRUE(Open("mailto:admin@example.org", "", {}, &error)) << error;
  EXPECT_EQ(recorder.fifo.ReadAll(), "[mailto:admin@example.org]\n");

  qxtest::ScopedEnv no_xdg_open("PATH", "/nonexistent");
  EXPECT_FALSE(Open("mailto:admin@example.org", "", {}, &error));
  EXPECT_NE(error.find("xdg-open"), std::string::npos) << error;
}

}  // namespace
}  // namespace shell
