/*
 * Builds a report page line by line: the page methods assemble markup, WriteLine collects it in a
 * buffer, and Flush moves the buffer to the file. The markup is split between methods, so the
 * calls go Open, WriteHeading, WriteHeaderRow, WriteRow for the data, WriteFooter, Close; a table
 * opened by one is closed by another. A write error does not interrupt the caller: write_failed_
 * remembers it and Close reports it.
 */
#include "report/html_report_writer.h"

#include <cerrno>
#include <cstring>

#include "platform/com/variant.h"
#include "platform/log/log.h"

namespace qxreport {
namespace {

constexpr int32_t kLinesPerPiece = 100;
constexpr int32_t kTableWidth = 760;

// The first `count` bytes of `text`, not cutting a UTF-8 character in two.
std::string_view Leading(std::string_view text, size_t count) {
  // Past this test text[count] exists; it is the first byte to be dropped. If it is a continuation
  // byte, the cut falls inside a character and moves back: with a two-byte character at indexes 9
  // and 10, a count of 10 becomes 9.
  if (text.size() <= count) return text;
  while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  return text.substr(0, count);
}

}  // namespace

std::string HtmlEncode(std::string_view text) {
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        encoded += "&amp;";
        break;
      case '<':
        encoded += "&lt;";
        break;
      case '>':
        encoded += "&gt;";
        break;
      case '"':
        encoded += "&quot;";
        break;
      case '\'':
        encoded += "&#39;";
        break;
      default:
        encoded += c;
    }
  }
  return encoded;
}

std::string HtmlReportWriter::Escape(std::string_view text) {
  // Encoding comes first; the other way round, the inserted break tag would itself be encoded.
  // HtmlEncode adds no caret, so each one found below was in the text.
  std::string encoded = HtmlEncode(text);
  std::string escaped;
  for (char c : encoded) {
    if (c == '^') {
      escaped += "<br>";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

HtmlReportWriter::~HtmlReportWriter() { Close(); }

// Open leaves these texts alone, so they may be set before it, but WriteHeading reads them and
// must come later.
void HtmlReportWriter::SetDates(std::string start_text, std::string end_text) {
  start_text_ = std::move(start_text);
  end_text_ = std::move(end_text);
}

bool HtmlReportWriter::Open(const std::string& path, const std::string& title,
                            const std::string& print_date) {
  Close();
  // Binary mode keeps the C library from translating the CR LF that WriteLine adds.
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    qxlog::Error("report: cannot create the HTML report " + path + ": " + std::strerror(errno));
    return false;
  }
  path_ = path;
  write_failed_ = false;
  line_count_ = 0;
  buffer_.clear();
  WriteLine("<html>");
  // Taken once and kept, so that the title and the heading show the same time.
  print_date_ = print_date.empty() ? com::Date::Now().ToText() : print_date;
  WriteLine("<head>");
  WriteLine("<title>Quolvanix Report - " + HtmlEncode(title) + "(" + HtmlEncode(print_date_) +
            ")</title>");
  WriteLine("</head>");
  return true;
}

void HtmlReportWriter::WriteHeading(std::string_view profile_name, std::string_view title) {
  WriteLine("<body>");
  WriteLine("<table align='center' border='0' cellpadding='0' cellspacing='0' width='580'>");
  WriteLine("<tr> ");
  WriteLine("<td><b><font size='4' face='Arial' color='#FF6600'>" + HtmlEncode(title) +
            "</font></b> ");
  WriteLine("<hr>");
  WriteLine("</td>");
  WriteLine("</tr>");
  WriteLine("<tr> ");
  WriteLine("<td><b><font face='Arial' size='2'>Report Print Date:&nbsp; " + Escape(print_date_) +
            "<br>");
  WriteLine("  Start Date:&nbsp;" + HtmlEncode(Leading(start_text_, 10)) + "<br>");
  WriteLine("  End Date:&nbsp;" + HtmlEncode(Leading(end_text_, 10)) + "<br>");
  WriteLine("  Profile:&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp; <font color='#0000FF'>" +
            Escape(profile_name) + "</font></font></b></td>");
  WriteLine("</tr>");
}

void HtmlReportWriter::WriteHeaderRow(const std::vector<std::string>& cells) {
  column_count_ = static_cast<int32_t>(cells.size());
  // Whole-number division: three cells get 253 each. WriteRow reuses this width and does not
  // compute its own.
  cell_width_ = std::to_string(column_count_ == 0 ? 0 : kTableWidth / column_count_);
  WriteLine("\t<tr> ");
  WriteLine("<td> <br>");
  WriteLine("<table border='1' cellspacing='0' cellpadding='1' align='center' width='760'>");
  WriteLine("<tr>");
  for (const std::string& cell : cells) {
    WriteLine("<td align='center' bgcolor='#FFCC00' nowrap valign='middle' width='" + cell_width_ +
              "'><font face='Arial' size='2'>" + Escape(cell) + "</font></td>");
  }
  WriteLine("<TR>");
  for (int32_t i = 0; i < column_count_; ++i) {
    WriteLine("<TD width='" + cell_width_ + "'  bgcolor='#FFFFCC'>&nbsp;</TD>");
  }
  WriteLine("</TR>");
}

void HtmlReportWriter::WriteRow(const std::vector<std::string>& cells) {
  column_count_ = static_cast<int32_t>(cells.size());
  WriteLine("<tr>");
  for (const std::string& cell : cells) {
    WriteLine("<td align='center' width='" + cell_width_ +
              "'  bgcolor='#FFFFCC'><font face='Arial' size='1'>" + HtmlEncode(cell) +
              "</font></td>");
  }
}

void HtmlReportWriter::WriteFooter() {
  // Closes the inner table with its cell and row from WriteHeaderRow, adds one last row, then
  // closes the outer table and the body begun in WriteHeading.
  for (const char* line : {"\t\t</table>", "<p>&nbsp;</p>", "</td>", "</tr>", "<tr> ", "<td> ",
                           "<hr>", "<font size='1' face=arial><a href=''></a></font> ",
                           "<p>&nbsp;</p>", "</td>", "</tr>", "</table>", "</body>", "</html>"}) {
    WriteLine(line);
  }
}

bool HtmlReportWriter::Close() {
  if (file_ == nullptr) return true;
  Flush();
  // fclose stands first in the condition, so it runs even after a failed write; the second test
  // only prevents a second log entry.
  if (std::fclose(file_) != 0 && !write_failed_) {
    qxlog::Error("report: cannot write the HTML report " + path_ + ": " + std::strerror(errno));
    write_failed_ = true;
  }
  file_ = nullptr;
  return !write_failed_;
}

void HtmlReportWriter::WriteLine(std::string_view line) {
  buffer_ += line;
  buffer_ += "\r\n";
  // The count is compared before it grows: the 101st line finds 100 and triggers the flush.
  if (line_count_++ >= kLinesPerPiece) Flush();
}

void HtmlReportWriter::Flush() {
  if (file_ != nullptr && !write_failed_ && !buffer_.empty()) {
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size() ||
        std::fflush(file_) != 0) {
      qxlog::Error("report: cannot write the HTML report " + path_ + ": " + std::strerror(errno));
      write_failed_ = true;
    }
  }
  // Emptied after a failure too, so that later lines do not pile up in memory.
  buffer_.clear();
  line_count_ = 0;
}

}  // namespace qxreport
