// How the page host shares its descriptor limit among connections and the files its
// answers are read from. Call it at the start, before the host's threads.
#ifndef QX_WEB_HOST_DESCRIPTOR_LIMIT_H_
#define QX_WEB_HOST_DESCRIPTOR_LIMIT_H_

#include <cstddef>

namespace webhost {

// What the descriptor limit leaves room for (raising the soft limit to the hard one
// first), keeping descriptors for the host itself and for what each of `workers` pages at
// once opens (its database connection, the registry, report files): connections, and
// answers read from files while their clients read them, each keeping its file's
// descriptor beside its connection's (a quarter of what is left). Both 0 when the limit
// leaves none.
struct DescriptorShares {
  size_t connections = 0;
  size_t body_sources = 0;
};
DescriptorShares SharesOfDescriptorLimit(int workers);

}  // namespace webhost

#endif  // QX_WEB_HOST_DESCRIPTOR_LIMIT_H_
