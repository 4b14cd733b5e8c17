// The representation test, the representation records, the node's placement and the
// lists of records that every node holds for its subtree.

#include "RepresentationRecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "RecordFields.h"
#include "TypeTags.h"
#include "ZOTIDocId.h"
#include "ZOTIMovable.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProductRep.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTUnicodeString.h"
#include "format/ExportFormat.h"

namespace zot {
namespace {

namespace rec = format::rep_record;

constexpr int kHasRepresentationMode = 0;

// The first document of a product's representation and its type name, with the
// handles and the two lists that reach them. All are held until the object ends: a
// platform may count on its caller holding the representation while it answers for
// the document (the identifier, the type name).
class FirstDocument {
 public:
  // Asks the platform for product's representation and its documents. False when
  // there is no representation, the listing fails, or the document list is missing
  // or empty.
  bool Fetch(const ZOTIProduct_var& product) {
    productRep_ = ZOTIProductRep_var(product);
    if (!productRep_) return false;
    productRep_->GetRepresentation(representation_);
    if (!representation_) return false;
    ZOTListValZOTBaseUnknown_var* documents = nullptr;
    ZOTListValZOTUnicodeString* typeNames = nullptr;
    const HRESULT rc = representation_->ListDocuments(documents, typeNames);
    documents_.reset(documents);
    typeNames_.reset(typeNames);
    if (rc < 0) return false;
    return documents_ && documents_->Size() >= 1;
  }

  // REQUIRES: Fetch answered true.
  const ZOTBaseUnknown_var& Document() const { return (*documents_)[1]; }
  // The first type name; null when the type-name list is missing or empty, so that
  // nothing is read from a list the platform did not deliver in full.
  const ZOTUnicodeString* TypeName() const {
    if (!typeNames_ || typeNames_->Size() < 1) return nullptr;
    return &(*typeNames_)[1];
  }

 private:
  // Declared before the lists: the lists are deleted first, then the handles released.
  ZOTIProductRep_var productRep_;
  ZOTIPrdRepresentation_var representation_;
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> documents_;
  std::unique_ptr<ZOTListValZOTUnicodeString> typeNames_;
};

// A recognised document type name and the tag it gives.
struct TypeNameTag {
  const char* typeName;
  const _SEQUENCE_octet& (*tag)();
};

// The representation test and BuildRepId each compare the type name in an order of
// their own; the platform sees both orders, so they are kept apart.
constexpr TypeNameTag kTestOrder[] = {
    {format::kTypeNamePart, PartTypeTag},
    {format::kTypeNameModel, FileTypeTag},
    {format::kTypeNameVxdb, DbmsTypeTag},
    {format::kTypeNameVxdbModel, DbmsTypeTag},
};
constexpr TypeNameTag kRecordOrder[] = {
    {format::kTypeNamePart, PartTypeTag},
    {format::kTypeNameModel, FileTypeTag},
    {format::kTypeNameVxdbModel, DbmsTypeTag},
    {format::kTypeNameVxdb, DbmsTypeTag},
};

// The tag of the first type name in order that equals typeName, or null; the
// comparisons stop at the first equal one.
template <std::size_t N>
const _SEQUENCE_octet* MatchTypeName(const ZOTUnicodeString& typeName,
                                     const TypeNameTag (&order)[N]) {
  for (const TypeNameTag& known : order) {
    if (typeName.Compare(ZOTUnicodeString(known.typeName))) return &known.tag();
  }
  return nullptr;
}

// Fills identifier from document's identifier interface; leaves it as it is when the
// document holds no component or lacks the interface.
void ReadDocIdentifier(const ZOTBaseUnknown_var& document, ZOTUnicodeString& identifier) {
  if (!document) return;
  void* out = nullptr;
  const HRESULT rc = document->QueryInterface(IID_ZOTIDocId, &out);
  ZOTIDocId_var docId;
  docId.Attach(static_cast<ZOTIDocId*>(out));
  if (rc < 0 || !docId) return;
  docId->GetDocIdentifier(identifier);
}

// A new record of exactly size bytes, capacity included, in arena (null: the heap).
RecordPtr NewRecord(std::size_t size, platform::Arena* arena) {
  RecordPtr record(arena ? platform::New<_SEQUENCE_octet>(arena, *arena) : new _SEQUENCE_octet());
  record->max(size);
  record->length(size);
  return record;
}

// True when t is the identity, bit for bit (a -0 is not).
bool IsIdentity(const ZOTMathTransformation& t) {
  static constexpr double kIdentity[ZOTMathTransformation::kCoefCount] = {1, 0, 0, 0, 1, 0,
                                                                          0, 0, 1, 0, 0, 0};
  double coef[ZOTMathTransformation::kCoefCount];
  t.GetCoef(coef);
  return std::memcmp(coef, kIdentity, sizeof coef) == 0;
}

// True when the identity times the placement in record gives back its coefficients
// bit for bit: each sum of the product is +0 plus the coefficient plus zeros, which
// keeps every finite coefficient but -0 (it becomes +0).
bool IdentityKeeps(const _SEQUENCE_octet& record) {
  const unsigned char* bytes = record.data() + rec::kPlacementOffset;
  for (std::size_t i = 0; i < format::kPlacementCoefCount; ++i) {
    const double c = format::DecodeDouble(bytes + i * format::kDoubleSize);
    if (!std::isfinite(c) || (c == 0 && std::signbit(c))) return false;
  }
  return true;
}

}  // namespace

bool ProductHasARep(const ZOTIProduct_var& product) {
  if (!product) return false;
  if (product->HasRepresentation(kHasRepresentationMode) == 0) return false;
  FirstDocument first;
  if (!first.Fetch(product)) return false;
  const ZOTUnicodeString* typeName = first.TypeName();
  return typeName && MatchTypeName(*typeName, kTestOrder) != nullptr;
}

_SEQUENCE_octet* BuildRepId(const ZOTIProduct_var& product, int number, platform::Arena* arena) {
  ZOTUnicodeString identifier("");
  const _SEQUENCE_octet* tag = nullptr;
  {
    FirstDocument first;
    if (!first.Fetch(product)) return nullptr;
    // The identifier is asked for before the tag is chosen, also when no tag comes.
    ReadDocIdentifier(first.Document(), identifier);
    if (const ZOTUnicodeString* typeName = first.TypeName())
      tag = MatchTypeName(*typeName, kRecordOrder);
  }
  // Readers take every record's fields at fixed offsets behind its tag: a record
  // without one is not made.
  if (!tag) return nullptr;
  const char* text = identifier.ConvertToChar();
  const std::size_t idLength = text ? std::strlen(text) : 0;
  // The length field is a signed 32-bit integer.
  if (idLength >
      static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - rec::kFixedSize)
    return nullptr;

  RecordPtr record = NewRecord(rec::kFixedSize + idLength, arena);
  _SEQUENCE_octet& r = *record;
  r[rec::kFlagOffset] = rec::kFlagOwn;
  // Flag 0 means the identity; writing it keeps the bytes defined.
  PutPlacementAt(r, rec::kPlacementOffset, ZOTMathTransformation());
  PutBytesAt(r, rec::kTagOffset, tag->data(), format::kTagSize);
  PutInt32At(r, rec::kIdLengthOffset, static_cast<std::int32_t>(idLength));
  PutBytesAt(r, rec::kIdOffset, text, idLength);
  PutInt32At(r, rec::kIdOffset + idLength, number);
  return record.release();
}

_SEQUENCE_octet* LiftRepId(const _SEQUENCE_octet* child, const ZOTMathTransformation* placement,
                           int number, platform::Arena* arena) {
  if (!child || child->length() < rec::kFixedSize) return nullptr;
  const std::size_t childLength = child->length();
  RecordPtr lifted = NewRecord(childLength + format::kNodeNumberSize, arena);
  _SEQUENCE_octet& d = *lifted;
  d[rec::kFlagOffset] = rec::kFlagPlaced;
  const ZOTMathTransformation identity;
  const ZOTMathTransformation& p = placement ? *placement : identity;
  // Tag, identifier and node numbers are copied unchanged, and the placement with
  // them where the product would give its bytes back.
  std::size_t copied = rec::kTagOffset;
  if ((*child)[rec::kFlagOffset] == rec::kFlagOwn) {
    PutPlacementAt(d, rec::kPlacementOffset, p);
  } else if ((!placement || IsIdentity(*placement)) && IdentityKeeps(*child)) {
    copied = rec::kPlacementOffset;
  } else {
    // The child's placement is applied first, then the child's own.
    PutPlacementAt(d, rec::kPlacementOffset, p * GetPlacementAt(*child, rec::kPlacementOffset));
  }
  PutBytesAt(d, copied, child->data() + copied, childLength - copied);
  PutInt32At(d, childLength, number);
  return lifted.release();
}

void DeleteRecords(ZOTRawCollPV* records) {
  if (!records) return;
  const int count = records->Size();
  for (int i = 1; i <= count; ++i) DeleteRecord(static_cast<_SEQUENCE_octet*>((*records)[i]));
  platform::Delete(records->arena(), records);
}

}  // namespace zot

unsigned char ProdNavV4::HasARep() { return zot::ProductHasARep(_Product) ? 1 : 0; }

_SEQUENCE_octet* ProdNavV4::GetRepId() {
  return ProdNavV4Internals::RepId(ProdNavV4Internals::Of(*this), nullptr);
}

_SEQUENCE_octet* ProdNavV4Internals::RepId(ProdNavV4Internals& node, zot::platform::Arena* arena) {
  if (!zot::ProductHasARep(node._Product)) return nullptr;
  return zot::BuildRepId(node._Product, node._Number, arena);
}

ZOTMathTransformation* ProdNavV4::GetMatrix() {
  if (_Matrix) return _Matrix;
  return ProdNavV4Internals::Matrix(ProdNavV4Internals::Of(*this),
                                    ProdNavV4Internals::ArenaOf(*this));
}

ZOTMathTransformation* ProdNavV4Internals::Matrix(ProdNavV4Internals& node,
                                                  zot::platform::Arena* arena) {
  if (node._Matrix) return node._Matrix;
  const ZOTIMovable_var movable(node._Product);
  if (!movable) return nullptr;
  ZOTIMovable_var relative;
  int mode = 0;
  node._Matrix = zot::platform::New<ZOTMathTransformation>(
      arena, movable->ComputePlacement(relative, &mode, 1));
  return node._Matrix;
}

ZOTRawCollPV* ProdNavV4::GetIdsForChild(ProdNavV4* child) {
  zot::platform::Arena* const childArena = child ? ProdNavV4Internals::ArenaOf(*child) : nullptr;
  return ProdNavV4Internals::IdsForChild(ProdNavV4Internals::Of(*this), child, childArena, nullptr);
}

ZOTRawCollPV* ProdNavV4Internals::IdsForChild(ProdNavV4Internals& node, ProdNavV4* child,
                                              zot::platform::Arena* childArena,
                                              zot::platform::Arena* arena,
                                              zot::TransientLists* lists, std::size_t childDepth) {
  if (!child) return nullptr;
  ProdNavV4Internals& from = Of(*child);
  if (!from._ListOfIds) ComputeIds(from, childArena, lists, childDepth);
  ZOTRawCollPV* const childIds = from._ListOfIds;
  const int count = childIds ? childIds->Size() : 0;
  const ZOTMathTransformation* placement = Matrix(from, childArena);
  // Lives only until the caller has taken the records: the heap serves it, or the
  // arena of the child's lists, which is emptied with them. Sized for every record,
  // so that it never grows.
  zot::RecordCollectionPtr lifted(lists ? NewCollection(lists->At(childDepth), count)
                                        : new ZOTRawCollPV(count));
  for (int i = 1; i <= count; ++i) {
    void*& source = (*childIds)[i];
    zot::RecordPtr record(
        zot::LiftRepId(static_cast<_SEQUENCE_octet*>(source), placement, node._Number, arena));
    if (lists) {
      // Read by no one once lifted: released now, while it is in the cache.
      zot::DeleteRecord(static_cast<_SEQUENCE_octet*>(source));
      source = nullptr;
    }
    if (!record) continue;
    lifted->Append(record.get());
    record.release();
  }
  return lifted.release();
}

void ProdNavV4::ComputeAllIds() {
  if (_ListOfIds) return;
  ProdNavV4Internals::ComputeIds(ProdNavV4Internals::Of(*this), ProdNavV4Internals::ArenaOf(*this));
}

// A node's list asks the platform about every child's product, which in a wide tree
// was last touched when the child was built, far from the cache by now: asking for
// the product some children ahead lets its first read overlap with the work before.
void ProdNavV4Internals::PrefetchProduct(const ZOTRawCollPV& children, int i) {
  if (i > children.Size()) return;
  if (const auto* child = static_cast<const ProdNavV4*>(children[i]))
    __builtin_prefetch(Of(*child)._Product.get());
}

void ProdNavV4Internals::ComputeIds(ProdNavV4Internals& node, zot::platform::Arena* arena,
                                    zot::TransientLists* lists, std::size_t depth) {
  if (node._ListOfIds) return;
  zot::platform::Arena* const listArena = lists && depth > 0 ? lists->At(depth) : arena;
  // Built aside and installed whole, so that an error part-way leaves the node
  // without a list rather than with part of one.
  zot::RecordCollectionPtr list;
  if (zot::ProductHasARep(node._Product)) {
    list.reset(NewCollection(listArena));
    zot::RecordPtr own(RepId(node, listArena));
    if (own) {
      list->Append(own.get());
      own.release();
    }
  }
  if (ZOTRawCollPV* const children = node._Children) {
    if (!list) list.reset(NewCollection(listArena));
    const int count = children->Size();
    for (int i = 1; i <= count; ++i) {
      PrefetchProduct(*children, i + kProductsAhead);
      auto* const child = static_cast<ProdNavV4*>((*children)[i]);
      const zot::RecordCollectionPtr lifted(IdsForChild(
          node, child, child ? ChildArena(*child, arena) : nullptr, listArena, lists, depth + 1));
      if (!lifted) continue;
      const int liftedCount = lifted->Size();
      for (int j = 1; j <= liftedCount; ++j) {
        void*& record = (*lifted)[j];
        list->Append(record);
        record = nullptr;  // now owned by list
      }
      if (lists) {
        // Its records went as they were lifted.
        ProdNavV4Internals& done = Of(*child);
        zot::platform::Arena* const doneArena =
            done._ListOfIds ? done._ListOfIds->arena() : nullptr;
        zot::DeleteRecords(done._ListOfIds);
        done._ListOfIds = nullptr;
        lists->Released(depth + 1, doneArena);
      }
    }
    // Every list of the children's depth has been released.
    if (lists) lists->Empty(depth + 1);
  }
  if (lists && depth > 0 && list) lists->Made(depth, list->Size());
  node._ListOfIds = list.release();
}

ZOTRawCollPV* ProdNavV4::GetListOfIds() {
  if (!_ListOfIds) ComputeAllIds();
  return _ListOfIds;
}
