// Hostile STEP files run through the zotprs binary, each made at test time from the
// fetched CAx-IF files (see TestData.h): AS1 (as1-oc-214.stp) for the broken and
// corrupted single files, and the S1 assembly split over one file per part
// (s1-c5-214/) for the external references. Every refused file ends with status 2, a
// message naming the file and what is wrong, nothing on standard output and --output
// left as it was; every accepted one gives S1's 11 entries. Each run is bounded by a
// generous timeout, so that a hang fails instead of blocking.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "LoadedAssembly.h"
#include "SwappedLink.h"
#include "TestData.h"
#include "ZotprsFixture.h"

namespace zot::tool::testing {
namespace {

using ::testing::HasSubstr;

// Every case runs under this; a normal run takes well under a second.
constexpr int kTimeoutSeconds = 120;
constexpr char kUntouched[] = "left as it was\n";

// `text` with every `from` replaced by `to`; `from` must occur.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  for (; at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A STEP file of assemblies over an empty part, the assembly at level L (the part is
// level 0) holding fan[L - 1] occurrences of the one below: with a fan of 2s, 2^(levels
// + 1) - 1 instances from a file of a few kilobytes. `extra` is added to the DATA
// section.
std::string FannedAssemblies(const std::vector<int>& fan, const std::string& extra = "") {
  const int levels = static_cast<int>(fan.size());
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('shared','',(''),(''),'','','');\n"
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
      "#13=CARTESIAN_POINT('',(1.,2.,3.));\n#14=AXIS2_PLACEMENT_3D('',#13,#10,#11);\n"
      "#15=VERTEX_POINT('',#9);\n";
  const auto id = [](int n) { return "#" + std::to_string(n); };
  int occurrence = 100 * (levels + 2);  // the entities of each occurrence from here on
  for (int level = 0; level <= levels; ++level) {
    const int b = 100 * (level + 1);
    text += id(b) + "=PRODUCT('l','l','',(#2));\n";
    text += id(b + 1) + "=PRODUCT_DEFINITION_FORMATION('','',#" + std::to_string(b) + ");\n";
    text += id(b + 2) + "=PRODUCT_DEFINITION('design',''," + id(b + 1) + ",#3);\n";
    text += id(b + 3) + "=PRODUCT_DEFINITION_SHAPE('',''," + id(b + 2) + ");\n";
    text +=
        id(b + 4) + "=SHAPE_REPRESENTATION('',(#12," + (level == 0 ? "#15" : "#14") + "),#4);\n";
    text += id(b + 5) + "=SHAPE_DEFINITION_REPRESENTATION(" + id(b + 3) + "," + id(b + 4) + ");\n";
    if (level == 0) continue;
    const int below = b - 100;
    for (int k = 0; k < fan[static_cast<std::size_t>(level - 1)]; ++k) {
      const int e = occurrence;
      occurrence += 10;
      text += id(e) + "=NEXT_ASSEMBLY_USAGE_OCCURRENCE('" + std::to_string(k) + "','o',''," +
              id(b + 2) + "," + id(below + 2) + ",$);\n";
      text += id(e + 1) + "=PRODUCT_DEFINITION_SHAPE(''," + "''," + id(e) + ");\n";
      text +=
          id(e + 2) + "=ITEM_DEFINED_TRANSFORMATION('','',#12," + (k == 0 ? "#12" : "#14") + ");\n";
      text += id(e + 3) + "=(REPRESENTATION_RELATIONSHIP('',''," + id(below + 4) + "," + id(b + 4) +
              ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + id(e + 2) +
              ") SHAPE_REPRESENTATION_RELATIONSHIP());\n";
      text += id(e + 4) + "=CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + id(e + 3) + "," + id(e + 1) +
              ");\n";
    }
  }
  return text + extra + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// `levels` assemblies, each holding `occurrences` of the one below.
std::string NestedAssemblies(int levels, int occurrences, const std::string& extra = "") {
  return FannedAssemblies(std::vector<int>(static_cast<std::size_t>(levels), occurrences), extra);
}

// `text` with `record` as its first record, at line 10 of AS1.
std::string FirstRecord(const std::string& text, const std::string& record) {
  return Replaced(text, "DATA;", "DATA;\n" + record);
}

// `text` with `record` as its last record.
std::string LastRecord(std::string text, const std::string& record) {
  return text.insert(text.rfind("ENDSEC;"), record + "\n");
}

// A record of an entity with `count` parameters.
std::string ManyParameters(std::size_t count) {
  std::string record = "#999999 = CARTESIAN_POINT('',(0.";
  record.reserve(record.size() + 3 * count);
  for (std::size_t i = 1; i < count; ++i) record += ",0.";
  return record + "));";
}

// AS1 with `count` bits flipped at places drawn from `seed`.
std::string FlippedBits(std::string text, unsigned seed, int count) {
  std::mt19937 random(seed);
  for (int i = 0; i < count; ++i) {
    const std::size_t at = random() % text.size();
    text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
  }
  return text;
}

// AS1's DATA section cut in half, its ENDSEC and end kept.
std::string CutInHalf(const std::string& text) {
  const std::size_t data = text.find("DATA;");
  const std::size_t end = text.rfind("ENDSEC;");
  const std::size_t cut = text.rfind('\n', data + (end - data) / 2);
  return text.substr(0, cut + 1) + text.substr(end);
}

class HostileStepFilesTest : public ZotprsTest {
 protected:
  void SetUp() override {
    ZotprsTest::SetUp();
    as1_ = testdata::Path(testdata::kAs1);
    s1_ = testdata::Path(testdata::kSplitS1);
  }

  // A copy of S1's folder at dir_/NAME; `master` replaces the master file's text,
  // `edit` then changes the copy.
  fs::path SplitCopy(const std::string& name, const std::function<std::string(std::string)>& master,
                     const std::function<void(const fs::path&)>& edit = nullptr) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    for (const auto& file : fs::directory_iterator(s1_.parent_path())) {
      fs::copy_file(file.path(), folder / file.path().filename());
    }
    const fs::path file = folder / s1_.filename();
    if (master) WriteFile(file, master(ReadFile(file)));
    if (edit) edit(folder);
    return file;
  }

  // S1 whose master refers to `reference` in place of its TAIL.stp.
  fs::path ReferringTo(const std::string& name, const std::string& reference,
                       const std::function<void(const fs::path&)>& edit = nullptr) {
    return SplitCopy(
        name, [&](std::string text) { return Replaced(text, "'TAIL.stp'", "'" + reference + "'"); },
        edit);
  }

  // A chain of `length` files in dir_/NAME from S1's TAIL.stp, each naming the next for
  // both of its parts, over a part: 2^length instances from a few hundred kilobytes.
  // Returns the first.
  fs::path ReferenceChain(const std::string& name, int length) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    const std::string tail = ReadFile(s1_.parent_path() / "TAIL.stp");
    const auto file = [](int k) { return "c" + std::to_string(k) + ".stp"; };
    for (int k = 0; k < length; ++k) {
      const std::string next = "'" + file(k + 1) + "'";
      WriteFile(folder / file(k), Replaced(Replaced(tail, "'TAIL_TURBINE.stp'", next),
                                           "'TAIL_MIDDLE_PART.stp'", next));
    }
    fs::copy_file(s1_.parent_path() / "TAIL_TURBINE.stp", folder / file(length));
    return folder / file(0);
  }

  // A chain of `length` files in dir_/NAME, each `levels` assemblies deep over a part
  // whose content is the next file (the last one's is its own). Returns the first.
  fs::path NestedChain(const std::string& name, int length, int levels) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    const auto file = [](int k) { return "n" + std::to_string(k) + ".stp"; };
    const std::vector<int> fan(static_cast<std::size_t>(levels), 1);
    for (int k = 0; k < length; ++k) {
      const std::string next = "'" + file(k + 1) + "'";
      // The part (#102) refers to the next file, as S1's files write a reference.
      const std::string reference =
          k + 1 == length
              ? ""
              : "#90=DOCUMENT_TYPE('geometry');\n#91=DOCUMENT_FILE(" + next +
                    ",'','',#90,'',$);\n#92=APPLIED_DOCUMENT_REFERENCE(#91,'',(#102));\n"
                    "#93=IDENTIFICATION_ROLE('external document id and location',$);\n"
                    "#94=EXTERNAL_SOURCE(IDENTIFIER(''));\n"
                    "#95=APPLIED_EXTERNAL_IDENTIFICATION_ASSIGNMENT(" +
                    next +
                    ",#93,#94,(#91));\n#96=OBJECT_ROLE('mandatory',$);\n"
                    "#97=ROLE_ASSOCIATION(#96,#92);\n";
      WriteFile(folder / file(k), FannedAssemblies(fan, reference));
    }
    return folder / file(0);
  }

  // AS1 with `change` made, written to dir_/NAME.
  fs::path As1Variant(const std::string& name,
                      const std::function<std::string(std::string)>& change) {
    const fs::path file = dir_ / name;
    WriteFile(file, change(ReadFile(as1_)));
    return file;
  }

  // zotprs export PATH ARGS --format raw --output OUT, run in `cwd` under the timeout.
  // OUT holds kUntouched before; returns the run and leaves OUT's bytes in `written`.
  Outcome Export(const fs::path& cwd, const std::string& path, const std::vector<std::string>& args,
                 std::string& written) {
    const fs::path out = dir_ / "out.bin";
    WriteFile(out, kUntouched);
    std::string command = "cd " + Quote(cwd.string()) + " && timeout " +
                          std::to_string(kTimeoutSeconds) + " " + Zotprs() + " export " +
                          Quote(path);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " --format raw --output " + Quote(out.string());
    Outcome run = Shell(command);
    written = ReadFile(out);
    return run;
  }

  // The document identifiers of the entries of export bytes, in order.
  static std::vector<std::string> Documents(const std::string& bytes) {
    std::vector<std::string> documents;
    for (const reader::ExportEntry& entry : Decode(bytes).entries) {
      documents.push_back(entry.identifier);
    }
    return documents;
  }

  fs::path as1_;
  fs::path s1_;
};

TEST_F(HostileStepFilesTest, RefusedFilesEndWithAMessageAndTheOutputUntouched) {
  ZOT_SKIP_WITHOUT(as1_);
  ZOT_SKIP_WITHOUT(s1_);
  const std::string shared = std::to_string(kDefaultMaxStepInstances);
  struct Case {
    std::string name;
    std::function<fs::path()> make;  // the file to export, made in dir_
    std::vector<std::string> args;
    std::string message;  // what standard error says after the file's name
  };
  std::vector<Case> cases = {
      {"reference cycle",
       [&] {
         return SplitCopy("cycle", nullptr, [](const fs::path& folder) {
           WriteFile(folder / "TAIL.stp", Replaced(ReadFile(folder / "TAIL.stp"),
                                                   "'TAIL_TURBINE.stp'", "'s1-c5-214.stp'"));
         });
       },
       {},
       "reference cycle: s1-c5-214.stp -> TAIL.stp -> s1-c5-214.stp (the reference "
       "\"s1-c5-214.stp\" in TAIL.stp leads back)"},
      {"file referring to itself",
       [&] { return ReferringTo("self", "s1-c5-214.stp"); },
       {},
       "reference cycle: s1-c5-214.stp -> s1-c5-214.stp"},
      {"reference named ''",
       [&] { return ReferringTo("empty-name", ""); },
       {},
       "the reference \"\" in s1-c5-214.stp cannot be followed: it names no file"},
      {"missing reference",
       [&] { return ReferringTo("missing", "GONE.stp"); },
       {},
       "the reference \"GONE.stp\" in s1-c5-214.stp cannot be followed: it does not exist"},
      {"reference to a directory",
       [&] {
         return ReferringTo("directory", "parts",
                            [](const fs::path& folder) { fs::create_directory(folder / "parts"); });
       },
       {},
       "the reference \"parts\" in s1-c5-214.stp cannot be followed: it is not a regular file "
       "(a directory)"},
      {"reference to a device, outside allowed",
       [&] { return ReferringTo("device", "/dev/zero"); },
       {"--allow-references-outside"},
       "the reference \"/dev/zero\" in s1-c5-214.stp cannot be followed: it is not a regular "
       "file (a device)"},
      {"reference to a FIFO",
       [&] {
         return ReferringTo("fifo", "TAIL.stp", [](const fs::path& folder) {
           fs::remove(folder / "TAIL.stp");
           ASSERT_EQ(::mkfifo((folder / "TAIL.stp").c_str(), 0600), 0);
         });
       },
       {},
       "the reference \"TAIL.stp\" in s1-c5-214.stp cannot be followed: it is not a regular "
       "file (a FIFO)"},
      {"reference to a 10 GB sparse file",
       [&] {
         return ReferringTo("sparse", "TAIL.stp", [](const fs::path& folder) {
           fs::resize_file(folder / "TAIL.stp", std::uintmax_t{10} << 30);
         });
       },
       {},
       "the reference \"TAIL.stp\" in s1-c5-214.stp cannot be followed: it is larger than"},
      {"reference outside the folder",
       [&] { return ReferringTo("outside", "../../../../../../../etc/passwd"); },
       {},
       "the reference \"../../../../../../../etc/passwd\" in s1-c5-214.stp cannot be followed: "
       "it leads outside the assembly's folder"},
      {"reference climbing out of the folder and back",
       [&] { return ReferringTo("climb", "../climb/TAIL.stp"); },
       {},
       "the reference \"../climb/TAIL.stp\" in s1-c5-214.stp cannot be followed: it leads "
       "outside the assembly's folder"},
      {"absolute reference",
       [&] { return ReferringTo("absolute", "/etc/passwd"); },
       {},
       "it leads outside the assembly's folder"},
      {"symbolic link leading out of the folder",
       [&] {
         return ReferringTo("link-out", "TAIL.stp", [&](const fs::path& folder) {
           fs::create_directories(dir_ / "elsewhere");
           fs::rename(folder / "TAIL.stp", dir_ / "elsewhere" / "TAIL.stp");
           fs::create_symlink(dir_ / "elsewhere" / "TAIL.stp", folder / "TAIL.stp");
         });
       },
       {},
       "the reference \"TAIL.stp\" in s1-c5-214.stp cannot be followed: it leads outside the "
       "assembly's folder"},
      {"one name for two files",
       [&] {
         // head/HEAD.stp names its part "TAIL.stp": head/TAIL.stp, not the master's TAIL.stp.
         return SplitCopy(
             "two-files",
             [](std::string text) { return Replaced(text, "'HEAD.stp'", "'head/HEAD.stp'"); },
             [](const fs::path& folder) {
               fs::create_directory(folder / "head");
               WriteFile(folder / "head" / "HEAD.stp",
                         Replaced(ReadFile(folder / "HEAD.stp"), "'HEAD_FRONT.stp'", "'TAIL.stp'"));
               fs::copy_file(folder / "HEAD_FRONT.stp", folder / "head" / "TAIL.stp");
             });
       },
       {},
       "the reference \"TAIL.stp\" in head/HEAD.stp leads to head/TAIL.stp, but another file's "
       "reference of that name leads to TAIL.stp"},
      {"10 GB sparse file as the master",
       [&] {
         const fs::path file = dir_ / "sparse.stp";
         WriteFile(file, "");
         fs::resize_file(file, std::uintmax_t{10} << 30);
         return file;
       },
       {},
       "larger than the 1024 MiB a STEP file may have (10737418240 bytes)"},
      {"one changed byte (VECTOR misspelled)",
       [&] {
         return As1Variant("vebtor.stp", [](std::string text) {
           return Replaced(text, "#530 = VECTOR(", "#530 = VEBTOR(");
         });
       },
       {},
       "not valid STEP: 1 failure in reading its entities or the references between them: "
       "#528: Parameter n0.3 (dir) : Entity has illegal type"},
      {"misspelled entity name",
       [&] {
         return As1Variant("pionts.stp", [](std::string text) {
           return Replaced(text, "= CARTESIAN_POINT(", "= CARTESIAN_PIONT(");
         });
       },
       {},
       "not valid STEP: "},
      {"65 400 nested parentheses",
       [&] {
         return As1Variant("deep.stp", [](std::string text) {
           const std::string deep = "#1 = NO_SUCH_ENTITY(''," + std::string(65400, '(') + "1." +
                                    std::string(65400, ')') + ");\n";
           return Replaced(text, "DATA;", "DATA;\n" + deep);
         });
       },
       {},
       "its parentheses nest deeper than 256 levels at line 10"},
      {"one EDGE_CURVE defined twice",
       [&] {
         const fs::path file = dir_ / "twice.stp";
         WriteFile(
             file,
             "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
             "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('CONFIG_CONTROL_DESIGN'));\n"
             "ENDSEC;\nDATA;\n#1=EDGE_CURVE('',#2,#2,#3,.T.);\n#1=EDGE_CURVE('',#2,#2,#3,.T.);\n"
             "ENDSEC;\nEND-ISO-10303-21;\n");
         return file;
       },
       {},
       "not valid STEP: the entity #1 is defined more than once"},
      {"an entity number defined again further on, with a leading zero",
       [&] {
         return As1Variant("again.stp", [](std::string text) {
           return LastRecord(text, "#010 = VERTEX_POINT('',#9);");
         });
       },
       {},
       "not valid STEP: the entity #10 is defined more than once"},
      {"an unpaired quote before a line that defines #10 again (found by fuzzing)",
       [&] {
         return As1Variant("unpaired.stp", [](std::string text) {
           return LastRecord(text, "#999998 = PRODUCT('x\r\n#10 = VERTEX_POINT('',#9);");
         });
       },
       {},
       "not valid STEP: the entity #10 is defined more than once"},
      {"a stray digit before a definition of #10 again (found by fuzzing)",
       [&] {
         return As1Variant("stray.stp", [](std::string text) {
           return LastRecord(text, "7#10 = VERTEX_POINT('',#9);");
         });
       },
       {},
       "not valid STEP: the entity #10 is defined more than once"},
      {"an entity number past the reader's int",
       [&] {
         return As1Variant("number.stp", [](std::string text) {
           return FirstRecord(text, "#2147483648 = VERTEX_POINT('',#9);");
         });
       },
       {},
       "not valid STEP: the entity number at line 10 is larger than the 2147483647 the STEP "
       "reader takes"},
      {"a NUL byte inside an occurrence's name",
       [&] {
         return As1Variant("nul.stp", [](std::string text) {
           return Replaced(text, "'nut_1'", std::string("'nut\0_1'", 8));
         });
       },
       {},
       "not valid STEP: a NUL byte at line 935 (inside a string), which the STEP reader would "
       "cut text at"},
      {"an occurrence's name of 16 001 bytes",
       [&] {
         return As1Variant("long-name.stp", [](std::string text) {
           return Replaced(text, "'nut_1'", "'" + std::string(16001, 'n') + "'");
         });
       },
       {},
       "a string at line 935 is longer than the 16000 bytes the STEP reader can hold"},
      {"a comment of 20 000 bytes",
       [&] {
         return As1Variant("long-comment.stp", [](std::string text) {
           return FirstRecord(text, "/*" + std::string(20000, '*') + "*/");
         });
       },
       {},
       "a comment at line 10 is longer than the 16000 bytes the STEP reader can hold"},
      {"a number of 20 000 digits",
       [&] {
         return As1Variant("long-number.stp", [](std::string text) {
           return FirstRecord(
               text, "#999999 = CARTESIAN_POINT('',(1." + std::string(20000, '0') + ",0.,0.));");
         });
       },
       {},
       "a token at line 10 is longer than the 16000 bytes the STEP reader can hold"},
      {"an entity of 10^5 parameters",
       [&] {
         return As1Variant(
             "1e5.stp", [](std::string text) { return FirstRecord(text, ManyParameters(100000)); });
       },
       {},
       "the entity #999999 (CARTESIAN_POINT) at line 10 has more than the 50000 parameters an "
       "entity may have"},
      {"an entity of 10^6 parameters",
       [&] {
         return As1Variant("1e6.stp", [](std::string text) {
           return FirstRecord(text, ManyParameters(1000000));
         });
       },
       {},
       "the entity #999999 (CARTESIAN_POINT) at line 10 has more than the 50000 parameters"},
      {"NEXT_ASSEMBLY_USAGE_OCCURRENCE of an entity that does not exist",
       [&] {
         return As1Variant("dangling.stp", [](std::string text) {
           return Replaced(text, "('1','nut_1','',#39,#742,$)", "('1','nut_1','',#39,#99999,$)");
         });
       },
       {},
       "Unresolved Reference, Ent.Id.#751 Param.n0 5 (Id.#99999)"},
      {"DATA section cut in half",
       [&] { return As1Variant("cut.stp", CutInHalf); },
       {},
       "not valid STEP: "},
      {"point of 1e400 in a placement",
       [&] {
         return As1Variant("huge.stp", [](std::string text) {
           return Replaced(text, "#46 = CARTESIAN_POINT('',(-10.,",
                           "#46 = CARTESIAN_POINT('',(1.E400,");
         });
       },
       {},
       "is not finite"},
      {"shared sub-assemblies past the cap",
       [&] {
         const fs::path file = dir_ / "shared.stp";
         WriteFile(file, NestedAssemblies(19, 2));
         return file;
       },
       {},
       "the assembly's shared sub-assemblies expand to more than " + shared + " instances"},
      {"700 000 instances from 1700 occurrences",
       [&] {
         const fs::path file = dir_ / "wide.stp";
         WriteFile(file, FannedAssemblies({1000, 700}));
         return file;
       },
       {},
       "the assembly's shared sub-assemblies expand to more than " + shared + " instances"},
      {"62 referenced files, each naming the next twice",
       [&] { return ReferenceChain("chain", 62); },
       {},
       "the assembly's shared sub-assemblies expand to more than " + shared + " instances"},
      {"a load past its --timeout (5000 occurrences take far longer than 1 ms)",
       [&] {
         const fs::path file = dir_ / "flat.stp";
         WriteFile(file, FannedAssemblies({5000}));
         return file;
       },
       {"--timeout", "0.001"},
       "the load lasted longer than its timeout of 0.001 s (--timeout SECONDS moves it)"},
      {"21 referenced files of 50 levels each",
       [&] { return NestedChain("deep-chain", 21, 50); },
       {},
       "assemblies nest deeper than 1000 levels through the files "},
      {"products nested 5000 levels deep",
       [&] {
         const fs::path file = dir_ / "chain.stp";
         WriteFile(file, NestedAssemblies(5000, 1));
         return file;
       },
       {},
       "products nest deeper than 1000 levels"},
      {"product that contains itself",
       [&] {
         const fs::path file = dir_ / "loop.stp";
         // The part (#102) holds the top assembly (#402), which holds it.
         WriteFile(file, NestedAssemblies(3, 1,
                                          "#9000=NEXT_ASSEMBLY_USAGE_OCCURRENCE('x','x',''"
                                          ",#102,#402,$);\n"));
         return file;
       },
       {},
       "contains itself"},
  };
  // Random damage: every one of these breaks the syntax somewhere.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const std::string name = "flip" + std::to_string(seed) + ".stp";
    cases.push_back({"20 flipped bits, seed " + std::to_string(seed),
                     [&, name, seed] {
                       return As1Variant(name,
                                         [&](std::string t) { return FlippedBits(t, seed, 20); });
                     },
                     {},
                     "not valid STEP: "});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    std::string written;
    const Outcome run = Export(dir_, file.string(), c.args, written);
    EXPECT_EQ(run.status, kExitUsage) << run.err;
    EXPECT_THAT(run.err, HasSubstr("zotprs export: " + file.string() + ": "));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(written == kUntouched) << written.size() << " bytes written";
  }
}

// What the STEP reader would misread, or refuse, although the file says it plainly,
// loads as its author meant it: a byte-order mark is skipped, a line break inside a
// string is not part of it, and a header that is not as the format says (it is not
// read for the load) gives a warning. Each variant of AS1 exports AS1's bytes.
TEST_F(HostileStepFilesTest, WhatTheFileMeansIsReadAsMeant) {
  ZOT_SKIP_WITHOUT(as1_);
  const auto exported = [&](const std::string& name, const std::string& text, Outcome& run) {
    fs::create_directories(dir_ / name);
    const fs::path file = dir_ / name / as1_.filename();
    WriteFile(file, text);
    std::string written;
    run = Export(dir_, file.string(), {}, written);
    return written;
  };
  const std::string as1 = ReadFile(as1_);
  Outcome plain;
  const std::string expected = exported("plain", as1, plain);
  ASSERT_EQ(plain.status, kExitOk) << plain.err;
  const std::string header = "warning: the header of " + as1_.filename().string() + ": ";
  const struct {
    const char* name;
    std::string text;
    std::string warning;  // what standard error says after the file's name; "" for nothing
  } kCases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + as1, ""},
      {"CRLF inside an occurrence's name", Replaced(as1, "'nut_1'", "'nut\r\n_1'"), ""},
      {"LF inside an occurrence's name", Replaced(as1, "'nut_1'", "'nut\n_1'"), ""},
      {"FILE_NAME's author a string",
       Replaced(as1, "(\r\n    '--- Datakit Converter ---')", "'--- Datakit Converter ---'"),
       header + "Parameter #3 (author) is not a LIST"},
      {"FILE_NAME of 6 parameters", Replaced(as1, ",' ');", ");"),
       header + "Count of Parameters is not 7 for file_name"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome run;
    EXPECT_TRUE(exported(c.name, c.text, run) == expected);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    if (c.warning.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, HasSubstr(c.warning));
    }
  }
}

// Real models whose header is not as the format says load, with a warning, and the
// product name that a CRLF line break splits is read whole.
TEST_F(HostileStepFilesTest, RealFilesWithBrokenHeadersOrSplitNamesLoad) {
  const fs::path folder = testdata::Path(testdata::kKicadFolder);
  ZOT_SKIP_WITHOUT(folder);
  const struct {
    const char* file;
    const char* warning;  // "" for none
  } kCases[] = {
      {"APHB1608.step", "Parameter #3 (author) is not a LIST"},
      {"Crystal_SMD_4P_2520.step", "Parameter #3 (author) is not a LIST"},
      {"JST_SH_SM04B-SRSS-TB.STEP", "Parameter #3 (author) is not a LIST"},
      {"TDFN-8_1.5x2mm_Fused-Lead_MO-252-W2015D.step", "Parameter #3 (author) is not a LIST"},
      {"7SegmentLED_LTS6760_LTS6780.step", "Count of Parameters is not 7 for file_name"},
      {"L_CommonMode_Toroid_Vertical_L19.3mm_W10.8mm_Px6.35mm_Py15.24mm_Bourns_8100.step", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string written;
    const Outcome run = Export(dir_, (folder / c.file).string(), {}, written);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    if (*c.warning == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err,
                  HasSubstr(std::string("warning: the header of ") + c.file + ": " + c.warning));
    }
    const std::vector<std::string> documents = Documents(written);
    ASSERT_FALSE(documents.empty());
    for (const std::string& document : documents) {
      EXPECT_EQ(document.find_first_of("\r\n"), std::string::npos) << document;
    }
  }
}

// S1 by every path and from every working directory, even one holding files named as
// its references: the references resolve against the master file's folder, so the
// export is the same 11 entries as by its absolute path.
TEST_F(HostileStepFilesTest, SplitAssemblyGivesTheSameEntriesHoweverItsPathIsTyped) {
  ZOT_SKIP_WITHOUT(s1_);
  const fs::path master = SplitCopy("s1", nullptr);
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "shadow");
  for (const char* name : {"TAIL.stp", "HEAD.stp", "TAIL_TURBINE.stp"}) {
    fs::copy_file(as1_, dir_ / "shadow" / name);
  }
  fs::create_symlink(master, dir_ / "elsewhere" / "link.stp");
  // The same assembly with the head's files in a folder of their own, which its master
  // names: HEAD.stp's references resolve against head/, not against the master's folder.
  const fs::path nested = SplitCopy(
      "nested", [](std::string text) { return Replaced(text, "'HEAD.stp'", "'head/HEAD.stp'"); },
      [](const fs::path& folder) {
        fs::create_directory(folder / "head");
        for (const char* name : {"HEAD.stp", "HEAD_FRONT.stp", "HEAD_BACK.stp"}) {
          fs::rename(folder / name, folder / "head" / name);
        }
      });
  std::string expected;
  ASSERT_EQ(Export(dir_, master.string(), {}, expected).status, kExitOk);
  const std::vector<std::string> documents = Documents(expected);
  ASSERT_EQ(documents.size(), 11u);
  const struct {
    const char* name;
    fs::path cwd;
    std::string path;
  } kCases[] = {
      {"from the parent folder", dir_, "s1/s1-c5-214.stp"},
      {"from its own folder", dir_ / "s1", "s1-c5-214.stp"},
      {"from elsewhere", dir_ / "elsewhere", "../s1/s1-c5-214.stp"},
      {"from a folder that holds files of the references' names", dir_ / "shadow",
       "../s1/s1-c5-214.stp"},
      {"through a symbolic link in another folder", dir_ / "elsewhere", "link.stp"},
      {"by a path with . and ..", dir_ / "elsewhere", "./../s1/../s1/s1-c5-214.stp"},
      {"with references into a subfolder", dir_ / "shadow", nested.string()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string written;
    const Outcome run = Export(c.cwd, c.path, {}, written);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Documents(written), documents);
  }
}

// A referenced file's link swapped between a file inside the folder and one outside,
// without pause, while zotprs runs: each run either refuses the reference or exports
// the inside file's assembly, never the outside one's (which names another part).
TEST_F(HostileStepFilesTest, ReferenceSwappedOutOfTheFolderDuringTheLoadIsNeverRead) {
  ZOT_SKIP_WITHOUT(s1_);
  constexpr int kRuns = 20;
  const fs::path master = SplitCopy("race", nullptr, [&](const fs::path& folder) {
    fs::create_directories(dir_ / "elsewhere");
    WriteFile(dir_ / "elsewhere" / "TAIL.stp",
              Replaced(ReadFile(folder / "TAIL.stp"), "'TAIL_TURBINE.stp'", "'FOOT.stp'"));
    fs::rename(folder / "TAIL.stp", folder / "TAIL_INSIDE.stp");
    fs::create_symlink("TAIL_INSIDE.stp", folder / "TAIL.stp");
  });
  std::string expected;
  ASSERT_EQ(Export(dir_, master.string(), {}, expected).status, kExitOk);
  const std::vector<std::string> documents = Documents(expected);
  SwappedLink swapped((master.parent_path() / "TAIL.stp").string(), "TAIL_INSIDE.stp",
                      (dir_ / "elsewhere" / "TAIL.stp").string());
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    std::string written;
    const Outcome run = Export(dir_, master.string(), {}, written);
    if (run.status != kExitOk) {
      EXPECT_EQ(run.status, kExitUsage) << run.err;
      continue;
    }
    EXPECT_EQ(Documents(written), documents);
  }
}

// One file named two ways (through a link to the folder it is in) is read by both
// names: the reader opens it by each.
TEST_F(HostileStepFilesTest, FileReachedByTwoNamesIsReadByBoth) {
  ZOT_SKIP_WITHOUT(s1_);
  const fs::path master = SplitCopy("two-names", nullptr, [](const fs::path& folder) {
    WriteFile(folder / "TAIL.stp", Replaced(ReadFile(folder / "TAIL.stp"), "'TAIL_MIDDLE_PART.stp'",
                                            "'alias/MAINBODY_FRONT.stp'"));
    fs::create_directory_symlink(".", folder / "alias");
  });
  std::string written;
  const Outcome run = Export(dir_, master.string(), {}, written);
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Documents(written).size(), 11u);
}

// --missing-references=warn exports what is there: one warning per skipped reference,
// naming the file and the reference, and the rest of the assembly.
TEST_F(HostileStepFilesTest, MissingReferencesAreSkippedWithAWarningWhenAsked) {
  ZOT_SKIP_WITHOUT(s1_);
  const fs::path master = SplitCopy("warn", [](std::string text) {
    return Replaced(Replaced(text, "'TAIL.stp'", "'GONE.stp'"), "'HEAD.stp'", "'/etc/passwd'");
  });
  std::string written;
  const Outcome run = Export(dir_, master.string(), {"--missing-references=warn"}, written);
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.err,
            "zotprs export: " + master.string() +
                ": warning: skipped the reference \"GONE.stp\" in s1-c5-214.stp: it does not "
                "exist\n"
                "zotprs export: " +
                master.string() +
                ": warning: skipped the reference \"/etc/passwd\" in s1-c5-214.stp: it leads "
                "outside the assembly's folder " +
                master.parent_path().string() + "/ (--allow-references-outside follows it)\n");
  const std::vector<std::string> documents = Documents(written);
  const std::set<std::string> files(documents.begin(), documents.end());
  EXPECT_EQ(files.count("TAIL_TURBINE.stp"), 0u);
  EXPECT_EQ(files.count("HEAD_FRONT.stp"), 0u);
  EXPECT_EQ(files.count("MAINBODY_FRONT.stp"), 1u);
  EXPECT_EQ(files.count("FOOT_BACK_000.stp"), 1u);
}

// A reference named '' names no file: skipped when asked, with its warning, like a
// missing one.
TEST_F(HostileStepFilesTest, ReferenceNamedNothingIsSkippedWithAWarningWhenAsked) {
  ZOT_SKIP_WITHOUT(s1_);
  const fs::path master = ReferringTo("empty-name", "");
  std::string written;
  const Outcome run = Export(dir_, master.string(), {"--missing-references=warn"}, written);
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_EQ(run.err, "zotprs export: " + master.string() +
                         ": warning: skipped the reference \"\" in s1-c5-214.stp: it names no "
                         "file\n");
  const std::vector<std::string> documents = Documents(written);
  const std::set<std::string> files(documents.begin(), documents.end());
  EXPECT_EQ(files.count("TAIL_TURBINE.stp"), 0u);
  EXPECT_EQ(files.count("FOOT_BACK_000.stp"), 1u);
}

// The cap on the instances shared sub-assemblies expand to is checked against the
// whole expansion before any instance is made, and --max-step-instances moves it: 10
// levels of two occurrences are 2047 instances.
TEST_F(HostileStepFilesTest, InstanceCapIsCheckedBeforeTheExpansionAndCanBeMoved) {
  const fs::path file = dir_ / "shared.stp";
  WriteFile(file, NestedAssemblies(10, 2));
  std::string written;
  const Outcome below = Export(dir_, file.string(), {"--max-step-instances", "2046"}, written);
  EXPECT_EQ(below.status, kExitUsage);
  EXPECT_THAT(below.err, HasSubstr("expand to more than 2046 instances"));
  EXPECT_TRUE(written == kUntouched);
  const Outcome at = Export(dir_, file.string(), {"--max-step-instances", "2047"}, written);
  ASSERT_EQ(at.status, kExitOk) << at.err;
  EXPECT_EQ(Decode(written).entries.size(), 1024u);
}

// Through the files of a split assembly too: S1's 17 instances.
TEST_F(HostileStepFilesTest, InstanceCapCountsTheReferencedFiles) {
  ZOT_SKIP_WITHOUT(s1_);
  std::string written;
  const Outcome below = Export(dir_, s1_.string(), {"--max-step-instances", "16"}, written);
  EXPECT_EQ(below.status, kExitUsage);
  EXPECT_THAT(below.err, HasSubstr("expand to more than 16 instances"));
  EXPECT_TRUE(written == kUntouched);
  const Outcome at = Export(dir_, s1_.string(), {"--max-step-instances", "17"}, written);
  ASSERT_EQ(at.status, kExitOk) << at.err;
  EXPECT_EQ(Decode(written).entries.size(), 11u);
}

}  // namespace
}  // namespace zot::tool::testing
