// The active object sequence: the number of the node that holds the current editor's
// active product and, for each of its child nodes, a block with the child's number
// and the numbers of the nodes that hold the child's related instances.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ActiveProduct.h"
#include "NodeIndex.h"
#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "SequenceAppender.h"
#include "ZOTFrmEditor.h"
#include "ZOTISpecObject.h"
#include "ZOTPathElement.h"
#include "ZOTPrdServices.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "ZOTSpecIterator.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot {

ZOTIProduct_var GetActiveProduct() {
  ZOTFrmEditor* editor = ZOTFrmEditor::GetCurrentEditor();
  if (!editor) return ZOTIProduct_var();
  ZOTPathElement* path = editor->GetActivePath();
  if (!path) return ZOTIProduct_var();
  path->InitToLeafElement();
  ZOTBaseUnknown* leaf = path->NextFatherElement();
  if (!leaf) return ZOTIProduct_var();
  return ZOTIProduct_var(leaf);
}

ProdNavV4* NodeIndex::Find(const ZOTIProduct* product) {
  if (!product) return nullptr;
  if (!nodes_) Walk();
  const NodeOrder& nodes = *nodes_;
  if (scans_ < kScannedLookups) {
    ++scans_;
    const std::size_t found = Scan(product);
    return found < nodes.Size() ? nodes.Node(found) : nullptr;
  }
  if (!tabled_) BuildTable();
  if (unique_ && next_ < nodes.Size() && nodes.Product(next_) == product)
    return nodes.Node(next_++);
  const Slot& slot = SlotFor(product);
  if (!slot.product) return nullptr;
  next_ = slot.position + 1;
  return nodes.Node(slot.position);
}

void NodeIndex::Walk() {
  nodes_ = &walked_;
  // Pre-order with an explicit stack, so that deep trees need no deep recursion;
  // children are pushed last first so that the earliest is visited next.
  std::vector<ProdNavV4*> pending;
  if (root_) pending.push_back(root_);
  while (!pending.empty()) {
    ProdNavV4* node = pending.back();
    pending.pop_back();
    walked_.Add(node, ProdNavV4Internals::ProductOf(*node).get(), walked_.Size());
    if (const ZOTRawCollPV* children = ProdNavV4Internals::ChildrenOf(*node)) {
      for (int i = children->Size(); i >= 1; --i) {
        if (auto* child = static_cast<ProdNavV4*>((*children)[i])) pending.push_back(child);
      }
    }
  }
}

std::size_t NodeIndex::Scan(const ZOTIProduct* product) const {
  const NodeOrder& nodes = *nodes_;
  std::size_t found = nodes.Size();
  for (std::size_t i = 0; i < nodes.Size(); ++i) {
    if (nodes.Product(i) != product) continue;
    if (found == nodes.Size() || nodes.PreOrder(i) < nodes.PreOrder(found)) found = i;
  }
  return found;
}

NodeIndex::Slot& NodeIndex::SlotFor(const ZOTIProduct* product) {
  // Fibonacci hashing spreads the aligned pointers over the table; linear probing
  // ends at a free slot, since at most half of the slots are taken.
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(product));
  std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  while (slots_[i].product && slots_[i].product != product) i = (i + 1) & mask_;
  return slots_[i];
}

void NodeIndex::BuildTable() {
  tabled_ = true;
  const NodeOrder& nodes = *nodes_;
  std::size_t size = 8;
  while (size < 2 * nodes.Size()) size *= 2;
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  for (std::size_t position = 0; position < nodes.Size(); ++position) {
    const ZOTIProduct* product = nodes.Product(position);
    if (!product) continue;
    // The node first in pre-order keeps the product.
    Slot& slot = SlotFor(product);
    if (!slot.product) {
      slot = Slot{product, position};
      continue;
    }
    unique_ = false;
    if (nodes.PreOrder(position) < nodes.PreOrder(slot.position)) slot.position = position;
  }
}

namespace {

// Numbers of the nodes that hold the instances the feature walk of feature
// delivers after its first element, in walk order, at most limit of them. Every
// element is asked for its product, also past the limit.
std::vector<std::int32_t> FindInstanceNumbers(ZOTISpecObject_var& feature, std::size_t limit,
                                              NodeIndex& index) {
  std::vector<std::int32_t> numbers;
  // Raises the platform's null-handle error when the product walk gave no feature.
  void* queried = nullptr;
  const HRESULT rc = feature->QueryInterface(ZOTISpecObject::ClassId(), &queried);
  ZOTISpecObject_var queried_feature;
  queried_feature.Attach(static_cast<ZOTISpecObject*>(queried));
  if (rc < 0 || queried_feature == nullptr) return numbers;

  ZOTSpecIterator* raw = nullptr;
  const HRESULT walk_rc = ZOTPrdServices::GetAllInstances(queried_feature.get(), raw);
  // Declared after the feature it walks: the walk is deleted first, then the feature
  // released.
  const std::unique_ptr<ZOTSpecIterator> walk(raw);
  if (walk_rc < 0 || !walk) return numbers;

  numbers.reserve(limit);
  ZOTBaseUnknown_var element;
  walk->NextElement(element);  // the defining feature
  while (walk->NextElement(element) >= 0) {
    const ZOTIProduct_var instance(element);
    ProdNavV4* node = index.Find(instance.get());
    if (node && numbers.size() < limit) numbers.push_back(ProdNavV4Internals::NumberOf(*node));
  }
  return numbers;
}

// Appends the block of one child node: its number, the count of instance numbers
// and the numbers. The count is what the product walk of the child's reference
// delivers after its first element, and its places are added before the feature
// walk runs; when the feature walk finds fewer, the block keeps only the numbers
// found, and its count says how many it holds.
void AppendChildBlock(SequenceAppender& out, ProdNavV4& child, ZOTIProduct_var& defining,
                      NodeIndex& index) {
  // Every handle taken for the child, the resolved reference's included, is held
  // until both walks are done; a platform's walks may rely on the caller holding them.
  ZOTIProduct_var reference;
  std::unique_ptr<ZOTSpecIterator> product_walk;
  if (defining != nullptr) {
    reference = ProdNavV4Internals::ProductOf(child)->ResolveInstance(defining);
    ZOTSpecIterator* raw = nullptr;
    _GetProdListOfAllInstances(reference, raw);
    product_walk.reset(raw);
  }
  ZOTBaseUnknown_var first;
  ZOTISpecObject_var feature;
  if (product_walk) {
    product_walk->NextElement(first);
    feature = ZOTISpecObject_var(first);
  }

  out.AppendInt32(ProdNavV4Internals::NumberOf(child));

  std::size_t count = 0;
  ZOTBaseUnknown_var element;
  if (product_walk) {
    while (product_walk->NextElement(element) >= 0) ++count;
    product_walk.reset();
  }
  // Valid until the sequence next grows, which it does not before this block ends.
  unsigned char* block = out.Grow(format::kInt32Size + format::kNodeNumberSize * count);
  format::EncodeInt32(block, static_cast<std::int32_t>(count));

  const std::vector<std::int32_t> numbers = FindInstanceNumbers(feature, count, index);
  unsigned char* places = block + format::kInt32Size;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    format::EncodeInt32(places + i * format::kNodeNumberSize, numbers[i]);
  }
  if (numbers.size() < count) {
    format::EncodeInt32(block, static_cast<std::int32_t>(numbers.size()));
    out.Shrink(format::kNodeNumberSize * (count - numbers.size()));
  }
}

}  // namespace

}  // namespace zot

_SEQUENCE_octet* ProdNavV4::ComputeActiveObjectSequence(ProdNavV4* root) {
  zot::NodeIndex index(root);
  return ProdNavV4Internals::ActiveObjectSequence(root, index);
}

_SEQUENCE_octet* ProdNavV4Internals::ActiveObjectSequence(ProdNavV4* root, zot::NodeIndex& index) {
  if (!root) return nullptr;
  ZOTIProduct_var active = zot::GetActiveProduct();
  if (active == nullptr) active = Of(*root)._Product;
  if (active == nullptr) return nullptr;

  ProdNavV4Internals* node = nullptr;
  if (ProdNavV4* found = index.Find(active.get())) node = &Of(*found);
  if (!node) return nullptr;

  // The head is made at its final capacity and length at once; the child blocks
  // grow it field by field.
  namespace act = zot::format::active_sequence;
  auto sequence = std::make_unique<_SEQUENCE_octet>(act::kHeaderSize);
  sequence->length(act::kHeaderSize);
  unsigned char* head = sequence->data();
  zot::format::EncodeInt32(head + act::kActiveNumberOffset, node->_Number);
  if (!node->_Children) {
    zot::format::EncodeInt32(head + act::kChildCountOffset, 0);
    return sequence.release();
  }

  std::vector<ProdNavV4*> children;
  const int size = node->_Children->Size();
  children.reserve(static_cast<std::size_t>(size));
  for (int i = 1; i <= size; ++i) {
    if (auto* child = static_cast<ProdNavV4*>((*node->_Children)[i])) children.push_back(child);
  }
  zot::format::EncodeInt32(head + act::kChildCountOffset,
                           static_cast<std::int32_t>(children.size()));

  ZOTIProduct_var defining = active->GetDefiningProduct();
  zot::SequenceAppender out(*sequence);
  for (ProdNavV4* child : children) zot::AppendChildBlock(out, *child, defining, index);
  return sequence.release();
}
