/*
 * Keeps one meta-class per class name in a process-wide map and answers kind-of questions by
 * following base links. A request through fct_RetrieveMetaObject is recorded with its arguments,
 * then passed to FindOrCreateMetaClass, which returns the entry already present or builds one.
 * Class identifiers are computed from the name alone, so they do not depend on the order of
 * creation.
 */
#include "ZOTMetaClass.h"

#include <cstring>
#include <map>
#include <memory>

#include "MetaClassRegistry.h"
#include "ZOTBaseUnknown.h"
#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

namespace {

// FNV-1a over the name: a stable identifier per name.
GUID ClassIdOf(const std::string& name) {
  // Two hashes of different width run side by side: the 64-bit one fills Data4, the 32-bit one
  // Data1 and part of Data3.
  std::uint64_t h = 0xcbf29ce484222325ull;
  std::uint32_t h32 = 0x811c9dc5u;
  for (unsigned char c : name) {
    h = (h ^ c) * 0x100000001b3ull;
    h32 = (h32 ^ c) * 0x01000193u;
  }
  GUID id{};
  id.Data1 = h32;
  id.Data2 = static_cast<std::uint16_t>(name.size());
  // The top 12 bits of h32 go under a fixed leading hex digit 4: h32 = 0xABCDEF01 gives 0x4ABC.
  id.Data3 = static_cast<std::uint16_t>(0x4000u | (h32 >> 20));
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(h >> (8 * i));
  return id;
}

std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// Meta-classes live until the process ends, past every other static object, so the
// registry is never destroyed.
std::map<std::string, std::unique_ptr<ZOTMetaClass>>& Registry() {
  static auto* registry = new std::map<std::string, std::unique_ptr<ZOTMetaClass>>();
  return *registry;
}

}  // namespace

// classId_ is computed from className_, so className_ must stay declared before it: members are
// initialised in declaration order, not in the order of this list.
ZOTMetaClass::ZOTMetaClass(const char* className, ENUMTypeOfClass kind, ZOTMetaClass* base,
                           const char* lateTypeName, const char* frameworkName, long instanceSize)
    : className_(Text(className)),
      classId_(ClassIdOf(className_)),
      kind_(kind),
      base_(base),
      lateTypeName_(Text(lateTypeName)),
      frameworkName_(Text(frameworkName)),
      instanceSize_(instanceSize) {}

// Compares names rather than addresses, starting with this class itself and ending at the class
// whose base is null.
int ZOTMetaClass::IsAKindOf(const char* className) const {
  if (!className) return 0;
  for (const ZOTMetaClass* m = this; m; m = m->base_) {
    if (m->className_ == className) return 1;
  }
  return 0;
}

namespace zot::platform {

ZOTMetaClass* FindOrCreateMetaClass(const char* className, ENUMTypeOfClass kind, ZOTMetaClass* base,
                                    const char* lateTypeName, const char* frameworkName,
                                    long instanceSize) {
  if (!className) ZOTRaiseError("meta-class requested without a class name");
  auto& registry = Registry();
  auto it = registry.find(className);
  if (it != registry.end()) return it->second.get();
  auto meta = std::make_unique<ZOTMetaClass>(className, kind, base, lateTypeName, frameworkName,
                                             instanceSize);
  // Taken before ownership moves into the map. The object stays at its heap address, so the
  // pointer survives later insertions.
  ZOTMetaClass* result = meta.get();
  registry.emplace(className, std::move(meta));
  return result;
}

ZOTMetaClass* BaseUnknownMetaClass() {
  return FindOrCreateMetaClass("ZOTBaseUnknown", TypeOfClass_Implementation, nullptr,
                               "ZOTBaseUnknown", "System",
                               static_cast<long>(sizeof(ZOTBaseUnknown)));
}

}  // namespace zot::platform

ZOTMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                     ZOTMetaClass* base, const char* lateTypeName,
                                     const char* frameworkName, long instanceSize) {
  (void)zot::host::Enter(zot::host::Call::RetrieveMetaObject);
  // Recorded before the lookup, so a request with a null name is still on record when the lookup
  // raises its error.
  zot::host::detail::RecordMetaObjectRequest({Text(className), static_cast<int>(kind), base,
                                              Text(lateTypeName), Text(frameworkName),
                                              instanceSize});
  return zot::platform::FindOrCreateMetaClass(className, kind, base, lateTypeName, frameworkName,
                                              instanceSize);
}
