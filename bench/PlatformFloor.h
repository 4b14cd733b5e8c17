// The platform floor of an export: a bare walk over a product that makes the same
// platform calls as ProdNavV4::ComputeSequenceForV4 on it (child listings,
// visibility, representation tests, identifiers, time-stamp attributes, placements,
// the editor's active path and the instance walks), and builds nothing: no node, no
// record, no sequence. Its time is what any export on this platform must spend.
#pragma once

#include <cstddef>

#include "ZOTHandle.h"
#include "ZOTIProduct.h"

namespace zot::bench {

// Walks product as the export does. Returns the number of nodes the export's tree
// would get, so that a caller can check that both took the same road.
std::size_t WalkPlatformFloor(ZOTIProduct_var& product);

}  // namespace zot::bench
