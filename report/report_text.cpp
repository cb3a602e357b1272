/*
 * Converts between text, numbers and times for the reports. ReadDateFields splits a date text
 * without judging it; whether the fields name a real date is decided in LocalTime. Calendar steps
 * run through com::Date in local time, and recordset values become text in VariantToText, which
 * sends doubles to FormatFraction.
 */
#include "report/report_text.h"

#include <algorithm>
#include <charconv>

#include "common/text_number.h"
#include "platform/com/error.h"

namespace qxreport {
namespace {

// Up to 15 significant digits in plain decimal notation, "." as the point, no trailing
// zeros: the form an average has always had in the reports, whatever the locale.
std::string FormatFraction(double value) {
  // Also takes in negative zero, which to_chars would write with a minus sign.
  if (value == 0) return "0";
  // Room for the longest fixed form: 341 characters for the negative double nearest zero, with its
  // 338 decimals.
  char buffer[400];
  // The exponent of the value rounded to 15 significant digits decides how many
  // decimals remain.
  auto [sci_end, sci_ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  if (sci_ec != std::errc()) return com::FormatNumber(value);
  const char* e = std::find(buffer, sci_end, 'e');
  int exponent = 0;
  // from_chars does not accept a leading "+", so it is stepped over; a "-" is read.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), sci_end, exponent);
  // 666.666... has exponent 2, which leaves 12 decimals; 0.00001 has -5, which leaves 19.
  int decimals = std::max(0, 14 - exponent);
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return com::FormatNumber(value);
  std::string text(buffer, end);
  // Without a point the zeros count: 1e15 is written with no decimals and must keep its fifteen
  // zeros.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

DateFields ReadDateFields(std::string_view text) {
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '-', '/');
  std::string_view s = slashed;
  DateFields fields;
  size_t first = s.find('/');
  size_t last = s.rfind('/');
  if (first == std::string_view::npos) {
    fields.year = qx::TextToInt(s);
  } else {
    fields.year = qx::TextToInt(s.substr(0, first));
    fields.month = first == last ? 0 : qx::TextToInt(s.substr(first + 1, last - first - 1));
    fields.day = qx::TextToInt(s.substr(last + 1));
  }
  if (size_t blank = s.find(' '); blank != std::string_view::npos) {
    fields.hour = qx::TextToInt(s.substr(blank + 1));
  }
  return fields;
}

std::optional<int64_t> LocalTime(int32_t year, int32_t month, int32_t day) {
  std::optional<com::Date> date = com::Date::FromParts(year, month, day);
  if (!date) return std::nullopt;
  return date->ToTimeT();
}

int64_t AddLocalDays(int64_t t, int64_t days) {
  constexpr int64_t kDaySeconds = 86400;
  // The days are added to the local clock reading, which is then turned back into epoch seconds.
  // One day from midnight on 27 October 2002 in Central Europe thus adds 90000 seconds, not 86400.
  return com::Date::FromSeconds(com::Date::FromTimeT(t).seconds() + days * kDaySeconds).ToTimeT();
}

std::string FormatLocalTime(int64_t t) { return com::Date::FromTimeT(t).ToText(); }

std::string VariantToText(const com::Variant& value) {
  if (value.IsNull() || value.IsEmpty()) {
    throw com::Error(com::DISP_E_TYPEMISMATCH, "QXReport", "Invalid use of Null");
  }
  if (const double* number = value.Get<double>()) return FormatFraction(*number);
  return value.ToText();
}

}  // namespace qxreport
