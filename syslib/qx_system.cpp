/*
 * Implements the QXSystem methods as thin layers over the library's helpers. Each method checks
 * its output pointers before it touches anything, and most read their text arguments through Text.
 * Fail leaves a reason in the COM error info; other failures show only as an empty or missing
 * result with S_OK. The encoder is fixed when the object is made, while the cipher gets its key
 * anew in each block call. The password methods pass their arguments on uncut, so that a zero byte
 * is refused and not hidden.
 */
#include "syslib/qx_system.h"

#include <cstdio>
#include <vector>

#include "common/codes.h"
#include "platform/com/error.h"
#include "platform/com/variant.h"
#include "platform/log/log.h"
#include "platform/net/address.h"
#include "platform/registry/settings.h"
#include "platform/services/host_name.h"
#include "platform/services/service_manager.h"
#include "syslib/address_lookup.h"
#include "syslib/email_check.h"
#include "syslib/odbc_sources.h"
#include "syslib/password_hash.h"

namespace qxlib {
namespace {

constexpr char kSource[] = "QXLib.QXSystem";

// A text argument as the methods read it: up to its first zero byte, as a C string.
std::string Text(const std::string& argument) { return argument.substr(0, argument.find('\0')); }

// Stores the description where com::GetErrorInfo finds it and hands the code back, so that a
// method can report and return in one statement.
com::HRESULT Fail(com::HRESULT code, std::string description) {
  com::SetErrorInfo({code, kSource, std::move(description)});
  return code;
}

// A block half written as text: blanks skipped, an optional sign, then the digits up to
// the first other character, taken modulo 2^32; 0 without digits.
uint32_t ReadHalf(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  // The increment steps past the sign in both cases; only '-' sets the flag.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Unsigned arithmetic wraps, which gives the modulo without a check: "4294967296" ends at 0
    // and "99999999999" at 1215752191.
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  // Subtracting from 0u turns "-1" into 4294967295, the same 32 bits that NumberBlock gets from
  // the number -1.
  return negative ? 0u - value : value;
}

// Writes the half unsigned, so values above 2147483647 carry no minus sign and ReadHalf takes the
// text back to the same value. The longest, 4294967295, needs 11 of the 16 bytes with its closing
// zero.
std::string WriteHalf(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  return text;
}

// The display names of the services of `server` ("NULL" or empty: this machine), joined
// by ","; "" when the machine's service manager cannot be reached.
std::string ServiceDisplayNames(std::string server, bool active_only) {
  // With the empty name replaced, one comparison below covers both spellings of this machine, and
  // the log line names something.
  if (server.empty()) server = "NULL";
  services::ManagerLocation location;
  // For this machine location.host keeps its default. A dotted address is exchanged for its host
  // name first; other text goes on as it stands.
  if (!qx::EqualsNoCase(server, "NULL")) {
    location.host = net::ParseDottedAddress(server) ? services::HostNameOfAddress(server) : server;
  }
  std::string error;
  std::vector<services::ServiceInfo> list;
  auto manager = services::ServiceManager::Connect(location, &error);
  // A failed Connect leaves manager null, and the || then stops before List is called through it.
  // Both calls write their reason to the same error text.
  if (!manager || !manager->List(active_only, &list, &error)) {
    qxlog::Warning("services of " + server + ": " + error);
    return "";
  }
  std::string names;
  for (const services::ServiceInfo& service : list) {
    if (!names.empty()) names += ',';
    names += service.display_name;
  }
  return names;
}

}  // namespace

QXSystem::QXSystem() : encoder_(RsaEncoder::FromSettings()) {}

com::HRESULT QXSystem::URLToIP(const std::string& url, std::string* ip) {
  if (ip == nullptr) return com::E_POINTER;
  *ip = UrlToIp(Text(url));
  return com::S_OK;
}

com::HRESULT QXSystem::QXENCRYPTRsa(const std::string& text, int32_t insert_space,
                                    std::string* result) {
  if (result == nullptr) return com::E_POINTER;
  // Cleared before the key is checked, so that a failing call does not leave an earlier text in
  // the caller's string.
  result->clear();
  // This check must come before EncodeText, which uses the modulus and exponent without looking at
  // the key error.
  if (!encoder_.key_error().empty()) return Fail(com::E_FAIL, encoder_.key_error());
  *result = encoder_.EncodeText(Text(text), insert_space);
  return com::S_OK;
}

com::HRESULT QXSystem::CheckEmail(const std::string& email, int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  *result = qxlib::CheckEmail(Text(email)) ? 1 : 0;
  return com::S_OK;
}

com::HRESULT QXSystem::NumberBlock(const std::string& key, bool encipher, int32_t* l1, int32_t* l2,
                                   int32_t* result) {
  if (l1 == nullptr || l2 == nullptr || result == nullptr) return com::E_POINTER;
  // The casts to unsigned and back keep all 32 bits, so a negative half is as good as another: -1
  // goes in as 0xFFFFFFFF.
  auto left = static_cast<uint32_t>(*l1), right = static_cast<uint32_t>(*l2);
  Blowfish(key, encipher, &left, &right);
  *l1 = static_cast<int32_t>(left);
  *l2 = static_cast<int32_t>(right);
  *result = 1;
  return com::S_OK;
}

// Text that is no number is not refused: "abc" is enciphered as 0, so deciphering the result gives
// "0" and not "abc".
com::HRESULT QXSystem::TextBlock(const std::string& key, bool encipher, std::string* l1,
                                 std::string* l2, int32_t* result) {
  if (l1 == nullptr || l2 == nullptr || result == nullptr) return com::E_POINTER;
  uint32_t left = ReadHalf(Text(*l1)), right = ReadHalf(Text(*l2));
  Blowfish(key, encipher, &left, &right);
  *l1 = WriteHalf(left);
  *l2 = WriteHalf(right);
  *result = 1;
  return com::S_OK;
}

void QXSystem::Blowfish(const std::string& key, bool encipher, uint32_t* left, uint32_t* right) {
  // The key is set on each call, so nothing carries over from the call before. It ends at its
  // first zero byte, and bytes after that do not change the result.
  cipher_.SetKey(Text(key));
  if (encipher) {
    cipher_.Encipher(left, right);
  } else {
    cipher_.Decipher(left, right);
  }
}

com::HRESULT QXSystem::ENCRYPTBf(const std::string& key, int32_t* l1, int32_t* l2,
                                 int32_t* result) {
  return NumberBlock(key, true, l1, l2, result);
}

com::HRESULT QXSystem::DECRYPTBf(const std::string& key, int32_t* l1, int32_t* l2,
                                 int32_t* result) {
  return NumberBlock(key, false, l1, l2, result);
}

com::HRESULT QXSystem::ENCRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                                    int32_t* result) {
  return TextBlock(key, true, l1, l2, result);
}

com::HRESULT QXSystem::DECRYPTBfStr(const std::string& key, std::string* l1, std::string* l2,
                                    int32_t* result) {
  return TextBlock(key, false, l1, l2, result);
}

// The return code is S_OK even without a driver manager environment. The value tells the cases
// apart: nullopt for that, the empty text for a list without sources.
com::HRESULT QXSystem::EnumODBCDsn(std::optional<std::string>* dsn) {
  if (dsn == nullptr) return com::E_POINTER;
  *dsn = DataSourceNames();
  return com::S_OK;
}

com::HRESULT QXSystem::IsWinNT(int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  *result = 1;  // this host offers the service manager and every other host service
  return com::S_OK;
}

com::HRESULT QXSystem::GetSelfIP(std::string* ip) {
  if (ip == nullptr) return com::E_POINTER;
  *ip = SelfIp();
  return com::S_OK;
}

// Any nonzero active_only limits the list to active services. An unreachable machine gives S_OK
// and the empty text, just as one without services does; only the log tells them apart.
com::HRESULT QXSystem::EnumNTService(const std::string& server, int32_t active_only,
                                     std::string* services) {
  if (services == nullptr) return com::E_POINTER;
  *services = ServiceDisplayNames(Text(server), active_only != 0);
  return com::S_OK;
}

com::HRESULT QXSystem::GetCurTime(std::string* time) {
  if (time == nullptr) return com::E_POINTER;
  *time = com::Date::Now().ToText();
  return com::S_OK;
}

// The incoming text is not read, only replaced. The setting is looked up on each call, so a change
// reaches objects that already exist.
com::HRESULT QXSystem::ReturnAString(std::string* text, int32_t* result) {
  if (text == nullptr || result == nullptr) return com::E_POINTER;
  *text = registry::Setting(kReturnTextSetting, kDefaultReturnText);
  *result = 1;
  return com::S_OK;
}

com::HRESULT QXSystem::HashPassword(const std::string& password, std::string* stored) {
  if (stored == nullptr) return com::E_POINTER;
  // A refused password thus leaves the empty text and not a hash from an earlier call.
  stored->clear();
  std::string error;
  // The qualified name picks the free function; unqualified, the name would find this method.
  std::optional<std::string> hashed = qxlib::HashPassword(password, &error);
  if (!hashed) return Fail(com::E_FAIL, error);
  *stored = std::move(*hashed);
  return com::S_OK;
}

// A wrong password and a stored text that is no hash both give 0 with S_OK, so the caller cannot
// tell them apart.
com::HRESULT QXSystem::VerifyPassword(const std::string& password, const std::string& stored,
                                      int32_t* result) {
  if (result == nullptr) return com::E_POINTER;
  *result = qxlib::VerifyPassword(password, stored) ? 1 : 0;
  return com::S_OK;
}

}  // namespace qxlib
