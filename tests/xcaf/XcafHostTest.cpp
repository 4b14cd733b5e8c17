// The XCAF host on a document built in the test: the export's bytes equal those of the
// in-memory host built from the importer's description of the same document; both
// hosts live side by side; an Open CASCADE exception inside a platform call becomes
// the platform's error with nothing held; an occurrence answers a query by identifier
// for its own interfaces only. The fault sweep over every platform call
// runs on this host too, in tests/reliability/FaultSweepTest.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AssemblyDescription.h"
#include "LibraryState.h"
#include "ProdNavV4.h"
#include "XcafHost.h"
#include "XcafTestDocument.h"
#include "ZOTILinkableObject.h"
#include "ZOTIMovable.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProductRep.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTPlatformError.h"
#include "ZOTPrdServices.h"
#include "ZOTSequenceOctet.h"
#include "ZOTSpecIterator.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using SequencePtr = std::unique_ptr<_SEQUENCE_octet>;
using I = ProdNavV4Inspector;

// One export from node number 1, as the first of a process; "" when it gives none.
std::string ExportFresh(ZOTIProduct_var product) {
  I::Reset();
  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(product));
  if (!sequence) return {};
  return std::string(reinterpret_cast<const char*>(sequence->data()), sequence->length());
}

class XcafHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    description_ = document_.Describe();
    host_ = std::make_unique<xcaf::Host>(document_.Shapes(),
                                         xcaf::HostOptions{XcafTestDocument::kFileName});
  }
  void TearDown() override {
    host::ClearFaults();
    host::SetTracing(false);
    host::ClearTrace();
    I::Reset();
  }

  // The in-memory host of the importer's description, with `active` (names; absent:
  // no editor).
  std::unique_ptr<host::Assembly> Described(const std::optional<std::vector<std::string>>& active) {
    tool::AssemblyDescription description = description_;
    description.active = active;
    auto assembly = std::make_unique<host::Assembly>();
    tool::BuildAssembly(description, *assembly);
    return assembly;
  }

  // Installs the XCAF host's editor at `active`, as the described one would have it.
  void ActivateXcaf(const std::optional<std::vector<std::string>>& active) {
    if (!active) return host_->ClearEditor();
    ASSERT_TRUE(host_->SetActive(EntriesOf(description_, *active)));
  }

  XcafTestDocument document_;
  tool::AssemblyDescription description_;
  std::unique_ptr<xcaf::Host> host_;
};

TEST_F(XcafHostTest, ExportsTheBytesOfTheDescribedDocument) {
  const std::string root = XcafTestDocument::kFileName;
  const std::optional<std::vector<std::string>> cases[] = {
      std::nullopt,
      std::vector<std::string>{root},
      std::vector<std::string>{root, "line"},
      std::vector<std::string>{root, "line", "cell.2"},
      std::vector<std::string>{root, "line", "cell.2", "left bolt"},
  };
  EXPECT_EQ(host_->InstanceCount(), 1 + 2 + 3 + 2 * 3);
  for (const auto& active : cases) {
    std::string path;
    if (active) {
      for (const std::string& name : *active) path += "/" + name;
    }
    SCOPED_TRACE(active ? "active " + path : "no editor");
    const std::string described = ExportFresh(Described(active)->RootProduct());
    ASSERT_FALSE(described.empty());
    ActivateXcaf(active);
    EXPECT_EQ(ExportFresh(host_->RootProduct()), described);
  }
}

TEST_F(XcafHostTest, ExportDocumentGivesTheHostsBytes) {
  const std::optional<std::vector<std::string>> cases[] = {
      std::nullopt, std::vector<std::string>{}, EntriesOf(description_, {"line.stp", "line"})};
  for (const auto& active : cases) {
    SCOPED_TRACE(active ? std::to_string(active->size()) + " active labels" : "no editor");
    if (active) {
      ASSERT_TRUE(host_->SetActive(*active));
    } else {
      host_->ClearEditor();
    }
    const std::string expected = ExportFresh(host_->RootProduct());
    I::Reset();
    const std::vector<unsigned char> bytes = document_.ExportThroughApi(active);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  }
  I::Reset();
  EXPECT_THROW(document_.ExportThroughApi(std::vector<std::string>{"0:1:1:9:9"}),
               std::invalid_argument);
}

TEST_F(XcafHostTest, BothHostsExportOneAfterTheOtherInOneProcess) {
  std::unique_ptr<host::Assembly> described = Described(std::vector<std::string>{"line.stp"});
  const std::string alone = ExportFresh(described->RootProduct());
  // The XCAF host's editor becomes the current one, then the in-memory host's again.
  ActivateXcaf(std::vector<std::string>{"line.stp"});
  EXPECT_EQ(ExportFresh(host_->RootProduct()), alone);
  described->SetActive({"line.stp"});
  EXPECT_EQ(ExportFresh(described->RootProduct()), alone);

  // Each host's walk delivers its own reference first, then its own instances.
  struct Case {
    const char* what;
    ZOTIProduct_var instance;
  };
  const std::vector<std::string> bolt = {"line.stp", "line", "cell", "bolt"};
  ZOTIProduct_var xcafBolt;
  {
    ZOTListValZOTBaseUnknown_var* lines = host_->RootProduct()->ListChildProducts("ZOTIProduct");
    ZOTIProduct_var line((*lines)[1].get());
    delete lines;
    ZOTListValZOTBaseUnknown_var* cells = line->ListChildProducts("ZOTIProduct");
    ZOTIProduct_var cell((*cells)[1].get());
    delete cells;
    ZOTListValZOTBaseUnknown_var* parts = cell->ListChildProducts("ZOTIProduct");
    xcafBolt = ZOTIProduct_var((*parts)[1].get());
    delete parts;
  }
  const Case cases[] = {{"in-memory", ZOTIProduct_var(described->Find(bolt)->product())},
                        {"XCAF", xcafBolt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZOTIProduct_var reference = c.instance->GetDefiningProduct();
    ASSERT_NE(reference, nullptr);
    ZOTSpecIterator* walk = nullptr;
    _GetProdListOfAllInstances(reference, walk);
    ASSERT_NE(walk, nullptr);
    std::vector<ZOTBaseUnknown*> elements;
    for (ZOTBaseUnknown_var element; walk->NextElement(element) >= 0;)
      elements.push_back(element.get());
    delete walk;
    // The reference, then the three bolts of the two cells in pre-order.
    ASSERT_EQ(elements.size(), 1u + 4u);
    EXPECT_EQ(elements.front(), static_cast<ZOTBaseUnknown*>(reference.get()));
    EXPECT_EQ(elements[1], static_cast<ZOTBaseUnknown*>(c.instance.get()));
  }
}

TEST_F(XcafHostTest, OpenCascadeExceptionBecomesThePlatformsErrorWithNothingHeld) {
  ActivateXcaf(std::vector<std::string>{"line.stp", "line"});
  const std::string clean = ExportFresh(host_->RootProduct());
  I::Reset();
  // The locations and visibility are read from the document during the export.
  std::unique_ptr<xcaf::DocumentShapes> made = document_.Shapes();
  xcaf::DocumentShapes* shapes = made.get();
  xcaf::Host faulty(std::move(made), xcaf::HostOptions{XcafTestDocument::kFileName});
  ASSERT_TRUE(faulty.SetActive(EntriesOf(description_, {"line.stp", "line"})));
  const LibrarySnapshot built = LibrarySnapshot::Take();
  shapes->SimulateFaults(true);
  std::string error;
  try {
    ZOTIProduct_var root = faulty.RootProduct();
    SequencePtr(ProdNavV4::ComputeSequenceForV4(root));
  } catch (const ZOTPlatformError& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("Open CASCADE raised Standard_Failure"), std::string::npos) << error;
  EXPECT_EQ(host::Live(), built.Expected());
  shapes->SimulateFaults(false);
  EXPECT_EQ(ExportFresh(faulty.RootProduct()), clean);
}

TEST_F(XcafHostTest, ALocationIsReadUntilAskedTwiceThenKept) {
  std::unique_ptr<xcaf::DocumentShapes> shapes = document_.Shapes();
  const std::uint32_t line = shapes->Top().front().shape;
  ASSERT_FALSE(shapes->ComponentsOf(line).empty());
  const xcaf::Coefficients first = shapes->Placement(line, 0);
  // A fault in the second read reaches the caller and keeps nothing.
  shapes->SimulateFaults(true);
  EXPECT_THROW(shapes->Placement(line, 0), ZOTPlatformError);
  shapes->SimulateFaults(false);
  EXPECT_EQ(shapes->Placement(line, 0), first);
  // Read twice: kept, the document no longer read.
  shapes->SimulateFaults(true);
  EXPECT_EQ(shapes->Placement(line, 0), first);
  EXPECT_THROW(shapes->Placement(line, 1), ZOTPlatformError);
}

TEST_F(XcafHostTest, AnOccurrenceAnswersAQueryOnlyForItsOwnInterfaces) {
  ZOTIProduct_var root = host_->RootProduct();
  // Identifiers that differ from one it has in a byte of the first word or in the last.
  GUID firstWordOff = ZOTIProduct::ClassId();
  firstWordOff.Data1 ^= 0x01000000u;
  GUID lastByteOff = ZOTIProduct::ClassId();
  lastByteOff.Data4[7] = 0xff;
  struct Case {
    const char* name;
    GUID iid;
    const char* interfaceName;  // null: no such interface
  };
  const Case cases[] = {
      {"base", ZOTBaseUnknown::ClassId(), "ZOTBaseUnknown"},
      {"product", ZOTIProduct::ClassId(), "ZOTIProduct"},
      {"product rep", ZOTIProductRep::ClassId(), "ZOTIProductRep"},
      {"movable", ZOTIMovable::ClassId(), "ZOTIMovable"},
      {"linkable", ZOTILinkableObject::ClassId(), "ZOTILinkableObject"},
      {"visibility", ZOTIVisProperties::ClassId(), "ZOTIVisProperties"},
      {"spec object", ZOTISpecObject::ClassId(), "ZOTISpecObject"},
      {"attributes", ZOTISpecAttrAccess::ClassId(), "ZOTISpecAttrAccess"},
      {"a representation's", ZOTIPrdRepresentation::ClassId(), nullptr},
      {"first word off", firstWordOff, nullptr},
      {"last byte off", lastByteOff, nullptr},
  };
  const host::LiveCounts before = host::Live();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = &root;
    const HRESULT rc = root->QueryInterface(c.iid, &out);
    if (c.interfaceName == nullptr) {
      EXPECT_EQ(rc, E_NOINTERFACE);
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_EQ(rc, S_OK);
    EXPECT_EQ(out, root->QueryInterface(c.interfaceName));
    static_cast<ZOTBaseUnknown*>(out)->Release();
  }
  EXPECT_EQ(host::Live(), before);
}

}  // namespace
}  // namespace zot::test
