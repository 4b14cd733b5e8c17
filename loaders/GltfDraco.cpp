/*
 * Decodes one Draco stream into flat float and index arrays, with the cost checked before the
 * decoder runs. DecodeDracoTriangles first walks the header alone through ReadDeclaredCounts,
 * holds the declared faces and requested points against the stream's size in CheckExpansion, and
 * compares the counts with the request. Only then does Draco decode the same bytes from a fresh
 * buffer, after which the real counts are compared again and ReadAttribute copies each requested
 * attribute. A refusal leaves by the exception Fail throws, so no partly filled result is
 * returned.
 */
#include "GltfDraco.h"

#include <draco/compression/config/compression_shared.h>
#include <draco/compression/decode.h>
#include <draco/compression/point_cloud/point_cloud_decoder.h>
#include <draco/core/decoder_buffer.h>
#include <draco/core/varint_decoding.h>
#include <draco/metadata/geometry_metadata.h>
#include <draco/metadata/metadata_decoder.h>

#include <cmath>
#include <limits>
#include <new>

#include "GltfFault.h"

namespace zot::tool {
namespace {

using gltf::Fail;

// A stream this short may expand to a few kilobytes whatever its size: a header and
// a triangle already take some tens of bytes.
constexpr std::size_t kSmallStreamAllowance = 4096;

// The counts a mesh stream's header declares, read as Draco's decoder reads them
// before it sizes anything by them.
struct DeclaredCounts {
  std::uint64_t faces = 0;
  std::uint64_t vertices = 0;
};

DeclaredCounts ReadDeclaredCounts(draco::DecoderBuffer& buffer, const std::string& pointer) {
  draco::DracoHeader header;
  const draco::Status status = draco::PointCloudDecoder::DecodeHeader(&buffer, &header);
  if (!status.ok()) Fail(pointer, "not a Draco stream: " + status.error_msg_string());
  if (header.encoder_type != draco::TRIANGULAR_MESH) {
    Fail(pointer, "the Draco stream holds no triangle mesh (a point cloud?)");
  }
  if (header.version_major != 2 || header.version_minor > 2) {
    Fail(pointer, "the Draco stream's version " + std::to_string(header.version_major) + "." +
                      std::to_string(header.version_minor) + " is not read (2.0 to 2.2 are)");
  }
  // Versions before 2.2 store the sequential counts as fixed 32-bit integers and, for edgebreaker,
  // one more number ahead of the vertex count.
  const bool before22 = header.version_minor < 2;
  const auto fail = [&] { Fail(pointer, "the Draco stream ends inside its header"); };
  if ((header.flags & METADATA_FLAG_MASK) != 0) {
    // The metadata lies between the header and the counts, so it is decoded just to move the
    // buffer past it.
    draco::MetadataDecoder metadata;
    draco::GeometryMetadata skipped;
    if (!metadata.DecodeGeometryMetadata(&buffer, &skipped)) fail();
  }
  DeclaredCounts counts;
  std::uint32_t faces = 0;
  std::uint32_t vertices = 0;
  if (header.encoder_method == draco::MESH_SEQUENTIAL_ENCODING) {
    const bool ok =
        before22 ? buffer.Decode(&faces) && buffer.Decode(&vertices)
                 : draco::DecodeVarint(&faces, &buffer) && draco::DecodeVarint(&vertices, &buffer);
    if (!ok) fail();
  } else if (header.encoder_method == draco::MESH_EDGEBREAKER_ENCODING) {
    std::uint8_t traversal = 0;
    std::uint32_t newVertices = 0;
    if (!buffer.Decode(&traversal)) fail();
    if (before22 && !draco::DecodeVarint(&newVertices, &buffer)) fail();
    // Edgebreaker streams give vertices first and faces second, the reverse of the sequential
    // order above.
    if (!draco::DecodeVarint(&vertices, &buffer) || !draco::DecodeVarint(&faces, &buffer)) fail();
  } else {
    Fail(pointer, "the Draco stream's encoding method " + std::to_string(header.encoder_method) +
                      " is none that Draco defines for meshes");
  }
  counts.faces = faces;
  counts.vertices = vertices;
  return counts;
}

// Refuses what would expand the stream past its bound, in the overflow-safe form.
void CheckExpansion(std::size_t size, const DracoRequest& request, std::uint64_t faces,
                    const std::string& pointer) {
  const std::uint64_t allowed =
      static_cast<std::uint64_t>(size) * kMaxDracoExpansion + kSmallStreamAllowance;
  // Output bytes per point: 12 for a position of three floats, 12 more for a normal, 8 for each u,
  // v pair. A face takes three 32-bit indices, also 12 bytes.
  const std::uint64_t perPoint = (request.normalId ? 24 : 12) + 8 * request.texCoordIds.size();
  const std::uint64_t perFace = 12;
  // The two divisions come first so that neither product can overflow and the subtraction cannot
  // wrap below zero. With 100 bytes, normals and one texture set, allowed is 100 * 256 + 4096 =
  // 29696 and perPoint 32: 600 points take 19200, which leaves 10496 bytes, room for 874 faces but
  // not 875.
  if (request.points > allowed / perPoint || faces > allowed / perFace ||
      request.points * perPoint > allowed - faces * perFace) {
    Fail(pointer, "the Draco stream of " + std::to_string(size) + " bytes would expand to " +
                      std::to_string(request.points) + " points and " + std::to_string(faces) +
                      " faces, more than " + std::to_string(kMaxDracoExpansion) +
                      " times its size");
  }
}

// The attribute's values as floats, `components` per point.
void ReadAttribute(const draco::Mesh& mesh, std::uint32_t id, const std::string& name,
                   const std::string& pointer, std::vector<float>& out, int components = 3) {
  const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(id);
  if (attribute == nullptr) {
    Fail(pointer,
         std::string("the Draco stream has no attribute ") + std::to_string(id) + " for " + name);
  }
  if (attribute->num_components() != components) {
    Fail(pointer, std::string("the Draco attribute for ") + name + " has " +
                      std::to_string(attribute->num_components()) + " components, not " +
                      std::to_string(components));
  }
  const auto size = static_cast<std::size_t>(components);
  out.reserve(static_cast<std::size_t>(mesh.num_points()) * size);
  for (draco::PointIndex i(0); i < mesh.num_points(); ++i) {
    // Room for three values, so `components` must not exceed 3; the calls here pass 2 or 3.
    float xyz[3];
    // Points may share one stored value; mapped_index finds it, and writing a copy per point lets
    // the output arrays be indexed by the same point number.
    if (!attribute->ConvertValue<float>(attribute->mapped_index(i),
                                        static_cast<std::int8_t>(components), xyz)) {
      Fail(pointer, std::string("the Draco attribute for ") + name + " cannot be read as floats");
    }
    for (std::size_t k = 0; k < size; ++k) {
      const float v = xyz[k];
      if (!std::isfinite(v)) {
        Fail(pointer, std::string("the Draco attribute for ") + name + " holds at point " +
                          std::to_string(i.value()) + " a value that is not finite");
      }
      out.push_back(v);
    }
  }
}

}  // namespace

DracoTriangles DecodeDracoTriangles(const unsigned char* data, std::size_t size,
                                    const DracoRequest& request, const std::string& pointer) {
  const char* bytes = reinterpret_cast<const char*>(data);
  draco::DecoderBuffer header;
  header.Init(bytes, size);
  const DeclaredCounts declared = ReadDeclaredCounts(header, pointer);
  CheckExpansion(size, request, declared.faces, pointer);
  // Three indices make a face, so 12 faces need an accessor count of 36. The product is taken in
  // 64 bits, where three times a 32-bit count cannot overflow.
  if (request.indices && declared.faces * 3 != *request.indices) {
    Fail(pointer, "the Draco stream declares " + std::to_string(declared.faces) +
                      " faces, but the indices accessor " + std::to_string(*request.indices) +
                      " indices");
  }
  // Fewer vertices are accepted, since a vertex whose attributes differ between faces becomes
  // several points: a cube's 8 corners may give 24 points.
  if (declared.vertices > request.points) {
    Fail(pointer, "the Draco stream declares " + std::to_string(declared.vertices) +
                      " vertices, more than the POSITION accessor's " +
                      std::to_string(request.points) + " points");
  }
  DracoTriangles triangles;
  try {
    draco::DecoderBuffer buffer;
    buffer.Init(bytes, size);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok()) {
      Fail(pointer, "the Draco stream cannot be decoded: " + decoded.status().error_msg_string());
    }
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
    // The header's counts were only claims; the arrays are filled from the mesh, so it has to
    // match what CheckExpansion was given.
    if (mesh->num_points() != request.points || mesh->num_faces() != declared.faces) {
      Fail(pointer, "the Draco stream decodes to " + std::to_string(mesh->num_points()) +
                        " points and " + std::to_string(mesh->num_faces()) + " faces, not the " +
                        std::to_string(request.points) + " and " + std::to_string(declared.faces) +
                        " declared");
    }
    ReadAttribute(*mesh, request.positionId, "POSITION", pointer, triangles.positions);
    if (request.normalId) {
      ReadAttribute(*mesh, *request.normalId, "NORMAL", pointer, triangles.normals);
    }
    // emplace_back hands ReadAttribute the new vector itself, so texcoords[k] belongs to
    // texCoordIds[k].
    for (const auto& [set, id] : request.texCoordIds) {
      ReadAttribute(*mesh, id, "TEXCOORD_" + std::to_string(set), pointer,
                    triangles.texcoords.emplace_back(), 2);
    }
    triangles.corners.reserve(static_cast<std::size_t>(mesh->num_faces()) * 3);
    for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
      for (const draco::PointIndex& corner : mesh->face(f)) {
        // The corners index the per-point arrays, so a corner equal to num_points would already
        // lie past their end.
        if (corner.value() >= mesh->num_points()) {
          Fail(pointer, "the Draco face " + std::to_string(f.value()) + " names point " +
                            std::to_string(corner.value()) + ", past the last");
        }
        triangles.corners.push_back(corner.value());
      }
    }
  } catch (const std::bad_alloc&) {
    // Covers Draco's allocations and the arrays here alike; the Invalid thrown by Fail is of
    // another type and passes through this handler.
    Fail(pointer, "out of memory while decoding the Draco stream");
  }
  return triangles;
}

}  // namespace zot::tool
