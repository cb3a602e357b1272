// The constant initial state of the Blowfish cipher. Read-only data; safe from any thread.
#ifndef QX_SYSLIB_BLOWFISH_TABLES_H_
#define QX_SYSLIB_BLOWFISH_TABLES_H_

#include <cstdint>

namespace qxlib {

inline constexpr int kBlowfishRounds = 16;

extern const uint32_t kInitialP[kBlowfishRounds + 2];
extern const uint32_t kInitialS[4][256];

}  // namespace qxlib

#endif  // QX_SYSLIB_BLOWFISH_TABLES_H_
