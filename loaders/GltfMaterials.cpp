/*
 * Turns tinygltf's materials, samplers and textures into the program's own types, checking values
 * on the way. ReadGltfMaterials runs two passes per material: Read for the plain factors and
 * modes, then ReadTextures, which sends each texture reference through ReadSlot. ReadGltfTextures
 * separately fills the samplers and textures of the geometry. Both keep the model's order and
 * numbering, which is what lets a texture number stored in a material's slot point into
 * geometry.textures. The first bad value ends the reading with a fault that carries its JSON
 * pointer.
 */
#include "GltfMaterials.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace zot::tool {
namespace {

// Both ends are included: 0 and 1 pass, while -0.1, 1.5, infinity and NaN do not.
bool IsUnitFactor(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

// The N factors `values` into `out`, or the fault at `pointer` of the first that is
// not in [0, 1] (or of their count).
template <std::size_t N>
std::optional<GltfMaterialFault> ReadFactors(const std::vector<double>& values,
                                             const std::string& pointer,
                                             std::array<double, N>& out) {
  // N comes from the array passed as `out`, so the target field decides how many numbers the file
  // must give. Checked before the loop, which indexes `values` up to N.
  if (values.size() != N) {
    return GltfMaterialFault{pointer, "expected " + std::to_string(N) + " numbers in [0, 1]"};
  }
  for (std::size_t i = 0; i < N; ++i) {
    // For a base colour of 1, 0.5, 2, 1 the fault's pointer ends in "/baseColorFactor/2". The
    // first two numbers are already in `out` by then, so on a fault the caller must not use it.
    if (!IsUnitFactor(values[i])) {
      return GltfMaterialFault{pointer + "/" + std::to_string(i), "expected a number in [0, 1]"};
    }
    out[i] = values[i];
  }
  return std::nullopt;
}

// The number at `key` of an extension object; absent when it holds none there.
std::optional<double> NumberIn(const tinygltf::Value& object, const char* key) {
  // A value of the wrong type counts as absent here, so a "rotation" given as text is ignored;
  // PairIn, by contrast, reports a wrong type as a failure.
  if (!object.IsObject() || !object.Has(key)) return std::nullopt;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber() && !value.IsInt()) return std::nullopt;
  return value.GetNumberAsDouble();
}

// Two numbers at `key` of an extension object, into `out`; false when the key holds
// something else.
bool PairIn(const tinygltf::Value& object, const char* key, std::array<double, 2>& out) {
  // A missing key is a success that leaves `out` alone, so the slot keeps its default offset or
  // scale.
  if (!object.Has(key)) return true;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsArray() || value.ArrayLen() != 2) return false;
  for (std::size_t i = 0; i < 2; ++i) {
    const tinygltf::Value& element = value.Get(static_cast<int>(i));
    if (!element.IsNumber() && !element.IsInt()) return false;
    out[i] = element.GetNumberAsDouble();
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

// A texture reference of the material at `at`: the texture in range, a texture
// coordinate set, and its KHR_texture_transform when it has one.
std::optional<GltfMaterialFault> ReadSlot(const tinygltf::Model& model, int index, int texCoord,
                                          const tinygltf::ExtensionMap& extensions, double scale,
                                          const std::string& at, std::optional<TextureSlot>& slot) {
  // A negative index means the material has no such texture: the slot stays empty and nothing else
  // about the reference is checked. It also has to be caught before the cast below, which would
  // turn -1 into a huge number.
  if (index < 0) return std::nullopt;
  if (static_cast<std::size_t>(index) >= model.textures.size()) {
    return GltfMaterialFault{at + "/index", "texture " + std::to_string(index) +
                                                " is out of range: the file has " +
                                                std::to_string(model.textures.size())};
  }
  if (texCoord < 0) return GltfMaterialFault{at + "/texCoord", "expected a number of 0 or more"};
  if (!std::isfinite(scale)) return GltfMaterialFault{at, "expected a finite scale or strength"};
  // Collected in a local and copied to `slot` at the very end, so a fault halfway, such as an
  // offset with one bad number, leaves the slot empty.
  TextureSlot read;
  read.texture = static_cast<std::size_t>(index);
  read.texCoord = static_cast<std::size_t>(texCoord);
  read.scale = scale;
  const auto transform = extensions.find("KHR_texture_transform");
  if (transform != extensions.end()) {
    const tinygltf::Value& value = transform->second;
    const std::string transformAt = at + "/extensions/KHR_texture_transform";
    if (!value.IsObject() || !PairIn(value, "offset", read.offset) ||
        !PairIn(value, "scale", read.transformScale)) {
      return GltfMaterialFault{transformAt, "expected an offset and a scale of two finite numbers"};
    }
    // Set by the presence of the extension alone; an empty object counts as a transform with the
    // default values.
    read.transformed = true;
    if (const std::optional<double> rotation = NumberIn(value, "rotation")) {
      if (!std::isfinite(*rotation)) {
        return GltfMaterialFault{transformAt + "/rotation", "expected a finite number"};
      }
      read.rotation = *rotation;
    }
    if (const std::optional<double> set = NumberIn(value, "texCoord")) {
      // Written as a negated range so that NaN, which fails each comparison, is refused too. The
      // shift binds before the comparison, so the limit is 65536: 65535 passes, 65536 does not,
      // and 1.5 is stopped by floor. The bounds also keep the cast to size_t below well defined.
      if (!(*set >= 0 && *set < 1 << 16) || *set != std::floor(*set)) {
        return GltfMaterialFault{transformAt + "/texCoord", "expected a whole number of 0 or more"};
      }
      // Stored beside the reference's own texCoord rather than over it, so both numbers reach
      // whoever uses the slot.
      read.transformTexCoord = static_cast<std::size_t>(*set);
    }
  }
  slot = read;
  return std::nullopt;
}

// The material's textures and emission.
std::optional<GltfMaterialFault> ReadTextures(const tinygltf::Model& model,
                                              const tinygltf::Material& source,
                                              const std::string& at, SurfaceMaterial& material) {
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  const std::string pbrAt = at + "/pbrMetallicRoughness";
  // Generic because tinygltf describes plain, normal and occlusion textures by different types
  // that share the index, texCoord and extensions members; the factor that differs is passed as
  // `scale`.
  const auto read = [&](const auto& info, double scale, const std::string& infoAt,
                        std::optional<TextureSlot>& slot) {
    return ReadSlot(model, info.index, info.texCoord, info.extensions, scale, infoAt, slot);
  };
  if (auto fault =
          read(pbr.baseColorTexture, 1, pbrAt + "/baseColorTexture", material.baseColourTexture)) {
    return fault;
  }
  if (auto fault = read(pbr.metallicRoughnessTexture, 1, pbrAt + "/metallicRoughnessTexture",
                        material.metallicRoughnessTexture)) {
    return fault;
  }
  // The normal texture's scale and, below, the occlusion texture's strength both end up in the
  // slot's `scale`; the other textures pass 1.
  if (auto fault = read(source.normalTexture, source.normalTexture.scale, at + "/normalTexture",
                        material.normalTexture)) {
    return fault;
  }
  if (auto fault = read(source.occlusionTexture, source.occlusionTexture.strength,
                        at + "/occlusionTexture", material.occlusionTexture)) {
    return fault;
  }
  if (auto fault =
          read(source.emissiveTexture, 1, at + "/emissiveTexture", material.emissiveTexture)) {
    return fault;
  }
  if (auto fault = ReadFactors(source.emissiveFactor, at + "/emissiveFactor", material.emissive)) {
    return fault;
  }
  const auto strength = source.extensions.find("KHR_materials_emissive_strength");
  if (strength != source.extensions.end()) {
    const std::optional<double> value = NumberIn(strength->second, "emissiveStrength");
    // A strength may exceed 1, unlike the emissive factor above. When the extension holds no
    // number, the material's default strength stays.
    if (value && !(std::isfinite(*value) && *value >= 0)) {
      return GltfMaterialFault{at + "/extensions/KHR_materials_emissive_strength/emissiveStrength",
                               "expected a finite number of 0 or more"};
    }
    if (value) material.emissiveStrength = *value;
  }
  return std::nullopt;
}

// The material, or the fault of its first bad value (the pointer below `at`).
std::optional<GltfMaterialFault> Read(const tinygltf::Material& source, const std::string& at,
                                      SurfaceMaterial& material) {
  material.name = source.name;
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  const std::string pbrAt = at + "/pbrMetallicRoughness";
  if (auto fault =
          ReadFactors(pbr.baseColorFactor, pbrAt + "/baseColorFactor", material.baseColour)) {
    return fault;
  }
  if (!IsUnitFactor(pbr.metallicFactor)) {
    return GltfMaterialFault{pbrAt + "/metallicFactor", "expected a number in [0, 1]"};
  }
  if (!IsUnitFactor(pbr.roughnessFactor)) {
    return GltfMaterialFault{pbrAt + "/roughnessFactor", "expected a number in [0, 1]"};
  }
  material.metallic = pbr.metallicFactor;
  material.roughness = pbr.roughnessFactor;
  // The match is exact, so "mask" in lower case is refused rather than taken for a default.
  if (source.alphaMode == "OPAQUE") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kOpaque;
  } else if (source.alphaMode == "MASK") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kMask;
  } else if (source.alphaMode == "BLEND") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kBlend;
  } else {
    return GltfMaterialFault{at + "/alphaMode", "expected OPAQUE, MASK or BLEND"};
  }
  // Checked whatever the alpha mode is, so an OPAQUE material with a negative cutoff is refused as
  // well. There is no upper limit: 1.5 passes.
  if (!std::isfinite(source.alphaCutoff) || source.alphaCutoff < 0) {
    return GltfMaterialFault{at + "/alphaCutoff", "expected a finite number of 0 or more"};
  }
  material.alphaCutoff = source.alphaCutoff;
  material.doubleSided = source.doubleSided;
  return std::nullopt;
}

bool IsGltfCode(int value, std::initializer_list<int> codes) {
  return std::find(codes.begin(), codes.end(), value) != codes.end();
}

}  // namespace

Expected<std::vector<SurfaceMaterial>, GltfMaterialFault> ReadGltfMaterials(
    const tinygltf::Model& model) {
  // Sized up front so that materials[i] always stands for the model's material i, which keeps the
  // file's material numbers usable as indices into the result.
  std::vector<SurfaceMaterial> materials(model.materials.size());
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    const std::string at = "/materials/" + std::to_string(i);
    // Factors are read before textures, so a material with faults in both reports the factor.
    // Returning the fault drops the whole vector, including the materials already read.
    if (auto fault = Read(model.materials[i], at, materials[i])) return *fault;
    if (auto fault = ReadTextures(model, model.materials[i], at, materials[i])) return *fault;
  }
  return materials;
}

Expected<std::monostate, GltfMaterialFault> ReadGltfTextures(const tinygltf::Model& model,
                                                             AssemblyGeometry& geometry) {
  // resize leaves elements that are already there untouched, and the loops below write only what
  // the file gives, so values from earlier use of `geometry` would show through.
  geometry.samplers.resize(model.samplers.size());
  for (std::size_t i = 0; i < model.samplers.size(); ++i) {
    const tinygltf::Sampler& source = model.samplers[i];
    const std::string at = "/samplers/" + std::to_string(i);
    // Codes glTF does not define are left to the viewer (filters) or glTF's default
    // (wrapping), as a reader that ignores them would.
    TextureSampler& sampler = geometry.samplers[i];
    if (IsGltfCode(source.magFilter, {9728, 9729})) sampler.magFilter = source.magFilter;
    // The minification list is the longer one: 9984 is kept as a minFilter, but as a magFilter it
    // fails the test above and leaves the sampler's default. An unset filter, which tinygltf gives
    // as -1, is skipped in the same way.
    if (IsGltfCode(source.minFilter, {9728, 9729, 9984, 9985, 9986, 9987})) {
      sampler.minFilter = source.minFilter;
    }
    // The two directions are judged separately, so an unknown wrapS does not discard a valid
    // wrapT.
    if (IsGltfCode(source.wrapS, {33071, 33648, 10497})) sampler.wrapS = source.wrapS;
    if (IsGltfCode(source.wrapT, {33071, 33648, 10497})) sampler.wrapT = source.wrapT;
  }
  geometry.textures.resize(model.textures.size());
  for (std::size_t i = 0; i < model.textures.size(); ++i) {
    const tinygltf::Texture& source = model.textures[i];
    const std::string at = "/textures/" + std::to_string(i);
    // A reference `index` (-1: none) into `count` things named `what`, into `out`.
    const auto refer = [&](int index, std::size_t count, const char* key, const char* what,
                           std::optional<std::size_t>& out) -> std::optional<GltfMaterialFault> {
      if (index < 0) return std::nullopt;
      // The negative case is gone by now, so the cast keeps the value. With 3 images, source 2 is
      // accepted and 3 gives a fault at "/textures/0/source" for the first texture.
      if (static_cast<std::size_t>(index) >= count) {
        return GltfMaterialFault{at + "/" + key, std::string(what) + " " + std::to_string(index) +
                                                     " is out of range: the file has " +
                                                     std::to_string(count)};
      }
      out = static_cast<std::size_t>(index);
      return std::nullopt;
    };
    SurfaceTexture& texture = geometry.textures[i];
    // An absent sampler or image is accepted and leaves its optional empty, so users of the
    // texture must test both before indexing with them.
    if (auto fault =
            refer(source.sampler, model.samplers.size(), "sampler", "sampler", texture.sampler)) {
      return *fault;
    }
    if (auto fault = refer(source.source, model.images.size(), "source", "image", texture.image)) {
      return *fault;
    }
  }
  // Success carries no value of its own, as the result is in `geometry`; after a fault that holds
  // the samplers and just part of the textures' references.
  return std::monostate{};
}

}  // namespace zot::tool
