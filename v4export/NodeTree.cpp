// The node tree: building it from a product's shown child instances, numbering its
// nodes, their node identifier records, and the tree's destruction and searches.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "RecordFields.h"
#include "RepresentationRecords.h"
#include "ZOTDocument.h"
#include "ZOTILinkableObject.h"
#include "ZOTIPersistentObject.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTMathTransformation.h"
#include "ZOTPrdServices.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "ZOTUnicodeString.h"
#include "ZOTVisPropertiesValues.h"
#include "format/ExportFormat.h"

namespace {

namespace nrec = zot::format::node_record;

// The interface name under which the children are listed.
constexpr char kProductInterfaceName[] = "ZOTIProduct";
constexpr int kVisibilityProperty = 7;
constexpr int kIdentifierFormat = 1;
constexpr int kIdentifierScope = 0;
constexpr char kComponentAttribute[] = "_Component";
constexpr char kPositionAttribute[] = "_Position";

// The product interface of a listing element when the child is shown, else null.
// Kept out of the recursive build so that its locals take no room in every level's
// frame.
[[gnu::noinline]] ZOTIProduct_var ShownChild(const ZOTBaseUnknown_var& element) {
  ZOTIProduct_var child(element);
  if (!child) return child;
  const ZOTIVisProperties_var visProperties(child);
  if (!visProperties) return nullptr;
  ZOTVisPropertiesValues values;
  if (visProperties->GetProperties(values, kVisibilityProperty, 0, 0, 0) < 0) return nullptr;
  ZOTShowAttribut show = ZOTNoShowAttr;
  if (values.GetShowAttr(show) < 0) return nullptr;
  if (show != ZOTShowAttr) return nullptr;
  return child;
}

// The named integer attribute of a feature, or 0 when the feature has no attribute
// access or no such attribute.
std::uint32_t ReadFeatureInteger(const ZOTISpecObject_var& feature, const char* name) {
  if (!feature) return 0;
  const ZOTISpecAttrAccess_var attributes(feature);
  if (!attributes) return 0;
  ZOTISpecAttrKey_var key;
  key.Attach(attributes->FindAttributeKey(name));
  if (!key) return 0;
  return static_cast<std::uint32_t>(attributes->ReadIntegerAttribute(key.get()));
}

}  // namespace

ProdNavV4::ProdNavV4(ZOTIProduct_var& product)
    : _Number(0),
      _Product(product),
      _Father(nullptr),
      _Children(nullptr),
      _Id(nullptr),
      _Matrix(nullptr),
      _ListOfIds(nullptr) {
  // The record does not depend on the number, so it is built first: an error raised
  // while building it leaves both the count and _ProdIds as they were, and node k
  // stays paired with position k.
  std::unique_ptr<_SEQUENCE_octet> record(GetId());
  if (!_ProdIds) _ProdIds = new ZOTRawCollPV(0);
  _ProdIds->Append(record.get());
  record.release();
  _Number = ++_ProdCount;
}

ProdNavV4::~ProdNavV4() {
  if (_Children) {
    const int count = _Children->Size();
    for (int i = 1; i <= count; ++i) delete static_cast<ProdNavV4*>((*_Children)[i]);
    delete _Children;
    _Children = nullptr;
  }
  _Father = nullptr;
  _Id = nullptr;  // owned by _ProdIds
  zot::DeleteRecords(_ListOfIds);
  _ListOfIds = nullptr;
  delete _Matrix;
  _Matrix = nullptr;
  _Product = nullptr;
}

ProdNavV4* ProdNavV4::Create(ZOTIProduct_var& product) {
  if (!product) return nullptr;
  zot::NodeCollectionPtr children(CreateChildren(product));
  if (!children && !zot::ProductHasARep(product)) return nullptr;
  zot::NodePtr node(new ProdNavV4(product));
  if (children) {
    node->SetChildren(children.release());
    node->ComputeAllIds();
  }
  return node.release();
}

ZOTRawCollPV* ProdNavV4::CreateChildren(ZOTIProduct_var& product) {
  if (!product) return nullptr;
  const std::unique_ptr<ZOTListValZOTBaseUnknown_var> listing(
      product->ListChildProducts(kProductInterfaceName));
  if (!listing) return nullptr;
  const int size = listing->Size();
  zot::NodeCollectionPtr nodes;
  for (int i = 1; i <= size; ++i) {
    ZOTIProduct_var child = ShownChild((*listing)[i]);
    if (!child) continue;
    zot::NodePtr node(Create(child));
    if (!node) continue;
    if (!nodes) nodes.reset(new ZOTRawCollPV(0));
    nodes->Append(node.get());
    node.release();
  }
  return nodes.release();
}

void ProdNavV4::SetChildren(ZOTRawCollPV* children) {
  if (!children) return;
  if (children != _Children) {
    ProdNavV4Internals::DeleteNodes(_Children);
    _Children = children;
  }
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    if (auto* child = static_cast<ProdNavV4*>((*_Children)[i])) child->_Father = this;
  }
}

void ProdNavV4::SetFather(ProdNavV4* father) { _Father = father; }

ZOTRawCollPV* ProdNavV4::GetChildren() { return _Children; }

ZOTIProduct_var& ProdNavV4::GetProduct() { return _Product; }

ProdNavV4* ProdNavV4::FindInProductNav(ZOTIProduct_var& product) {
  if (_Product == product.get()) return this;
  if (!_Children) return nullptr;
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    auto* child = static_cast<ProdNavV4*>((*_Children)[i]);
    if (!child) continue;
    if (ProdNavV4* found = child->FindInProductNav(product)) return found;
  }
  return nullptr;
}

void ProdNavV4::Dump(ZOTUnicodeString& text) {
  text.Append(">>");
  if (!_Children) return;
  const int count = _Children->Size();
  for (int i = 1; i <= count; ++i) {
    if (auto* child = static_cast<ProdNavV4*>((*_Children)[i])) child->Dump(text);
  }
}

_SEQUENCE_octet* ProdNavV4::GetId() {
  if (_Id) return _Id;
  const ZOTILinkableObject_var linkable(_Product);
  if (!linkable) return nullptr;
  ZOTIPersistentObject_var persistent;
  persistent.Attach(linkable->GetPersistentObject());
  if (!persistent) return nullptr;
  const _SEQUENCE_octet identifier =
      persistent->GetIdentifierBytes(kIdentifierFormat, kIdentifierScope);
  const std::uint32_t timeStamp = GetTimeStamp();
  ZOTDocument* document = linkable->GetOwningDocument();
  if (!document) return nullptr;
  const ZOTUnicodeString storageName = document->StorageName();
  const char* name = storageName.CastToCharPtr();

  const std::size_t idLength = identifier.length();
  const std::size_t nameLength = name ? std::strlen(name) : 0;
  // Both lengths are signed 32-bit fields.
  constexpr std::size_t kFieldMax = std::numeric_limits<std::int32_t>::max();
  if (idLength > kFieldMax - nrec::kFixedSize ||
      nameLength > kFieldMax - nrec::kFixedSize - idLength)
    return nullptr;

  const std::size_t size = nrec::kFixedSize + idLength + nameLength;
  std::unique_ptr<_SEQUENCE_octet> record(new _SEQUENCE_octet(size));
  record->length(size);
  _SEQUENCE_octet& r = *record;
  const std::size_t tail = nrec::kIdBytesOffset + idLength;
  zot::PutInt32At(r, nrec::kIdLengthOffset, static_cast<std::int32_t>(idLength));
  zot::PutBytesAt(r, nrec::kIdBytesOffset, identifier.data(), idLength);
  zot::PutInt32At(r, tail + nrec::kTimeStampLengthRel,
                  static_cast<std::int32_t>(nrec::kTimeStampLength));
  zot::PutFixed32At(r, tail + nrec::kTimeStampRel, timeStamp);
  zot::PutInt32At(r, tail + nrec::kStorageLengthRel, static_cast<std::int32_t>(nameLength));
  zot::PutBytesAt(r, tail + nrec::kStorageBytesRel, name, nameLength);
  _Id = record.release();
  return _Id;
}

unsigned int ProdNavV4::GetTimeStamp() {
  const std::uint32_t component =
      ReadFeatureInteger(ZOTISpecObject_var(_Product), kComponentAttribute);
  std::uint32_t position = 0;
  ZOTISpecAttrAccess_var attributes(_Product);
  if (attributes) {
    const ZOTBaseUnknown_var bag = GetBagRepFeature(attributes, ZOTRepMode_Default, 1, 0, 0);
    position = ReadFeatureInteger(ZOTISpecObject_var(bag), kPositionAttribute);
  }
  // Unsigned, so the sum wraps.
  return component + position;
}
