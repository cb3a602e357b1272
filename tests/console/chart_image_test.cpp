// Chart image files: a ".jpg" path (any case, in a folder with capital letters) gets a
// JPEG of the chart's size and no BMP; another path gets a 24-bit BMP under its own
// name; the JPEG writer's errors; a folder that does not exist.
#include "console/logs/chart_image.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <cstdint>
#include <string>

#include "tests/support/test_support.h"

namespace qxconsole_test {
namespace {

using console::ConvertBitmapToJpeg;
using console::SaveChartImage;
using console::WriteJpegFile;

// The line on row 40 lies above the middle, so an image stored upside down would show white at
// (10, 40) and be caught. The width of 301 needs padded rows in a 24-bit bitmap: 301 * 3 = 903
// bytes, rounded up to 904.
QImage Chart() {
  QImage image(301, 173, QImage::Format_ARGB32);
  image.fill(Qt::white);
  for (int x = 0; x < 150; ++x) image.setPixelColor(x, 40, QColor(200, 20, 20));
  return image;
}

bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

// Adds up the bytes lowest first: 2D 01 00 00 gives 45 + (1 << 8) = 301. The cast through unsigned
// char matters for bytes above 7F, such as AD for the height 173, which a signed char would extend
// with one bits. The caller must make sure that at + width lies inside the string and that width
// is at most 4.
uint32_t LittleEndian(const std::string& bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

TEST(ChartImageTest, JpegPathsGetAJpegOfTheChartsSizeAndNoBitmap) {
  qxtest::TempDir dir;
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("Install/Reports"))));
  // The last name holds ".jpg" twice, so a path cut at the first match would write the wrong file.
  for (const std::string name : {"RT_web_Summary.jpg", "Upper.JPG", "a.jpg.x.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File("Install/Reports/" + name);
    ASSERT_TRUE(SaveChartImage(Chart(), path));
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage read = reader.read();
    EXPECT_EQ(read.size(), Chart().size());
    EXPECT_FALSE(Exists(path.substr(0, path.size() - 4) + ".bmp"));
  }
  // Three files for three names: a leftover under some other name would raise the count.
  EXPECT_EQ(QDir(QString::fromStdString(dir.File("Install/Reports"))).entryList(QDir::Files).size(),
            3);
}

TEST(ChartImageTest, OtherPathsGetA24BitBitmapUnderTheirOwnName) {
  qxtest::TempDir dir;
  const std::string path = dir.File("export.png");
  ASSERT_TRUE(SaveChartImage(Chart(), path));
  const std::string bytes = qxtest::ReadFile(path);
  // 54 bytes are the 14-byte file header and the 40-byte info header. The check has to stop the
  // test, because the reads below index the string without a bounds check.
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(LittleEndian(bytes, 2, 4), bytes.size());
  EXPECT_EQ(LittleEndian(bytes, 18, 4), 301u);
  EXPECT_EQ(LittleEndian(bytes, 22, 4), 173u);
  EXPECT_EQ(LittleEndian(bytes, 28, 2), 24u);
  // Compression 0 means plain, uncompressed pixels, so the colour below can be compared exactly.
  EXPECT_EQ(LittleEndian(bytes, 30, 4), 0u);
  EXPECT_EQ(QImage(QString::fromStdString(path)).pixelColor(10, 40), QColor(200, 20, 20));
}

TEST(ChartImageTest, SavingIntoAMissingFolderFails) {
  qxtest::TempDir dir;
  EXPECT_FALSE(SaveChartImage(Chart(), dir.File("missing/x.jpg")));
  EXPECT_FALSE(SaveChartImage(QImage(), dir.File("empty.jpg")));
  EXPECT_FALSE(Exists(dir.File("empty.bmp")));
  EXPECT_FALSE(ConvertBitmapToJpeg(dir.File("none.bmp"), dir.File("none.jpg")));
  EXPECT_FALSE(Exists(dir.File("none.jpg")));
}

TEST(ChartImageTest, JpegWriterErrors) {
  qxtest::TempDir dir;
  const std::string out = dir.File("out.jpg");
  const std::string missing = dir.File("missing/out.jpg");
  struct Case {
    QImage image;
    int quality;
    std::string path;
    std::string error;
  };
  // Each case breaks one argument only. 101 and -1 lie just outside the quality range.
  for (const Case& c :
       {Case{Chart(), 101, out, "Invalid input data"}, Case{Chart(), -1, out, "Invalid input data"},
        Case{QImage(), 80, out, "Invalid input data"}, Case{Chart(), 80, "", "Invalid input data"},
        Case{Chart(), 80, missing, "Cannot open " + missing}}) {
    SCOPED_TRACE(c.error + " " + std::to_string(c.quality));
    std::string error = "before";
    EXPECT_FALSE(WriteJpegFile(c.image, c.quality, c.path, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(Exists(out));
  }
  // Image, quality and path are valid here, so the missing error string alone makes the call fail.
  EXPECT_FALSE(WriteJpegFile(Chart(), 80, out, nullptr));
  std::string error = "before";
  // 100 is the highest quality taken; success also empties the error text left from before.
  EXPECT_TRUE(WriteJpegFile(Chart(), 100, out, &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), Chart().size());
}

}  // namespace
}  // namespace qxconsole_test
