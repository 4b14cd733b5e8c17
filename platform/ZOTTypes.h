// Basic types shared by every platform contract: result codes, identifiers and the
// opaque structures that appear in signatures but are never looked into.
#pragma once

#include <cstdint>
#include <cstring>

// 128-bit interface or class identifier.
struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

static_assert(sizeof(GUID) == 16, "a GUID has no padding");

// Inline and as one 16-byte comparison: every interface query compares identifiers,
// many times over, and identifiers often share all but their last bytes.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// 32-bit signed result code: zero or more means success.
using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

inline bool ZOTSucceeded(HRESULT rc) { return rc >= 0; }

// Opaque to the library: only their addresses pass through signatures.
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
class ZOTSysChangeComponentStateContext;
class ZOTNotification;
class ZOTCallbackManager;
class ZOTMetaClass;
