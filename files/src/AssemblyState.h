// What a zot::files::Assembly holds. Included by the library's sources only, never
// installed: it names the loaders' types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ZOTPrsExport/Files.h>

#include "ExportIndex.h"
#include "LoadedAssembly.h"
#include "XcafHost.h"
#include "host/Assembly.h"

struct zot::files::Assembly::State {
  tool::LoadedAssembly loaded;
  // The input as errors name it: its path, escaped, or the source given to Parse.
  std::string name;
  std::uint64_t maxActiveNumbers = kDefaultMaxActiveNumbers;
  // Taken from the description once it is loaded, so that a summary has them after
  // ReleaseDescription: the instances, the root included, and the active path.
  std::size_t instances = 0;
  std::optional<std::vector<std::string>> activePath;
  InputFormat format = InputFormat::kJson;
  // The format carries meshes and the load was not asked for them.
  bool geometryUnread = false;
  // Null until Build. Built from `loaded.description`, which may be released after
  // (the export no longer reads it; only naming nodes does).
  std::unique_ptr<host::Assembly> host;
  // Built instead of `host` when the loader kept the document: the export runs on it.
  std::unique_ptr<xcaf::Host> xcafHost;

  // The loaded description; on the XCAF road the load leaves it undescribed unless an
  // active path or geometry is asked for, and it is made here from the kept document
  // when first asked for (naming nodes, the in-memory host). Making it only fills
  // `madeDescription`: the assembly is the same before and after.
  const tool::AssemblyDescription& Description() const;
  // The description of an undescribed load, once Description() has made it.
  mutable std::optional<tool::AssemblyDescription> madeDescription;

  // The index of the last export's sequence, which points into its bytes: a rendering
  // of those bytes reads it instead of indexing them again, while `exportBytes` (the
  // sequence's owner) is alive and so the bytes are unchanged.
  std::shared_ptr<const reader::ExportIndex> exportIndex;
  std::weak_ptr<const void> exportBytes;
  // The index of `bytes` when they are the last export's, else null.
  std::shared_ptr<const reader::ExportIndex> IndexOf(std::string_view bytes) const {
    if (!exportIndex || exportBytes.expired()) return nullptr;
    const bool same = exportIndex->data() == reinterpret_cast<const unsigned char*>(bytes.data()) &&
                      exportIndex->size() == bytes.size();
    return same ? exportIndex : nullptr;
  }

  static Assembly Make(std::unique_ptr<State> state) { return Assembly(std::move(state)); }
  static State& Of(Assembly& assembly) { return *assembly.state_; }
  static const State& Of(const Assembly& assembly) { return *assembly.state_; }
};
