/*
 * Turns triangle meshes into the compressed bytes of a glTF file, by one of two separate routes.
 * On the meshopt route a mesh is first reordered, its floats are then filtered into words or
 * bytes, and MeshoptPacker gathers those streams into shared views, each encoded by one codec call
 * when it is closed. The packer keeps state between calls: stream numbers index several parallel
 * arrays, and a stream's view is known only once Close has run, so Finish must come after the last
 * Add. The Draco route is a single call, EncodeDraco, that keeps nothing between calls.
 */
#include "GltfCompression.h"

#include <draco/attributes/geometry_attribute.h>
#include <draco/attributes/point_attribute.h>
#include <draco/compression/config/compression_shared.h>
#include <draco/compression/encode.h>
#include <draco/core/encoder_buffer.h>
#include <draco/mesh/mesh.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace zot::writers {

// Index order is settled before vertices are numbered, because the numbering follows the first use
// in the reordered triangles. Each index must be below the vertex count, and `normals` and the
// sets of `texcoords`, where given, must cover every vertex of the mesh.
ReorderedMesh ReorderForMeshopt(const tool::TriangleMesh& mesh, const std::vector<float>& normals,
                                const std::vector<std::vector<float>>& texcoords) {
  const std::vector<tool::MaterialRun>& runs = mesh.runs;
  const std::size_t vertices = mesh.positions.size() / 3;
  ReorderedMesh out;
  out.indices.resize(mesh.indices.size());
  // Permutes whole triangles inside [first, first + count) and touches nothing outside, so a run's
  // `first` and `count` stay valid for the reordered indices.
  const auto reorder = [&](std::size_t first, std::size_t count) {
    meshopt_optimizeVertexCache(out.indices.data() + first, mesh.indices.data() + first, count,
                                vertices);
  };
  if (runs.empty()) {
    reorder(0, mesh.indices.size());
  } else {
    // Runs cover the indices in order; what lies outside every run is kept as it is.
    std::copy(mesh.indices.begin(), mesh.indices.end(), out.indices.begin());
    for (const tool::MaterialRun& run : runs) {
      if (run.count != 0) reorder(run.first, run.count);
    }
  }
  // The vertices in the order of their first use, by the triangles first (what
  // meshoptimizer's fetch remap does, for lines and points too).
  std::vector<std::uint32_t> remap(vertices, ~0u);
  std::uint32_t used = 0;
  const std::vector<std::uint32_t>* all[] = {&out.indices, &mesh.lines, &mesh.points};
  for (const std::vector<std::uint32_t>* indices : all) {
    for (std::uint32_t index : *indices) {
      // With indices 5, 2, 5, 7 this gives remap[5] = 0, remap[2] = 1 and remap[7] = 2, and `used`
      // ends at 3.
      if (remap[index] == ~0u) remap[index] = used++;
    }
  }
  const auto renumber = [&remap](std::vector<std::uint32_t>& indices) {
    for (std::uint32_t& index : indices) index = remap[index];
  };
  // The three lists renumbered here are those the loop above walked, so no index can meet an unset
  // ~0u entry.
  renumber(out.indices);
  out.lines = mesh.lines;
  renumber(out.lines);
  out.points = mesh.points;
  renumber(out.points);
  out.positions.resize(used * 3);
  if (!normals.empty()) out.normals.resize(used * 3);
  out.texcoords.assign(texcoords.size(), std::vector<float>(used * 2));
  for (std::size_t v = 0; v < vertices; ++v) {
    if (remap[v] == ~0u) continue;  // used by no index
    const std::size_t to = remap[v];
    // Two old vertices never share a new number, so each destination is written once and the copy
    // may run in the old order.
    std::copy_n(&mesh.positions[3 * v], 3, &out.positions[3 * to]);
    if (!normals.empty()) std::copy_n(&normals[3 * v], 3, &out.normals[3 * to]);
    for (std::size_t set = 0; set < texcoords.size(); ++set) {
      std::copy_n(&texcoords[set][2 * v], 2, &out.texcoords[set][2 * to]);
    }
  }
  return out;
}

// The codec needs its whole output buffer up front: it gets the worst-case size, and the buffer is
// then cut to the length the codec reports.
MeshoptView EncodeMeshoptVertices(const void* data, std::size_t count, std::size_t stride) {
  MeshoptView view;
  view.count = count;
  view.stride = stride;
  view.bytes.resize(meshopt_encodeVertexBufferBound(count, stride));
  view.bytes.resize(
      meshopt_encodeVertexBuffer(view.bytes.data(), view.bytes.size(), data, count, stride));
  return view;
}

std::vector<std::uint32_t> FilterMeshoptExponential(const std::vector<float>& values,
                                                    std::size_t components, int bits,
                                                    std::array<double, 3>& low,
                                                    std::array<double, 3>& high) {
  const std::size_t count = values.size() / components;
  // One exponent for every component: a grid of a power of two no coarser than the
  // largest extent in 2^bits - 1 steps, so that the mantissas are integers on that
  // grid and their differences small from vertex to vertex.
  std::array<float, 3> lowest{}, highest{};
  std::copy_n(values.begin(), components, lowest.begin());
  std::copy_n(values.begin(), components, highest.begin());
  double largest = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    lowest[i % components] = std::min(lowest[i % components], values[i]);
    highest[i % components] = std::max(highest[i % components], values[i]);
    // The largest magnitude matters apart from the extent: a small mesh far from the origin has a
    // fine grid but large mantissas, which may force the exponent up.
    largest = std::max(largest, std::fabs(double{values[i]}));
  }
  double extent = 0;
  for (std::size_t k = 0; k < components; ++k) {
    extent = std::max(extent, double{highest[k]} - lowest[k]);
  }
  const double steps = (1 << bits) - 1;
  // A mesh of one place (a point) takes its grid from its distance to the origin.
  const double span = extent > 0 ? extent : largest;
  // Rounding the exponent down keeps the step no coarser than asked. Values that are all zero have
  // no logarithm to take and use exponent 0.
  int exponent = span > 0 ? static_cast<int>(std::floor(std::log2(span / steps))) : 0;
  // The mantissa holds 24 bits with its sign; the scale must be a normal float.
  while (largest / std::ldexp(1.0, exponent) >= (1 << 23) - 1) ++exponent;
  exponent = std::clamp(exponent, -126, 127);
  std::vector<std::uint32_t> filtered(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto mantissa = static_cast<std::int32_t>(std::lround(std::ldexp(values[i], -exponent)));
    // The exponent's low 8 bits go on top and the mantissa below, in two's complement. Exponent
    // -11 with mantissa 3072 gives 0xF5000C00. Without the mask, the sign bits of a negative
    // mantissa would overwrite the exponent.
    filtered[i] = (static_cast<std::uint32_t>(exponent) << 24) |
                  (static_cast<std::uint32_t>(mantissa) & 0xFFFFFFu);
  }
  // The bounds are those of what a reader decodes, not of the floats given.
  std::vector<std::uint32_t> decoded = filtered;
  // The filter decodes in place, hence the copy: `filtered` must stay encoded for the caller.
  meshopt_decodeFilterExp(decoded.data(), count, 4 * components);
  // Places past `components` keep these infinities, so with two components the third bound means
  // nothing.
  low.fill(std::numeric_limits<double>::infinity());
  high.fill(-std::numeric_limits<double>::infinity());
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    float value;
    // After decoding, each word holds the bits of a float; memcpy reads them as one without
    // breaking the aliasing rules.
    std::memcpy(&value, &decoded[i], sizeof value);
    low[i % components] = std::min(low[i % components], double{value});
    high[i % components] = std::max(high[i % components], double{value});
  }
  return filtered;
}

// The octahedral filter reads four floats a vector, so each normal is widened with a fourth
// component of zero. An output stride of 4 gives one byte a component.
std::vector<unsigned char> FilterMeshoptNormals(const std::vector<float>& xyz) {
  const std::size_t count = xyz.size() / 3;
  std::vector<float> xyzw(count * 4, 0.0f);
  for (std::size_t v = 0; v < count; ++v) std::copy_n(&xyz[3 * v], 3, &xyzw[4 * v]);
  std::vector<unsigned char> filtered(count * 4);
  meshopt_encodeFilterOct(filtered.data(), count, 4, kMeshoptNormalBits, xyzw.data());
  return filtered;
}

// `vertices` only sizes the output buffer, but it must exceed the largest index, or the bound may
// be too small for the encoder. The triangle codec needs a count that is a multiple of three; the
// sequence codec takes any count.
MeshoptView EncodeMeshoptIndices(const std::vector<std::uint32_t>& indices, std::size_t first,
                                 std::size_t count, std::size_t vertices, bool triangles) {
  MeshoptView view;
  view.count = count;
  view.stride = 4;
  const std::uint32_t* from = indices.data() + first;
  if (triangles) {
    view.bytes.resize(meshopt_encodeIndexBufferBound(count, vertices));
    view.bytes.resize(meshopt_encodeIndexBuffer(view.bytes.data(), view.bytes.size(), from, count));
  } else {
    view.bytes.resize(meshopt_encodeIndexSequenceBound(count, vertices));
    view.bytes.resize(
        meshopt_encodeIndexSequence(view.bytes.data(), view.bytes.size(), from, count));
  }
  return view;
}

// The product wraps modulo 2^64, as FNV expects. Equal hashes only suggest equal streams, so the
// callers compare the bytes as well.
std::uint64_t StreamHash(const std::vector<unsigned char>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char byte : bytes) hash = (hash ^ byte) * 1099511628211ull;
  return hash;
}

// A kind not named here gets 4 bytes, which suits octahedral normals and 32-bit indices; a new
// kind of another size needs its own case.
std::size_t MeshoptStride(MeshoptKind kind) {
  return kind == MeshoptKind::kPositions ? 12 : kind == MeshoptKind::kTexCoords ? 8 : 4;
}

namespace {

// About what a view of its own costs in JSON, in vertices the codec then codes afresh.
constexpr std::size_t kReusedVertices = 256;

bool IsIndices(MeshoptKind kind) {
  return kind == MeshoptKind::kTriangles || kind == MeshoptKind::kIndices;
}

// `vertices` is used for the index kinds alone.
MeshoptView Encode(MeshoptKind kind, const unsigned char* data, std::size_t count,
                   std::size_t vertices) {
  if (!IsIndices(kind)) return EncodeMeshoptVertices(data, count, MeshoptStride(kind));
  std::vector<std::uint32_t> indices(count);
  // Copied rather than cast, since an open view keeps its indices as plain bytes.
  std::memcpy(indices.data(), data, count * sizeof(std::uint32_t));
  return EncodeMeshoptIndices(indices, 0, count, vertices, kind == MeshoptKind::kTriangles);
}

// The vertex numbers below `vertices` that the indices use, each counted once.
std::size_t ReusedVertices(const std::uint32_t* indices, std::size_t count, std::size_t vertices) {
  std::vector<std::uint32_t> below;
  for (std::size_t i = 0; i < count; ++i) {
    if (indices[i] < vertices) below.push_back(indices[i]);
  }
  // Sorting puts repeats side by side for std::unique. Indices 3, 5, 3, 9 with `vertices` 6 leave
  // 3, 3, 5 and count as 2. An empty view has `vertices` 0 and so a count of 0.
  std::sort(below.begin(), below.end());
  return static_cast<std::size_t>(std::unique(below.begin(), below.end()) - below.begin());
}

}  // namespace

// The stream is encoded by itself only to be compared with earlier ones; what goes into the view
// is its plain bytes, encoded again with its neighbours when the view closes.
std::size_t MeshoptPacker::Add(MeshoptKind kind, const void* data, std::size_t count) {
  const std::size_t stride = MeshoptStride(kind);
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t vertices = 0;
  if (IsIndices(kind)) {
    const auto* indices = static_cast<const std::uint32_t*>(data);
    for (std::size_t i = 0; i < count; ++i)
      vertices = std::max<std::size_t>(vertices, indices[i] + 1);
  }
  // The codecs are lossless: equal encodings of equal counts are equal streams.
  MeshoptView alone = Encode(kind, bytes, count, vertices);
  // Mixing in the kind usually parts equal bytes of different kinds, but the loop below still
  // checks the kind, the count and the bytes.
  const std::uint64_t hash = StreamHash(alone.bytes) ^ static_cast<std::uint64_t>(kind);
  std::vector<std::size_t>& same = seen_[hash];
  for (std::size_t stream : same) {
    if (kinds_[stream] == kind && counts_[stream] == count && alone_[stream] == alone.bytes) {
      return stream;
    }
  }
  // The new number must index `streams_`, `kinds_`, `counts_` and `alone_` alike, so a new stream
  // appends exactly one element to each.
  const std::size_t stream = streams_.size();
  same.push_back(stream);
  kinds_.push_back(kind);
  counts_.push_back(count);
  alone_.push_back(std::move(alone.bytes));
  // The triangle codec predicts each new vertex as the one after the view's last:
  // triangles that reuse many of the open view's vertex numbers (another part's)
  // cost more there than a view of their own.
  if (kind == MeshoptKind::kTriangles &&
      ReusedVertices(static_cast<const std::uint32_t*>(data), count,
                     open_[static_cast<std::size_t>(kind)].vertices) > kReusedVertices) {
    Close(kind);
  }
  Open& open = open_[static_cast<std::size_t>(kind)];
  // The view number 0 is a placeholder until Close fills it in. The offset is final: after a first
  // stream of 10 positions, the next one starts at byte 120.
  streams_.push_back(Placed{0, open.bytes.size()});
  // Indices go in unchanged, still counted from their own part's first vertex, so different parts
  // in one view reuse the same numbers.
  open.bytes.insert(open.bytes.end(), bytes, bytes + count * stride);
  open.vertices = std::max(open.vertices, vertices);
  open.streams.push_back(stream);
  // Tested after the append, so a stream is never split and a view may exceed the limit by part of
  // its last stream.
  if (open.bytes.size() >= viewBytes_) Close(kind);
  return stream;
}

// The enum's value picks the slot in `open_`, so the array needs as many elements as there are
// kinds.
void MeshoptPacker::Close(MeshoptKind kind) {
  Open& open = open_[static_cast<std::size_t>(kind)];
  if (open.streams.empty()) return;
  // The view's number is the size of `views_` before the push below, so this must come first.
  for (std::size_t stream : open.streams) streams_[stream].view = views_.size();
  const std::size_t count = open.bytes.size() / MeshoptStride(kind);
  views_.push_back(View{kind, Encode(kind, open.bytes.data(), count, open.vertices)});
  // Starting afresh sets the next stream's offset and the vertex count back to zero.
  open = Open{};
}

// The order of this list is the order in which the last views are stored. Clearing `alone_` breaks
// its match with the stream numbers, so no Add may follow.
void MeshoptPacker::Finish() {
  for (MeshoptKind kind : {MeshoptKind::kPositions, MeshoptKind::kNormals, MeshoptKind::kTexCoords,
                           MeshoptKind::kTriangles, MeshoptKind::kIndices}) {
    Close(kind);
  }
  alone_.clear();
  seen_.clear();
}

// Only vertices the range uses enter the Draco mesh: `point` maps a mesh vertex to its Draco point
// and `order` maps back. Indices 7, 4, 7 give point[7] = 0, point[4] = 1 and an `order` of 7, 4.
std::optional<DracoStream> EncodeDraco(const tool::TriangleMesh& mesh,
                                       const std::vector<float>& normals,
                                       const std::vector<std::vector<float>>& texcoords,
                                       std::size_t first, std::size_t count) {
  // The vertices the triangles use, numbered in the order they are first used.
  constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> point(mesh.positions.size() / 3, kUnused);
  std::vector<std::uint32_t> order;
  for (std::size_t i = first; i < first + count; ++i) {
    std::uint32_t& p = point[mesh.indices[i]];
    if (p == kUnused) {
      p = static_cast<std::uint32_t>(order.size());
      order.push_back(mesh.indices[i]);
    }
  }
  draco::Mesh draco;
  draco.set_num_points(static_cast<draco::PointIndex::ValueType>(order.size()));
  const auto addAttribute = [&](draco::GeometryAttribute::Type type, const std::vector<float>& xyz,
                                std::size_t components = 3) {
    draco::GeometryAttribute attribute;
    attribute.Init(type, nullptr, static_cast<std::int8_t>(components), draco::DT_FLOAT32, false,
                   sizeof(float) * components, 0);
    const int id =
        draco.AddAttribute(attribute, /*identity_mapping=*/true,
                           static_cast<draco::AttributeValueIndex::ValueType>(order.size()));
    draco::PointAttribute* stored = draco.attribute(id);
    // Values are stored in point order, which is what the identity mapping asked for above relies
    // on: value p belongs to point p.
    for (std::size_t p = 0; p < order.size(); ++p) {
      stored->SetAttributeValue(draco::AttributeValueIndex(static_cast<std::uint32_t>(p)),
                                &xyz[components * std::size_t{order[p]}]);
    }
    // The unique identifier, not the index in this mesh, is what the glTF extension uses to name
    // an attribute of the stream.
    return static_cast<int>(stored->unique_id());
  };
  DracoStream stream;
  stream.positionAttribute = addAttribute(draco::GeometryAttribute::POSITION, mesh.positions);
  if (!normals.empty()) {
    stream.normalAttribute = addAttribute(draco::GeometryAttribute::NORMAL, normals);
  }
  for (const std::vector<float>& set : texcoords) {
    // The sets all have the same Draco type, so their identifiers, kept in the order of
    // `texcoords`, are what tells them apart.
    stream.texcoordAttributes.push_back(addAttribute(draco::GeometryAttribute::TEX_COORD, set, 2));
  }
  // An incomplete triangle at the end is left out: a count of 7 gives two faces.
  for (std::size_t i = first; i + 2 < first + count; i += 3) {
    draco.AddFace({draco::PointIndex(point[mesh.indices[i]]),
                   draco::PointIndex(point[mesh.indices[i + 1]]),
                   draco::PointIndex(point[mesh.indices[i + 2]])});
  }
  // These are bounds of the source floats before quantization, unlike those
  // FilterMeshoptExponential returns.
  stream.low.fill(std::numeric_limits<double>::infinity());
  stream.high.fill(-std::numeric_limits<double>::infinity());
  for (std::uint32_t v : order) {
    for (int k = 0; k < 3; ++k) {
      stream.low[k] = std::min(stream.low[k], double{mesh.positions[3 * std::size_t{v} + k]});
      stream.high[k] = std::max(stream.high[k], double{mesh.positions[3 * std::size_t{v} + k]});
    }
  }

  // As Draco's own tools do: equal values stored once, equal points merged.
  draco.DeduplicateAttributeValues();
  // Points are compared by the values they refer to, so equal values must already have been
  // merged.
  draco.DeduplicatePointIds();
  draco::Encoder encoder;
  encoder.SetTrackEncodedProperties(true);  // the counts the accessors state
  encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, kDracoPositionBits);
  encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, kDracoNormalBits);
  encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, kDracoTexCoordBits);
  // Draco's slowest setting, its smallest streams: valence edgebreaker and the best
  // predictions, at about a third more encoding time than speed 5.
  encoder.SetSpeedOptions(0, 0);
  encoder.SetEncodingMethod(draco::MESH_EDGEBREAKER_ENCODING);
  draco::EncoderBuffer buffer;
  const draco::Status status = encoder.EncodeMeshToBuffer(draco, &buffer);
  if (!status.ok() || encoder.num_encoded_faces() == 0) return std::nullopt;
  stream.bytes.assign(buffer.data(), buffer.data() + buffer.size());
  // Taken from the encoder, not from `order` or `count`, as merged points and dropped triangles
  // can make the stream smaller than its input.
  stream.points = encoder.num_encoded_points();
  stream.indices = 3 * encoder.num_encoded_faces();
  return stream;
}

}  // namespace zot::writers
