// A walk over components. Iterators handed out by the platform belong to the caller,
// who deletes them.
#pragma once

#include "ZOTHandle.h"

class ZOTSpecIterator {
 public:
  ZOTSpecIterator();
  virtual ~ZOTSpecIterator();
  ZOTSpecIterator(const ZOTSpecIterator&) = delete;
  ZOTSpecIterator& operator=(const ZOTSpecIterator&) = delete;

  // Delivers the next element into element with a result >= 0; a negative result
  // ends the walk and leaves element null.
  virtual HRESULT NextElement(ZOTBaseUnknown_var& element) = 0;
};
