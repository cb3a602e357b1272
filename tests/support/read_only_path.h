// ReadOnlyPath: makes a folder or a file unwritable for the calling thread, root
// included, until the object goes. As root it is a read-only bind mount of the path onto
// itself in a mount namespace of the thread's own (the test's main thread:
// /proc/self/mountinfo then shows it); for other users it is the path's mode without its
// write bits.
#ifndef QX_TESTS_SUPPORT_READ_ONLY_PATH_H_
#define QX_TESTS_SUPPORT_READ_ONLY_PATH_H_

#include <sys/types.h>

#include <string>

namespace qxtest {

class ReadOnlyPath {
 public:
  explicit ReadOnlyPath(std::string path);
  ~ReadOnlyPath();
  ReadOnlyPath(const ReadOnlyPath&) = delete;
  ReadOnlyPath& operator=(const ReadOnlyPath&) = delete;

  // Whether the path is bound onto itself (run as root).
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  mode_t mode_ = 0;
  bool mounted_ = false;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_READ_ONLY_PATH_H_
