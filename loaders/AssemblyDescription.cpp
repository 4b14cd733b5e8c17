#include "AssemblyDescription.h"

#include <utility>

namespace zot::tool {
namespace {

void Apply(const InstanceDescription& d, host::Instance& inst) {
  if (!d.shown) inst.Hidden();
  if (d.placement)
    inst.Placement(host::FromCoefficients({d.placement->begin(), d.placement->end()}));
  if (!d.hasPersistentObject) {
    inst.NoPersistentObject();
  } else if (d.identifier) {
    inst.Identifier(*d.identifier);
  }
  if (!d.hasDocument) {
    inst.NoDocument();
  } else if (d.document) {
    inst.Document(*d.document);
  }
  if (d.component) inst.Component(*d.component);
  if (d.position) inst.Position(*d.position);
  if (d.representation) {
    std::vector<host::DocumentSpec> docs;
    for (const DocumentDescription& doc : *d.representation) {
      host::DocumentSpec document;
      document.type = doc.type;
      document.id = doc.id.value_or("");
      document.hasDocId = doc.id.has_value();
      docs.push_back(std::move(document));
    }
    inst.Representation(std::move(docs));
  }
  for (host::Interface iface : d.without) inst.Without(iface);
  for (const InstanceDescription& child : d.children) {
    Apply(child, inst.Child(child.name, child.reference));
  }
}

}  // namespace

void BuildAssembly(const AssemblyDescription& description, host::Assembly& assembly) {
  Apply(description.root, assembly.Root(description.root.name, description.root.reference));
  if (description.active) {
    assembly.SetActive(*description.active);
  } else {
    assembly.ClearEditor();
  }
}

}  // namespace zot::tool
