// What a zot::files::Input holds. Included by the library's sources only, never
// installed: it names the loaders' types.
#pragma once

#include <optional>
#include <string>

#include <ZOTPrsExport/Files.h>

#include "InputFile.h"
#include "InputSource.h"

struct zot::files::Input::State {
  std::string path;
  // A regular file, open; absent for a stream, whose bytes are read whole.
  std::optional<tool::InputSource> file;
  std::string bytes;
  std::optional<InputFormat> format;
  bool used = false;  // Load or ReadSequence took it

  static State& Of(Input& input) { return *input.state_; }

  // Takes the input for reading; an error when it was read already.
  std::optional<Error> Take() {
    if (used)
      return Error{ErrorKind::kInput, tool::InputName(path) + ": the input was read already"};
    used = true;
    return std::nullopt;
  }
};
