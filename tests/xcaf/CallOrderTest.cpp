// The export's call order on both hosts, a table over them: the document R (the file)
// over the assembly "sub" over the part "bolt", R active, is exported through the
// XCAF host and through the in-memory host built from the importer's description of
// it. Both see the same calls in the same order, so every order the in-memory host's
// tests pin holds on the XCAF host too, and the handles the export holds at a walk are
// the same on both.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AssemblyDescription.h"
#include "LibraryState.h"
#include "ProdNavV4.h"
#include "XcafHost.h"
#include "XcafTestDocument.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Call;
using Calls = std::vector<Call>;

enum class HostKind { kMemory, kXcaf };

std::string HostName(const ::testing::TestParamInfo<HostKind>& info) {
  return info.param == HostKind::kMemory ? "InMemory" : "Xcaf";
}

// Holds one reference of its own on p to read the count, and gives it back.
std::uint32_t ReferencesOn(ZOTBaseUnknown* p) {
  p->AddRef();
  return p->Release();
}

class CallOrderTest : public ::testing::TestWithParam<HostKind> {
 protected:
  void SetUp() override {
    tool::AssemblyDescription description = document_.Describe();
    description.active = std::vector<std::string>{description.root.name};
    tool::BuildAssembly(description, memory_);
    xcaf_ = std::make_unique<xcaf::Host>(document_.Shapes(),
                                         xcaf::HostOptions{XcafTestDocument::kFileName});
  }
  void TearDown() override {
    host::SetTracing(false);
    host::SetCallObserver(nullptr);
    host::ClearTrace();
    ProdNavV4Inspector::Reset();
  }

  // Installs the host's editor (R active) and answers its root product.
  ZOTIProduct_var Root(HostKind kind) {
    if (kind == HostKind::kMemory) {
      memory_.SetActive({XcafTestDocument::kFileName});
      return memory_.RootProduct();
    }
    EXPECT_TRUE(xcaf_->SetActive({}));
    return xcaf_->RootProduct();
  }

  // The calls of one export of `kind`'s root, from a fresh node table.
  Calls TracedExport(HostKind kind) {
    ZOTIProduct_var root = Root(kind);
    ProdNavV4Inspector::Reset();
    host::ClearTrace();
    host::SetTracing(true);
    std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(root));
    host::SetTracing(false);
    EXPECT_NE(sequence, nullptr);
    return host::Trace();
  }

  // The reference product of the root's first child.
  ZOTIProduct_var SubReference(HostKind kind) {
    ZOTIProduct_var root = Root(kind);
    std::unique_ptr<ZOTListValZOTBaseUnknown_var> children(root->ListChildProducts("ZOTIProduct"));
    ZOTIProduct_var sub((*children)[1].get());
    return sub->GetDefiningProduct();
  }

  XcafTestDocument document_{XcafTestDocument::Layout::kChain};
  host::Assembly memory_;
  std::unique_ptr<xcaf::Host> xcaf_;
};

TEST_P(CallOrderTest, ExportMakesTheInMemoryHostsCallsInItsOrder) {
  const Calls memory = TracedExport(HostKind::kMemory);
  ASSERT_GT(memory.size(), 50u);
  const Calls calls = TracedExport(GetParam());
  ASSERT_EQ(calls.size(), memory.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i + 1));
    ASSERT_EQ(calls[i], memory[i]);
  }
}

TEST_P(CallOrderTest, HandlesTakenForAChildAreHeldUntilItsWalksEnd) {
  ZOTIProduct_var sub = SubReference(GetParam());
  ASSERT_NE(sub, nullptr);
  const std::uint32_t before = ReferencesOn(sub.get());
  std::vector<std::uint32_t> atProductWalk;
  std::vector<std::uint32_t> atFeatureWalk;
  host::SetCallObserver([&](Call call) {
    if (call == Call::GetProdListOfAllInstances) atProductWalk.push_back(ReferencesOn(sub.get()));
    if (call == Call::GetAllInstances) atFeatureWalk.push_back(ReferencesOn(sub.get()));
  });
  TracedExport(GetParam());
  // As on the in-memory host's own test: the resolved reference at the product walk;
  // that one, the walk's first element, the feature cast from it and the feature
  // queried at the feature walk.
  EXPECT_EQ(atProductWalk, std::vector<std::uint32_t>{before + 1});
  EXPECT_EQ(atFeatureWalk, std::vector<std::uint32_t>{before + 4});
  EXPECT_EQ(ReferencesOn(sub.get()), before);
}

INSTANTIATE_TEST_SUITE_P(BothHosts, CallOrderTest,
                         ::testing::Values(HostKind::kMemory, HostKind::kXcaf), HostName);

}  // namespace
}  // namespace zot::test
