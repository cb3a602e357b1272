#include "web/host/client_key.h"

#include <algorithm>
#include <array>

#include <boost/asio/ip/address.hpp>

namespace webhost {

namespace {

// The first 96 bits of the well-known prefix of IPv4 addresses translated to IPv6,
// 64:ff9b::/96: an IPv4 client seen through a translator carries its address in the last
// 32 bits.
constexpr std::array<unsigned char, 12> kTranslated = {0, 0x64, 0xff, 0x9b};

}  // namespace

std::string ClientKey(std::string_view address) {
  const size_t percent = address.find('%');
  const std::string_view zone =
      percent == std::string_view::npos ? std::string_view() : address.substr(percent);
  boost::system::error_code ec;
  const auto parsed = boost::asio::ip::make_address(address.substr(0, percent), ec);
  if (ec) return std::string(address);
  if (parsed.is_v4()) return zone.empty() ? parsed.to_string() : std::string(address);
  const auto v6 = parsed.to_v6();
  if (v6.is_v4_mapped() && zone.empty()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  }
  auto bytes = v6.to_bytes();
  if (zone.empty() && std::equal(kTranslated.begin(), kTranslated.end(), bytes.begin())) {
    return boost::asio::ip::address_v4({bytes[12], bytes[13], bytes[14], bytes[15]}).to_string();
  }
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + std::string(zone) + "/64";
}

}  // namespace webhost
