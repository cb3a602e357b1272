// The CSV text of the files the system writes (report files, the console's log exports):
// fields joined by ","; a field that holds ",", a double quote, CR or LF is put in double
// quotes with its quotes doubled, so a reader gets every field back as it was. Pure
// functions, any thread.
#ifndef QX_COMMON_CSV_TEXT_H_
#define QX_COMMON_CSV_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace qx {

// One field as it stands in a CSV line.
inline std::string CsvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (char c : field) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

// The fields as one CSV line, without its line end.
inline std::string CsvRecord(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line;
}

}  // namespace qx

#endif  // QX_COMMON_CSV_TEXT_H_
