/*
 * Turns a parsed STEP model into tables indexed by entity number, then walks them from the top
 * assemblies down and binds shapes into the reader's transfer process. Structure::Read gathers and
 * vets everything before a transfer is begun, so a model it refuses leaves the process as it was.
 * MarkHeld must follow Read and precede Binder, which finds the tops by it. Binder works through
 * the process itself: what is bound there already is reused, which is how a part placed many times
 * is transferred once.
 */
#include "StepStructure.h"

#include <BRep_Builder.hxx>
#include <Interface_InterfaceModel.hxx>
#include <STEPControl_ActorRead.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <StepGeom_Axis2Placement3d.hxx>
#include <StepRepr_ItemDefinedTransformation.hxx>
#include <StepRepr_NextAssemblyUsageOccurrence.hxx>
#include <StepRepr_ProductDefinitionShape.hxx>
#include <StepRepr_Representation.hxx>
#include <StepRepr_RepresentationRelationship.hxx>
#include <StepRepr_ShapeRepresentationRelationshipWithTransformation.hxx>
#include <StepRepr_Transformation.hxx>
#include <StepShape_ContextDependentShapeRepresentation.hxx>
#include <StepShape_ShapeDefinitionRepresentation.hxx>
#include <StepShape_ShapeRepresentation.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Compound.hxx>
#include <TransferBRep.hxx>
#include <TransferBRep_ShapeBinder.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>
#include <gp_Trsf.hxx>

#include <cstddef>
#include <utility>
#include <vector>

namespace zot::tool {
namespace {

using Relationship = StepRepr_ShapeRepresentationRelationshipWithTransformation;

// One component as its assembly holds it. The placed shape is bound under `usage`, and `placement`
// is what the actor computes the transformation from.
struct Occurrence {
  Handle(StepRepr_NextAssemblyUsageOccurrence) usage;
  Handle(Relationship) placement;
  std::size_t child;  // the entity number of the product definition placed
};

// The structure of one model: per product definition (by entity number) its shape
// representation and the occurrences it holds, in the file's order.
class Structure {
 public:
  // Entity numbers start at 1, hence the extra slot; slot 0 stands for "no such entity", which is
  // what Number gives for a null handle.
  explicit Structure(const Handle(Interface_InterfaceModel) & model)
      : model_(model),
        count_(static_cast<std::size_t>(model->NbEntities())),
        representation_(count_ + 1),
        representations_(count_ + 1, 0),
        holds_(count_ + 1) {}

  // Reads the structure; false when the pass does not take it.
  bool Read() {
    std::vector<Handle(StepShape_ContextDependentShapeRepresentation)> placing(count_ + 1);
    std::vector<unsigned char> usedRelationship(count_ + 1, 0);
    bool anyUsage = false;
    // Representations and placements are gathered for the whole model first, because a STEP file
    // may list an occurrence before the entities that place it.
    for (std::size_t i = 1; i <= count_; ++i) {
      const Handle(Standard_Transient) entity = At(i);
      if (const auto sdr = Handle(StepShape_ShapeDefinitionRepresentation)::DownCast(entity)) {
        const Handle(StepRepr_PropertyDefinition) property = sdr->Definition().PropertyDefinition();
        if (property.IsNull()) continue;
        // A shape of an occurrence's own: the actor would place it with the occurrence.
        if (!property->Definition().ProductDefinitionRelationship().IsNull()) return false;
        const std::size_t definition = Number(property->Definition().ProductDefinition());
        // A shape property of something other than a product definition gives 0 here and is passed
        // over, not refused.
        if (definition == 0) continue;
        // With two representations the later one overwrites the earlier, but the count of 2 makes
        // the check below refuse any occurrence that involves this definition.
        ++representations_[definition];
        representation_[definition] = sdr->UsedRepresentation();
      } else if (const auto cdsr =
                     Handle(StepShape_ContextDependentShapeRepresentation)::DownCast(entity)) {
        const Handle(StepRepr_ProductDefinitionShape) shape = cdsr->RepresentedProductRelation();
        if (shape.IsNull()) continue;
        // 0 when the shape belongs to no relationship. The test below must check that before
        // calling At, which takes numbers from 1.
        const std::size_t usage = Number(shape->Definition().ProductDefinitionRelationship());
        // Only occurrences are placed here; a placement of anything else is the actor's.
        if (usage == 0 || !At(usage)->IsKind(STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence))) {
          return false;
        }
        if (!placing[usage].IsNull()) return false;  // placed twice
        placing[usage] = cdsr;
        // Remembered so that the last loop of Read can tell the placements themselves from other
        // relationships. A null relation marks slot 0, which no loop looks at.
        usedRelationship[Number(cdsr->RepresentationRelation())] = 1;
      } else if (!entity.IsNull() &&
                 entity->IsKind(STANDARD_TYPE(StepRepr_NextAssemblyUsageOccurrence))) {
        anyUsage = true;
      }
    }
    if (!anyUsage) return false;
    std::vector<unsigned char> assembly(count_ + 1, 0);
    for (std::size_t i = 1; i <= count_; ++i) {
      const auto usage = Handle(StepRepr_NextAssemblyUsageOccurrence)::DownCast(At(i));
      if (usage.IsNull()) continue;
      const std::size_t parent = Number(usage->RelatingProductDefinition());
      const std::size_t child = Number(usage->RelatedProductDefinition());
      if (parent == 0 || child == 0 || placing[i].IsNull()) return false;
      if (representations_[parent] != 1 || representations_[child] != 1) return false;
      // The cast gives null for a relationship without a transformation. Handles compare by
      // identity, so Rep1 must be the child's very representation and Rep2 the parent's; the same
      // pair the other way round is refused.
      const auto placement = Handle(Relationship)::DownCast(placing[i]->RepresentationRelation());
      if (placement.IsNull() ||
          placement->TransformationOperator().ItemDefinedTransformation().IsNull() ||
          placement->Rep1() != representation_[child] ||
          placement->Rep2() != representation_[parent]) {
        return false;
      }
      // If part 10 is placed three times in assembly 20, holds_[20] gets three entries with child
      // 10, in the file's order.
      holds_[parent].push_back({usage, placement, child});
      assembly[parent] = 1;
    }
    // An assembly's own representation places its components and holds nothing else:
    // no items but axis placements, no relationship the actor would follow to more.
    for (std::size_t i = 1; i <= count_; ++i) {
      if (assembly[i] == 0) continue;
      const Handle(StepRepr_Representation)& own = representation_[i];
      // The exact type is compared, not IsKind: a derived representation, such as one made for
      // solids, is refused even though it is a shape representation too.
      if (own.IsNull() || own->DynamicType() != STANDARD_TYPE(StepShape_ShapeRepresentation)) {
        return false;
      }
      for (Standard_Integer k = 1; k <= own->NbItems(); ++k) {
        if (own->ItemsValue(k).IsNull() ||
            own->ItemsValue(k)->DynamicType() != STANDARD_TYPE(StepGeom_Axis2Placement3d)) {
          return false;
        }
      }
      assemblyRepresentation_.push_back(own);
    }
    // Runs after the loop above because it needs the representations of all the assemblies.
    // Relationships between representations of plain parts don't matter here and pass.
    for (std::size_t i = 1; i <= count_; ++i) {
      const auto relationship = Handle(StepRepr_RepresentationRelationship)::DownCast(At(i));
      if (relationship.IsNull() || usedRelationship[i] != 0) continue;
      for (const Handle(StepRepr_Representation) & own : assemblyRepresentation_) {
        if (relationship->Rep1() == own || relationship->Rep2() == own) return false;
      }
    }
    return true;
  }

  std::size_t Count() const { return count_; }
  Handle(Standard_Transient) At(std::size_t number) const {
    return model_->Value(static_cast<Standard_Integer>(number));
  }
  const std::vector<Occurrence>& Holds(std::size_t definition) const { return holds_[definition]; }
  // Valid only after MarkHeld, which gives held_ its size.
  bool Held(std::size_t definition) const { return held_[definition] != 0; }

  // Flags each definition placed in some assembly. One that holds components and is not flagged is
  // a top.
  void MarkHeld() {
    held_.assign(count_ + 1, 0);
    for (const auto& occurrences : holds_) {
      for (const Occurrence& occurrence : occurrences) held_[occurrence.child] = 1;
    }
  }

 private:
  std::size_t Number(const Handle(Standard_Transient) & entity) const {
    return entity.IsNull() ? 0 : static_cast<std::size_t>(model_->Number(entity));
  }

  Handle(Interface_InterfaceModel) model_;
  std::size_t count_;
  std::vector<Handle(StepRepr_Representation)> representation_;
  std::vector<int> representations_;  // shape definition representations per definition
  std::vector<std::vector<Occurrence>> holds_;
  std::vector<Handle(StepRepr_Representation)> assemblyRepresentation_;
  std::vector<unsigned char> held_;
};

// Binds as the actor does, depth first from each top product definition: per
// occurrence its placement, then the product placed, then the occurrence's placed
// shape; the assembly's compound once its components are bound.
class Binder {
 public:
  // `structure` and `stopped` are kept by reference and must outlive the Binder.
  Binder(const Structure& structure, const Handle(Transfer_TransientProcess) & process,
         const Handle(STEPControl_ActorRead) & actor, const std::function<bool()>& stopped)
      : structure_(structure), process_(process), actor_(actor), stopped_(stopped) {}

  StepStructureOutcome Bind() {
    for (std::size_t i = 1; i <= structure_.Count(); ++i) {
      // Held definitions are reached through their parents. A part that stands alone, neither held
      // nor holding, is left to the reader's own transfer.
      if (structure_.Held(i) || structure_.Holds(i).empty()) continue;
      if (Shape(i).IsNull()) return failed_;
    }
    return StepStructureOutcome::kBound;
  }

 private:
  // The shape of the product definition `definition`, bound once; null on failure
  // (failed_ says which). Recursion stays within the nesting the model check allows.
  TopoDS_Shape Shape(std::size_t definition) {
    const Handle(Standard_Transient) entity = structure_.At(definition);
    // The second and later placements of a definition end here, with the shape bound the first
    // time.
    if (const Handle(Transfer_Binder) bound = process_->Find(entity)) {
      return TransferBRep::ShapeResult(bound);
    }
    if (structure_.Holds(definition).empty()) {
      // A definition without components is a part: the actor transfers it, and the result is
      // looked up in the process under the same entity.
      process_->Transferring(entity);
      return TransferBRep::ShapeResult(process_->Find(entity));
    }
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (const Occurrence& occurrence : structure_.Holds(definition)) {
      if (stopped_()) return Fail(StepStructureOutcome::kStopped);
      gp_Trsf placement;
      if (!actor_->ComputeSRRWT(occurrence.placement, process_, placement)) return Fail();
      const TopoDS_Shape placed = Shape(occurrence.child);
      // Passes on the outcome set deeper down; Fail's default would turn a stop inside a
      // subassembly into kNotTaken.
      if (placed.IsNull()) return Fail(failed_);
      // Moved changes only the location, so all placements of a part share one underlying
      // geometry.
      const TopoDS_Shape moved = placed.Moved(TopLoc_Location(placement));
      process_->Bind(occurrence.usage, new TransferBRep_ShapeBinder(moved));
      builder.Add(compound, moved);
    }
    // Reached only when every component succeeded. A failure halfway leaves occurrences bound
    // without their assembly, which the caller has to deal with.
    process_->Bind(entity, new TransferBRep_ShapeBinder(compound));
    return compound;
  }

  TopoDS_Shape Fail(StepStructureOutcome outcome = StepStructureOutcome::kNotTaken) {
    failed_ = outcome;
    return {};
  }

  const Structure& structure_;
  Handle(Transfer_TransientProcess) process_;
  Handle(STEPControl_ActorRead) actor_;
  const std::function<bool()>& stopped_;
  // The initial value matters: a part whose transfer yields no shape returns null without going
  // through Fail, and so counts as not taken.
  StepStructureOutcome failed_ = StepStructureOutcome::kNotTaken;
};

}  // namespace

StepStructureOutcome BindStepStructure(const Handle(XSControl_WorkSession) & session,
                                       const std::function<bool()>& stopped) {
  const Handle(Interface_InterfaceModel) model = session->Model();
  const Handle(XSControl_TransferReader) reader = session->TransferReader();
  if (model.IsNull() || reader.IsNull()) return StepStructureOutcome::kNotTaken;
  const auto actor = Handle(STEPControl_ActorRead)::DownCast(reader->Actor());
  if (actor.IsNull()) return StepStructureOutcome::kNotTaken;
  Structure structure(model);
  if (!structure.Read()) return StepStructureOutcome::kNotTaken;
  structure.MarkHeld();
  // Has to come before TransientProcess is asked for, so that the Binder fills the process of the
  // transfer just begun.
  if (!reader->BeginTransfer()) return StepStructureOutcome::kNotTaken;
  const StepStructureOutcome outcome =
      Binder(structure, reader->TransientProcess(), actor, stopped).Bind();
  // What a pass that gave up bound is thrown away: the reader's own transfer starts
  // from an empty process.
  if (outcome == StepStructureOutcome::kNotTaken) reader->BeginTransfer();
  return outcome;
}

}  // namespace zot::tool
