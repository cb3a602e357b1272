// How many connections the page host can keep open within its descriptor limit. Call it
// at the start, before the host's threads.
#ifndef QX_WEB_HOST_DESCRIPTOR_LIMIT_H_
#define QX_WEB_HOST_DESCRIPTOR_LIMIT_H_

#include <cstddef>

namespace webhost {

// The most connections the descriptor limit leaves room for (raising the soft limit to
// the hard one first), keeping descriptors for the host itself and for what each of
// `workers` pages at once opens (its database connection, the registry, report files);
// 0 when the limit leaves none.
size_t ConnectionsFromDescriptorLimit(int workers);

}  // namespace webhost

#endif  // QX_WEB_HOST_DESCRIPTOR_LIMIT_H_
