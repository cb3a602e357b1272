// QueryRecordsetPath: reads one value of a shaped recordset by a path text, a
// FieldPath, so that the profile loader need not walk chapters and filters by hand:
//   "SVNAME"                               a field of the current row
//   "rsPort.STSERV"                        a field of a chapter of the current row (the
//                                          chapter's first row); steps may repeat
//   "rsUrl.SPVALUE:PDDESC='Data Source'"   the non-empty values of the rows that match
//                                          the criteria, joined by ","
// The first "." (after the first character) makes a chapter step, so criteria values
// must not hold one; otherwise the first ":" (after the first character) starts the
// criteria. Stateless; used on the thread that owns the recordset. The console reads
// its paths with the same walker (EvaluateRecordsetPath).
#ifndef QX_ENGINE_FIELD_PATH_H_
#define QX_ENGINE_FIELD_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/recordset.h"

namespace engine {

// The text the path names, or the empty text when anything fails: no recordset, an
// unknown chapter or field, no current row, bad criteria, a Null value anywhere among
// the values read. A filtered read leaves that filter set on the recordset it ran on and
// the recordset after its last row; every chapter step opens a fresh chapter, so a
// filter never narrows a later read through the parent.
std::string QueryRecordsetPath(const com::ComPtr<ado::Recordset>& recordset, std::string_view path);

// The same walk, but every failure throws com::Error (a Null value among them) for the
// caller to map, and with `keep_empty_values` the criteria form joins empty values too
// ("a,,b"; only a leading "," of the joined text is dropped).
std::string EvaluateRecordsetPath(ado::Recordset& recordset, std::string_view path,
                                  bool keep_empty_values);

// The values the walk joins, each whole: one for a field, one per matching row (empty
// ones included) for criteria, none when no row matches. Failures throw as above.
std::vector<std::string> EvaluateRecordsetPathValues(ado::Recordset& recordset,
                                                     std::string_view path);

}  // namespace engine

#endif  // QX_ENGINE_FIELD_PATH_H_
