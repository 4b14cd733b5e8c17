// Runs the library's export on an in-memory assembly, as a host process would.
#pragma once

#include <string>
#include <vector>

#include "Expected.h"
#include "host/Assembly.h"

namespace zot::tool {

// Calls ProdNavV4::ComputeSequenceForV4 on the assembly's root product `times`
// times (times >= 1) in this process, so node numbers continue from call to call,
// and returns the bytes of the last sequence. Every sequence is freed. The error
// says which call returned null or what the platform raised.
Expected<std::vector<unsigned char>, std::string> RunExport(host::Assembly& assembly, int times);

}  // namespace zot::tool
