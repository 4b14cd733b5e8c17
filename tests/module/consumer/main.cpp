// Derives a navigator from ProdNav and exports a small assembly through ProdNavV4,
// as a module of the host would. Exits with 0 when everything came out as expected.
#include <cstdint>
#include <cstdio>
#include <memory>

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

std::int32_t ReadInt32(const _SEQUENCE_octet& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
  return static_cast<std::int32_t>(value);
}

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

  // The export: nodes A and R, one entry for A's part.
  std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
  std::int32_t nodes = -1;
  std::int32_t entries = -1;
  if (sequence && sequence->length() >= 4) {
    nodes = ReadInt32(*sequence, 0);
    std::size_t offset = 4;
    for (std::int32_t i = 0; i < nodes && offset + 4 <= sequence->length(); ++i)
      offset += 4 + static_cast<std::size_t>(ReadInt32(*sequence, offset));
    if (offset + 4 <= sequence->length()) entries = ReadInt32(*sequence, offset);
  }
  const int marker = VELMORE_QRX2_INTERNAL_ZOTPrsExport();

  std::printf("built %d children %d identified %d nodes %d entries %d marker %d\n", built, children,
              identified, static_cast<int>(nodes), static_cast<int>(entries), marker);
  const bool ok = built && children == 2 && identified && nodes == 2 && entries == 1 && marker == 1;
  return ok ? 0 : 1;
}
