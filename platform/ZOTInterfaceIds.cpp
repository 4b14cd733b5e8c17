// Interface identifiers of the platform's interfaces. Each is a constant-initialised
// object, so it is usable during any other library's static initialisation.
#include "ZOTDocument.h"
#include "ZOTIDocId.h"
#include "ZOTILinkableObject.h"
#include "ZOTIMovable.h"
#include "ZOTIPersistentObject.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProduct.h"
#include "ZOTIProductRep.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"

namespace {

// All identifiers share a prefix and differ in their last byte.
constexpr GUID MakeId(std::uint8_t n) {
  // Only n varies, so MakeId(0x05) ends in the bytes 0x73, 0x00, 0x05 and differs from
  // MakeId(0x06) in the last one alone.
  return GUID{0x5a4f5400u, 0x0001u, 0x4c1au, {0x9e, 0x21, 0x00, 0x50, 0x72, 0x73, 0x00, n}};
}

// Each value must be used once, because QueryInterface tells interfaces apart by these identifiers
// alone. 0x05 is absent from this block because IID_ZOTIDocId takes it below.
constexpr GUID kBaseUnknownId = MakeId(0x01);
constexpr GUID kProductId = MakeId(0x02);
constexpr GUID kProductRepId = MakeId(0x03);
constexpr GUID kPrdRepresentationId = MakeId(0x04);
constexpr GUID kMovableId = MakeId(0x06);
constexpr GUID kLinkableObjectId = MakeId(0x07);
constexpr GUID kPersistentObjectId = MakeId(0x08);
constexpr GUID kDocumentId = MakeId(0x09);
constexpr GUID kSpecObjectId = MakeId(0x0a);
constexpr GUID kSpecAttrAccessId = MakeId(0x0b);
constexpr GUID kSpecAttrKeyId = MakeId(0x0c);
constexpr GUID kVisPropertiesId = MakeId(0x0d);

}  // namespace

// Stands outside the unnamed namespace because other modules name it directly. The extern
// declaration in ZOTIDocId.h gives this const object external linkage, which it would otherwise
// lack.
const GUID IID_ZOTIDocId = MakeId(0x05);

// Each ClassId returns a reference to an object of static storage, so callers may keep it.
// ZOTHandle passes it to QueryInterface for a typed cast.
const GUID& ZOTBaseUnknown::ClassId() { return kBaseUnknownId; }
const GUID& ZOTIProduct::ClassId() { return kProductId; }
const GUID& ZOTIProductRep::ClassId() { return kProductRepId; }
const GUID& ZOTIPrdRepresentation::ClassId() { return kPrdRepresentationId; }
// Returns the exported object itself, so a query by IID_ZOTIDocId and one by ClassId() use the
// same identifier.
const GUID& ZOTIDocId::ClassId() { return IID_ZOTIDocId; }
const GUID& ZOTIMovable::ClassId() { return kMovableId; }
const GUID& ZOTILinkableObject::ClassId() { return kLinkableObjectId; }
const GUID& ZOTIPersistentObject::ClassId() { return kPersistentObjectId; }
const GUID& ZOTDocument::ClassId() { return kDocumentId; }
const GUID& ZOTISpecObject::ClassId() { return kSpecObjectId; }
const GUID& ZOTISpecAttrAccess::ClassId() { return kSpecAttrAccessId; }
const GUID& ZOTISpecAttrKey::ClassId() { return kSpecAttrKeyId; }
const GUID& ZOTIVisProperties::ClassId() { return kVisPropertiesId; }
