// Derives a navigator from ProdNav, exports a small assembly through ProdNavV4 and
// decodes and validates the sequence with the reader, as a module of the host would.
// Exits with 0 when everything came out as expected.
#include <cstdio>
#include <memory>

#include "ExportDecoder.h"
#include "ExportValidator.h"
#include "ModuleMarker.h"
#include "ProdNav.h"
#include "ProdNavV4.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"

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

  std::printf("built %d children %d identified %d valid %d nodes %d entries %zu marker %d\n", built,
              children, identified, valid, static_cast<int>(decoded.node_count),
              decoded.entries.size(), marker);
  const bool ok = built && children == 2 && identified && valid && decoded.node_count == 2 &&
                  partEntry && marker == 1;
  return ok ? 0 : 1;
}
