// UrlRecorder: takes the http and https addresses that the console opens (instead of a
// browser) for the life of the object, and records them. Main thread only.
#ifndef QX_TESTS_CONSOLE_URL_RECORDER_H_
#define QX_TESTS_CONSOLE_URL_RECORDER_H_

#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

namespace qxconsole_test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  UrlRecorder();
  ~UrlRecorder() override;

  const std::vector<std::string>& opened() const { return opened_; }

 public slots:
  void Open(const QUrl& url);

 private:
  std::vector<std::string> opened_;
};

}  // namespace qxconsole_test

#endif  // QX_TESTS_CONSOLE_URL_RECORDER_H_
