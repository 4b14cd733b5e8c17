// Loads an assembly file (JSON, STEP or glTF), exports it, validates the export and
// lists its entries: the road of `zotprs export`, from a program.
#include <cstdio>

#include <ZOTPrsExport/Files.h>

int main(int argc, char** argv) {
  namespace files = zot::files;
  if (argc != 2) return 2;
  auto assembly = files::Assembly::Load(argv[1]);
  if (!assembly) {
    std::fprintf(stderr, "%s\n", assembly.error().message.c_str());
    return 2;
  }
  auto sequence = files::Export(assembly.value());
  if (!sequence) return 1;
  auto validation = files::Validate(sequence.value().bytes());
  auto decoded = files::Decode(sequence.value().bytes(), "", &assembly.value());
  if (!validation || !decoded) return 1;
  std::printf("ZOTPrsExport %s: %s export sequence of %zu bytes, %zu nodes, %zu entries\n",
              files::Version(), validation.value().valid() ? "valid" : "invalid",
              sequence.value().size(), decoded.value().nodes.size(),
              decoded.value().entries.size());
  for (const files::Entry& entry : decoded.value().entries) {
    const files::Node& owner = decoded.value().nodes[entry.path.front() - 1];
    std::printf("  %s %-12s %s\n", entry.tag.c_str(), owner.name.c_str(), entry.document.c_str());
  }
  return validation.value().valid() ? 0 : 1;
}
