#include "platform/log/once_per_cause.h"

#include "platform/log/log.h"

namespace qxlog {

// The lines are written under the lock, so that they stand in the order of the changes.

bool OncePerCause::Fault(std::string_view subject, std::string_view warning) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = said_.find(subject);
  if (found == said_.end()) {
    said_.emplace(std::string(subject), std::string(warning));
  } else if (found->second != warning) {
    found->second = std::string(warning);
  } else {
    return false;
  }
  Warning(warning);
  return true;
}

bool OncePerCause::Cleared(std::string_view subject, std::string_view recovery) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = said_.find(subject);
  if (found == said_.end()) return false;
  said_.erase(found);
  Info(recovery);
  return true;
}

}  // namespace qxlog
