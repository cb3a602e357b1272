/*
 * Splits a SHAPE command into the parent statement and one clause per appended child, without
 * looking into the SQL itself. The parser reads left to right through one scanner, which Braced
 * moves past each braced statement, so the order of the calls is the grammar.
 */
#include "platform/ado/shape_command.h"

#include "platform/ado/text_scanner.h"
#include "platform/ado/values.h"

namespace ado::internal {
namespace {

// The statement between braces; quoted texts and names may hold braces.
std::string Braced(TextScanner& scan) {
  scan.Expect('{');
  std::string_view text = scan.text();
  const size_t start = scan.pos();
  size_t pos = start;
  // Braces are not counted: the first '}' outside quotes or brackets ends the statement.
  while (pos < text.size() && text[pos] != '}') {
    char c = text[pos];
    if (c == '\'' || c == '"' || c == '[') {
      size_t end = text.find(c == '[' ? ']' : c, pos + 1);
      if (end == std::string_view::npos) scan.Fail("a quoted text is not closed");
      pos = end + 1;  // a doubled quote reads as two quoted texts in a row
    } else {
      ++pos;
    }
  }
  if (pos >= text.size()) scan.Fail("'}' is expected");
  scan.set_pos(pos + 1);
  return std::string(text.substr(start, pos - start));
}

}  // namespace

bool IsShapeCommand(std::string_view text) {
  TextScanner scan(text, "SHAPE command", TextScanner::Errors::kEngine);
  return scan.Keyword("shape");
}

ShapeCommand ParseShapeCommand(std::string_view text) {
  TextScanner scan(text, "SHAPE command", TextScanner::Errors::kEngine);
  ShapeCommand shape;
  scan.ExpectKeyword("shape");
  shape.parent = Braced(scan);
  if (scan.Keyword("append")) {
    do {
      ShapeClause clause;
      scan.Expect('(');
      clause.command = Braced(scan);
      // The result is ignored because AS is optional before the name.
      scan.Keyword("as");
      clause.name = scan.Name();
      scan.ExpectKeyword("relate");
      do {
        ShapeRelation relation;
        relation.parent_column = scan.Name();
        scan.ExpectKeyword("to");
        relation.child_column = scan.Name();
        clause.relations.push_back(std::move(relation));
      } while (scan.Take(','));
      scan.Expect(')');
      shape.clauses.push_back(std::move(clause));
    } while (scan.Take(','));
  }
  // Without APPEND the clause list stays empty, and other trailing text fails here.
  if (!scan.AtEnd()) scan.Fail("the command goes on after its end");
  return shape;
}

}  // namespace ado::internal
