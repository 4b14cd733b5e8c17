// The XCAF host for the fault sweeps, over the document the XCAF host's tests build.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AssemblyDescription.h"
#include "SweepHost.h"
#include "XcafHost.h"
#include "XcafTestDocument.h"

namespace zot::test {
namespace {

class XcafSweepHost : public SweepHost {
 public:
  XcafSweepHost() : host_(document_.Shapes(), xcaf::HostOptions{XcafTestDocument::kFileName}) {
    const std::vector<std::string> line = {XcafTestDocument::kFileName, "line"};
    if (!host_.SetActive(EntriesOf(document_.Describe(), line)))
      throw std::runtime_error("the XCAF host refuses the active line");
  }
  ZOTIProduct_var RootProduct() override { return host_.RootProduct(); }
  std::size_t InstanceCount() const override { return host_.InstanceCount(); }

 private:
  XcafTestDocument document_;  // outlives the host, which reads it
  xcaf::Host host_;
};

}  // namespace

std::unique_ptr<SweepHost> MakeXcafSweepHost() { return std::make_unique<XcafSweepHost>(); }

}  // namespace zot::test
