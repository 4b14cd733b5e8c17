// Runs the library's export on an in-memory assembly, as a host process would.
#pragma once

#include <memory>
#include <string>

#include "Expected.h"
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

}  // namespace zot::tool
