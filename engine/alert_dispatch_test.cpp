// The alert texts of each kind of profile record, and the alert sound.
#include "engine/alert_dispatch.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using std::chrono_literals::operator""ms;

// A row as a worker leaves it after a poll.
void Fill(qx::MonitorResultRow& row, const std::string& status, const std::string& response) {
  // Fills every measurement, so a kind without completion time or throughput either overwrites
  // them after this call, as the SQL test does, or proves that its text leaves them out.
  row.statusWord = status;
  row.responseTime = response;
  row.completionTime = "2350";
  row.throughput = "1.250";
  row.lastUpdate = "2024/03/05 07:08:09";
}

// The web text shows all three measurements. The row holds bare numbers and the composer adds the
// unit, so "1200" reads "1200 msec" and "1.250" reads "1.250 kbps".
TEST(AlertTexts, Web) {
  HttpProfileRecord record;
  record.serviceType = "http";
  record.profileName = "shop";
  record.target = "shop.example.org/index.html";
  Fill(record.resultRow, "SLOW RESPONSE", "1200");
  EXPECT_EQ(ComposeAlertBody(record),
            "Service Informaiton:\n"
            "Type:http\n"
            "Name:shop\n"
            "URL:shop.example.org/index.html\n"
            "Status:SLOW RESPONSE\n"
            "ResponseTime:1200 msec\n"
            "CompletionTime:2350 msec\n"
            "Throughput:1.250 kbps\n"
            "Last Update Time:2024/03/05 07:08:09\n");
  EXPECT_EQ(ComposeAlertSummary(record), "2024/03/05 07:08:09 shop SLOW RESPONSE 1200 msec");
}

// A failed query still gets its measurement lines: "NULL" passes through as text and the unit
// follows it, in the body and in the summary alike.
TEST(AlertTexts, Sql) {
  SqlProfileRecord record;
  record.serviceType = "SQL Query";
  record.profileName = "orders";
  record.dataSource = "ordersdb";
  Fill(record.resultRow, "SQL ERROR", "NULL");
  // Must come after Fill, which would otherwise put 2350 back.
  record.resultRow.completionTime = "NULL";
  record.resultRow.throughput = "NULL";
  EXPECT_EQ(ComposeAlertBody(record),
            "Service Informaiton:\n"
            "Type:SQL Query\n"
            "Name:orders\n"
            "DSN:ordersdb\n"
            "Status:SQL ERROR\n"
            "ResponseTime:NULL msec\n"
            "CompletionTime:NULL msec\n"
            "Throughput:NULL kbps\n"
            "Last Update Time:2024/03/05 07:08:09\n");
  EXPECT_EQ(ComposeAlertSummary(record), "2024/03/05 07:08:09 orders SQL ERROR NULL msec");
}

// The event log body has no measurement lines, although Fill left 2350 and 1.250 in the row.
TEST(AlertTexts, EventLog) {
  EventLogProfileRecord record;
  record.serviceType = "Windows Event Log";
  record.profileName = "app errors";
  record.server = "db1";
  record.logType = "Application";
  record.sourceName = "app.service";
  // An empty criterion keeps its line in the body: "Event ID:" with nothing after the colon.
  record.eventId = "";
  record.eventType = "Error";
  Fill(record.resultRow, "ALERT", "NULL");
  EXPECT_EQ(ComposeAlertBody(record),
            "Service Informaiton:\n"
            "Type:Windows Event Log\n"
            "Name:app errors\n"
            "Server:db1\n"
            "Log Type:Application\n"
            "Source Name:app.service\n"
            "Event ID:\n"
            "Event Type:Error\n"
            "Status:ALERT\n"
            "Last Update Time:2024/03/05 07:08:09\n");
  // The space after the status stays although no measurement follows, and the row's "NULL"
  // response time is not shown.
  EXPECT_EQ(ComposeAlertSummary(record), "2024/03/05 07:08:09 app errors ALERT ");
}

// This kind starts directly with its type line and uses longer labels, such as "Service Name:"
// where the others write "Name:".
TEST(AlertTexts, ServiceHasNoHeading) {
  ServiceProfileRecord record;
  record.serviceType = "Windows Service";
  record.profileName = "mail daemon";
  record.server = "mx1";
  record.ntServiceName = "postfix";
  Fill(record.resultRow, "STOPPED", "NULL");
  EXPECT_EQ(ComposeAlertBody(record),
            "Service Type:Windows Service\n"
            "Service Name:mail daemon\n"
            "Server Name:mx1\n"
            "NT Service Name:postfix\n"
            "Status:STOPPED\n"
            "Last Update Time:2024/03/05 07:08:09\n");
  EXPECT_EQ(ComposeAlertSummary(record), "2024/03/05 07:08:09 mail daemon STOPPED ");
}

// The utilization figure travels in the response time field and brings its own "%", so the
// composer adds no unit to it.
TEST(AlertTexts, Utilization) {
  UtilizationProfileRecord record;
  record.serviceType = "CPU Utilization";
  record.profileName = "build host";
  record.server = "build1";
  Fill(record.resultRow, "CPU BUSY", "97%");
  EXPECT_EQ(ComposeAlertBody(record),
            "Service Informaiton:\n"
            "Type:CPU Utilization\n"
            "Name:build host\n"
            "Server:build1\n"
            "Status:CPU BUSY\n"
            "Utilization:97%\n"
            "Last Update Time:2024/03/05 07:08:09\n");
  EXPECT_EQ(ComposeAlertSummary(record), "2024/03/05 07:08:09 build host CPU BUSY 97%");
}

// One player records all three calls, so each check sees what the earlier calls left: nothing
// while off, one alert after switching on, and still one after switching off.
TEST(AlertSound, ThreeTonesOnlyWhenOn) {
  qxsound::RecordingTonePlayer player;
  AlertSound sound(player);
  sound.PlayIfOn();
  EXPECT_TRUE(player.Played().empty());
  sound.SetOn(1);
  sound.PlayIfOn();
  // Each entry is frequency, length and the pause after it. The times add up to 100 + 200 + 100 +
  // 100 + 100 = 600 ms, the blocking time of PlayIfOn.
  const std::vector<qxsound::Tone> alert = {
      {3000, 100ms, 200ms}, {3000, 100ms, 100ms}, {3000, 100ms, 0ms}};
  // One outer element means that the three tones reach the player in a single call.
  EXPECT_EQ(player.Played(), std::vector<std::vector<qxsound::Tone>>{alert});
  sound.SetOn(0);
  sound.PlayIfOn();
  EXPECT_EQ(player.Played().size(), 1u);
}

}  // namespace
}  // namespace engine
