// Chart image files: a chart's picture saved as a 24-bit BMP and, for a ".jpg" path,
// converted into a JPEG of quality 80 through Qt's image writers (whose errors come
// back as results; nothing here ends the process). Free functions without state: any
// thread, as long as no two calls write the same path at once.
#ifndef QX_CONSOLE_LOGS_CHART_IMAGE_H_
#define QX_CONSOLE_LOGS_CHART_IMAGE_H_

#include <QImage>
#include <string>

namespace console {

// Writes `image` as an uncompressed 24-bit BMP file at `path` (created or replaced).
// False when the image is empty or the file cannot be written.
bool WriteBitmapFile(const QImage& image, const std::string& path);

// Writes `image` as a JPEG file of `quality` (0-100) at `path`. On failure `*error`
// holds "Invalid input data" (no image, quality out of range, empty path),
// "Cannot open " + path, or the writer's own text, and no file is left behind; on
// success it is emptied. False also when `error` is null.
bool WriteJpegFile(const QImage& image, int quality, const std::string& path, std::string* error);

// Reads the BMP file at `bmp_path` and writes it as a JPEG of quality 80 at
// `jpeg_path`. False when the BMP cannot be read or the JPEG cannot be written.
bool ConvertBitmapToJpeg(const std::string& bmp_path, const std::string& jpeg_path);

// Saves a chart's picture. A path ending in ".jpg" (any case) gets the BMP first, under
// the same name ending in ".bmp", then the JPEG, and the BMP is deleted when the JPEG
// was written; any other path gets the BMP under its own name. True once the BMP was
// written, whether or not the JPEG was. The path's letters are kept as they are.
bool SaveChartImage(const QImage& image, const std::string& path);

}  // namespace console

#endif  // QX_CONSOLE_LOGS_CHART_IMAGE_H_
