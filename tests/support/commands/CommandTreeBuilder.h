// Builds a command tree from the command markup the conversion grammar writes, for tests that resolve
// queries before the linguistic engine exists:
//   <note><conversion><convert-from value="3" unit="ft"/><convert-to unit="m"/></conversion></note>
// Tags and attributes as the grammar uses them: note, conversion, convert-from (value: an arithmetic
// expression, evaluated as a query's amount is; unit), convert-to (unit), convert-unit (unit),
// convert-category (category: an internal category name). An absent attribute leaves the field unset.
#pragma once

#include "model/commands/QVCommandNode.h"

#include <memory>
#include <string_view>

namespace testsupport {

// The root node of the markup. Malformed XML or a tag outside the list throws std::runtime_error.
std::shared_ptr<QVCommandNode> commandTreeFromXML(std::string_view xml);

// The same tree resolved by a command processor.
std::shared_ptr<QVCommandNode> resolvedCommandTreeFromXML(std::string_view xml);

}  // namespace testsupport
