// The data list on real recordsets of a scratch copy of the shipped database: fills as a
// table of cases, then clicks, double clicks and the Delete key on the real widget.
#include "console/core/data_list_ctrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "common/data/class_alerts.h"
#include "common/data/class_service.h"
#include "common/sql_text.h"
#include "platform/ado/connection.h"
#include "platform/com/class_registry.h"
#include "tests/console/console_test_support.h"

namespace console {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A recipient row; nullopt stores Null.
struct Recipient {
  std::optional<std::string> name, email, icq;
  std::optional<std::string> mobile = "";
};

// Null has to be the bare word NULL in the statement; passed through QuoteSQL it would be stored
// as the text 'NULL'.
std::string Sql(const std::optional<std::string>& text) {
  return text ? qx::QuoteSQL(*text) : "NULL";
}

// Every test gets its own connection and a three-column list. Shown reads all three columns, so an
// expected row has three cells even when a fill supplies just one value.
class DataListTest : public qxconsole_test::ConsoleTest {
 protected:
  // All widths are positive because a box column without a width holds text. The height of 200
  // leaves free space below two rows, which the click test needs.
  DataListTest() {
    db_.Open(database().database());
    list_.AddColumn("Name", 100);
    list_.AddColumn("E-mail", 120);
    list_.AddColumn("ICQ", 80);
    list_.resize(400, 200);
  }

  // Empties the table before it inserts, so the recordset holds exactly the rows given. ORDER BY
  // on the record number makes the order definite; the expected tables rely on it being the order
  // of insertion.
  com::ComPtr<ado::Recordset> Recipients(const std::vector<Recipient>& rows) {
    db_.Execute("DELETE FROM ALERTRCPT");
    for (const Recipient& r : rows)
      db_.Execute("INSERT INTO ALERTRCPT (ARNAME, AREMAIL, ARICQ, ARMOBILE) VALUES (" +
                  Sql(r.name) + ", " + Sql(r.email) + ", " + Sql(r.icq) + ", " + Sql(r.mobile) +
                  ")");
    return db_.OpenRecordset("SELECT * FROM ALERTRCPT ORDER BY ARRFNBR");
  }

  // Reads the cells back from the widget itself, not from the recordset. A cell without an item
  // reads as "", so the result does not tell it from an item with empty text.
  Rows Shown() const {
    Rows rows;
    for (int r = 0; r < list_.rowCount(); ++r) {
      std::vector<std::string> row;
      for (int c = 0; c < list_.columnCount(); ++c) {
        const QTableWidgetItem* cell = list_.item(r, c);
        std::string text = cell ? cell->text().toStdString() : "";
        // The role has to be tested first: checkState() returns Unchecked for an item that never
        // had a check state, and a plain text cell would then read as "[ ]".
        if (cell && cell->data(Qt::CheckStateRole).isValid())
          text = cell->checkState() == Qt::Checked ? "[x]" : "[ ]";
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  // visualRect gives viewport coordinates, so the click must go to the viewport and not to the
  // list, whose origin differs by the header and frame.
  void SelectRow(int row) {
    QRect cell = list_.visualRect(list_.model()->index(row, 0));
    QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, cell.center());
  }

  ado::Connection db_;
  // 1003 is the number listSelect reports as its first argument; the click test compares against
  // it.
  CDataListCtrl list_{1003};
};

// Each case names only the options that differ from the defaults in Case. Splitting happens at the
// first plus sign: "prog+a+b" gives "prog" and "a+b", and "plain" leaves the second cell empty.
TEST_F(DataListTest, FillsAsTheOptionsSay) {
  struct Case {
    const char* what;
    std::vector<Recipient> rows;
    std::vector<std::string> paths;
    bool zero_as_null = false, empty_as_null = true, split_pairs = false, boxes = false;
    Rows expected;
    // The fill returns 0 normally and 1 for a recordset without records. A record dropped for its
    // empty first value still gives 0.
    int result = 0;
  };
  const std::vector<std::string> three = {"ARNAME", "AREMAIL", "ARICQ"};
  const Case cases[] = {
      {.what = "plain rows in record order",
       .rows = {{"bob", "b@x.org", "12"}, {"amy", "a@x.org", "34"}},
       .paths = three,
       .expected = {{"bob", "b@x.org", "12"}, {"amy", "a@x.org", "34"}}},
      {.what = "no rows", .rows = {}, .paths = three, .expected = {}, .result = 1},
      {.what = "a value with commas is one cell",
       .rows = {{"Add new Service :web Alert Schedule ,TO: bob", "a@x.org,b@x.org", "1"}},
       .paths = three,
       .expected = {{"Add new Service :web Alert Schedule ,TO: bob", "a@x.org,b@x.org", "1"}}},
      {.what = "zero as NULL",
       .rows = {{"bob", "0", "10"}},
       .paths = three,
       .zero_as_null = true,
       .expected = {{"bob", "NULL", "10"}}},
      {.what = "zero kept",
       .rows = {{"bob", "0", "10"}},
       .paths = three,
       .expected = {{"bob", "0", "10"}}},
      {.what = "empty and Null as NULL",
       .rows = {{"bob", "", std::nullopt}},
       .paths = three,
       .expected = {{"bob", "NULL", "NULL"}}},
      {.what = "empty kept empty; an empty first value makes no row",
       .rows = {{"bob", "", std::nullopt}, {"", "a@x.org", "7"}},
       .paths = three,
       .empty_as_null = false,
       .expected = {{"bob", "", ""}}},
      {.what = "a stored -1 is NULL",
       .rows = {{"bob", "-1", "2"}},
       .paths = three,
       .empty_as_null = false,
       .expected = {{"bob", "NULL", "2"}}},
      {.what = "split pairs",
       .rows = {{"prog+a", "", ""}, {"prog+a+b", "", ""}, {"plain", "", ""}},
       .paths = {"ARNAME"},
       .empty_as_null = false,
       .split_pairs = true,
       .expected = {{"prog", "a", ""}, {"prog", "a+b", ""}, {"plain", "", ""}}},
      {.what = "check boxes",
       .rows = {{"bob", "TRUE", "0"}, {"amy", "1", "true"}, {"cy", "no", "FALSE"}},
       .paths = three,
       .boxes = true,
       .expected = {{"bob", "[x]", "[ ]"}, {"amy", "[x]", "[x]"}, {"cy", "[ ]", "[ ]"}}},
  };
  // One list serves all cases, so both NULL options are set again on every pass; otherwise a case
  // would inherit them from the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list_.zeroAsNull = c.zero_as_null;
    list_.SetEmptyAsNull(c.empty_as_null);
    // Puts a stale row in the list first. The tested fill does not append, so "old" must be gone
    // afterwards, even in the case without records, where the expected list is empty.
    list_.FillFromRecordset(Recipients({{"old", "row", "0"}}), three, false, false, 1, 2, false);
    // Columns 1 and 2 are named as box columns in every case, but they turn into boxes only where
    // c.boxes is set; elsewhere "0" and "10" stay text.
    EXPECT_EQ(
        list_.FillFromRecordset(Recipients(c.rows), c.paths, c.split_pairs, c.boxes, 1, 2, false),
        c.result);
    EXPECT_EQ(Shown(), c.expected);
  }
}

TEST_F(DataListTest, CheckBoxesCountInCreationOrderAndAppendKeepsRows) {
  const std::vector<std::string> three = {"ARNAME", "AREMAIL", "ARICQ"};
  list_.FillFromRecordset(Recipients({{"bob", "1", "0"}}), three, false, true, 1, 2, false);
  // The last argument is the append flag: bob's row stays and amy's is added below it.
  list_.FillFromRecordset(Recipients({{"amy", "0", "1"}}), three, false, true, 1, 2, true);
  EXPECT_EQ(Shown(), (Rows{{"bob", "[x]", "[ ]"}, {"amy", "[ ]", "[x]"}}));
  list_.SetGridLines(true);
  qxconsole_test::SaveScreenshot(&list_, "filled");
  std::vector<int> checked;
  // Boxes are numbered across the rows: bob has 0 and 1, amy 2 and 3. Checked are bob's first and
  // amy's second, so 0 and 3 give 1. Numbers 4 and 5 lie past the last box and give 0, as -1 does
  // below.
  for (int i = 0; i < 6; ++i) checked.push_back(list_.IsRowChecked(i));
  EXPECT_EQ(checked, (std::vector<int>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(list_.IsRowChecked(-1), 0);

  // Boxes follow autoCheck: only automatic boxes are the user's to toggle.
  EXPECT_FALSE(list_.item(0, 1)->flags() & Qt::ItemIsUserCheckable);
  list_.SetAutoCheck(true);
  // Filled again after SetAutoCheck so that the cell examined was created with the option on.
  list_.FillFromRecordset(Recipients({{"cy", "0", "0"}}), three, false, true, 1, 2, false);
  EXPECT_TRUE(list_.item(0, 1)->flags() & Qt::ItemIsUserCheckable);
  // The new fill replaced both rows, and cy's two boxes take the numbers 0 and 1, so 2 is out of
  // range.
  EXPECT_EQ(list_.IsRowChecked(2), 0);

  // A box column without a width holds text.
  CDataListCtrl narrow(1);
  narrow.AddColumn("Name", 100);
  narrow.AddColumn("Enabled", -1);
  // Column 1 is asked for as a box column, but its width of -1 keeps the "1" as text. No box is
  // created, so number 0 does not exist and reads as unchecked.
  narrow.FillFromRecordset(Recipients({{"bob", "1", "0"}}), {"ARNAME", "AREMAIL"}, false, true, 1,
                           2, false);
  EXPECT_EQ(narrow.item(0, 1)->text(), "1");
  EXPECT_EQ(narrow.IsRowChecked(0), 0);
}

// A set width grows to show its title whole and never shrinks; growing to the contents
// widens a column only where a value needs it.
TEST_F(DataListTest, ColumnsShowTheirTitlesAndGrowToTheirValues) {
  // Column 0 gets a width too small for its title and column 1 one that is ample for "ID", so
  // growth and no change are both seen.
  CDataListCtrl list(1);
  list.AddColumn("Polling Period (sec)", 20);
  list.AddColumn("ID", 90);
  const QHeaderView* header = list.horizontalHeader();
  EXPECT_EQ(list.columnWidth(0), header->sectionSizeHint(0));
  EXPECT_GT(list.columnWidth(0), 20);
  EXPECT_EQ(list.columnWidth(1), 90);

  list.FillFromRecordset(Recipients({{"x", std::string(80, 'w')}}), {"ARNAME", "AREMAIL"}, false,
                         false, 0, 0, false);
  // Taken after the fill, so only the effect of GrowColumnsToContents is compared. "x" needs less
  // room than the title, while eighty letters need more than 90 pixels.
  const int title_width = list.columnWidth(0);
  list.GrowColumnsToContents();
  EXPECT_EQ(list.columnWidth(0), title_width);
  EXPECT_GT(list.columnWidth(1), 90);
}

// The alert entries of a profile, read by criteria through the profile's alert chapter:
// one row per stored entry, whatever commas the entries hold.
TEST_F(DataListTest, CriteriaPathGivesOneRowPerMatchingRecord) {
  com::ComPtr<qx::IClassService> service;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service), com::S_OK);
  service->put_SVRFNBR(-1);
  service->put_STRFNBR(65537);
  service->put_SVNAME("Shop");
  service->put_SVPOLL(60000);
  service->put_SVDATA(1);
  service->put_SVENABLE(1);
  service->put_URL("http://127.0.0.1/");
  ASSERT_EQ(service->Save(), 1) << service->GetLastError();
  com::ComPtr<qx::IClassAlerts> alerts;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdClassAlerts, &alerts), com::S_OK);
  // Alerts are attached by profile number, so the number assigned on saving is read back. The
  // query has no WHERE clause and relies on the saved profile being the only one.
  int32_t profile = db_.OpenRecordset("SELECT SVRFNBR FROM SERVICE")->Value("SVRFNBR").ToLong();
  for (const char* entry : {"/bin/notify+-v,--all", "/bin/page+ops", "/bin/plain"})
    ASSERT_EQ(alerts->AddNew(profile, "NO RESPONSE", "PROGRAM", entry), 1);
  // The same event with another method: it must not appear when the criteria ask for PROGRAM.
  ASSERT_EQ(alerts->AddNew(profile, "NO RESPONSE", "HTTP", "http://127.0.0.1/a"), 1);

  list_.SetEmptyAsNull(false);
  // The path names chapter and field before the colon and the criteria after it. With splitting
  // on, "/bin/notify+-v,--all" is cut at the plus sign only; the comma stays in the second cell.
  EXPECT_EQ(
      list_.FillFromRecordset(alerts->Read(std::to_string(profile)),
                              {"rsData.ALPARA:ALMETHOD='PROGRAM'"}, true, false, -1, -1, false),
      0);
  // Several values of one record stand in reverse order.
  EXPECT_EQ(
      Shown(),
      (Rows{{"/bin/plain", "", ""}, {"/bin/page", "ops", ""}, {"/bin/notify", "-v,--all", ""}}));

  // No match: no row without empty-as-NULL, one NULL row with it.
  auto none = alerts->Read(std::to_string(profile));
  // The result is 0 although no row appears, unlike the 1 for a recordset without records. It
  // therefore does not tell whether the list has rows.
  EXPECT_EQ(
      list_.FillFromRecordset(none, {"rsData.ALPARA:ALMETHOD='SNMP'"}, false, false, -1, -1, false),
      0);
  EXPECT_EQ(Shown(), Rows{});
  list_.SetEmptyAsNull(true);
  list_.FillFromRecordset(alerts->Read(std::to_string(profile)), {"rsData.ALPARA:ALMETHOD='SNMP'"},
                          false, false, -1, -1, false);
  EXPECT_EQ(Shown(), (Rows{{"NULL", "", ""}}));
}

// The profile list comes positioned on its last row; the fill starts at the first.
TEST_F(DataListTest, ProfileListFillsFromItsFirstRowWithItsFlagsAsBoxes) {
  com::ComPtr<qx::IClassService> service;
  ASSERT_EQ(com::CreateInstance(qx::kProgIdClassService, &service), com::S_OK);
  // Only the first element spells out its type; the list's element type is deduced from it and the
  // second brace pair converts to that.
  for (auto [name, collect] : {std::pair{"Shop", 1}, {"Intranet", 0}}) {
    // The same object is saved twice, so the number goes back to -1 on each pass; the two saves
    // must end as two profiles.
    service->put_SVRFNBR(-1);
    service->put_STRFNBR(65537);
    service->put_SVNAME(name);
    service->put_SVPOLL(60000);
    service->put_SVDATA(collect);
    service->put_SVENABLE(1);
    service->put_URL("http://127.0.0.1/");
    ASSERT_EQ(service->Save(), 1) << service->GetLastError();
  }
  qx::RecordsetPtr profiles = service->GetProfileRS();
  ASSERT_EQ(profiles->RecordCount(), 2);
  CDataListCtrl list(1002);
  list.AddColumn("Name", 100);
  list.AddColumn("Collect Data", 80);
  list.AddColumn("Enable", 60);
  EXPECT_EQ(
      list.FillFromRecordset(profiles, {"Name", "CollectData", "Enable"}, false, true, 1, 2, false),
      0);
  ASSERT_EQ(list.rowCount(), 2);
  EXPECT_EQ(list.item(0, 0)->text(), "Shop");
  EXPECT_EQ(list.item(1, 0)->text(), "Intranet");
  std::vector<int> boxes;
  // Two boxes per row, row by row: Shop has 1 and 1, Intranet 0 and 1.
  for (int i = 0; i < 4; ++i) boxes.push_back(list.IsRowChecked(i));
  EXPECT_EQ(boxes, (std::vector<int>{1, 1, 0, 1}));
}

TEST_F(DataListTest, ClicksAndDoubleClicksReachTheOwner) {
  list_.FillFromRecordset(Recipients({{"bob", "b", "1"}, {"amy", "a", "2"}}),
                          {"ARNAME", "AREMAIL", "ARICQ"}, false, false, -1, -1, false);
  list_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list_));
  // The spies are attached after the fill, so they count only what the clicks cause.
  QSignalSpy select(&list_, &CDataListCtrl::listSelect);
  QSignalSpy modify(&list_, &CDataListCtrl::listModify);
  QSignalSpy added(&list_, &CDataListCtrl::listNew);

  SelectRow(1);
  ASSERT_EQ(select.size(), 1);
  EXPECT_EQ(select[0], (QList<QVariant>{1003, 1}));
  EXPECT_EQ(list_.selectedRow, 1);

  QRect row = list_.visualRect(list_.model()->index(0, 0));
  QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, row.center());
  // The double click reports row 0, the one under the pointer, although row 1 was selected before.
  // Over a row it must not count as New.
  ASSERT_EQ(modify.size(), 1);
  EXPECT_EQ(modify[0][0].toInt(), 0);
  EXPECT_EQ(added.size(), 0);

  // Empty space below the rows: the click clears the selection, the double click is New.
  QPoint empty(20, list_.viewport()->height() - 5);
  select.clear();
  QTest::mouseClick(list_.viewport(), Qt::LeftButton, {}, empty);
  ASSERT_EQ(select.size(), 1);
  // With no row selected the second argument is 0, not -1.
  EXPECT_EQ(select[0], (QList<QVariant>{1003, 0}));
  QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, empty);
  EXPECT_EQ(added.size(), 1);
  EXPECT_EQ(modify.size(), 1);

  // A list that is not editable says nothing.
  list_.editable = false;
  select.clear();
  SelectRow(0);
  QTest::mouseDClick(list_.viewport(), Qt::LeftButton, {}, row.center());
  // These two calls do not come from the mouse, so the editable flag has to hold for them as well.
  // The counts of listNew and listModify were not cleared and must stay at 1.
  list_.BeginNewEntry();
  list_.BeginModifyEntry();
  EXPECT_EQ(select.size(), 0);
  EXPECT_EQ(added.size(), 1);
  EXPECT_EQ(modify.size(), 1);
}

}  // namespace
}  // namespace console
