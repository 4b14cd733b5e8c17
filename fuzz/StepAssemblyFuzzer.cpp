// Fuzzes the STEP road of the library on arbitrary bytes: Assembly::Load of a master
// file, written to a folder of its own, beside part files its references may name (the
// files of the split S1 assembly when ZOT_FUZZ_STEP_PARTS names their folder, else one
// small part, PART.stp). A file it refuses must say why; what Open CASCADE's reader
// does with the rest is contained or checked before. Open CASCADE keeps what it held
// when a fault is contained: leak detection is off for this target.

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

// A part of one vertex, which a master file may name.
constexpr char kPart[] =
    "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
    "FILE_NAME('PART.stp','',(''),(''),'','','');\n"
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
    "#1=APPLICATION_CONTEXT('automotive design');\n#2=PRODUCT_CONTEXT('',#1,'mechanical');\n"
    "#3=PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design');\n"
    "#4=(GEOMETRIC_REPRESENTATION_CONTEXT(3) GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#8))"
    " GLOBAL_UNIT_ASSIGNED_CONTEXT((#5,#6,#7)) REPRESENTATION_CONTEXT('',''));\n"
    "#5=(LENGTH_UNIT() NAMED_UNIT(*) SI_UNIT(.MILLI.,.METRE.));\n"
    "#6=(NAMED_UNIT(*) PLANE_ANGLE_UNIT() SI_UNIT($,.RADIAN.));\n"
    "#7=(NAMED_UNIT(*) SI_UNIT($,.STERADIAN.) SOLID_ANGLE_UNIT());\n"
    "#8=UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-005),#5,'distance_accuracy_value','');\n"
    "#9=CARTESIAN_POINT('',(0.,0.,0.));\n#10=DIRECTION('',(0.,0.,1.));\n"
    "#11=DIRECTION('',(1.,0.,0.));\n#12=AXIS2_PLACEMENT_3D('',#9,#10,#11);\n"
    "#15=VERTEX_POINT('',#9);\n#100=PRODUCT('PART','PART','',(#2));\n"
    "#101=PRODUCT_DEFINITION_FORMATION('','',#100);\n"
    "#102=PRODUCT_DEFINITION('design','',#101,#3);\n#103=PRODUCT_DEFINITION_SHAPE('','',#102);\n"
    "#104=SHAPE_REPRESENTATION('',(#12,#15),#4);\n#105=SHAPE_DEFINITION_REPRESENTATION(#103,#104);"
    "\n"
    "ENDSEC;\nEND-ISO-10303-21;\n";

// The folder the master file is written to, made once with its part files.
const fs::path& Folder() {
  static const fs::path folder = [] {
    char name[] = "/tmp/zot-step-fuzz-XXXXXX";
    if (::mkdtemp(name) == nullptr) std::abort();
    const fs::path made = name;
    std::ofstream(made / "PART.stp", std::ios::binary) << kPart;
    if (const char* parts = std::getenv("ZOT_FUZZ_STEP_PARTS")) {
      std::error_code error;
      for (const auto& file : fs::directory_iterator(parts, error)) {
        if (file.path().extension() == ".stp") {
          fs::copy_file(file.path(), made / file.path().filename(),
                        fs::copy_options::overwrite_existing, error);
        }
      }
    }
    return made;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path master = Folder() / "input.stp";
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
