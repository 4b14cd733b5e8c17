// The assembly structure of a parsed STEP model, transferred in one linear pass of our
// own, ahead of STEPCAFControl_Reader::Transfer.
//
// Open CASCADE's transfer of an occurrence (STEPControl_ActorRead) scans the entities
// that share both of its product definitions; a part placed N times is shared by N
// occurrences, so the assembly costs N^2. The pass instead reads the structure
// (product definitions, NEXT_ASSEMBLY_USAGE_OCCURRENCEs and their placements through
// CONTEXT_DEPENDENT_SHAPE_REPRESENTATION and ITEM_DEFINED_TRANSFORMATION) once, has
// the actor transfer each distinct part once and compute each placement, and binds in
// the reader's transfer process exactly what the actor would: each part's shape, each
// assembly's compound of its placed components, each occurrence's placed shape, in
// the actor's order. STEPCAFControl_Reader::Transfer then finds every product
// definition transferred and only settles the shapes, names and colours into the
// document, as it does after its own transfer.
#pragma once

#include <XSControl_WorkSession.hxx>

#include <functional>

namespace zot::tool {

enum class StepStructureOutcome {
  kBound,     // the structure is bound: the reader's transfer takes it from there
  kNotTaken,  // a structure the pass does not take exactly as the actor: nothing bound
  kStopped,   // `stopped` said so: what was bound is left to be thrown away
};

// Binds the structure of the model `session` holds into its transfer reader's
// transfer process (begun here). `stopped` is asked between occurrences. Models
// without assemblies, and any whose structure the actor would read differently (an
// occurrence placed other than by one CONTEXT_DEPENDENT_SHAPE_REPRESENTATION with an
// ITEM_DEFINED_TRANSFORMATION between the two products' only shape representations,
// a placement or a shape given to a relationship other than an occurrence or to an
// occurrence itself, an assembly with shapes of its own, a part that does not
// transfer), are not taken.
// REQUIRES: StepModelProblem accepted the model.
StepStructureOutcome BindStepStructure(const Handle(XSControl_WorkSession) & session,
                                       const std::function<bool()>& stopped);

}  // namespace zot::tool
