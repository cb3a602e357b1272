#include "platform/com/variant.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/com/error.h"

namespace com {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Days from 1899-12-30 (day 0 of automation dates) to 1970-01-01.
constexpr int64_t kOleEpochOffsetDays = 25569;
// The automation day numbers of 0100-01-01 and 9999-12-31, the dates a Date may hold.
constexpr double kOleFirstDay = -657434;
constexpr double kOleLastDay = 2958465;

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years begin in March here, which puts the leap day at the end of the year; January and
  // February therefore belong to the year before.
  y -= m <= 2;
  // An era is 400 years or 146097 days. Subtracting 399 from a negative year makes the division
  // round down, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 gives the days before the month: 0, 31, 61, 92
  // and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 0000-03-01. For that date era is 4 and doe
  // 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil, with the same March-based years and 400-year eras.
constexpr void CivilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes the leap days passed so far, so that dividing by 365 yields the year. Day 0 has doe
  // 135080: (135080 - 92 + 3 - 0) / 365 is 369, and 1600 + 369, plus one for January, is 1970.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

// The month must be 1 to 12, since it indexes the table; FromParts tests it before calling.
// Century years are leap only when divisible by 400: February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// "YYYY<separator>MM<separator>DD hh:mm:ss".
std::string DateTimeText(const Date::Parts& p, char separator) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%c%02d%c%02d %02d:%02d:%02d", p.year, separator,
                p.month, separator, p.day, p.hour, p.minute, p.second);
  return buffer;
}

// Being noreturn lets a switch case end in this call without a return or a break.
[[noreturn]] void Mismatch(const char* what) {
  throw Error(DISP_E_TYPEMISMATCH, "Variant", std::string("Type mismatch: ") + what);
}

// Strips spaces and tabs only, not line breaks. The result points into the argument's characters,
// which must outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A digit or the decimal point must follow: from_chars would also take a second sign
  // ("--5" as 5) and the words inf and nan, none of which is a number here.
  if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.'))
    return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12abc" is refused, as is a number outside the range of
  // double.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for negative char values other than EOF.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Rounds half to even, as automation's integer coercion does.
int64_t RoundToInteger(double v, double low, double high) {
  if (std::isnan(v)) Mismatch("not a number");
  double r = std::nearbyint(v);
  // The range is tested after rounding and before the cast, which would be undefined for a value
  // that does not fit. With the bounds of ToLong, 2147483647.4 passes, while 2147483647.5 rounds
  // to 2147483648 and overflows. Infinities fail here too.
  if (r < low || r > high) throw Error(DISP_E_OVERFLOW, "Variant", "Overflow");
  return static_cast<int64_t>(r);
}

}  // namespace

std::optional<Date> Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return std::nullopt;
  return FromSeconds(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                         kSecondsPerDay +
                     hour * 3600 + minute * 60 + second);
}

std::optional<Date> Date::Parse(std::string_view text) {
  text = Trim(text);
  int fields[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  size_t pos = 0;
  // Reads a run of digits into the next field and refuses it if it is too short or if another
  // digit follows the maximum, so a five-digit year fails instead of being split.
  auto read_field = [&](size_t min_digits, size_t max_digits) -> bool {
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9')
      value = value * 10 + (text[pos++] - '0');
    if (pos - start < min_digits || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
      return false;
    fields[count++] = value;
    return true;
  };
  if (!read_field(4, 4)) return std::nullopt;
  if (pos >= text.size() || (text[pos] != '/' && text[pos] != '-')) return std::nullopt;
  char date_sep = text[pos++];
  // The second separator must repeat the first: "2024/3/5" is read, "2024/3-5" is not.
  if (!read_field(1, 2) || pos >= text.size() || text[pos++] != date_sep || !read_field(1, 2))
    return std::nullopt;
  // The time is optional, and so are its seconds; fields not read keep their 0, so "2024/3/5 7:08"
  // means 07:08:00.
  if (pos < text.size()) {
    if (text[pos++] != ' ') return std::nullopt;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (!read_field(1, 2) || pos >= text.size() || text[pos++] != ':' || !read_field(1, 2))
      return std::nullopt;
    if (pos < text.size()) {
      if (text[pos++] != ':' || !read_field(1, 2)) return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
  }
  // Only the shape has been checked so far; FromParts refuses impossible values such as month 13
  // or February 30.
  return FromParts(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

// Stores the local clock reading as if it were a plain calendar time; struct tm counts years from
// 1900 and months from 0.
Date Date::FromTimeT(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  return FromSeconds(DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                   static_cast<unsigned>(tm.tm_mday)) *
                         kSecondsPerDay +
                     tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
}

Date Date::Now() { return FromTimeT(static_cast<int64_t>(std::time(nullptr))); }

int64_t Date::ToTimeT() const {
  Parts p = ToParts();
  struct tm tm {};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  // Has mktime work out whether daylight saving time applies on that date; 0 would declare the
  // reading to be standard time.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

Date::Parts Date::ToParts() const {
  // Rounds the day down for times before 1970, so that rest stays within 0 to 86399. For -1
  // second, days is -1 and rest is 86399, which is 23:59:59 on 1969-12-31.
  int64_t days = seconds_ >= 0 ? seconds_ / kSecondsPerDay : -((-seconds_ + kSecondsPerDay - 1) / kSecondsPerDay);
  int64_t rest = seconds_ - days * kSecondsPerDay;
  Parts p{};
  CivilFromDays(days, &p.year, &p.month, &p.day);
  p.hour = static_cast<int>(rest / 3600);
  p.minute = static_cast<int>(rest / 60 % 60);
  p.second = static_cast<int>(rest % 60);
  // Sunday is 0; adding 7 keeps the remainder of a negative day count from going below zero.
  p.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return p;
}

std::string Date::ToText() const { return DateTimeText(ToParts(), '/'); }

std::string Date::ToStorageText() const { return DateTimeText(ToParts(), '-'); }

std::string FormatNumber(double value) {
  // Negative zero compares equal to 0 as well, so it prints without a sign.
  if (value == 0) return "0";
  char buffer[64];
  // Writes the shortest digits that read back as the same double, whatever the locale: 0.1 gives
  // "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string Variant::ToText() const {
  switch (type()) {
    case Type::kEmpty:
    case Type::kNull: return "";
    case Type::kI2: return std::to_string(*Get<int16_t>());
    case Type::kI4: return std::to_string(*Get<int32_t>());
    case Type::kI8: return std::to_string(*Get<int64_t>());
    case Type::kR8: return FormatNumber(*Get<double>());
    case Type::kBool: return *Get<bool>() ? "True" : "False";
    case Type::kText: return *Get<std::string>();
    case Type::kDate: return Get<Date>()->ToText();
    case Type::kArray:
    case Type::kObject: break;
  }
  Mismatch("not convertible to text");
}

double Variant::ToDouble() const {
  switch (type()) {
    case Type::kEmpty: return 0;
    case Type::kI2: return *Get<int16_t>();
    case Type::kI4: return *Get<int32_t>();
    case Type::kI8: return static_cast<double>(*Get<int64_t>());
    case Type::kR8: return *Get<double>();
    // True is -1 in automation, not 1.
    case Type::kBool: return *Get<bool>() ? -1 : 0;
    case Type::kText: {
      if (auto n = ParseNumber(*Get<std::string>())) return *n;
      Mismatch("text is not a number");
    }
    case Type::kDate:
      // Gives automation's day number with the time as a fraction: noon on 1970-01-01 is 43200 /
      // 86400 + 25569 = 25569.5.
      return static_cast<double>(Get<Date>()->seconds()) / kSecondsPerDay + kOleEpochOffsetDays;
    case Type::kNull: Mismatch("invalid use of Null");
    case Type::kArray:
    case Type::kObject: break;
  }
  Mismatch("not convertible to a number");
}

int64_t Variant::ToInt64() const {
  switch (type()) {
    case Type::kI2: return *Get<int16_t>();
    case Type::kI4: return *Get<int32_t>();
    case Type::kI8: return *Get<int64_t>();
    default:
      // The upper bound is the largest double below 2^63; 2^63 itself would not fit in int64_t.
      return RoundToInteger(ToDouble(), -9223372036854775808.0, 9223372036854774784.0);
  }
}

int32_t Variant::ToLong() const {
  if (type() == Type::kI8) {
    int64_t v = *Get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      throw Error(DISP_E_OVERFLOW, "Variant", "Overflow");
    return static_cast<int32_t>(v);
  }
  return static_cast<int32_t>(RoundToInteger(ToDouble(), -2147483648.0, 2147483647.0));
}

bool Variant::ToBool() const {
  if (type() == Type::kBool) return *Get<bool>();
  if (type() == Type::kText) {
    const std::string& text = *Get<std::string>();
    if (EqualsNoCase(Trim(text), "true")) return true;
    if (EqualsNoCase(Trim(text), "false")) return false;
  }
  // Text other than true or false must be a number: "0" is false, "2" is true, and "yes" raises a
  // mismatch, as does Null.
  return ToDouble() != 0;
}

Date Variant::ToDate() const {
  switch (type()) {
    case Type::kDate: return *Get<Date>();
    case Type::kText:
      if (auto d = Date::Parse(*Get<std::string>())) return *d;
      Mismatch("text is not a date");
    case Type::kNull: Mismatch("invalid use of Null");
    case Type::kArray:
    case Type::kObject: Mismatch("not convertible to a date");
    default: {
      // Numbers, booleans and Empty are taken as day numbers, so Empty becomes 1899-12-30.
      double ole = ToDouble();
      // Outside the years 100 to 9999 (and for NaN) a day number names no date.
      if (!(ole >= kOleFirstDay && ole < kOleLastDay + 1))
        throw Error(DISP_E_OVERFLOW, "Variant", "Overflow");
      // Rounds to the nearest second, because most clock times have no exact binary fraction of a
      // day and truncation could lose a second.
      return Date::FromSeconds(static_cast<int64_t>(
          std::llround((ole - kOleEpochOffsetDays) * static_cast<double>(kSecondsPerDay))));
    }
  }
}

ComPtr<IUnknown> Variant::GetObject() const {
  // The copy holds a reference of its own, so the object outlives the Variant if need be; a
  // Variant of another type gives null instead of raising an error.
  if (const auto* p = Get<ComPtr<IUnknown>>()) return *p;
  return nullptr;
}

}  // namespace com
