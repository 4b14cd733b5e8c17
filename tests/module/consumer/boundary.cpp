// Derives a navigator from ProdNav, exports a small assembly through ProdNavV4 and
// decodes and validates the sequence with the reader, as a module of the host would;
// checks the language level it was built at and the version header. Exits with 0
// when everything came out as expected.
#include <cstdio>
#include <cstring>
#include <memory>

#include <ZOTPrsExport/ModuleMarker.h>
#include <ZOTPrsExport/ProdNav.h>
#include <ZOTPrsExport/ProdNavV4.h>
#include <ZOTPrsExport/Version.h>
#include <ZOTPrsExport/platform/ZOTSequenceOctet.h>
#include <ZOTPrsExport/platform/host/Assembly.h>
#include <ZOTPrsExport/reader/ExportDecoder.h>
#include <ZOTPrsExport/reader/ExportValidator.h>

// ZOT_EXPECTED_CPLUSPLUS: the __cplusplus the build asked for (the CMake package's
// targets raise C++14 to their C++17; the pkg-config files must leave C++20 alone).
static_assert(__cplusplus == ZOT_EXPECTED_CPLUSPLUS, "built at another language level");
static_assert(ZOTPRSEXPORT_VERSION == ZOTPRSEXPORT_VERSION_MAJOR * 10000 +
                                          ZOTPRSEXPORT_VERSION_MINOR * 100 +
                                          ZOTPRSEXPORT_VERSION_PATCH,
              "version macros disagree");

namespace {

class CountingNavigator : public ProdNav {
 public:
  using ProdNav::ProdNav;
  ProdNav* CreateChild(ZOTIProduct_var&) override {
    ++children;
    return nullptr;
  }
  ProdNav* BuildInformation() override { return this; }

  int children = 0;
};

}  // namespace

int main() {
  zot::host::Assembly assembly;
  auto& root = assembly.Root("R");
  root.Child("A").Representation({{"ZOTPart", "a"}});
  root.Child("B");
  ZOTIProduct_var product = assembly.RootProduct();

  // The navigator base across the boundary: its virtual table and identity.
  auto* navigator = new CountingNavigator(product);
  const bool built = navigator->CreateInformation() == navigator;
  const int children = navigator->children;
  const bool identified = navigator->IsAKindOf("ProdNav") != 0;
  navigator->Release();

  // The export: nodes A and R, one entry for A's part, read back by the reader.
  std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
  zot::reader::DecodedExport decoded;
  bool valid = false;
  if (sequence) {
    const zot::reader::ReadStatus status =
        zot::reader::DecodeExport(sequence->data(), sequence->length(), &decoded);
    valid = status.ok() && zot::reader::ValidateExport(decoded).ok();
  }
  const bool partEntry = decoded.entries.size() == 1 && decoded.entries[0].tag == "PART" &&
                         decoded.entries[0].identifier == "a";
  const int marker = VELMORE_QRX2_INTERNAL_ZOTPrsExport();
  // The version the library was built with is the headers' one.
  const bool versioned = std::strcmp(zot::files::Version(), ZOTPRSEXPORT_VERSION_STRING) == 0;

  std::printf(
      "C++ %ld: built %d children %d identified %d valid %d nodes %d entries %zu marker %d "
      "version %s\n",
      static_cast<long>(__cplusplus), built, children, identified, valid,
      static_cast<int>(decoded.node_count), decoded.entries.size(), marker, zot::files::Version());
  const bool ok = built && children == 2 && identified && valid && decoded.node_count == 2 &&
                  partEntry && marker == 1 && versioned;
  return ok ? 0 : 1;
}
