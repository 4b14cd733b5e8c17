// The current editor an Assembly installs: its active path, root first, and the ways it
// can give no active object.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ZOTFrmEditor.h"
#include "ZOTPathElement.h"
#include "host/Assembly.h"

namespace zot::host {
namespace {

// The components of the current editor's path from the leaf up; "no editor" and
// "no path" when those are missing.
std::vector<ZOTBaseUnknown*> LeafToRoot() {
  std::vector<ZOTBaseUnknown*> out;
  // No editor, no path and a path without components all give an empty vector, so a test that must
  // tell them apart asks the editor itself first.
  ZOTFrmEditor* editor = ZOTFrmEditor::GetCurrentEditor();
  if (!editor) return out;
  ZOTPathElement* path = editor->GetActivePath();
  if (!path) return out;
  // The walk has to be put on the leaf before the first NextFatherElement; each call then steps
  // one father up, until null ends the loop after the root.
  path->InitToLeafElement();
  while (ZOTBaseUnknown* c = path->NextFatherElement()) out.push_back(c);
  return out;
}

class EditorTest : public ::testing::Test {
 protected:
  // R { A { B }, A2 { B } }: both leaves are named B, so only the whole path tells which one is
  // meant.
  EditorTest() {
    Instance& r = assembly.Root("R");
    r.Child("A").Child("B");
    r.Child("A2").Child("B");
  }
  Assembly assembly;
};

TEST_F(EditorTest, ActivePathRunsFromTheNamedLeafToTheRoot) {
  EXPECT_EQ(ZOTFrmEditor::GetCurrentEditor(), nullptr);
  assembly.SetActive({"R", "A2", "B"});
  Instance& b = *assembly.Find({"R", "A2", "B"});
  // SetActive takes names root first, while the walk delivers leaf first, hence the reversed order
  // here: B, A2, R.
  std::vector<ZOTBaseUnknown*> expected{b.component(), b.parent()->component(),
                                        assembly.root().component()};
  EXPECT_EQ(LeafToRoot(), expected);
  // The path's components are the instances' products.
  EXPECT_EQ(ZOTIProduct_var(LeafToRoot().front()), b.product());

  assembly.SetActive(std::vector<Instance*>{&assembly.root()});
  EXPECT_EQ(LeafToRoot(), std::vector<ZOTBaseUnknown*>{assembly.root().component()});
}

TEST_F(EditorTest, SetActiveNamesTheFirstNameThatMatchesNothing) {
  // {"R", "B"} fails at B because B lies only below A and A2; {"R", "A", "B", "X"} matches three
  // names and fails at the fourth.
  const std::vector<std::vector<std::string>> paths{
      {"X", "A"}, {"R", "X", "B"}, {"R", "B"}, {"R", "A", "B", "X"}};
  const char* wanted[] = {"\"X\"", "\"X\"", "\"B\"", "\"X\""};
  for (std::size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(k);
    try {
      assembly.SetActive(paths[k]);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(wanted[k]), std::string::npos) << e.what();
    }
  }
}

TEST_F(EditorTest, EditorsWithoutAnActiveObject) {
  assembly.EditorWithoutPath();
  ASSERT_NE(ZOTFrmEditor::GetCurrentEditor(), nullptr);
  EXPECT_EQ(ZOTFrmEditor::GetCurrentEditor()->GetActivePath(), nullptr);

  // Unlike EditorWithoutPath, this leaves a path object in place, but one that delivers no
  // component.
  assembly.ActiveComponent(nullptr);
  ASSERT_NE(ZOTFrmEditor::GetCurrentEditor()->GetActivePath(), nullptr);
  EXPECT_TRUE(LeafToRoot().empty());

  Assembly other;
  ZOTIProduct_var foreign(other.Root("F").product());
  assembly.ActiveComponent(foreign.get());
  EXPECT_EQ(LeafToRoot(), std::vector<ZOTBaseUnknown*>{foreign.get()});

  assembly.ClearEditor();
  EXPECT_EQ(ZOTFrmEditor::GetCurrentEditor(), nullptr);
}

TEST(EditorLifetimeTest, DestroyingTheAssemblyRemovesItsEditor) {
  {
    Assembly assembly;
    assembly.Root("R");
    assembly.SetActive({"R"});
    EXPECT_NE(ZOTFrmEditor::GetCurrentEditor(), nullptr);
  }
  EXPECT_EQ(ZOTFrmEditor::GetCurrentEditor(), nullptr);

  // A later assembly's editor survives an earlier assembly's end.
  auto first = std::make_unique<Assembly>();
  first->Root("R");
  first->SetActive({"R"});
  Assembly second;
  second.Root("S");
  second.SetActive({"S"});
  // The first assembly ends after the second has installed its editor, so its destructor must not
  // clear a current editor that is no longer its own.
  first.reset();
  EXPECT_EQ(LeafToRoot(), std::vector<ZOTBaseUnknown*>{second.root().component()});
}

}  // namespace
}  // namespace zot::host
