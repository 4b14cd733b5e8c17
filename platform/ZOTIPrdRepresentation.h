// A product's representation: the documents that make it up.
#pragma once

#include "ZOTHandle.h"

class ZOTListValZOTBaseUnknown_var;
class ZOTListValZOTUnicodeString;

class ZOTIPrdRepresentation : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // Fills both lists: element i of typeNames names the type of document i. Either
  // may come back null, also on success; both belong to the caller, who deletes
  // whatever was handed out, also when the result is negative.
  virtual HRESULT ListDocuments(ZOTListValZOTBaseUnknown_var*& documents,
                                ZOTListValZOTUnicodeString*& typeNames) = 0;
};
