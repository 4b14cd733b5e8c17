// An editor of the session, and access to the current one.
#pragma once

#include <memory>

class ZOTPathElement;

class ZOTFrmEditor {
 public:
  // path may be null: an editor without an active path.
  explicit ZOTFrmEditor(std::unique_ptr<ZOTPathElement> path);
  ~ZOTFrmEditor();
  ZOTFrmEditor(const ZOTFrmEditor&) = delete;
  ZOTFrmEditor& operator=(const ZOTFrmEditor&) = delete;

  // The current editor, or null. The session owns it.
  static ZOTFrmEditor* GetCurrentEditor();
  // Installs the current editor (null: none). The caller keeps ownership and clears
  // it before destroying the editor.
  static void SetCurrentEditor(ZOTFrmEditor* editor);

  // The path of the editor's active object, or null. The editor owns it.
  ZOTPathElement* GetActivePath();

 private:
  std::unique_ptr<ZOTPathElement> path_;
};
