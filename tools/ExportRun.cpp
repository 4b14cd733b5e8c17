/*
 * Repeats the export on one root product and hands back the last sequence, stopping at the first
 * run that raises a platform error or returns null, with a text that says what happened.
 */
#include "ExportRun.h"

#include "ProdNavV4.h"
#include "ZOTPlatformError.h"

namespace zot::tool {

Expected<std::unique_ptr<_SEQUENCE_octet>, std::string> RunExport(host::Assembly& assembly,
                                                                  int times) {
  ZOTIProduct_var product = assembly.RootProduct();
  std::unique_ptr<_SEQUENCE_octet> last;
  for (int run = 1; run <= times; ++run) {
    // Empty for a single run; with times 3, the second run gives " (run 2 of 3)".
    const std::string which =
        times == 1 ? std::string()
                   : " (run " + std::to_string(run) + " of " + std::to_string(times) + ")";
    // The previous run's sequence is freed first, so that at most one is held.
    last.reset();
    std::unique_ptr<_SEQUENCE_octet> sequence;
    // Only ZOTPlatformError becomes an error text; another exception passes through to the caller.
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
    last = std::move(sequence);
  }
  // Null if times is below 1, as the loop is then not entered.
  return last;
}

}  // namespace zot::tool
