// Layouts of the byte formats of the V4 export: the node identifier record, the
// representation record, the export entry, the export sequence and the active object
// sequence. The writer (v4export), the reader and the tests all take offsets and
// sizes from here. docs/formats.md draws each layout with an example.
//
// Every integer is 32 bits wide, little-endian (Coding.h) and stands at whatever
// offset the fields before it leave: there is no alignment and no padding.
#pragma once

#include <cstddef>

namespace zot::format {

constexpr std::size_t kInt32Size = 4;
constexpr std::size_t kNodeNumberSize = 4;

// Placements: 12 doubles in the coefficient order of ZOTMathTransformation.
constexpr std::size_t kPlacementCoefCount = 12;
constexpr std::size_t kDoubleSize = 8;
constexpr std::size_t kPlacementSize = kPlacementCoefCount * kDoubleSize;  // 96

// Document-type tags: four ASCII letters, no terminating zero.
constexpr std::size_t kTagSize = 4;
constexpr char kTagPart[] = "PART";
constexpr char kTagFile[] = "FILE";
constexpr char kTagDbms[] = "DBMS";

// Document type names that the export recognises, and the tag of each.
constexpr char kTypeNamePart[] = "ZOTPart";         // PART
constexpr char kTypeNameModel[] = "model";          // FILE
constexpr char kTypeNameVxdb[] = "VXDB";            // DBMS
constexpr char kTypeNameVxdbModel[] = "VXDBmodel";  // DBMS

// Node identifier record, 16 + N + M bytes (N identifier bytes, M storage-name bytes):
//   0          identifier length N
//   4          N identifier bytes
//   4 + N      time-stamp length, always 4
//   8 + N      time stamp (unsigned)
//   12 + N     storage-name length M
//   16 + N     M storage-name bytes
namespace node_record {
constexpr std::size_t kIdLengthOffset = 0;
constexpr std::size_t kIdBytesOffset = 4;
// Offsets after the identifier bytes are relative to 4 + N.
constexpr std::size_t kTimeStampLengthRel = 0;
constexpr std::size_t kTimeStampRel = 4;
constexpr std::size_t kStorageLengthRel = 8;
constexpr std::size_t kStorageBytesRel = 12;
constexpr std::size_t kTimeStampLength = 4;
constexpr std::size_t kFixedSize = 16;
}  // namespace node_record

// Representation record, 109 + L + 4k bytes (L identifier bytes, k lifts):
//   0          placement flag: 0 own form (identity), 1 placement written
//   1          placement, 96 bytes
//   97         document-type tag, 4 bytes
//   101        identifier length L
//   105        L identifier bytes
//   105 + L    node numbers: the owner's first, then each lifting node's
namespace rep_record {
constexpr std::size_t kFlagOffset = 0;
constexpr std::size_t kPlacementOffset = 1;
constexpr std::size_t kTagOffset = kPlacementOffset + kPlacementSize;  // 97
constexpr std::size_t kIdLengthOffset = kTagOffset + kTagSize;         // 101
constexpr std::size_t kIdOffset = kIdLengthOffset + kInt32Size;        // 105
constexpr std::size_t kFixedSize = kIdOffset + kNodeNumberSize;        // 109: own form, L = 0
constexpr unsigned char kFlagOwn = 0;
constexpr unsigned char kFlagPlaced = 1;
}  // namespace rep_record

// Export entry, 108 + 4n + L bytes (n node numbers, L identifier bytes):
//   0            number count n
//   4            n node numbers
//   4 + 4n       document-type tag
//   8 + 4n       identifier length L
//   12 + 4n      L identifier bytes
//   12 + 4n + L  placement, 96 bytes
namespace entry {
constexpr std::size_t kCountOffset = 0;
constexpr std::size_t kNumbersOffset = 4;
// Size of the fields that do not depend on n or L: count, tag, L and placement.
constexpr std::size_t kFixedSize = kInt32Size + kTagSize + kInt32Size + kPlacementSize;  // 108
}  // namespace entry

// Export sequence: node count N; N items (length r, then r record bytes); entry
// count E; E entries; then, when bytes remain, the active object sequence.
namespace export_sequence {
constexpr std::size_t kNodeCountOffset = 0;
constexpr std::size_t kNodeTableOffset = 4;
constexpr std::size_t kItemLengthSize = 4;
}  // namespace export_sequence

// Active object sequence: active node number, child count C, then C child blocks of
// (child number, instance count k, k instance node numbers).
namespace active_sequence {
constexpr std::size_t kActiveNumberOffset = 0;
constexpr std::size_t kChildCountOffset = 4;
constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kBlockHeaderSize = 8;
}  // namespace active_sequence

}  // namespace zot::format
