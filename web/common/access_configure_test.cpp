// The Configure section's pages of Access, called through the page host's objects on a
// copy of the shipped database: the service-type table and its save, the user-defined
// types, the popups, the port lookup script, the sort order, the SMTP server and the
// setup file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "common/codes.h"
#include "common/sql_text.h"
#include "common/web/components.h"
#include "data/data_test_support.h"
#include "platform/registry/settings.h"
#include "tests/support/test_support.h"
#include "web/common/access_test_support.h"

// Passed to posix_spawn in RunPortScript so that node runs with this process's environment. POSIX
// leaves the declaration to the program that uses it.
extern char** environ;

namespace qxweb {
namespace {

using Pairs = web::Request::Pairs;
using Call = AccessCall;

// GoogleTest builds a new fixture object for each TEST_F, so every test gets its own folder_, and
// the rows, flags and log entries one test leaves behind don't reach the next.
class ConfigurePagesTest : public ::testing::Test {
 protected:
  // The query holds the URL's pairs and the form the posted ones. The page host's method runs
  // inside `call`, so a test sets up its request here and picks the method in the lambda. Only the
  // tests of unsigned sessions pass signed_in as false.
  Answer Page(const std::string& script, Pairs query, Pairs form, const Call& call,
              bool signed_in = true) {
    return CallAccessPage(script, std::move(query), std::move(form), call, signed_in);
  }

  // Reads the stored flag straight from the table, so a test checks what a save wrote and not what
  // a page shows. The tests ask only for types whose row they expect to exist.
  int64_t Flag(int32_t service_type) {
    return folder_
        .Scalar("select STENABLE from SERVTYPE where STRFNBR=" + std::to_string(service_type))
        .ToInt64();
  }
  // Matches the whole text of an event, so 0 means only that this exact entry is absent. Tests
  // that expect no logging of any kind count the whole of SYSLOG instead.
  int64_t LogEntries(const std::string& event) {
    return folder_.Count("SYSLOG", "SLEVENT=" + qx::QuoteSQL(event));
  }
  std::string SetupPath() { return folder_.path() + "/System/QuolvanixSetup"; }

  qxdata_test::InstallFolder folder_;
};

// The search moves on by one character after each hit, so overlapping hits count too: "aa" in
// "aaa" gives 2. `part` must not be empty, since an empty string is found at every position.
int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// --- The service-type table ---

TEST_F(ConfigurePagesTest, TableListsBuiltInUserAndWellKnownTypes) {
  // The markup in the name lets the row check below also prove that names are encoded. The flag is
  // 0 so that one row of the table has a box without a tick.
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
      "(100001,'U','8080','Shop<b>',0)");
  Answer page = Page("/Options/port.asp", {{"TOP5", "YES"}}, {}, [](qx::IAccess& a) {
    com::Variant unused;
    return a.GetPort(&unused);
  });
  ASSERT_EQ(page.result, com::S_OK);
  // Builds the exact markup of a whole row. Searching for it in one piece ties the name to its own
  // port, box and tick; separate searches would also pass if those were mixed up between rows.
  auto row = [](std::string app, std::string name, std::string port, int number, bool on) {
    auto cell = [](const std::string& text) {
      return "<td align=\"center\" class=\"tablecolorcontent\"><span class=\"DefaultFont\">" +
             text + "</span></td>";
    };
    return "<tr>" + cell(app) + cell(name) + cell(port) +
           "<td align=\"center\"><input type=\"checkbox\" name=\"" + std::to_string(number) +
           "\" value=\"ON\"" + (on ? " checked" : "") + "></td></tr>";
  };
  // These types have no port to show, and the table prints the word NULL in that cell.
  EXPECT_NE(page.body.find(row("WIN", "CPU Utilization", "NULL", 65540, true)), std::string::npos);
  EXPECT_NE(page.body.find(row("SQL", "SQL Query", "NULL", 65536, true)), std::string::npos);
  EXPECT_NE(page.body.find(row("WEB", "http", "80", 65537, true)), std::string::npos);
  EXPECT_NE(page.body.find(row("WEB", "https(SSL)", "443", 65543, true)), std::string::npos);
  // A user-defined type is marked with a star before its name. Its box carries the type's number
  // as the field name, which is how the save finds out which types were ticked.
  EXPECT_NE(page.body.find(row("NET", "*Shop&lt;b&gt;", "8080", 100001, false)), std::string::npos);
  EXPECT_NE(page.body.find(row("NET", "ftp", "21", 21, true)), std::string::npos);
  EXPECT_EQ(page.body.find("name=\"65542\""), std::string::npos);  // no disk row
  // The same two query pairs are sent by the table save test below. MODIFYENABLE is what sets a
  // save of the table's flags apart from a save of one user type through the same page.
  EXPECT_NE(page.body.find("action=\"../Options/editPort.asp?save=yes&amp;MODIFYENABLE=YES\""),
            std::string::npos);
  EXPECT_NE(page.body.find("name=\"_csrf\""), std::string::npos);
  EXPECT_NE(page.body.find("Port_Setup_1.gif"), std::string::npos);
}

TEST_F(ConfigurePagesTest, TableSaveWithNoBoxTickedLeavesTheDiskType) {
  // Every flag starts at 1, so a flag that is still 1 after the save is one the save left alone.
  // With no box posted, each type in the table is switched off.
  folder_.Execute("update SERVTYPE set STENABLE=1");
  Answer save = Page("/Options/editPort.asp", {{"save", "yes"}, {"MODIFYENABLE", "YES"}},
                     {{"_csrf", "test-token"}}, [](qx::IAccess& a) { return a.SavePortInfo(); });
  ASSERT_EQ(save.result, com::S_OK);
  EXPECT_EQ(save.location, "/Options/Port.asp?TOP5=YES");
  // One flag left at 1 and the disk type's flag at 1 prove together that the disk type alone kept
  // it. The table has no box for that type, so an absent field can't be taken as a request to
  // switch it off.
  EXPECT_EQ(folder_.Count("SERVTYPE", "STENABLE=1"), 1);
  EXPECT_EQ(Flag(qx::kServiceTypeDisk), 1);
  // A box ticked: that type alone.
  Page("/Options/editPort.asp", {{"save", "yes"}, {"MODIFYENABLE", "YES"}}, {{"21", "ON"}},
       [](qx::IAccess& a) { return a.SavePortInfo(); });
  EXPECT_EQ(Flag(21), 1);
  // A mix of built-in and well-known types, all at 0 since the first save: ticking 21 must not
  // switch on its neighbours.
  for (int32_t type : {65536, 65537, 65540, 65543, 22, 65544}) EXPECT_EQ(Flag(type), 0) << type;
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);  // enable saves write no entry
}

// --- User-defined types ---

// A name with a control character is refused with the consoles' message: nothing is
// stored and nothing logged.
TEST_F(ConfigurePagesTest, ATypeNameWithAControlCharacterIsRefused) {
  // A tab, a line break with markup and DEL. DEL (0x7F) lies above the printable ASCII range, so a
  // check for codes below 0x20 alone would let the last name through.
  for (const std::string name : {"Shop\tB", "Shop\r\n<B>", "Shop\x7F"}) {
    SCOPED_TRACE(name);
    Answer refused = Page("/Options/editport.asp", {{"save", "yes"}},
                          {{"STRFNBR", ""}, {"Number", "8080"}, {"Service", name}},
                          [](qx::IAccess& a) { return a.SavePortInfo(); });
    ASSERT_EQ(refused.result, com::S_OK);
    // The refused name is repeated in the message, so it has to be encoded there: "<B>" in the
    // second name must come back as text.
    EXPECT_EQ(refused.body, "The name:" + web::HTMLEncode(name) +
                                " include invalid character(s) &quot; &#39; &quot;.<br>"
                                "Please use another one.");
    // An empty location means the page did not redirect, so the user stays on the message.
    EXPECT_EQ(refused.location, "");
  }
  EXPECT_EQ(folder_.Count("SERVTYPE", "STCLASS='U'"), 0);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);
}

TEST_F(ConfigurePagesTest, AddChangeAndRefuseADuplicateName) {
  // Without MODIFYENABLE in the query the save handles one user type. A blank STRFNBR adds a type,
  // and a number changes the type stored under it.
  auto save = [&](Pairs form) {
    return Page("/Options/editport.asp", {{"save", "yes"}}, std::move(form),
                [](qx::IAccess& a) { return a.SavePortInfo(); });
  };
  // The first user type added to the shipped database gets the number 100001, which the change
  // below relies on.
  Answer added =
      save({{"STRFNBR", ""}, {"Number", "8080"}, {"Service", "Shop"}, {"Enabled", "TRUE"}});
  EXPECT_EQ(added.location, "/Options/UserPort.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("SERVTYPE",
                          "STRFNBR=100001 and STSERV='Shop' and STPORT='8080' and "
                          "STENABLE=1 and STCLASS='U'"),
            1);
  EXPECT_EQ(LogEntries("Add New ServiceType :Shop"), 1);

  // Blanks around the number are accepted. Enabled is not posted, as with a box left unticked in a
  // browser, so the stored flag goes from 1 to 0.
  Answer changed = save({{"STRFNBR", " 100001 "}, {"Number", "8081"}, {"Service", "Shop"}});
  EXPECT_EQ(changed.location, "/Options/UserPort.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR=100001 and STPORT='8081' and STENABLE=0"), 1);
  EXPECT_EQ(LogEntries("Modify ServiceType :Shop"), 1);

  // "Shop" is the user type added above and "ftp" a well-known one: a new name must be free among
  // both kinds.
  for (const char* name : {"Shop", "ftp"}) {
    Answer duplicate = save({{"STRFNBR", ""}, {"Number", "1"}, {"Service", name}});
    EXPECT_EQ(duplicate.location, "");
    EXPECT_EQ(duplicate.body, "Save failed,Maybe the Service Type existed.");
    // A refused addition is not logged: "Shop" has the entry of its own addition alone.
    EXPECT_EQ(LogEntries(std::string("Add New ServiceType :") + name),
              name == std::string("Shop") ? 1 : 0);
  }
  EXPECT_EQ(folder_.Count("SERVTYPE", "STCLASS='U'"), 1);

  // A key that isn't a plain number fails the call itself, unlike a duplicate name, which succeeds
  // with a message on the page. The text never gets as far as changing a row or the log.
  Answer bad_key = save({{"STRFNBR", "1 or 1=1"}, {"Number", "1"}, {"Service", "x"}});
  EXPECT_TRUE(com::Failed(bad_key.result));
  EXPECT_EQ(LogEntries("Modify ServiceType :x"), 0);
}

TEST_F(ConfigurePagesTest, DeleteInUseShowsTheNoticeAndDeletesNothing) {
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
      "(100001,'U','8080','Shop',1), (100002,'U','0','Spare',1)");
  // The profile uses 100001 only, so the first deletion below is blocked while 100002 stays free
  // to go.
  folder_.AddProfile(3, 100001, "Shop front");
  // The number and name are given both in the query and as arguments, as the page's script would
  // pass them on.
  auto remove = [&](std::string number, std::string name) {
    return Page("/Options/delport.asp", {{"STRFNBR", number}, {"Name", name}}, {},
                [&](qx::IAccess& a) { return a.DeletePortInfo(number, name); });
  };
  Answer in_use = remove("100001", "Shop");
  // NotDel=YES carries the refusal over the redirect to the list page, which turns it into the
  // notice checked in UserListLinksAndTheInUseNotice.
  EXPECT_EQ(in_use.location, "/Options/UserPort.asp?NotDel=YES&TOP5=YES");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR=100001"), 1);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);

  Answer gone = remove("100002", "Spare");
  EXPECT_EQ(gone.location, "/Options/UserPort.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR=100002"), 0);
  EXPECT_EQ(LogEntries("Delete ServiceType :Spare"), 1);

  EXPECT_TRUE(com::Failed(remove("abc", "x").result));
  // Not a user type (built-in, well-known, none): stays, and nothing is logged.
  for (const auto& [number, name] :
       {std::pair{"21", "ftp"}, std::pair{"65537", "http"}, std::pair{"100009", "None"}}) {
    // The redirect is the same as after a real deletion, so the row count and the log are the only
    // signs that nothing was removed.
    EXPECT_EQ(remove(number, name).location, "/Options/UserPort.asp?TOP5=YES") << number;
    EXPECT_EQ(LogEntries(std::string("Delete ServiceType :") + name), 0) << number;
  }
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR in (21,65537)"), 2);
}

TEST_F(ConfigurePagesTest, AChangeKeepsTheStoredName) {
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
      "(100001,'U','8080','Shop',1)");
  auto save = [&](Pairs form) {
    return Page("/Options/editport.asp", {{"save", "yes"}}, std::move(form),
                [](qx::IAccess& a) { return a.SavePortInfo(); });
  };
  // A name posted past the read-only field: the port changes, the name stays.
  Answer renamed = save({{"STRFNBR", "100001"}, {"Number", "8081"}, {"Service", "ssh"}});
  EXPECT_EQ(renamed.location, "/Options/UserPort.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STSERV='ssh'"), 1);  // the well-known one alone
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR=100001 and STSERV='Shop' and STPORT='8081'"), 1);
  // The entry names the type as stored, not as posted, so the log agrees with the table.
  EXPECT_EQ(LogEntries("Modify ServiceType :Shop"), 1);
  EXPECT_EQ(LogEntries("Modify ServiceType :ssh"), 0);
  // No type of that number: nothing is stored or logged.
  Answer none = save({{"STRFNBR", "100009"}, {"Number", "1"}, {"Service", "Ghost"}});
  EXPECT_EQ(none.body, "Save failed,Maybe the Service Type existed.");
  EXPECT_EQ(folder_.Count("SERVTYPE", "STRFNBR=100009 or STSERV='Ghost'"), 0);
  // The pattern matches an entry for whatever name. The single hit is the change of Shop above, so
  // the failed save added none.
  EXPECT_EQ(folder_.Count("SYSLOG", "SLEVENT like 'Modify%'"), 1);
}

TEST_F(ConfigurePagesTest, UserListLinksAndTheInUseNotice) {
  // The ampersand, blank and quotes need different treatment in a link and in visible text, so one
  // name tests both encodings. The port 0 must come out as NULL in the link.
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
      "(100001,'U','0','A&B \"x\"',1)");
  // The flag goes in twice, as a query value and as the method's argument.
  auto list = [&](const std::string& not_del) {
    return Page("/Options/UserPort.asp", {{"NotDel", not_del}}, {}, [&](qx::IAccess& a) {
      com::Variant code(not_del);
      return a.GetUserPort(&code);
    });
  };
  const std::string notice = "The Port is being used,Please delete the profiles first";
  // Blanks around the flag are ignored but its case counts: " YES " shows the notice and "yes"
  // doesn't.
  Answer shown = list(" YES ");
  EXPECT_NE(shown.body.find(notice), std::string::npos);
  EXPECT_EQ(list("yes").body.find(notice), std::string::npos);
  // Two layers of encoding. The name is first encoded for the URL, so A&B "x" becomes
  // A%26B+%22x%22; then the ampersands between the parameters become &amp; for the attribute.
  // Without the first layer, the name would be cut at its own ampersand.
  EXPECT_NE(shown.body.find("href=\"editport.asp?TOP5=YES&amp;STRFNBR=100001&amp;NumberUrl=NULL"
                            "&amp;ServiceTypeUrl=A%26B+%22x%22&amp;EnabledUrl=1\""),
            std::string::npos);
  // The delete link changes data through a plain GET, so it carries the token as well. The search
  // ends before the token's value, which is not checked here.
  EXPECT_NE(shown.body.find("href=\"delport.asp?STRFNBR=100001&amp;Name=A%26B+%22x%22&amp;_csrf="),
            std::string::npos);
  EXPECT_NE(shown.body.find(">A&amp;B &quot;x&quot;<"), std::string::npos);
  EXPECT_EQ(shown.body.find("A&B"), std::string::npos);
}

TEST_F(ConfigurePagesTest, EditorEncodesTheQueryValues) {
  // No type 100001 exists in this test, so the values in the form can only come from the four
  // arguments. The first quote and bracket would close the value attribute if they were printed as
  // they are.
  Answer page = Page("/Options/editport.asp", {{"MODIFYENABLE", "YES"}}, {}, [](qx::IAccess& a) {
    return a.EditPortInfo("100001", "80\"><script>", "Shop's", "TRUE");
  });
  EXPECT_NE(page.body.find("value=\"80&quot;&gt;&lt;script&gt;\""), std::string::npos);
  EXPECT_NE(page.body.find("value=\"Shop&#39;s\""), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos);
  EXPECT_EQ(page.body.find("name=\"Enabled\""), std::string::npos);  // "TRUE": no box
  // With MODIFYENABLE=YES the way back leads to the service-type table and not to the list of user
  // types.
  EXPECT_NE(page.body.find("location.href='Port.asp?TOP5=YES'"), std::string::npos);
}

TEST_F(ConfigurePagesTest, UnsignedSessionsChangeNothing) {
  // The editor answers an unsigned session with an empty page, while the save below answers with a
  // message.
  Answer editor = Page(
      "/Options/editport.asp", {}, {},
      [](qx::IAccess& a) { return a.EditPortInfo("", "", "", ""); }, false);
  EXPECT_EQ(editor.body, "");
  Answer save = Page(
      "/Options/editPort.asp", {{"save", "yes"}, {"MODIFYENABLE", "YES"}}, {},
      [](qx::IAccess& a) { return a.SavePortInfo(); }, false);
  EXPECT_NE(save.body.find("You have no right.Please login again!"), std::string::npos);
  // The check means something because the form was empty: had the save run, it would have switched
  // ftp off.
  EXPECT_EQ(Flag(21), 1);
}

// --- Popups ---

TEST_F(ConfigurePagesTest, PopupsStoreTheFlagsThenClose) {
  // A stored save answers with a script that closes the popup. The checks below use rfind with
  // position 0, which succeeds only if the page begins with this text.
  const std::string close = "<script language='javascript'><!--\r\njavascript:window.close();";
  // This popup posts TRUE for a ticked box, where the table posts ON. Only 22 is ticked, so the
  // other well-known types go to 0.
  Answer well_known = Page("/Options/wellknownport.asp", {{"save", "yes"}}, {{"22", "TRUE"}},
                           [](qx::IAccess& a) { return a.SaveWellKnowPort(); });
  EXPECT_EQ(well_known.body.rfind(close, 0), 0u);
  EXPECT_EQ(Flag(22), 1);
  EXPECT_EQ(Flag(21), 0);
  // The number of ping follows directly on the built-in range 65536 to 65543, so a save that told
  // the kinds apart by a range of numbers could easily miss it.
  EXPECT_EQ(Flag(65544), 0);  // ping is well-known
  EXPECT_EQ(Flag(qx::kServiceTypeHttp), 1);

  // An empty form switches off the whole built-in range. The loop includes 65542, the disk type,
  // which the table save leaves as it is. Type 22, set by the other popup, must keep its 1.
  Answer built_in = Page("/Options/builtinport.asp", {{"save", "yes"}}, {},
                         [](qx::IAccess& a) { return a.SaveQXPort(); });
  EXPECT_EQ(built_in.body.rfind(close, 0), 0u);
  for (int32_t type = 65536; type <= 65543; ++type) EXPECT_EQ(Flag(type), 0) << type;
  EXPECT_EQ(Flag(22), 1);
  EXPECT_EQ(folder_.Count("SYSLOG"), 0);  // enable saves write no entry

  // No well-known type left: nothing stored, so the window stays open with the failure.
  folder_.Execute("delete from SERVTYPE where STCLASS='I'");
  Answer failed = Page("/Options/wellknownport.asp", {{"save", "yes"}}, {},
                       [](qx::IAccess& a) { return a.SaveWellKnowPort(); });
  EXPECT_EQ(failed.body, "Save failed");
}

TEST_F(ConfigurePagesTest, PopupListsShowPortsAndEncodeNames) {
  // One row gets both markup in its name and a cleared flag. Type 22 is left as shipped and serves
  // as the ticked counterpart.
  folder_.Execute("update SERVTYPE set STSERV='ftp<i>', STENABLE=0 where STRFNBR=21");
  Answer well_known = Page("/Options/wellknownport.asp", {}, {},
                           [](qx::IAccess& a) { return a.GetWellKnowPort(); });
  EXPECT_NE(well_known.body.find("ftp&lt;i&gt;"), std::string::npos);
  // The bracket directly after the value is what proves the box is not ticked; a ticked one has "
  // checked" in between, as for 22 below.
  EXPECT_NE(well_known.body.find("name=\"21\" value=\"TRUE\">"), std::string::npos);
  EXPECT_NE(well_known.body.find("name=\"22\" value=\"TRUE\" checked>"), std::string::npos);
  EXPECT_NE(well_known.body.find(">ping</font></td><td align=\"center\"><font face=\"Arial\" "
                                 "size=\"2\"></font>"),
            std::string::npos);  // no port: an empty cell
  EXPECT_NE(well_known.body.find("action=\"/Options/wellknownport.asp?save=yes\""),
            std::string::npos);
  Answer built_in =
      Page("/Options/builtinport.asp", {}, {}, [](qx::IAccess& a) { return a.GetQXPort(); });
  // The built-in popup prints NULL for a type without a port, where the well-known popup leaves
  // the cell empty.
  EXPECT_NE(built_in.body.find(">SQL Query</font></td><td align=\"center\"><font face=\"Arial\" "
                               "size=\"2\">NULL<"),
            std::string::npos);
  EXPECT_NE(built_in.body.find(">443<"), std::string::npos);
  EXPECT_NE(built_in.body.find("class='NormalFont'>"), std::string::npos);
}

// --- Port lookup script ---

// Runs the script's body in node with a form whose port field holds `port`; answers
// what searchPort() put into the name field, or "node failed".
std::string RunPortScript(const std::string& script, const std::string& port) {
  qxtest::TempDir dir;
  // Cuts off the line with the opening tag and everything from the last closing tag. The "<!--"
  // and "//-->" lines can stay, because JavaScript in a classic script reads both as comments.
  std::string body = script.substr(script.find('\n') + 1);
  body = body.substr(0, body.rfind("</SCRIPT>"));
  // A stand-alone `document` with just the two fields the script touches. The start value
  // "unchanged" shows whether searchPort() wrote anything, since an unknown port sets an empty
  // name. `port` goes into a quoted literal as it is, so it must not contain a quote or backslash.
  qxtest::WriteFile(dir.File("search.js"),
                    "var document = {AddPort: {Number: {value: '" + port +
                        "'}, Service: {value: 'unchanged'}}};\n" + body +
                        "\nsearchPort();\nprocess.stdout.write(document.AddPort.Service.value);\n");
  // posix_spawn does not search PATH, so QX_NODE has to be a usable path to the program. The
  // strings are named variables because argv needs writable pointers that stay valid through the
  // call.
  std::string node = QX_NODE, file = dir.File("search.js"), out = dir.File("out.txt");
  char* argv[] = {node.data(), file.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends descriptor 1, the child's standard output, into a file that is read after node has
  // ended, so no pipe has to be emptied while it runs.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, node.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // The order matters: if the spawn failed, pid is still 0, and waitpid with 0 would wait for some
  // other child of this process group. WEXITSTATUS is meaningful only after WIFEXITED, as a child
  // ended by a signal has no exit status.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "node failed";
  }
  return qxtest::ReadFile(out);
}

TEST_F(ConfigurePagesTest, PortScript) {
  auto script = [&] {
    return Page("/Profile/addport.asp", {}, {},
                [](qx::IAccess& a) {
                  return a.GetDefPortToJavascript("AddPort", "Number", "Service");
                })
        .body;
  };
  // The three arguments become the form and field names in the script. The field's value is a
  // string and a switch compares strictly, so the case labels must be quoted strings too.
  const std::string head =
      "<SCRIPT LANGUAGE=\"JAVASCRIPT\">\r\n<!-- \r\nfunction  searchPort() \r\n{\r\n"
      "var PortNum;\r\nPortNum=document.AddPort.Number.value;\r\nswitch(PortNum)\r\n{\r\n";
  const std::string tail =
      "default:document.AddPort.Service.value='';\r\n}\r\n}\r\n//-->\r\n</SCRIPT>\r\n";
  // With the well-known types gone, only the default branch is left, although built-in types such
  // as http still have ports. The script therefore lists well-known types alone.
  folder_.Execute("delete from SERVTYPE where STCLASS='I'");
  EXPECT_EQ(script(), head + tail);

  // Two types share port 21, and the last name holds a quote and a closing script tag. The doubled
  // quote is SQL's way of writing a single one.
  folder_.Execute(
      "insert into SERVTYPE (STRFNBR,STCLASS,STPORT,STSERV,STENABLE) values "
      "(21,'I','21','ftp',1), (2121,'I','21','ftp-alt',1), (3000,'I','80','it''s</script>',1)");
  // Names are put in upper case. The quote, brackets and slash become \x escapes, so a name can
  // neither end its string nor, as a literal closing tag, end the script block in the browser.
  EXPECT_EQ(script(), head +
                          "case '21': \r\ndocument.AddPort.Service.value='FTP';\r\nbreak;\r\n"
                          "case '21': \r\ndocument.AddPort.Service.value='FTP-ALT';\r\nbreak;\r\n"
                          "case '80': \r\ndocument.AddPort.Service.value="
                          "'IT\\x27S\\x3C\\x2FSCRIPT\\x3E';\r\nbreak;\r\n" +
                          tail);
  // It still runs, and a quote in a name stays inside its string.
  std::string text = script();
  // Both branches for 21 are in the script; the first match wins and its break leaves the switch,
  // so the answer is FTP and not FTP-ALT.
  EXPECT_EQ(RunPortScript(text, "21"), "FTP");
  EXPECT_EQ(RunPortScript(text, "80"), "IT'S</SCRIPT>");
  // "2" is only the beginning of "21", so no label matches and the default branch clears the
  // field.
  EXPECT_EQ(RunPortScript(text, "2"), "");
}

// --- Sort order ---

TEST_F(ConfigurePagesTest, SortOrderSelectedInAnyCase) {
  struct Case {
    const char* stored;
    const char* selected;  // nullptr: none
  } cases[] = {{"name", "Name"}, {"URL", "URL"}, {"TYPE", "Type"}, {"Size", nullptr}};
  for (const Case& c : cases) {
    // There is no where clause, so the value reaches the signed-in account whichever one that is.
    folder_.Execute(std::string("update QXUSER set USSORTORD=") + qx::QuoteSQL(c.stored));
    Answer page =
        Page("/Options/monitor.asp", {}, {}, [](qx::IAccess& a) { return a.GetMonitorInfo(); });
    // The page has no other selected item, so the count shows that exactly one option is marked,
    // or none for "Size", which is not among the choices.
    EXPECT_EQ(Occurrences(page.body, " selected"), c.selected ? 1 : 0) << c.stored;
    if (c.selected) {
      EXPECT_NE(page.body.find(std::string("value=\"") + c.selected + "\" selected>"),
                std::string::npos)
          << c.stored;
    }
    EXPECT_EQ(page.body.find("_title.gif"), std::string::npos);  // no tab selected
  }
}

TEST_F(ConfigurePagesTest, SortOrderSavesOnlyTheOwnAccount) {
  // A second account whose sort order differs from the posted one, so an unwanted write to it
  // would show.
  folder_.Execute(
      "insert into QXUSER (URTYPE,URLOGIN,URPASS,URREFRSH,USSORTORD) values "
      "('User','other','x',30,'Type')");
  int64_t own =
      folder_.Scalar("select URRFNBR from QXUSER where URLOGIN='Administrator'").ToInt64();
  int64_t other = folder_.Scalar("select URRFNBR from QXUSER where URLOGIN='other'").ToInt64();
  // The posted REFNBR names the account to change. The save compares it with the signed-in
  // account, here Administrator, and refuses another one.
  auto save = [&](int64_t key) {
    return Page("/Options/monitor.asp", {{"save", "yes"}},
                {{"REFNBR", std::to_string(key)}, {"USSORTORD", "URL"}},
                [](qx::IAccess& a) { return a.SaveMonitorInfo(); });
  };
  Answer refused = save(other);
  EXPECT_EQ(refused.body, "Save failed");
  EXPECT_EQ(folder_.Count("QXUSER", "URLOGIN='other' and USSORTORD='Type'"), 1);
  Answer saved = save(own);
  EXPECT_EQ(saved.location, "/Options/monitor.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("QXUSER", "URLOGIN='Administrator' and USSORTORD='URL'"), 1);
  EXPECT_EQ(LogEntries("Modify Monitor"), 1);  // the refused save is not logged
}

// --- SMTP server ---

TEST_F(ConfigurePagesTest, SmtpServerSaveRefusesOtherRowsAndLineBreaks) {
  // A second server row, which the page must leave alone: it edits the row named Default only.
  folder_.Execute(
      "insert into EMAILSERVER (ESNAME,ESSETYP,ESORIGIN,ESSEADD) values "
      "('Spare','SMTP','a@b','spare.host')");
  int64_t key = folder_.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Default'").ToInt64();
  int64_t spare = folder_.Scalar("select ESRFNBR from EMAILSERVER where ESNAME='Spare'").ToInt64();
  auto save = [&](int64_t row, std::string origin, std::string server) {
    return Page("/Options/editemailserversetup.asp", {{"save", "yes"}},
                {{"REFNBR", std::to_string(row)}, {"ESORIGIN", origin}, {"ESSEADD", server}},
                [](qx::IAccess& a) { return a.SaveEmailServerSetup(); });
  };
  Answer saved = save(key, "monitor@example.org", "mail.example.org");
  EXPECT_EQ(saved.location, "/Options/editemailserversetup.asp?TOP5=YES");
  EXPECT_EQ(folder_.Count("EMAILSERVER",
                          "ESNAME='Default' and ESORIGIN='monitor@example.org' "
                          "and ESSEADD='mail.example.org'"),
            1);
  // Neither an existing row other than Default nor a number without a row is accepted, even though
  // the posted values themselves are well formed.
  EXPECT_EQ(save(spare, "x@y", "evil.host").body, "Save failed");
  EXPECT_EQ(save(-1, "x@y", "evil.host").body, "Save failed");
  EXPECT_EQ(folder_.Count("EMAILSERVER", "ESNAME='Spare' and ESSEADD='spare.host'"), 1);
  // A line break in either field could start a header or an SMTP command of its own. The cases are
  // CR LF in the sender, a single LF in the server and a NUL. The last needs its length of 2
  // spelled out, as the string would otherwise end at the NUL and be a plain "h".
  for (auto [origin, server] : {std::pair<std::string, std::string>{"a@b\r\nBcc: c@d", "h"},
                                {"a@b", "h\nRCPT TO:<x@y>"},
                                {"a@b", std::string("h\0", 2)}}) {
    EXPECT_EQ(save(key, origin, server).body, "Save failed");
  }
  EXPECT_EQ(folder_.Count("EMAILSERVER", "ESNAME='Default' and ESSEADD='mail.example.org'"), 1);
  EXPECT_EQ(LogEntries("Modify EmailServerSetup"), 1);  // only the save that was stored
  // A blank key fails the call itself, where a wrong number gives the "Save failed" page.
  EXPECT_TRUE(
      com::Failed(Page("/Options/editemailserversetup.asp", {{"save", "yes"}}, {{"REFNBR", ""}},
                       [](qx::IAccess& a) { return a.SaveEmailServerSetup(); })
                      .result));

  // Written directly to the table, so the form has to encode quotes and brackets in whatever is
  // stored. The form must also carry the Default row's key, which the save requires.
  folder_.Execute("update EMAILSERVER set ESORIGIN='\"q\"<a@b>' where ESNAME='Default'");
  Answer form = Page("/Options/editemailserversetup.asp", {}, {},
                     [](qx::IAccess& a) { return a.EditEmailServerSetup(); });
  EXPECT_NE(form.body.find("value=\"&quot;q&quot;&lt;a@b&gt;\""), std::string::npos);
  EXPECT_NE(form.body.find("name=\"REFNBR\" value=\"" + std::to_string(key) + "\""),
            std::string::npos);
}

// --- Setup file ---

TEST_F(ConfigurePagesTest, SetupFormReadsByKey) {
  auto form = [&] {
    return Page("/Options/QuolvanixSetup.asp", {}, {},
                [](qx::IAccess& a) { return a.GetQuolvanixSetupFromFile(); })
        .body;
  };
  const std::string tray_on = "name=\"ShowTrayIcon\" value=\"TRUE\" checked>";
  const std::string monitor_on = "name=\"AutoMonitor\" value=\"TRUE\" checked>";
  const std::string deny = "Quolvanix file access deny in ReadQuolvanixSetup";
  // No file: what the console runs with then (the tray icon on, no monitoring at start),
  // one entry per read.
  std::string page = form();
  EXPECT_NE(page.find(tray_on), std::string::npos);
  EXPECT_EQ(page.find(monitor_on), std::string::npos);
  // One view of the page leaves two entries, so showing the form reads the file twice.
  EXPECT_EQ(LogEntries(deny), 2);

  // The test folder starts without System, and the file can't be written until it exists.
  std::filesystem::create_directory(folder_.path() + "/System");
  // The first file shows that a key's case, its order and the blanks around it don't matter. In
  // the second, AutoMonitor appears twice and its first value, FALSE, counts; lines ending in LF
  // alone are read as well. In the third, 1 means on but "yes" does not.
  struct Case {
    std::string file;
    bool tray, monitor;
  } cases[] = {
      {"  autoMonitor = true \r\nShowTrayIcon=FALSE\r\n", false, true},
      {"ShowTrayIcon=TRUE\nAutoMonitor=FALSE\nAutoMonitor=TRUE\n", true, false},
      {"AutoMonitor=1\r\nShowTrayIcon=yes", false, true},  // flags read as the console does
      {"AutoMonitor=TRUE\r\n", true, true},                // a key missing: its default
      {"ShowTrayIcon=\r\nAutoRun=TRUE", false, false},     // a key without a value is off
  };
  for (const Case& c : cases) {
    qxtest::WriteFile(SetupPath(), c.file);
    page = form();
    EXPECT_EQ(page.find(tray_on) != std::string::npos, c.tray) << c.file;
    EXPECT_EQ(page.find(monitor_on) != std::string::npos, c.monitor) << c.file;
  }
  // Still the two entries from the start: reading a file that exists logs nothing, even if keys or
  // values are missing from it.
  EXPECT_EQ(LogEntries(deny), 2);
}

TEST_F(ConfigurePagesTest, SetupSaveKeepsTheConsolesValues) {
  std::filesystem::create_directory(folder_.path() + "/System");
  // Only the two boxes are ever posted. The other keys have to come from the file or, without one,
  // from the defaults.
  auto save = [&](Pairs fields) {
    return Page("/Options/QuolvanixSetup.asp", {{"save", "yes"}}, std::move(fields),
                [](qx::IAccess& a) { return a.SaveQuolvanixSetup2File(); });
  };
  // No file yet: the page as shown (the tray icon ticked) with "Start Monitoring" ticked
  // writes the defaults the console ran with and the one change.
  const std::string tray_on = "name=\"ShowTrayIcon\" value=\"TRUE\" checked>";
  EXPECT_NE(Page("/Options/QuolvanixSetup.asp", {}, {},
                 [](qx::IAccess& a) { return a.GetQuolvanixSetupFromFile(); })
                .body.find(tray_on),
            std::string::npos);
  Answer first = save({{"ShowTrayIcon", "TRUE"}, {"AutoMonitor", "TRUE"}});
  EXPECT_EQ(first.location, "/Options/QuolvanixSetup.asp?TOP5=YES");
  const std::string install = folder_.path() + "/";
  // The file is written whole, with keys in alphabetical order and CR LF after each line. The
  // default log and data paths lie in the install folder.
  EXPECT_EQ(qxtest::ReadFile(SetupPath()),
            "AlarmLog=FALSE\r\nAlarmLogPath=" + install +
                "Log\r\nAlertBySound=TRUE\r\n"
                "AutoMonitor=TRUE\r\nAutoRun=FALSE\r\nDataFilePath=" +
                install + "Data\r\nShowTrayIcon=TRUE\r\n");
  EXPECT_EQ(LogEntries("Modify QuolvanixSetup"), 1);

  // The console's file: the page changes only its two flags.
  qxtest::WriteFile(SetupPath(),
                    "AlarmLog=TRUE\r\nAlarmLogPath=/var/log/q\r\nAlertBySound=TRUE\r\n"
                    "AutoMonitor=FALSE\r\nAutoRun=TRUE\r\nDataFilePath=/srv/q\r\n"
                    "ShowTrayIcon=TRUE");
  // ShowTrayIcon is not posted, so it turns from TRUE to FALSE. The other five keys keep the
  // values from the file, and the last line, which had no line end, gets one.
  save({{"AutoMonitor", "TRUE"}});
  EXPECT_EQ(qxtest::ReadFile(SetupPath()),
            "AlarmLog=TRUE\r\nAlarmLogPath=/var/log/q\r\nAlertBySound=TRUE\r\n"
            "AutoMonitor=TRUE\r\nAutoRun=TRUE\r\nDataFilePath=/srv/q\r\nShowTrayIcon=FALSE\r\n");
}

TEST_F(ConfigurePagesTest, SetupSaveRefusesLineBreaksAndAMissingFolder) {
  // A save without the System folder fails and does not create it.
  Answer no_folder = Page("/Options/QuolvanixSetup.asp", {{"save", "yes"}}, {},
                          [](qx::IAccess& a) { return a.SaveQuolvanixSetup2File(); });
  EXPECT_EQ(no_folder.body, "Write file failed");
  EXPECT_EQ(no_folder.location, "");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/System"));

  std::filesystem::create_directory(folder_.path() + "/System");
  const std::string file = "AutoRun=FALSE\r\nShowTrayIcon=TRUE\r\n";
  qxtest::WriteFile(SetupPath(), file);
  // Written as it stands, this value would put a second line, AutoRun=TRUE, into the file. The
  // save is refused and the file stays the same byte for byte.
  Answer posted = Page("/Options/QuolvanixSetup.asp", {{"save", "yes"}},
                       {{"AutoMonitor", "TRUE\r\nAutoRun=TRUE"}},
                       [](qx::IAccess& a) { return a.SaveQuolvanixSetup2File(); });
  EXPECT_EQ(posted.body, "Write file failed");
  EXPECT_EQ(qxtest::ReadFile(SetupPath()), file);
  // Here the line break, a lone CR, is already in the file and nothing is posted. Since a save
  // writes the kept values back too, one bad stored value stops the whole save.
  qxtest::WriteFile(SetupPath(), "DataFilePath=/a\rAutoRun=TRUE\r\n");
  Answer stored = Page("/Options/QuolvanixSetup.asp", {{"save", "yes"}}, {},
                       [](qx::IAccess& a) { return a.SaveQuolvanixSetup2File(); });
  EXPECT_EQ(stored.body, "Write file failed");
  EXPECT_EQ(qxtest::ReadFile(SetupPath()), "DataFilePath=/a\rAutoRun=TRUE\r\n");
  // Covers the three refused saves above: an entry is written only once the file has been stored.
  EXPECT_EQ(LogEntries("Modify QuolvanixSetup"), 0);
}

}  // namespace
}  // namespace qxweb
