// Internal: the SHAPE command of hierarchical reads, split into its statements and
// relations (see Connection::OpenRecordset). Pure functions; usable from any thread.
#ifndef QX_PLATFORM_ADO_SHAPE_COMMAND_H_
#define QX_PLATFORM_ADO_SHAPE_COMMAND_H_

#include <string>
#include <string_view>
#include <vector>

namespace ado::internal {

struct ShapeRelation {
  std::string parent_column;
  std::string child_column;
};

struct ShapeClause {
  std::string command;  // the child statement, between the braces
  std::string name;     // the chapter field
  std::vector<ShapeRelation> relations;
};

struct ShapeCommand {
  std::string parent;
  std::vector<ShapeClause> clauses;
};

// Whether the text starts with the word SHAPE (any case, after blanks).
bool IsShapeCommand(std::string_view text);
// Splits a SHAPE command; throws com::Error (kErrEngine) naming what is wrong.
ShapeCommand ParseShapeCommand(std::string_view text);

}  // namespace ado::internal

#endif  // QX_PLATFORM_ADO_SHAPE_COMMAND_H_
