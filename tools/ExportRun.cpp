#include "ExportRun.h"

#include <memory>

#include "ProdNavV4.h"
#include "ZOTPlatformError.h"
#include "ZOTSequenceOctet.h"

namespace zot::tool {

Expected<std::vector<unsigned char>, std::string> RunExport(host::Assembly& assembly, int times) {
  ZOTIProduct_var product = assembly.RootProduct();
  std::vector<unsigned char> last;
  for (int run = 1; run <= times; ++run) {
    const std::string which =
        times == 1 ? std::string()
                   : " (run " + std::to_string(run) + " of " + std::to_string(times) + ")";
    std::unique_ptr<_SEQUENCE_octet> sequence;
    try {
      sequence.reset(ProdNavV4::ComputeSequenceForV4(product));
    } catch (const ZOTPlatformError& e) {
      return std::string("the platform raised an error during the export") + which + ": " +
             e.what();
    }
    if (sequence == nullptr) {
      return "the export returned no sequence" + which +
             ": the root yields no node (no recognised representation and no shown child that "
             "yields one) or offers no product interface";
    }
    const unsigned char* bytes = sequence->data();
    last.assign(bytes, bytes + (bytes == nullptr ? 0 : sequence->length()));
  }
  return last;
}

}  // namespace zot::tool
