// Runs the library's export on an in-memory assembly, as a host process would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyDescription.h"
#include "ExportIndex.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"

namespace zot::tool {

// Calls ProdNavV4::ComputeSequenceForV4 on the assembly's root product `times`
// times (times >= 1) in this process, so node numbers continue from call to call,
// and returns the last sequence, which the caller owns; every earlier one is freed
// as soon as the next is made. The error says which call returned null or what the
// platform raised.
Expected<std::unique_ptr<_SEQUENCE_octet>, std::string> RunExport(host::Assembly& assembly,
                                                                  int times);
// The same on any host's root product.
Expected<std::unique_ptr<_SEQUENCE_octet>, std::string> RunExport(ZOTIProduct_var product,
                                                                  int times);

// The most related-instance numbers an export's active object sequence may hold by
// default: 2^27, 512 MiB of sequence. An active node whose C children share one
// reference holds C blocks of C numbers, so 10^5 sibling instances of one part with
// the root active would ask for 10^10 (40 GB).
constexpr std::uint64_t kDefaultMaxActiveNumbers = std::uint64_t{1} << 27;

// How many related-instance numbers the active object sequence of the export of
// `description` holds at most: for each child of the active instance (the root
// without an active path) that gets a node, the count of nodes of the instances that
// share its reference. An instance gets a node when it is shown (the root always is)
// and carries a representation the export recognises or has a child that gets a
// node. Computed from the description alone, before any host is built.
std::uint64_t ActiveSequenceNumbers(const AssemblyDescription& description);

// The entries of an export whose composed placement holds a coefficient that is not
// finite (a placement that overflowed along its path), as validate would report
// them: "" when there are none, else one line each, "entry 2 ("doc") at byte 212:
// placement coefficient 9 is inf", at most ValidationReport::kMaxFindings, then how
// many more. REQUIRES: `index` was built from a sequence that decodes.
std::string NonFinitePlacements(const reader::ExportIndex& index);

}  // namespace zot::tool
