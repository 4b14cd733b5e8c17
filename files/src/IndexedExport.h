// An export sequence indexed for reading, shared by decoding and scene writing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ZOTPrsExport/Files.h>

#include "ExportIndex.h"
#include "ExportTree.h"
#include "ReadStatus.h"

namespace zot::files {

// kMalformed: "NAME: malformed export sequence: ...", without the name when empty.
Error Malformed(const std::string& name, const reader::ReadStatus& status);

// A sequence indexed, with its node tree named after the assembly when given, as
// zotprs's views read it.
struct IndexedExport {
  reader::ExportIndex index;
  tool::ExportTree tree;
};

// Indexes `bytes` into `out`; kMalformed, naming `name`, when they do not decode.
std::optional<Error> IndexExport(std::string_view bytes, const std::string& name,
                                 const Assembly* assembly, IndexedExport& out);

}  // namespace zot::files
