// HtmlReportWriter: the HTML page of one report (heading, a table with a header row and
// data rows, footer). Lines collect in memory and reach the file in pieces of 101 lines
// and at Close; every line ends in CR LF. Every text put into the page is HTML-encoded.
// One writer is used by one thread.
#ifndef QX_REPORT_HTML_REPORT_WRITER_H_
#define QX_REPORT_HTML_REPORT_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qxreport {

// `text` safe as the content of an HTML element or a quoted attribute: & < > " and '
// become character references.
std::string HtmlEncode(std::string_view text);

class HtmlReportWriter {
 public:
  HtmlReportWriter() = default;
  // Closes a file still open.
  ~HtmlReportWriter();
  HtmlReportWriter(const HtmlReportWriter&) = delete;
  HtmlReportWriter& operator=(const HtmlReportWriter&) = delete;

  // The range texts as the caller passed them; the heading shows their first ten
  // characters.
  void SetDates(std::string start_text, std::string end_text);
  // Creates or empties the file and starts the page; an empty print date stands for the
  // current local time. False (nothing written) when the file cannot be created.
  bool Open(const std::string& path, const std::string& title, const std::string& print_date);
  void WriteHeading(std::string_view profile_name, std::string_view title);
  // The table's header row; its cell count sets the cell width, 760 / count.
  void WriteHeaderRow(const std::vector<std::string>& cells);
  void WriteRow(const std::vector<std::string>& cells);
  void WriteFooter();
  // Writes the lines left and closes the file. False when any write to the file failed
  // (the failure is logged); true when no file was open.
  bool Close();

  // A header or heading text for the page: HTML-encoded, and each "^" a line break.
  static std::string Escape(std::string_view text);

 private:
  // Adds a line; when 100 lines were already waiting, the buffer with it goes to the file.
  void WriteLine(std::string_view line);
  // Writes the buffer to the file and flushes it.
  void Flush();

  std::string end_text_;
  std::string start_text_;
  std::string cell_width_;
  int32_t line_count_ = 0;
  FILE* file_ = nullptr;
  std::string path_;
  bool write_failed_ = false;
  int32_t column_count_ = 0;
  std::string print_date_;
  std::string buffer_;
};

}  // namespace qxreport

#endif  // QX_REPORT_HTML_REPORT_WRITER_H_
