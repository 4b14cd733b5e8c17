/*
 * Reads the entities of a parsed model by their 1-based numbers, judges whether the model can go
 * on to the transfer, and measures how far its assembly expands. Load failures come from the
 * reader's own checks, less those that a second reading of the header alone accounts for. The
 * assembly side turns usage entities into lists of held product numbers, which one depth-first
 * walk searches for cycles and over-long chains and another uses to add up occurrences. The second
 * walk relies on the first having found no cycle. Both keep their stack in a vector, so a deep
 * assembly costs heap memory and not call depth.
 */
#include "StepModelCheck.h"

#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <Interface_CheckTool.hxx>
#include <Interface_HGraph.hxx>
#include <Interface_InterfaceModel.hxx>
#include <StepBasic_Product.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepBasic_ProductDefinitionFormation.hxx>
#include <StepBasic_ProductDefinitionRelationship.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepFile_Read.hxx>
#include <StepGeom_GeometricRepresentationItem.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_MappedItem.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_PropertyDefinition.hxx>
#include <StepRepr_PropertyDefinitionRepresentation.hxx>
#include <StepRepr_RepresentationMap.hxx>
#include <StepRepr_RepresentationRelationship.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_TopologicalRepresentationItem.hxx>
#include <TCollection_HAsciiString.hxx>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "InstanceDescription.h"
#include "LoadedAssembly.h"
#include "StepFileCheck.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// Whether the shape transfer reads `entity`, and so dereferences what a failure to read
// it left null: geometry, topology and the assembly's structure. Presentation (styles,
// fonts, texts, draughting models) is left out: real files have failures there, which
// cost a colour at worst.
bool ReadByTheTransfer(const Handle(Standard_Transient) & entity) {
  // Tested before the kinds below because some StepVisual_ types derive from the geometric
  // representation item and would pass as geometry. The 11 is the length of the prefix with its
  // underscore.
  if (std::strncmp(entity->DynamicType()->Name(), "StepVisual_", 11) == 0) return false;
  return entity->IsKind(STANDARD_TYPE(StepGeom_GeometricRepresentationItem)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_TopologicalRepresentationItem)) ||
         entity->IsKind(STANDARD_TYPE(StepBasic_Product)) ||
         entity->IsKind(STANDARD_TYPE(StepBasic_ProductDefinition)) ||
         entity->IsKind(STANDARD_TYPE(StepBasic_ProductDefinitionFormation)) ||
         entity->IsKind(STANDARD_TYPE(StepBasic_ProductDefinitionRelationship)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_PropertyDefinition)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_PropertyDefinitionRepresentation)) ||
         entity->IsKind(STANDARD_TYPE(StepShape_ContextDependentShapeRepresentation)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_RepresentationRelationship)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_ItemDefinedTransformation)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_MappedItem)) ||
         entity->IsKind(STANDARD_TYPE(StepRepr_RepresentationMap));
}

// The product definitions each product definition holds, by entity number: one per
// NEXT_ASSEMBLY_USAGE_OCCURRENCE, in the file's order.
std::vector<std::vector<Standard_Integer>> HeldProducts(const Handle(Interface_InterfaceModel) &
                                                        model) {
  const Standard_Integer count = model->NbEntities();
  // Entity numbers start at 1, so slot 0 stays empty and a number indexes its own slot directly.
  std::vector<std::vector<Standard_Integer>> holds(static_cast<std::size_t>(count) + 1);
  for (Standard_Integer i = 1; i <= count; ++i) {
    const auto usage = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(model->Value(i));
    if (usage.IsNull()) continue;
    // A usage with an end that has no number in the model is dropped, so every number stored here
    // is a valid index for the walks. Repeated usages of one product stay as repeated entries,
    // which the occurrence count needs.
    const Standard_Integer holder = model->Number(usage->RelatingProductDefinition());
    const Standard_Integer held = model->Number(usage->RelatedProductDefinition());
    if (holder > 0 && held > 0) holds[static_cast<std::size_t>(holder)].push_back(held);
  }
  return holds;
}

}  // namespace

std::vector<std::string> StepHeaderFailures(const Handle(XSControl_WorkSession) & session) {
  std::vector<std::string> failures;
  const Handle(StepData_Protocol) protocol =
      Handle(StepData_Protocol)::DownCast(session->Protocol());
  // The header is read again from disk, so a session without a loaded file or a STEP protocol
  // yields no failures.
  if (session->LoadedFile() == nullptr || protocol.IsNull()) return failures;
  std::istringstream header(StepHeaderOnly(session->LoadedFile()));
  if (header.str().empty()) return failures;
  // A model of its own keeps the second reading from touching the one the session holds. The
  // result of the reading is not looked at: what went wrong is taken from the model's global
  // check.
  const Handle(StepData_StepModel) model = new StepData_StepModel;
  StepFile_Read("header", &header, model, protocol);
  const Handle(Interface_Check)& check = model->GlobalCheck();
  for (Standard_Integer i = 1; i <= check->NbFails(); ++i) failures.emplace_back(check->CFail(i));
  return failures;
}

std::string StepLoadFailures(const Handle(XSControl_WorkSession) & session) {
  // Failures past this many are still counted, but their text is left out: five failures give "5
  // failures", three messages and a closing " ...".
  constexpr int kShown = 3;
  const Handle(Interface_InterfaceModel) model = session->Model();
  if (model.IsNull()) return "";
  std::string shown;
  int failing = 0;
  // The header's failures are in the file's own check too.
  std::vector<std::string> header = StepHeaderFailures(session);
  // `label` "" for the file's own check.
  const auto take = [&](const Handle(Interface_Check) & check, const std::string& label) {
    for (Standard_Integer i = 1; i <= check->NbFails(); ++i) {
      if (label.empty()) {
        const auto known = std::find(header.begin(), header.end(), check->CFail(i));
        if (known != header.end()) {
          // Each header message cancels one equal message of the file's check. If the header gave
          // a text once and the file's check has it twice, the second still counts as a failure.
          header.erase(known);
          continue;
        }
      }
      if (failing++ >= kShown) continue;
      if (!shown.empty()) shown += "; ";
      if (!label.empty()) shown += label + ": ";
      shown += check->CFail(i);
    }
  };
  // The file's own check: syntax errors, references to entities that do not exist.
  take(model->GlobalCheck(), "");
  // What the reader recorded of each entity while it read, on the graph the transfer
  // needs anyway; the semantic checks of every entity would cost 5 % of AS1's load.
  Interface_CheckIterator checks = Interface_CheckTool(session->HGraph()).AnalyseCheckList();
  for (checks.Start(); checks.More(); checks.Next()) {
    const Handle(Interface_Check)& check = checks.Value();
    const Standard_Integer number = checks.Number();
    // Numbers outside 1 to NbEntities name no entity and could not be passed to Value below.
    if (check.IsNull() || number <= 0 || number > model->NbEntities()) continue;
    const Handle(Standard_Transient) entity = model->Value(number);
    if (ReadByTheTransfer(entity)) take(check, model->StringLabel(entity)->String().ToCString());
  }
  if (failing == 0) return "";
  return std::to_string(failing) + (failing == 1 ? " failure" : " failures") +
         " in reading its entities or the references between them: " + QuoteText(shown) +
         (failing > kShown ? " ..." : "");
}

std::string StepModelProblem(const Handle(XSControl_WorkSession) & session) {
  // Load failures come first, so the nesting walk runs only on a model whose structure entities
  // were read without a recorded failure.
  const std::string failures = StepLoadFailures(session);
  if (!failures.empty()) return "not valid STEP: " + failures;
  return StepAssemblyNestingProblem(session);
}

// Walks each product once and keeps the longest chain below it. For 1 holding 2 holding 3, height
// becomes 1 for product 3, then 2 for product 2, then 3 for product 1. A product reached again
// uses its stored height, so shared sub-assemblies are not walked twice and the order of the
// starting products does not matter.
std::string StepAssemblyNestingProblem(const Handle(XSControl_WorkSession) & session) {
  const Handle(Interface_InterfaceModel) model = session->Model();
  if (model.IsNull()) return "";
  const Standard_Integer count = model->NbEntities();
  const std::vector<std::vector<Standard_Integer>> holds = HeldProducts(model);
  const auto label = [&](Standard_Integer number) {
    return QuoteText(model->StringLabel(model->Value(number))->String().ToCString());
  };
  const auto tooDeep = [&](Standard_Integer number) {
    return "products nest deeper than " + std::to_string(kMaxInstanceDepth) + " levels (at " +
           label(number) + ")";
  };
  // kOpen marks the products on the current path, kDone those whose height is final. Only meeting
  // an open one means a cycle; meeting a done one is ordinary sharing.
  enum class State : unsigned char { kNew, kOpen, kDone };
  std::vector<State> state(holds.size(), State::kNew);
  std::vector<int> height(holds.size(), 1);  // products in the longest chain from here down
  // Counts `held`'s chain into `holder`'s; true when that makes it too long.
  const auto grows = [&](std::size_t holder, std::size_t held) {
    height[holder] = std::max(height[holder], height[held] + 1);
    return height[holder] > kMaxInstanceDepth;
  };
  // Depth-first, on a stack of its own: (product, next of its held products).
  std::vector<std::pair<Standard_Integer, std::size_t>> walk;
  for (Standard_Integer top = 1; top <= count; ++top) {
    // A product that holds nothing can start neither a cycle nor a chain. It is still reached,
    // with height 1, through whatever holds it.
    if (holds[static_cast<std::size_t>(top)].empty() ||
        state[static_cast<std::size_t>(top)] != State::kNew) {
      continue;
    }
    walk.emplace_back(top, 0);
    state[static_cast<std::size_t>(top)] = State::kOpen;
    while (!walk.empty()) {
      auto& [product, next] = walk.back();
      const auto at = static_cast<std::size_t>(product);
      if (next == holds[at].size()) {
        state[at] = State::kDone;
        // Copied before the pop, since product refers into the stack entry that is about to go.
        const Standard_Integer done = product;
        walk.pop_back();
        if (!walk.empty() &&
            grows(static_cast<std::size_t>(walk.back().first), static_cast<std::size_t>(done))) {
          return tooDeep(walk.back().first);
        }
        continue;
      }
      const Standard_Integer held = holds[at][next++];
      const auto heldAt = static_cast<std::size_t>(held);
      if (state[heldAt] == State::kOpen) return "the product " + label(held) + " contains itself";
      if (state[heldAt] == State::kDone) {
        if (grows(at, heldAt)) return tooDeep(product);
        continue;
      }
      state[heldAt] = State::kOpen;
      // May move the stack's storage and leave product and next dangling, so it has to stay the
      // last step of the round.
      walk.emplace_back(held, 0);
    }
  }
  return "";
}

// Adds up from the leaves. If A holds B twice and B holds C three times, C has 0 below it, B has 3
// and A has 2 * (1 + 3) = 8, so the file has 9 instances on 3 levels. Each product is measured
// once however often it is shared, and the multiplication comes from the repeated entries in
// holds.
StepOccurrences CountStepOccurrences(const Handle(XSControl_WorkSession) & session,
                                     const std::map<int, StepOccurrences>& external,
                                     std::size_t cap) {
  StepOccurrences file;
  const Handle(Interface_InterfaceModel) model = session->Model();
  if (model.IsNull()) return file;
  const std::vector<std::vector<Standard_Integer>> holds = HeldProducts(model);
  // One past the cap is enough to show that it was exceeded. With a cap of 10, 6 + 4 gives 10 and
  // 6 + 5 gives 11, and 11 plus anything stays 11. Comparing b with cap - a avoids an overflowing
  // sum. A cap of SIZE_MAX has no successor, so sums stop at the cap itself.
  const std::size_t saturated = cap < SIZE_MAX ? cap + 1 : cap;
  const auto add = [&](std::size_t a, std::size_t b) {
    return a > cap || b > cap - a ? saturated : a + b;
  };
  std::vector<bool> held(holds.size(), false);
  for (const auto& products : holds) {
    for (Standard_Integer product : products) held[static_cast<std::size_t>(product)] = true;
  }
  // Per product definition: the occurrences below one occurrence of it, and the
  // products in its longest chain down, itself included.
  std::vector<std::size_t> below(holds.size(), 0);
  std::vector<int> levels(holds.size(), 1);
  std::vector<bool> seen(holds.size(), false);
  // Measures `product` once every product it holds is measured.
  const auto measure = [&](std::size_t product) {
    const auto referred = external.find(static_cast<int>(product));
    if (referred != external.end()) {
      const StepOccurrences& other = referred->second;
      file.throughReferences = true;
      // A single top takes the place of this definition, which its holder counts already: 5
      // instances in the other file leave 4 below. With several tops the definition stays as their
      // parent, so all 5 lie below it and the chain gains a level.
      if (other.tops == 1) {
        below[product] = other.instances > 0 ? other.instances - 1 : 0;
        levels[product] = other.levels;
      } else {
        below[product] = other.instances;
        levels[product] = other.levels + 1;
      }
    }
    // Added to what the referred file brought, so a definition may have both external content and
    // held products.
    for (Standard_Integer h : holds[product]) {
      const auto heldAt = static_cast<std::size_t>(h);
      below[product] = add(below[product], add(1, below[heldAt]));
      levels[product] = std::max(levels[product], levels[heldAt] + 1);
    }
  };
  // Depth-first from each top, on a stack of its own: (product, next of its held ones).
  std::vector<std::pair<std::size_t, std::size_t>> walk;
  for (std::size_t top = 1; top < holds.size(); ++top) {
    // A top is a product definition that nothing holds, including one that holds nothing itself,
    // which counts as one instance. Products on a cycle with no holder outside it would never be
    // reached from here.
    if (held[top] || !model->Value(static_cast<Standard_Integer>(top))
                          ->IsKind(STANDARD_TYPE(StepBasic_ProductDefinition))) {
      continue;
    }
    seen[top] = true;
    walk.emplace_back(top, 0);
    while (!walk.empty()) {
      auto& [product, next] = walk.back();
      if (next == holds[product].size()) {
        // All held products have been walked by now, so their below and levels are final when this
        // one reads them.
        measure(product);
        walk.pop_back();
        continue;
      }
      const auto heldAt = static_cast<std::size_t>(holds[product][next++]);
      if (seen[heldAt]) continue;  // measured already: the model has no cycle
      seen[heldAt] = true;
      walk.emplace_back(heldAt, 0);
    }
    ++file.tops;
    // The 1 is the top itself, which below leaves out.
    file.instances = add(file.instances, add(1, below[top]));
    file.levels = std::max(file.levels, levels[top]);
  }
  return file;
}

// Only words the refusal. CheckStepReferences compares each file's count with the limit and
// returns this text when it is passed.
std::string StepInstanceCapProblem(std::size_t cap) {
  return "the assembly's shared sub-assemblies expand to more than " + std::to_string(cap) +
         " instances, the limit for about 2 GB of memory at " +
         std::to_string(kStepBytesPerInstance) + " bytes each (--max-step-instances N raises it)";
}

}  // namespace zot::tool
