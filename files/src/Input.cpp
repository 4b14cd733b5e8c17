// zot::files: an input opened once, and the export sequences read from inputs.
#include <ZOTPrsExport/Files.h>

#include <memory>
#include <utility>

#include "Conversions.h"
#include "InputFile.h"
#include "InputState.h"

namespace zot::files {

Input::Input(std::unique_ptr<State> state) : state_(std::move(state)) {}
Input::Input(Input&& other) noexcept = default;
Input& Input::operator=(Input&& other) noexcept = default;
Input::~Input() = default;

Result<Input> Input::Open(const std::string& path, std::istream& in) {
  auto state = std::make_unique<State>();
  state->path = path;
  if (path == "-") {
    auto read = tool::ReadInput(path, in);
    if (!read) return Error{ErrorKind::kInput, read.error().message};
    state->bytes = std::move(read.value());
  } else {
    auto opened = tool::OpenInput(path);
    if (!opened) return Error{ErrorKind::kInput, opened.error()};
    if (opened.value().regular) {
      state->file = std::move(opened.value());
    } else {
      // A pipe or a device can be read only once: it is read whole now.
      auto read = tool::ReadOpenedInput(opened.value());
      if (!read) return Error{ErrorKind::kInput, read.error().message};
      state->bytes = std::move(read.value());
    }
  }
  const bool regular = state->file.has_value();
  state->format =
      LibraryFormat(tool::ProbedFormat(regular ? state->file->head : state->bytes, path, regular));
  return Input(std::move(state));
}

bool Input::stream() const { return !state_->file; }

std::optional<InputFormat> Input::format() const { return state_->format; }

Result<std::string> ReadSequence(Input& input) {
  Input::State& state = Input::State::Of(input);
  if (auto error = state.Take()) return *error;
  if (!state.file) return std::move(state.bytes);
  auto read = tool::ReadOpenedInput(*state.file);
  state.file.reset();
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return std::move(read.value());
}

Result<std::string> ReadSequence(const std::string& path, std::istream& in) {
  auto read = tool::ReadInput(path, in, &tool::CheckSequenceHead);
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return std::move(read.value());
}

}  // namespace zot::files
