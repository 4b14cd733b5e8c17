// The library's constant document-type tags "PART", "FILE" and "DBMS": each a
// sequence of the four ASCII letters with no terminating zero. They are built when
// the library is loaded, in that order, and destroyed when it is unloaded, in the
// reverse order. Nothing changes them in between.
#pragma once

#include "ZOTSequenceOctet.h"

namespace zot {

const _SEQUENCE_octet& PartTypeTag();
const _SEQUENCE_octet& FileTypeTag();
const _SEQUENCE_octet& DbmsTypeTag();

}  // namespace zot
