#include "web/host/client_key.h"

#include <boost/asio/ip/address.hpp>

namespace webhost {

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
  for (size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return boost::asio::ip::address_v6(bytes).to_string() + std::string(zone) + "/64";
}

}  // namespace webhost
