// The syntax check of e-mail addresses that the forms apply before storing one. A pure
// function; safe from any thread.
#ifndef QX_SYSLIB_EMAIL_CHECK_H_
#define QX_SYSLIB_EMAIL_CHECK_H_

#include <string_view>

namespace qxlib {

// True when `email` holds exactly one "@", not first, with a non-empty part after it
// that neither begins nor ends with "."; holds a "." that is not first (before or after
// the "@"); and holds none of the bytes that cannot stand in an address (blank and
// !"#$%&'()*+,/:;<=>?[\]^`{). Bytes from 0x80 up, and control bytes, pass.
bool CheckEmail(std::string_view email);

}  // namespace qxlib

#endif  // QX_SYSLIB_EMAIL_CHECK_H_
