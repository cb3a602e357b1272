/*
 * Sorts service types and checks dialog fields with small text functions that keep no state.
 * IsWebServiceType works on the base name, while KindOfServiceType compares the whole type text.
 * Time checks go through Milliseconds, the same conversion a profile test uses for the values it
 * sends, so both judge a text alike.
 */
#include "console/config/profile_rules.h"

#include <algorithm>
#include <cctype>

#include "common/codes.h"
#include "console/core/data_util.h"
#include "console/core/profile_edit_record.h"
#include "console/core/service_client.h"

namespace console {

int KindOfServiceType(std::string_view service_type) {
  struct Kind {
    std::string_view type;
    int kind;
  };
  static constexpr Kind kKinds[] = {
      {qx::kServiceSqlQuery, kProfileKindSql},
      {qx::kServiceEventLog, kProfileKindEventLog},
      {qx::kServiceWindowsService, kProfileKindService},
      {qx::kServiceCpu, kProfileKindCpuMemory},
      {qx::kServiceMemory, kProfileKindCpuMemory},
      {qx::kServiceDisk, kProfileKindDisk},
      {qx::kServiceHttp, kProfileKindWeb},
      {qx::kServiceHttps, kProfileKindWeb},
  };
  for (const Kind& kind : kKinds)
    if (qx::EqualsNoCase(service_type, kind.type)) return kind.kind;
  return kProfileKindNet;
}

std::string ServiceTypeBaseName(std::string_view service_type) {
  const size_t open = service_type.rfind('(');
  std::string_view base = service_type;
  // The character before the parenthesis is cut as well: the space of "echo-TCP (7)", but the "s"
  // of "https(SSL)", which leaves "http" and lets IsWebServiceType match both web types with one
  // name. A parenthesis at index 0 has nothing before it, so "(odd)" stays whole.
  if (open != std::string_view::npos && open > 0) base = service_type.substr(0, open - 1);
  std::string upper(base);
  // The cast matters: toupper is undefined for a negative char, which a UTF-8 byte can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

bool IsWebServiceType(std::string_view service_type) {
  return ServiceTypeBaseName(service_type) == "HTTP";
}

std::string TestPortOf(std::string_view service_type) {
  std::string port = CServiceClient::ServicePortOf(service_type);
  return port.empty() ? "0" : port;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes begin with the bits 10 and are skipped, so E2 82 AC counts once.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool HasInvalidNameCharacter(std::string_view name) {
  return name.find_first_of("'\"") != std::string_view::npos || qx::HasControlCharacter(name);
}

int32_t Milliseconds(std::string_view text) { return ScaleNumberText(text, kScaleThousand); }

bool IsPositiveTime(std::string_view text) { return Milliseconds(text) > 0; }

bool HasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string WholeSecondsText(std::string_view text) {
  return FloatToText(static_cast<float>(TextToLong(text)));
}

bool IsUtilizationThreshold(std::string_view text) {
  // Only the leading integer is judged: "80.5" passes as 80, "0.9" fails as 0.
  const int32_t percent = TextToLong(text);
  return !text.empty() && percent > 0 && percent <= 100;
}

bool IsEmptyUrl(std::string_view url) {
  return url.empty() || qx::EqualsNoCase(url, "http://") || qx::EqualsNoCase(url, "https://");
}

}  // namespace console
