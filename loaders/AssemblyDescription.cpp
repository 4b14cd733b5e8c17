/*
 * Turns a parsed description of a product tree into calls on the in-memory host, and resolves a
 * slash-separated path to the active instance. SetActivePath checks the path against the
 * description and stores its names there, so it has to run before BuildAssembly, which hands them
 * to the host.
 */
#include "AssemblyDescription.h"

#include <utility>

#include "TextEscape.h"

namespace zot::tool {
namespace {

// Works parent first: each child is created in the host, then filled in by the recursive call.
// Optional fields left unset make no call, so the host's own default stands.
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
      // Keeps a missing id apart from an empty one, since both give an empty string above.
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

// Returns an empty string on success, otherwise the error text; a failed path leaves the previous
// active path untouched. "/car/axle" and "car/axle" both store {"car", "axle"}.
std::string SetActivePath(AssemblyDescription& description, std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string> names;
  const InstanceDescription* at = nullptr;
  std::string where;  // the path named so far, for errors
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    if (at == nullptr) {
      if (name != description.root.name) {
        return "the active path starts with \"" + QuoteText(name) +
               "\", expected the root's name \"" + QuoteText(description.root.name) + "\"";
      }
      at = &description.root;
    } else {
      const InstanceDescription* next = nullptr;
      for (const InstanceDescription& child : at->children) {
        // Among children of the same name the last one is followed.
        if (child.name == name) next = &child;
      }
      if (next == nullptr) {
        return "the active path names \"" + QuoteText(name) + "\", which is no child of " +
               QuoteText(where);
      }
      at = next;
    }
    where += "/" + name;
    names.push_back(name);
    // The last name has no slash after it. A trailing slash therefore adds an empty name, which
    // must match a child too.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  description.active = std::move(names);
  return {};
}

}  // namespace zot::tool
