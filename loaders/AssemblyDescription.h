// AssemblyDescription (InstanceDescription.h): an assembly as an assembly file
// describes it; BuildAssembly makes the in-memory host assembly from it.
#pragma once

#include <string>
#include <string_view>

#include "InstanceDescription.h"
#include "host/Assembly.h"

namespace zot::tool {

// Builds the described assembly into `assembly`, which must have no root yet, and
// installs its editor (none when the description has no active path).
// REQUIRES: sibling names are unique and the active path names an instance, as
// ParseAssembly and the importers make them.
void BuildAssembly(const AssemblyDescription& description, host::Assembly& assembly);

// Sets the active path from `path`, instance names from the root separated by '/'
// ("Gearbox/InputShaft"; a leading '/' is allowed). Returns what is wrong when the path
// names no instance, leaving `description` as it was; empty on success.
std::string SetActivePath(AssemblyDescription& description, std::string_view path);

}  // namespace zot::tool
