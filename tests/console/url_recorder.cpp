/*
 * Routes the http, https and file addresses given to QDesktopServices to the recorder's Open slot,
 * found by name, until the destructor unregisters all three.
 */
#include "tests/console/url_recorder.h"

#include <QDesktopServices>

namespace qxconsole_test {

UrlRecorder::UrlRecorder() {
  for (const char* scheme : {"http", "https", "file"})
    QDesktopServices::setUrlHandler(scheme, this, "Open");
}

UrlRecorder::~UrlRecorder() {
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

void UrlRecorder::Open(const QUrl& url) { opened_.push_back(url.toString().toStdString()); }

}  // namespace qxconsole_test
