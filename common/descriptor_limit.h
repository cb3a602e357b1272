// The process's descriptor limit: every program that polls or serves many peers at once
// (the engine in whichever program hosts it, the web console) raises its soft limit to
// the hard one before it opens them. Safe from any thread; the limit is the process's.
#ifndef QX_COMMON_DESCRIPTOR_LIMIT_H_
#define QX_COMMON_DESCRIPTOR_LIMIT_H_

#include <cstddef>

namespace qx {

// Raises the soft descriptor limit to the hard one (never lowers it) and answers the
// soft limit in force, at most 2^20; 1,024 when the limit cannot be read.
size_t RaiseDescriptorLimit();

}  // namespace qx

#endif  // QX_COMMON_DESCRIPTOR_LIMIT_H_
