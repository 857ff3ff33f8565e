// The appearance server: the element table's blocks, replacing and
// removing elements, and the built-in close and resize boxes.
#include "qv_appearance.h"
#include "toolkit_test_util.h"

using Appearance = ToolkitTest;
using Strings = std::vector<std::string>;

namespace {

// RectA and RectB give different rectangles, so a later read of r.left (1 or 2) tells which
// procedure the table holds for an atom.
void QSCALL RectA(const QVAppearanceElement *, QVPort, QVLongRect *rect) { *rect = QVLongRect{1, 1, 1, 1}; }
void QSCALL RectB(const QVAppearanceElement *, QVPort, QVLongRect *rect) { *rect = QVLongRect{2, 2, 2, 2}; }

// Keeps the table's order, so a comparison checks the order of the entries as well as which ones
// are present.
std::vector<QSInt32> Atoms(const QVAppearanceBlock *block) {
  std::vector<QSInt32> atoms;
  for (QSInt32 i = 0; i < block->count; i++) atoms.push_back(block->entries[i].atom);
  return atoms;
}

}  // namespace

TEST_F(Appearance, TableGrowsByBlocksAndReplacesByAtom) {
  QVAppearanceInit();
  QVAppearanceServer *server = QVAppearanceGetServer();
  ASSERT_STREQ(server->name, "DefaultAppearanceServer");
  // Kept because server->table moves on to a newer block once this one is full; the test goes on
  // checking the old block through this pointer.
  QVAppearanceBlock *first = server->table;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Atoms(first), (std::vector<QSInt32>{621, 622}));
  // The two built-in elements plus these two bring the block to four entries.
  for (QSInt32 atom : {700, 701}) {
    const QVAppearanceElement e{atom, RectA, nullptr};
    server->AddElement(server, &e);
  }
  // The same atom again: procedures replaced, counts unchanged.
  const QVAppearanceElement again{700, RectB, nullptr};
  server->AddElement(server, &again);
  EXPECT_EQ(first->count, 4);
  QVLongRect r{};
  QVAppearanceGetElementRect(700, nullptr, &r);
  EXPECT_EQ(r.left, 2);
  // A fifth goes into a new block at the front.
  const QVAppearanceElement fifth{702, RectA, nullptr};
  server->AddElement(server, &fifth);
  ASSERT_NE(server->table, first);
  EXPECT_EQ(server->table->next, first);
  EXPECT_EQ(Atoms(server->table), (std::vector<QSInt32>{702}));
  EXPECT_TRUE(server->GetElementRect(server, 702, nullptr, &r));
  // Removing the first of four keeps the order of the others.
  server->RemoveElement(server, 621);
  EXPECT_EQ(Atoms(first), (std::vector<QSInt32>{622, 700, 701}));
  // Cleared so that the check below sees only what drawing a removed atom does: it returns false
  // and reaches no port call.
  fake.calls.clear();
  EXPECT_FALSE(server->DrawElement(server, 621, nullptr, 0));
  EXPECT_TRUE(fake.calls.empty());
  QVAppearanceTerm();
  EXPECT_EQ(server->table, nullptr);
}

TEST_F(Appearance, BuiltInBoxes) {
  QVAppearanceInit();
  const QVLongRect frame{0, 0, 200, 100};
  QVView view = QVViewNewByClassName("Plain", nullptr, &frame, nullptr);
  QVPort port = QVViewAcquirePort(view);
  QVLongRect r{};
  // The box is 14 pixels square and stays one pixel inside the frame's right and bottom edges: 200
  // - 1 = 199 and 199 - 14 = 185 across, 100 - 1 = 99 and 99 - 14 = 85 down.
  QVAppearanceGetElementRect(QVAppearAnnotResizeBox, port, &r);
  EXPECT_EQ(qvtest::Text(r), "(185,85,199,99)");
  QVAppearanceGetElementRect(QVAppearCloseBox, port, &r);
  EXPECT_EQ(qvtest::Text(r), "(0,0,15,15)");

  fake.calls.clear();
  QVAppearanceDrawElement(QVAppearCloseBox, port, 0);
  const std::string p = qvtest::Arg(port);
  // The order matters as much as the calls: each fill comes before its frame, which would
  // otherwise be painted over. The inner bar is 9 by 3 and centred in the 15-pixel box, with 3
  // pixels left and right and 6 above and below.
  EXPECT_EQ(fake.calls,
            (Strings{"Port.SetColor(" + p + ",color1:49344:49344:49344:0)", "Port.FillRect(" + p + ",(0,0,15,15))",
                     "Port.SetColor(" + p + ",color1:0:0:0:0)", "Port.FrameRect(" + p + ",(0,0,15,15))",
                     "Port.SetColor(" + p + ",color1:65536:65536:65536:0)", "Port.FillRect(" + p + ",(3,6,12,9))",
                     "Port.SetColor(" + p + ",color1:0:0:0:0)", "Port.FrameRect(" + p + ",(3,6,12,9))"}));
  fake.calls.clear();
  QVAppearanceDrawElement(QVAppearAnnotResizeBox, port, 0);
  // Only the frames are compared here. The second shares the top left corner of the first and is 8
  // pixels square.
  EXPECT_EQ(fake.CallsTo("Port.FrameRect"),
            (Strings{"Port.FrameRect(" + p + ",(185,85,199,99))", "Port.FrameRect(" + p + ",(185,85,193,93))"}));
  QVViewReleasePort(view, port);
  QVViewDestroy(view);
  QVAppearanceTerm();
}
