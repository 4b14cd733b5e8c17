// Fuzzes the STEP road of the library on arbitrary bytes: Assembly::Load of a master
// file, written to a folder of its own, beside part files its references may name (the
// files of the split S1 assembly when ZOT_FUZZ_STEP_PARTS names their folder, and the
// seed part.stp of one vertex as PART.stp). A file it refuses must say why; what Open CASCADE's
// reader does with the rest is contained or checked before. Open CASCADE keeps what it held when a
// fault is contained: leak detection is off for this target.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <ZOTPrsExport/Files.h>

namespace {

namespace fs = std::filesystem;

// The folder the master file is written to, made at the first input with its part
// files and removed at exit.
class FuzzFolder {
 public:
  FuzzFolder() {
    char name[] = "/tmp/zot-step-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    path_ = name;
    std::error_code error;
    fs::copy_file(ZOT_STEP_FUZZ_PART, path_ / "PART.stp", error);
    if (const char* parts = std::getenv("ZOT_FUZZ_STEP_PARTS")) {
      for (const auto& file : fs::directory_iterator(parts, error)) {
        if (file.path().extension() == ".stp") {
          fs::copy_file(file.path(), path_ / file.path().filename(),
                        fs::copy_options::overwrite_existing, error);
        }
      }
    }
  }
  ~FuzzFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzFolder folder;
  const fs::path master = folder.path() / "input.stp";
  {
    std::ofstream out(master, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zot::files::LoadOptions options;
  options.format = zot::files::InputFormat::kStep;
  const zot::files::Result<zot::files::Assembly> loaded =
      zot::files::Assembly::Load(master.string(), options);
  // The message names the file, then says what is wrong with it.
  if (!loaded && loaded.error().message.size() <= master.string().size() + 2) {
    std::fprintf(stderr, "refused without saying why: %s\n", loaded.error().message.c_str());
    std::abort();
  }
  return 0;
}
