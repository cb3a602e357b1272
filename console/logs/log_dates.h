// The dates of the Report group's pages: their date pickers, and a picked day as the local
// time the data clients take and as the text the report generator takes. The functions
// are pure apart from the process's time zone (any thread); the pickers belong to the
// user-interface thread.
#ifndef QX_CONSOLE_LOGS_LOG_DATES_H_
#define QX_CONSOLE_LOGS_LOG_DATES_H_

#include <QDate>
#include <QDateEdit>
#include <QWidget>
#include <ctime>
#include <string>

namespace console {

// 12:00 local time of `date`: a time of day that every calendar day has, also the days
// on which summer time begins or ends at midnight.
inline std::time_t LocalNoon(const QDate& date) {
  std::tm noon{};
  noon.tm_year = date.year() - 1900;
  noon.tm_mon = date.month() - 1;
  noon.tm_mday = date.day();
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  return std::mktime(&noon);
}

// "%Y/%m/%d".
inline std::string DateText(const QDate& date) {
  return date.toString(QStringLiteral("yyyy/MM/dd")).toStdString();
}

// A date picker with a calendar popup, showing today as "%Y/%m/%d".
inline QDateEdit* MakeDateEdit(QWidget* parent) {
  auto* edit = new QDateEdit(QDate::currentDate(), parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  return edit;
}

}  // namespace console

#endif  // QX_CONSOLE_LOGS_LOG_DATES_H_
