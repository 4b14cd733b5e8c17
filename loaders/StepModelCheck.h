// Checks of a STEP model that Open CASCADE's reader has parsed, before its transfer of
// shapes: the transfer dereferences what a broken entity leaves null, and recurses
// once per level of the assembly.
#pragma once

#include <XSControl_WorkSession.hxx>

#include <cstddef>
#include <map>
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

// What the products of one file expand to, counted on the parsed model before any
// shape is transferred.
struct StepOccurrences {
  std::size_t tops = 0;  // product definitions that no NEXT_ASSEMBLY_USAGE_OCCURRENCE holds
  // The occurrences of the tops and of everything below them, every occurrence of a
  // shared sub-assembly counted again; saturated at the cap it was measured against + 1.
  std::size_t instances = 0;
  int levels = 0;  // the longest chain of products from a top down, the top included
  bool throughReferences = false;  // some product's content is another file's
};

// The occurrences of the model `session` holds. A product definition in `external`
// (by entity number) stands for the file it refers to: its content is that file's,
// counted as the reader settles it (a file of one top in place of the definition,
// the tops of any other below it). REQUIRES: StepAssemblyNestingProblem accepted the
// model. Time and memory linear in the model.
StepOccurrences CountStepOccurrences(const Handle(XSControl_WorkSession) & session,
                                     const std::map<int, StepOccurrences>& external,
                                     std::size_t cap);

// The refusal of an assembly whose occurrences expand beyond `cap` instances.
std::string StepInstanceCapProblem(std::size_t cap);

}  // namespace zot::tool
