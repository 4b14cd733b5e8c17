// What the loader fuzz targets do with a description a loader accepted: build it into
// the in-memory host and export it, as in a fresh process. The export's own failures
// are nulls; the platform's errors pass through and are caught here; anything else
// escaping is a finding.
#pragma once

#include <memory>

#include "AssemblyDescription.h"
#include "LibraryState.h"
#include "ProdNavV4.h"
#include "ZOTPlatformError.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"

namespace zot::fuzz {

inline void ExportDescribed(const tool::AssemblyDescription& description) {
  host::Assembly assembly;
  tool::BuildAssembly(description, assembly);
  ZOTIProduct_var product = assembly.RootProduct();
  ProdNavV4Inspector::Reset();
  try {
    std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
  } catch (const ZOTPlatformError&) {
  }
}

}  // namespace zot::fuzz
