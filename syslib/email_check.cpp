/*
 * Applies the address rules in one pass of cheap position tests, followed by a byte scan and a
 * look at the domain's ends.
 */
#include "syslib/email_check.h"

namespace qxlib {
namespace {

bool IsRefusedByte(unsigned char c) {
  // The gaps between the ranges let "-", "." and "@" through; the last two are judged by position
  // in CheckEmail.
  return (c >= 0x20 && c <= 0x2C) || (c >= 0x3A && c <= 0x3F) || (c >= 0x5B && c <= 0x5E) ||
         c == 0x2F || c == 0x60 || c == 0x7B;
}

}  // namespace

bool CheckEmail(std::string_view email) {
  if (email.empty()) return false;
  const size_t at = email.find('@');
  // Finds the first "." only, which is enough to tell whether one is missing or leads the text.
  const size_t dot = email.find('.');
  if (at == std::string_view::npos || at == 0) return false;
  if (dot == std::string_view::npos || dot == 0) return false;
  if (email.find('@', at + 1) != std::string_view::npos) return false;
  for (char c : email) {
    if (IsRefusedByte(static_cast<unsigned char>(c))) return false;
  }
  // An "@" at the very end makes this start equal to the length, which substr accepts and answers
  // with an empty view.
  const std::string_view domain = email.substr(at + 1);
  // Must come before front() and back(), which are undefined on an empty view.
  if (domain.empty()) return false;
  return domain.front() != '.' && domain.back() != '.';
}

}  // namespace qxlib
