/*
 * Walks the model's buffer views and turns those carrying the meshopt extension into plain ones.
 * For such a view the declared sizes, mode and filter are checked first, then the expansion
 * bounds, and memory is allocated and bytes decoded only after that. The decoded bytes become a
 * new buffer at the end of the model, the view is pointed at it and its extension is removed. A
 * running total of decoded bytes links the views, so a view can be refused for what earlier ones
 * used. A failure part way leaves earlier views already converted.
 */
#include "GltfMeshopt.h"

#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GltfFault.h"
#include "GltfMeshes.h"
#include "GltfSchema.h"

namespace zot::tool {
namespace {

using gltf::Fail;

// Added to both expansion bounds: a view of 10 compressed bytes may decode to 10 * 256 + 4096 =
// 6656 bytes.
constexpr std::uint64_t kSmallStreamAllowance = 4096;

// Gives nullopt for an absent key, a value that is not a number, and one outside the range below.
// A fraction is cut off, so 2.7 reads as 2.
std::optional<std::uint64_t> Unsigned(const tinygltf::Value& object, const char* key) {
  if (!object.Has(key)) return std::nullopt;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber() && !value.IsInt()) return std::nullopt;
  const double number = value.GetNumberAsDouble();
  // The test is negated so that NaN, for which both comparisons are false, is refused too. The
  // upper limit lies below 2^53, where a double still holds whole numbers exactly, and keeps the
  // cast defined.
  if (!(number >= 0 && number < 9.0e15)) return std::nullopt;
  return static_cast<std::uint64_t>(number);
}

std::string Text(const tinygltf::Value& object, const char* key, const char* absent) {
  if (!object.Has(key) || !object.Get(key).IsString()) return absent;
  return object.Get(key).Get<std::string>();
}

}  // namespace

void DecodeMeshoptViews(tinygltf::Model& model) {
  std::uint64_t allBuffers = 0;
  for (const tinygltf::Buffer& buffer : model.buffers) allBuffers += buffer.data.size();
  // Summed before the loop appends anything, so that decoded buffers do not raise the bound for
  // the views after them.
  const std::uint64_t allowedInAll = allBuffers * kMaxMeshoptExpansion + kSmallStreamAllowance;
  std::uint64_t decodedInAll = 0;
  for (std::size_t v = 0; v < model.bufferViews.size(); ++v) {
    auto found = model.bufferViews[v].extensions.find(kMeshoptExtension);
    if (found == model.bufferViews[v].extensions.end()) continue;
    const std::string at = "/bufferViews/" + std::to_string(v) + "/extensions/" + kMeshoptExtension;
    const tinygltf::Value meshopt = found->second;
    const auto need = [&](const char* key) {
      std::optional<std::uint64_t> value = Unsigned(meshopt, key);
      if (!value) Fail(at, std::string("expected the \"") + key + "\" of the compressed view");
      return *value;
    };
    if (!meshopt.Has("decodedByteLength")) {
      Fail(at, "expected the \"buffer\" and \"byteLength\" of the compressed bytes");
    }
    const std::uint64_t decoded = need("decodedByteLength");
    const std::uint64_t count = need("count");
    const std::uint64_t stride = need("byteStride");
    const std::string mode = Text(meshopt, "mode", "");
    const std::string filter = Text(meshopt, "filter", "NONE");
    const bool attributes = mode == "ATTRIBUTES";
    if (!attributes && mode != "TRIANGLES" && mode != "INDICES") {
      Fail(at + "/mode", "expected ATTRIBUTES, TRIANGLES or INDICES, found \"" + mode + "\"");
    }
    const bool strideOk =
        attributes ? stride % 4 == 0 && stride >= 4 && stride <= 256 : stride == 2 || stride == 4;
    if (!strideOk) {
      Fail(at + "/byteStride", "a stride of " + std::to_string(stride) + " bytes is not one " +
                                   (attributes ? "of 4 to 256 in steps of 4" : "of 2 or 4") +
                                   " that " + mode + " allows");
    }
    if (mode == "TRIANGLES" && count % 3 != 0) {
      Fail(at + "/count",
           "expected a multiple of 3 indices for TRIANGLES, found " + std::to_string(count));
    }
    const bool filterOk = filter == "NONE" ||
                          (attributes && filter == "OCTAHEDRAL" && (stride == 4 || stride == 8)) ||
                          (attributes && filter == "QUATERNION" && stride == 8) ||
                          (attributes && filter == "EXPONENTIAL");
    if (!filterOk) {
      Fail(at + "/filter", "the filter \"" + filter + "\" does not apply to " + mode +
                               " of a stride of " + std::to_string(stride));
    }
    // The division comes first to keep count * stride from overflowing; the stride check above has
    // ruled out zero. With 100 bytes and a stride of 12, a count of 9 fails the first test and a
    // count of 8 the second, as 96 is not 100.
    if (count > decoded / stride || count * stride != decoded) {
      Fail(at, std::to_string(count) + " elements of " + std::to_string(stride) +
                   " bytes are not the view's " + std::to_string(decoded) + " bytes");
    }
    const auto [in, compressed] = GltfViewBytes(model, static_cast<int>(v), at);
    // The subtraction cannot wrap: a view is added to decodedInAll only after fitting into what
    // was left. For 1000 compressed bytes the view's own bound is 260096.
    if (decoded > compressed * kMaxMeshoptExpansion + kSmallStreamAllowance ||
        decoded > allowedInAll - decodedInAll) {
      Fail(at, "the compressed view of " + std::to_string(compressed) + " bytes would expand to " +
                   std::to_string(decoded) + ", more than " + std::to_string(kMaxMeshoptExpansion) +
                   " times its size (or the buffers' together)");
    }
    decodedInAll += decoded;
    std::vector<unsigned char> out;
    try {
      out.resize(static_cast<std::size_t>(decoded));
    } catch (const std::bad_alloc&) {
      Fail(at, "out of memory for the " + std::to_string(decoded) + " decoded bytes");
    }
    const auto n = static_cast<std::size_t>(count);
    const auto size = static_cast<std::size_t>(stride);
    int result = 0;
    if (attributes) {
      result = meshopt_decodeVertexBuffer(out.data(), n, size, in, compressed);
    } else if (mode == "TRIANGLES") {
      result = meshopt_decodeIndexBuffer(out.data(), n, size, in, compressed);
    } else {
      result = meshopt_decodeIndexSequence(out.data(), n, size, in, compressed);
    }
    if (result != 0) {
      Fail(at, "the compressed bytes cannot be decoded as " + mode + " (meshoptimizer said " +
                   std::to_string(result) + ": cut short or malformed)");
    }
    // The filters rewrite the decoded bytes in place, so they follow the decoder. At most one name
    // matches, and the check above has tied it to ATTRIBUTES and to a stride.
    if (filter == "OCTAHEDRAL") meshopt_decodeFilterOct(out.data(), n, size);
    if (filter == "QUATERNION") meshopt_decodeFilterQuat(out.data(), n, size);
    if (filter == "EXPONENTIAL") meshopt_decodeFilterExp(out.data(), n, size);
    tinygltf::Buffer buffer;
    buffer.data = std::move(out);
    model.buffers.push_back(std::move(buffer));  // `in` is not read past here
    tinygltf::BufferView& view = model.bufferViews[v];
    view.buffer = static_cast<int>(model.buffers.size() - 1);
    view.byteOffset = 0;
    view.byteLength = static_cast<std::size_t>(decoded);
    // Without the extension the view reads as an ordinary one, and a second call would pass over
    // it.
    view.extensions.erase(kMeshoptExtension);
  }
}

}  // namespace zot::tool
