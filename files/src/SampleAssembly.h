// The sample assembly built into the tool: the text of files/sample/sample-assembly.json,
// embedded at build time.
#pragma once

#include <string_view>

namespace zot::tool {

// The name errors and views use for the embedded sample.
constexpr char kSampleAssemblySource[] = "<sample>";

// The sample's JSON text; valid for the life of the program.
std::string_view SampleAssemblyText();

}  // namespace zot::tool
