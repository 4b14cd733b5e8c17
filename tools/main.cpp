// zotprs: runs the V4 export on an assembly file and decodes or validates export
// sequences. See Zotprs.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "Zotprs.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = zot::tool::RunZotprs(
      args,
      zot::tool::CommandStreams{std::cin, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1,
                                ::isatty(STDIN_FILENO) == 1, ::isatty(STDERR_FILENO) == 1, true});
  return zot::tool::CloseStandardOutput(status, std::cerr);
}
