// Host-name look-ups under a hosts file of the test's own: a probe runs in a child
// process with a private mount and host-name namespace, where the resolver reads only
// that file and the machine has the name the test gives. Needs root (as in CI). Used
// from the test's main thread, before it starts any thread.
#ifndef QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_
#define QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_

#include <functional>
#include <optional>
#include <string>

namespace qxtest {

// Runs `probe` where /etc/hosts holds `hosts`, look-ups use that file only and the host
// is called `host_name`; answers what `probe` returned. nullopt, with *why_not set, when
// this machine cannot make such a process (not root, no namespaces): skip the test then.
std::optional<std::string> RunWithHosts(const std::string& hosts, const std::string& host_name,
                                        const std::function<std::string()>& probe,
                                        std::string* why_not);

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_
