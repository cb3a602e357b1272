// The install folder of the report benchmarks: one web profile, "Bench", with 1,000,000
// POLLLOG rows (a poll of three metrics every minute for about 231 days from 1 January
// 2002, 00:00 UTC), made in a temporary folder or kept at $QX_REPORT_BENCH_DIR (made when
// missing), with a copy of the build's registry that names it. The process's time zone
// becomes UTC. Main thread, once per process.
#ifndef QX_BENCH_POLL_LOG_FOLDER_H_
#define QX_BENCH_POLL_LOG_FOLDER_H_

#include <filesystem>

namespace qxbench {

inline constexpr int kPollRows = 1000000;
inline constexpr char kProfile[] = "Bench";
inline constexpr char kStart[] = "2002/01/01";
// The last day with polls: 333,334 polls a minute apart from 1 January.
inline constexpr char kEnd[] = "2002/08/20";

// Made on the first call; the registry points at it from then on.
const std::filesystem::path& PollLogInstallFolder();

}  // namespace qxbench

#endif  // QX_BENCH_POLL_LOG_FOLDER_H_
