/*
 * Saves chart pictures through Qt's image writers. SaveChartImage picks the route by the path's
 * ending; for a JPEG it writes the BMP, then ConvertBitmapToJpeg reads that file back, so the JPEG
 * is made from the file on disk and not from the picture in memory.
 */
#include "console/logs/chart_image.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

namespace console {
namespace {

constexpr int kJpegQuality = 80;

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

bool EndsWithJpg(const std::string& path) {
  return ToQString(path).endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
}

}  // namespace

bool WriteBitmapFile(const QImage& image, const std::string& path) {
  if (image.isNull() || path.empty()) return false;
  // Qt's BMP writer stores every image deeper than 8 bits with 24 bits a pixel.
  QImageWriter writer(ToQString(path), "bmp");
  // RGB32 is deeper than 8 bits, so an indexed or grey picture also takes the writer's 24-bit
  // route.
  return writer.write(image.convertToFormat(QImage::Format_RGB32));
}

bool WriteJpegFile(const QImage& image, int quality, const std::string& path, std::string* error) {
  if (error == nullptr) return false;
  if (image.isNull() || quality < 0 || quality > 100 || path.empty()) {
    *error = "Invalid input data";
    return false;
  }
  // Emptied only after the input checks; each later failure sets its own text.
  error->clear();
  QFile file(ToQString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    *error = "Cannot open " + path;
    return false;
  }
  QImageWriter writer(&file, "jpeg");
  writer.setQuality(quality);
  if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
    *error = writer.errorString().toStdString();
    file.close();
    // Opening truncated whatever stood at this path, so after a failed write only a partial file
    // can be left to remove.
    file.remove();
    return false;
  }
  file.close();
  return true;
}

bool ConvertBitmapToJpeg(const std::string& bmp_path, const std::string& jpeg_path) {
  QImageReader reader(ToQString(bmp_path), "bmp");
  const QImage picture = reader.read();
  if (picture.isNull()) return false;
  std::string error;
  return WriteJpegFile(picture, kJpegQuality, jpeg_path, &error);
}

bool SaveChartImage(const QImage& image, const std::string& path) {
  // The ending is four characters long, which the cut below relies on: "a.JPG" becomes "a" and
  // then "a.bmp".
  if (!EndsWithJpg(path)) return WriteBitmapFile(image, path);
  // Only the ending changes: a folder whose name holds ".jpg" stays the same folder.
  const std::string bmp_path = path.substr(0, path.size() - 4) + ".bmp";
  if (!WriteBitmapFile(image, bmp_path)) return false;
  if (ConvertBitmapToJpeg(bmp_path, path)) QFile::remove(ToQString(bmp_path));
  return true;
}

}  // namespace console
