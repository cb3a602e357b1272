// Variant: the self-describing value that crosses component interfaces and recordset
// fields (empty, null, 16/32/64-bit integers, double, boolean, text, date, an array
// shared by reference, an object). Text is UTF-8. Values; a Variant is not shared
// between threads, except that arrays are shared by reference on purpose.
#ifndef QX_PLATFORM_COM_VARIANT_H_
#define QX_PLATFORM_COM_VARIANT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/export.h"
#include "platform/com/unknown.h"

namespace com {

// A local civil date and time to the second, without time zone, as the database keeps
// it. Its text form is "%Y/%m/%d %H:%M:%S".
class QX_EXPORT Date {
 public:
  constexpr Date() = default;
  // Seconds since 1970-01-01 00:00:00 of the same (local) calendar.
  static constexpr Date FromSeconds(int64_t seconds) {
    Date d;
    d.seconds_ = seconds;
    return d;
  }
  // nullopt when the fields do not name a real date and time.
  static std::optional<Date> FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                                       int second = 0);
  // Accepts "Y/M/D", "Y-M-D", each optionally followed by " H:M" or " H:M:S" (one or two
  // digit fields, four-digit year); nullopt for anything else or an impossible date.
  static std::optional<Date> Parse(std::string_view text);
  // The current local time.
  static Date Now();
  // Between this calendar and the system clock, through the local time zone.
  static Date FromTimeT(int64_t t);
  int64_t ToTimeT() const;

  struct Parts {
    int year, month, day, hour, minute, second;
    int weekday;  // 0 = Sunday
  };
  Parts ToParts() const;

  int64_t seconds() const { return seconds_; }
  // "%Y/%m/%d %H:%M:%S"
  std::string ToText() const;
  // "%Y-%m-%d %H:%M:%S", the stored form.
  std::string ToStorageText() const;

  friend constexpr auto operator<=>(const Date&, const Date&) = default;

 private:
  int64_t seconds_ = 0;
};

class Variant;
using VariantArray = std::vector<Variant>;

class QX_EXPORT Variant {
 public:
  enum class Type { kEmpty, kNull, kI2, kI4, kI8, kR8, kBool, kText, kDate, kArray, kObject };

  Variant() = default;
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(int64_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(std::string_view v) : value_(std::string(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(Date v) : value_(v) {}
  Variant(std::shared_ptr<VariantArray> v) : value_(std::move(v)) {}
  Variant(ComPtr<IUnknown> v) : value_(std::move(v)) {}

  static Variant Null() {
    Variant v;
    v.value_ = NullTag{};
    return v;
  }

  Type type() const { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const { return type() == Type::kEmpty; }
  bool IsNull() const { return type() == Type::kNull; }

  // Conversions in the manner of automation coercion. Empty converts to 0, "" or false;
  // text converts when it holds a number (or a date for ToDate); anything else that does
  // not fit throws Error with DISP_E_TYPEMISMATCH (or DISP_E_OVERFLOW).
  // Null converts to "" in ToText, as text concatenation treats it, and throws elsewhere.
  std::string ToText() const;
  int32_t ToLong() const;
  int64_t ToInt64() const;
  double ToDouble() const;
  bool ToBool() const;
  Date ToDate() const;

  // The held value when it has exactly that type, else null.
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }
  const std::shared_ptr<VariantArray>* GetArray() const { return Get<std::shared_ptr<VariantArray>>(); }
  ComPtr<IUnknown> GetObject() const;

  // Same type and value (text compared exactly); arrays and objects by identity.
  friend bool operator==(const Variant& a, const Variant& b) { return a.value_ == b.value_; }

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  std::variant<std::monostate, NullTag, int16_t, int32_t, int64_t, double, bool, std::string, Date,
               std::shared_ptr<VariantArray>, ComPtr<IUnknown>>
      value_;
};

// Number text in the shortest form that reads back as the same double, "." as the
// decimal point whatever the locale.
QX_EXPORT std::string FormatNumber(double value);

}  // namespace com

#endif  // QX_PLATFORM_COM_VARIANT_H_
