// Page objects: the "src" values found in a saved page, their resolution against the
// page's address and the names they are saved under.
#include "engine/probes/page_objects.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/test_support.h"

namespace engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Found {
  std::vector<std::string> images, embeds;
};

Found Scan(const std::string& page) {
  // Declared before the scanner and so destroyed after it: the page's stream is closed by the time
  // the directory goes.
  qxtest::TempDir dir;
  qxtest::WriteFile(dir.File("page.html"), page);
  CHtmlIncludeScanner scanner;
  Found found;
  EXPECT_TRUE(scanner.Open(dir.File("page.html")));
  EXPECT_TRUE(scanner.Collect(&found.images, &found.embeds));
  return found;
}

TEST(HtmlIncludeScanner, FindsImagesAndEmbeddedObjectsInLowerCase) {
  Found found = Scan(
      "<html><body>\n"
      "<IMG SRC=\"Logo.GIF\" alt=x>\n"
      "<p>text</p><embed src='movie.swf'></embed>\n"
      "<img src=logo.gif>\n"  // the same value again
      "</body></html>\n");
  // The first and third tags differ in case and quotes and become equal only once both are
  // normalised, so repeats must be dropped after that and not on the raw text.
  EXPECT_THAT(found.images, ElementsAre("logo.gif"));
  EXPECT_THAT(found.embeds, ElementsAre("movie.swf"));
}

TEST(HtmlIncludeScanner, ReadsTagsOverLinesAndLaterTagsOfALineFirst) {
  Found found = Scan(
      "<img\n"
      "  src=\"split.gif\" >\n"
      "<img src=a.gif><img src=b.gif><img src=c.gif>\n"
      "<img src=never.gif\n");  // no ">" before the end
  // Lines keep their order, so the split tag stays first; only the three tags sharing a line are
  // reversed. The last tag is dropped because the page ends before its ">".
  EXPECT_THAT(found.images, ElementsAre("split.gif", "c.gif", "b.gif", "a.gif"));
  EXPECT_THAT(found.embeds, IsEmpty());
}

TEST(HtmlIncludeScanner, ReadsALargePageOnce) {
  // A minified page with thousands of images on one line, then a tag whose ">" never
  // comes over many lines: each line is read once, not once per tag or per line joined.
  std::string page;
  // Each of these tags has its ">" on the same line, so the "<img" pass joins no lines; its cost
  // lies in walking one very long line.
  for (int i = 0; i < 5000; ++i) page += "<img src=i" + std::to_string(i) + ".gif>";
  page += "<img src=a.gif><embed src=never.swf\n";
  // The "<embed" pass joins all of these lines while looking for a ">". Searching the joined text
  // from its start each time would make the work grow with the square of the line count.
  for (int i = 0; i < 200000; ++i) page += "text\n";
  Found found = Scan(page);
  // 5000 numbered images and a.gif make 5001. They share one line, so the last tag, a.gif, leads
  // and i0.gif ends the list.
  ASSERT_EQ(found.images.size(), 5001u);
  EXPECT_EQ(found.images.front(), "a.gif");
  EXPECT_EQ(found.images[1], "i4999.gif");
  EXPECT_EQ(found.images.back(), "i0.gif");
  EXPECT_THAT(found.embeds, IsEmpty());
}

TEST(HtmlIncludeScanner, ValuesEndAtTheFirstSpaceAndLoseTheirQuotes) {
  Found found = Scan("<img src=\"a b.gif\"> <img src='X.GIF'> <img alt=none>\n");
  // The first value is cut at its space to "a with one quote, which is then stripped. The tag
  // without "src" yields an empty value and is left out, and the reversed order puts x.gif first.
  EXPECT_THAT(found.images, ElementsAre("x.gif", "a"));
}

TEST(HtmlIncludeScanner, CollectWithoutAPageFails) {
  CHtmlIncludeScanner scanner;
  std::vector<std::string> images, embeds;
  // Open fails, so Collect must report false instead of two empty lists that would look like a
  // page without objects.
  EXPECT_FALSE(scanner.Open("/nonexistent/page.html"));
  EXPECT_FALSE(scanner.Collect(&images, &embeds));
}

TEST(SrcValue, TakesTheFirstSrcAttribute) {
  // The third case nests single quotes inside pairs of double ones: quotes are stripped one by one
  // from each end, in any mixture. "<img src>" has no "=" and gives an empty value.
  struct Case {
    std::string tag, value;
  } cases[] = {
      {"<img src=a.gif>", "a.gif"},
      {"<img src =  \"a.gif\">", "a.gif"},
      {"<img src=\"\"'a.gif'\"\">", "a.gif"},
      {"<img alt=x>", ""},
      {"<img src>", ""},
      {"<img src=>", ">"},  // at least one character is taken
  };
  for (const Case& c : cases) EXPECT_EQ(SrcValue(c.tag), c.value) << c.tag;
}

TEST(ResolveObjectUrl, ResolvesAgainstThePageFolder) {
  struct Case {
    std::string page, entry, url;
  } cases[] = {
      {"http://h/a/b/page.html", "x.gif", "http://h/a/b/x.gif"},
      {"http://h/a/b/page.html", "../x.gif", "http://h/a/x.gif"},
      {"http://h/a/b/page.html", "/x.gif", "http://h/a/b/x.gif"},
      {"http://h/a/b/page.html", "../../../x.gif", "http://h/x.gif"},
      {"http://h/a/b/page.html", "../../../../../x.gif", "http://h/x.gif"},
      {"http://h/a/b/page.html", "img/x.gif", "http://h/a/b/img/x.gif"},
      {"http://h/dir", "x.gif", "http://h/dir/x.gif"},
      {"http://h/dir/", "x.gif", "http://h/dir/x.gif"},
      {"http://h", "x.gif", "http://h/x.gif"},
      {"http://example.com", "x.gif", "http://example.com/x.gif"},
      {"http://h/a/page.html", "https://other/y.png", "https://other/y.png"},
      {"http://h/a/page.html", "file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveObjectUrl(c.entry, c.page), c.url) << c.page << " + " << c.entry;
  }
}

TEST(IsCompleteUrl, NeedsASchemeBeforeAColon) {
  EXPECT_TRUE(IsCompleteUrl("http://h/x.gif"));
  EXPECT_TRUE(IsCompleteUrl("svn+ssh://h/x"));
  EXPECT_FALSE(IsCompleteUrl("x.gif"));
  // This entry does have a colon, but it begins with "/", which cannot start a scheme; the last
  // case fails in the same way on its leading digit.
  EXPECT_FALSE(IsCompleteUrl("/a:b.gif"));
  EXPECT_FALSE(IsCompleteUrl(":x"));
  EXPECT_FALSE(IsCompleteUrl("1http://x"));
}

TEST(ObjectFileName, TakesTheLastSegmentOrAGeneratedName) {
  EXPECT_EQ(ObjectFileName("a/b/c.gif"), "c.gif");
  EXPECT_EQ(ObjectFileName("a/b\\c.gif"), "c.gif");
  EXPECT_EQ(ObjectFileName("c.gif"), "c.gif");
  EXPECT_EQ(ObjectFileName("http://h/a/c.gif"), "c.gif");
  // These entries end in a name that is empty, is "..", or holds a forbidden character. Only the
  // suffix is compared, because the numbers depend on how many names the process has already
  // drawn.
  for (std::string entry : {"pic.gif?v=2", "a/..", "..", "a/", "x/a*b", "x/\"q\"", "x/a|b"}) {
    EXPECT_THAT(ObjectFileName(entry), ::testing::EndsWith(".qx.temp")) << entry;
  }
}

TEST(GeneratedName, CountsEachPartFromZeroTo10000) {
  constexpr uint64_t kPart = 10001;
  EXPECT_EQ(GeneratedName(0), "0.0.0.qx.temp");
  EXPECT_EQ(GeneratedName(1), "0.0.1.qx.temp");
  EXPECT_EQ(GeneratedName(10000), "0.0.10000.qx.temp");
  EXPECT_EQ(GeneratedName(kPart), "0.1.0.qx.temp");
  EXPECT_EQ(GeneratedName(kPart * kPart), "1.0.0.qx.temp");
  EXPECT_EQ(GeneratedName(kPart * kPart * kPart - 1), "10000.10000.10000.qx.temp");
  // One past the largest name wraps to the first, so names are distinct only within one cycle of
  // kPart cubed.
  EXPECT_EQ(GeneratedName(kPart * kPart * kPart), "0.0.0.qx.temp");
}

// The number n of GeneratedName(n).
uint64_t IndexOf(const std::string& name) {
  // Reverses the split into base-10001 digits: 0.1.0 gives (0 * 10001 + 1) * 10001 + 0 = 10001.
  // The count of 3 from sscanf covers the numbers only; the suffix does not affect it.
  unsigned long long a = 0, b = 0, c = 0;
  EXPECT_EQ(std::sscanf(name.c_str(), "%llu.%llu.%llu.qx.temp", &a, &b, &c), 3) << name;
  return (a * 10001 + b) * 10001 + c;
}

TEST(GeneratedName, NextNamesFollowOneAnother) {
  // Drawn in a statement of its own, so that it surely precedes the next name. The test compares
  // neighbours and not fixed names, since other tests in the process may have advanced the
  // counter.
  std::string first = NextGeneratedName();
  EXPECT_EQ(IndexOf(NextGeneratedName()), IndexOf(first) + 1);
  EXPECT_EQ(GeneratedName(IndexOf(first)), first);
}

}  // namespace
}  // namespace engine
