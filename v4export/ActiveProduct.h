// The product of the current editor's active object.
#pragma once

#include "ZOTHandle.h"
#include "ZOTIProduct.h"

namespace zot {

// The leaf of the current editor's active path, as a product. A null handle when
// there is no current editor, the editor has no active path, the path yields no
// component, or the component lacks the product interface.
ZOTIProduct_var GetActiveProduct();

}  // namespace zot
