// The fixture of the zotprs tests: a scratch directory per test, and zotprs run as a
// process of its own (where node numbering, descriptors or the shell matter) or in
// this process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ExportDecoder.h"
#include "Zotprs.h"

namespace zot::tool::testing {

namespace fs = std::filesystem;

inline fs::path SourceDir() {
  const char* dir = std::getenv("ZOT_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(ZOT_SOURCE_DIR_FALLBACK);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// `arg` quoted for the shell.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The decoded form of export bytes that must decode.
inline reader::DecodedExport Decode(const std::string& bytes) {
  reader::DecodedExport decoded;
  reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return decoded;
}

// An assembly file of a root with `children` children, each its own part: for runs
// at size (at 10^5, 9 MB, whose JSON view runs to some 60 MB).
inline std::string FlatAssemblyText(int children) {
  std::string text = R"({"root": {"name": "R", "children": [)";
  for (int i = 0; i < children; ++i) {
    const std::string n = std::to_string(i);
    text += (i == 0 ? "" : ",\n");
    text += R"({"name": "c)" + n +
            R"(", "representation": {"documents": [{"type": "ZOTPart", "id": "p)" + n + R"("}]}})";
  }
  return text + "]}}";
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class ZotprsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("zotprs-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The zotprs binary, quoted for the shell.
  static std::string Zotprs() { return Quote(ZOTPRS_PATH); }

  // Runs `script` with sh, standard input from /dev/null and standard output and
  // error captured unless the script redirects them itself.
  Outcome Shell(const std::string& script) {
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    const std::string command =
        "{ " + script + "\n} </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
    Outcome run;
    const int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // Runs the zotprs binary with `args` in a process of its own.
  Outcome Tool(const std::vector<std::string>& args) {
    std::string command = Zotprs();
    for (const std::string& arg : args) command += " " + Quote(arg);
    return Shell(command);
  }

  // Runs zotprs in this process, with `input` on its standard input.
  Outcome InProcess(const std::vector<std::string>& args, const std::string& input = "",
                    bool outIsTerminal = false, bool inIsTerminal = false,
                    bool endsProcess = false) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = RunZotprs(
        args, CommandStreams{in, out, err, outIsTerminal, inIsTerminal, false, endsProcess});
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // The raw export of `assembly` (empty: the sample), made by a fresh process.
  std::string ExportRaw(const std::string& assembly, const std::string& times = "1") {
    const fs::path file = dir_ / "export.bin";
    std::vector<std::string> args{"export"};
    if (!assembly.empty()) args.push_back(assembly);
    args.insert(args.end(), {"--times", times, "--format", "raw", "--output", file.string()});
    Outcome run = Tool(args);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    std::string bytes = ReadFile(file);
    fs::remove(file);
    return bytes;
  }

  // An assembly file in the scratch directory with `text`.
  std::string AssemblyFile(const std::string& text, const std::string& name = "assembly.json") {
    const fs::path file = dir_ / name;
    WriteFile(file, text);
    return file.string();
  }

  static std::string WorkedExample() {
    return (SourceDir() / "docs/examples/worked-example.json").string();
  }

  fs::path dir_;
};

}  // namespace zot::tool::testing
