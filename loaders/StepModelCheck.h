// Checks of a STEP model that Open CASCADE's reader has parsed, before its transfer of
// shapes: the transfer dereferences what a broken entity leaves null, and recurses
// once per level of the assembly.
#pragma once

#include <XSControl_WorkSession.hxx>

#include <string>
#include <vector>

namespace zot::tool {

// What the reader found wrong in the header of the file `session` read (its
// FILE_NAME and the like), each message once as the reader wrote it: the header says
// nothing the load uses, so these are warnings, never refusals. Reads the header
// again, alone.
std::vector<std::string> StepHeaderFailures(const Handle(XSControl_WorkSession) & session);

// "" when the reader's load check of the model `session` holds found no syntax error,
// no reference to an entity that does not exist and no entity of the shapes or the
// assembly structure that failed to read (presentation entities may fail: their
// failures cost a colour at worst) beyond those of its header; else the first few failures with
// their entity labels and how many there were.
std::string StepLoadFailures(const Handle(XSControl_WorkSession) & session);

// "" when the products of the model, nested by its NEXT_ASSEMBLY_USAGE_OCCURRENCEs,
// form no cycle and no chain longer than kMaxInstanceDepth; else what is wrong, with
// the product's entity label. Time and memory linear in the model.
std::string StepAssemblyNestingProblem(const Handle(XSControl_WorkSession) & session);

// Both checks above: "" or what is wrong, "not valid STEP: ..." for a failed load.
std::string StepModelProblem(const Handle(XSControl_WorkSession) & session);

}  // namespace zot::tool
