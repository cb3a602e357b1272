// A probe that runs in a child process with a private mount namespace: host-name
// look-ups under a resolver set-up of the test's own, where the resolver reads only a
// hosts file of the test's, or asks only a name server that never answers; or a machine
// whose system folders (a journal's) hold nothing. Needs root (as in CI). Used from the
// test's main thread, before it starts any thread.
#ifndef QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_
#define QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qxtest {

// Runs `probe` where /etc/hosts holds `hosts`, look-ups use that file only and the host
// is called `host_name`; answers what `probe` returned. nullopt, with *why_not set, when
// this machine cannot make such a process (not root, no namespaces): skip the test then.
std::optional<std::string> RunWithHosts(const std::string& hosts, const std::string& host_name,
                                        const std::function<std::string()>& probe,
                                        std::string* why_not);

// Runs `probe` where host names are looked up only at a name server that takes every
// question and never answers, and which the resolver waits for `resolver_seconds` before
// it gives up; the process has a network of its own, its loopback alone. Answers what
// `probe` returned; nullopt, with *why_not set, where such a process cannot be made.
std::optional<std::string> RunWithSilentNameServer(int resolver_seconds,
                                                   const std::function<std::string()>& probe,
                                                   std::string* why_not);

// Runs `probe` where each of `folders` that exists is an empty folder; answers what
// `probe` returned; nullopt, with *why_not set, where such a process cannot be made.
std::optional<std::string> RunWithEmptyFolders(const std::vector<std::string>& folders,
                                               const std::function<std::string()>& probe,
                                               std::string* why_not);

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_PRIVATE_HOSTS_H_
