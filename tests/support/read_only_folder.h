// ReadOnlyFolder: makes a folder unwritable for the calling thread, root included, until
// the object goes. As root it is a read-only bind mount of the folder onto itself in a
// mount namespace of the thread's own (the test's main thread: /proc/self/mountinfo
// then shows it); for other users it is the folder's mode.
#ifndef QX_TESTS_SUPPORT_READ_ONLY_FOLDER_H_
#define QX_TESTS_SUPPORT_READ_ONLY_FOLDER_H_

#include <string>

namespace qxtest {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether the folder is bound onto itself (run as root).
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace qxtest

#endif  // QX_TESTS_SUPPORT_READ_ONLY_FOLDER_H_
