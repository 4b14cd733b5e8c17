/*
 * Keeps one process-wide pointer to the current editor, which it does not own, while each editor
 * owns its path.
 */
#include "ZOTFrmEditor.h"

#include <utility>

#include "ZOTPathElement.h"
#include "host/Instrumentation.h"

namespace {

// Constant-initialised: valid before any static constructor runs.
ZOTFrmEditor* g_currentEditor = nullptr;

}  // namespace

ZOTFrmEditor::ZOTFrmEditor(std::unique_ptr<ZOTPathElement> path) : path_(std::move(path)) {}

ZOTFrmEditor::~ZOTFrmEditor() {
  // Only the current editor clears the pointer; destroying another one leaves it in place.
  if (g_currentEditor == this) g_currentEditor = nullptr;
}

ZOTFrmEditor* ZOTFrmEditor::GetCurrentEditor() {
  (void)zot::host::Enter(zot::host::Call::GetCurrentEditor);
  return g_currentEditor;
}

void ZOTFrmEditor::SetCurrentEditor(ZOTFrmEditor* editor) { g_currentEditor = editor; }

ZOTPathElement* ZOTFrmEditor::GetActivePath() {
  (void)zot::host::Enter(zot::host::Call::GetActivePath);
  return path_.get();
}
