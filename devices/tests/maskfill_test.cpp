/*
 * Fills, clips and hit-tests with chains of mask nodes whose masks come from a small producer
 * defined here. A Node owns its rows, chain() links the nodes, and the library calls produce for
 * the masks and release to give them back. Results are read from a canvas, mostly as text with r
 * for red. The count of release calls is shared by all tests, so a test that checks it sets it to
 * zero first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dev_render.h"
#include "gport_record.h"
#include "logging_port.h"
#include "scene.h"

namespace {

// Cuts instead of rounding, which is exact for the whole numbers used in this file.
QSFixed F(double v) { return static_cast<QSFixed>(v * 65536.0); }

// A producer for tests: the node's data are the mask rows, word 2 of the
// node is the row width in bytes, word 3 the height, and the first of the
// later producer words the answer (1, 2 or 3 for the mask's depth; anything
// else fails). A node without data produces nothing.
struct Block {
  // Has to stay the first member: the library gets only the address of head, and release turns
  // that address back into the Block.
  GPortMaskHeader head;
  // Bounds what a node may carry, because produce copies dataLength bytes without a check. The
  // tests use 3 at most.
  uint8_t rows[256];
};

// Counts calls of release, not masks.
int released = 0;

QSInt32 produce(GPortMaskNode *n, const DevMatrix *, const GPortPoint *origin, GPortMaskEntryList *list, QSInt32,
                QSInt32) {
  const QSInt32 answer = n->producerWords2[0];
  // Any other answer goes back before the list is touched. This is how a test makes a node fail.
  if (answer < GPortMaskOneBit || answer > GPortMaskEightBit) return answer;
  if (n->data == nullptr) return answer;
  // Asks for a list with room for one entry and expects to be called again. The Block is allocated
  // only after this point, so a refused round leaves nothing to free.
  if (list->capacity < 1) {
    list->wanted = 1;
    return GPortMaskListTooSmall;
  }
  auto *b = new Block{};
  b->head.width = static_cast<QSInt16>(n->producerWords1[0]);
  b->head.height = static_cast<QSInt16>(n->producerWords1[1]);
  std::memcpy(b->rows, n->data, static_cast<size_t>(n->dataLength));
  // Adding half before the shift rounds the 16.16 origin to the nearest pixel: 2.5 becomes 3.
  list->entries[0] = GPortMaskEntry{static_cast<QSInt16>((origin->x + 0x8000) >> 16),
                                    static_cast<QSInt16>((origin->y + 0x8000) >> 16), &b->head};
  list->count = 1;
  return answer;
}

// Frees what produce allocated and sets the count to zero, so a second call on the same list would
// delete nothing twice.
void release(GPortMaskNode *, GPortMaskEntryList *list) {
  for (QSInt32 i = 0; i < list->count; ++i) delete reinterpret_cast<const Block *>(list->entries[i].mask);
  list->count = 0;
  ++released;
}

const GPortMaskProducer producer = {produce, release, nullptr};

// n.data points into the vector data. Growing a vector of Nodes moves them, and a moved vector
// keeps its buffer, so the pointer stays good; a copied Node would still point at the rows of the
// first.
struct Node {
  GPortMaskNode n = {};
  std::vector<uint8_t> data;
  Node(QSInt32 flags, double x, double y, QSInt32 answer, QSInt32 widthBytes, QSInt32 height, std::vector<uint8_t> rows)
      : data(std::move(rows)) {
    n.producer = &producer;
    n.flags = flags;
    n.x = F(x), n.y = F(y);
    n.producerWords2[0] = answer;
    n.producerWords1[0] = widthBytes;
    n.producerWords1[1] = height;
    n.data = data.empty() ? nullptr : data.data();
    n.dataLength = static_cast<QSInt32>(data.size());
  }
};

// Links by address, so it may run only when the vector has its final size. An empty vector gives a
// null chain.
GPortMaskNode *chain(std::vector<Node> &nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].n.next = i + 1 < nodes.size() ? &nodes[i + 1].n : nullptr;
  return nodes.empty() ? nullptr : &nodes[0].n;
}

// Two hollow 4 x 3 boxes: the first at user (2, 14), which is device
// (2, 2) on the 16 x 16 canvas; the second advanced by 5 units.
std::vector<Node> twoBoxes() {
  std::vector<Node> v;
  // 0xF0 is 1111 and 0x90 is 1001 in the four leftmost bits, which leaves the middle row open. The
  // second box starts at 2 + 5 = 7.
  v.emplace_back(GPortMaskNodeAbsolute, 2, 14, GPortMaskOneBit, 1, 3, std::vector<uint8_t>{0xF0, 0x90, 0xF0});
  v.emplace_back(GPortMaskNodeAdvance, 5, 0, GPortMaskOneBit, 1, 3, std::vector<uint8_t>{0xF0, 0x90, 0xF0});
  return v;
}

const char *const kTwoBoxes =
    "................\n"
    "................\n"
    "..rrrr.rrrr.....\n"
    "..r..r.r..r.....\n"
    "..rrrr.rrrr.....\n";

// A line is 16 pixels and a newline, so five rows are 85 characters. The tests that need the rest
// look at it separately.
std::string top5(const std::string &art) { return art.substr(0, 17 * 5); }

TEST(FillMasks, PaintsTheMergedMasksOfTheChain) {
  SceneCanvas canvas(16, 16, 1);
  std::vector<Node> nodes = twoBoxes();
  GPortSetRGBColor(canvas.port, F(1), 0, 0);
  released = 0;
  GPortFillMasks(canvas.port, chain(nodes), GPortMasksPaint);
  EXPECT_FALSE(GPortCheckError(canvas.port));
  EXPECT_EQ(kTwoBoxes, top5(canvas.art()));
  EXPECT_EQ(std::string::npos, canvas.art().substr(17 * 5).find('r'));
  EXPECT_EQ(2, released);  // every node's masks were given back
}

TEST(FillMasks, PlaysBackFromADisplayListAsDrawn) {
  // The producer is registered before anything is recorded, since playback happens when the nodes
  // are gone and still needs their masks.
  ASSERT_GE(GPortRegisterMaskProducer(&producer), 0);
  std::vector<Node> nodes = twoBoxes();
  GPort *cell = GPortPatternCellCreate(LoggingPortHeap(), nullptr, nullptr, 0);
  GPortSetRGBColor(cell, F(1), 0, 0);
  GPortFillMasks(cell, chain(nodes), GPortMasksPaint);
  nodes.clear();  // the list carries everything the nodes held
  SceneCanvas canvas(16, 16, 1);
  EXPECT_TRUE(GPortRecorderPlay(cell, canvas.port, nullptr));
  EXPECT_EQ(kTwoBoxes, top5(canvas.art()));
  GPortPatternCellRelease(cell);
}

// An empty set of masks has to leave an empty clip and no error. If such a call were ignored, the
// fill that follows would turn the whole canvas red.
TEST(FillMasks, ClippingToMasksThatProduceNothingEmptiesTheClip) {
  const struct Case {
    const char *name;
    bool withNode;
  } cases[] = {{"an empty list", false}, {"a node without masks", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SceneCanvas canvas(8, 8, 1);
    std::vector<Node> nodes;
    if (c.withNode) nodes.emplace_back(GPortMaskNodeAbsolute, 1, 1, GPortMaskOneBit, 1, 1, std::vector<uint8_t>{});
    GPortFillMasks(canvas.port, chain(nodes), GPortMasksClip);
    ASSERT_TRUE(PlayScene(canvas.port, "1 0 0 rg 0 0 8 8 re f"));
    EXPECT_EQ(std::string::npos, canvas.art().find('r'));
    EXPECT_FALSE(GPortCheckError(canvas.port));
  }
}

// Filling the whole canvas through the clip has to give the same picture as painting the masks
// directly.
TEST(FillMasks, ClipsToTheMasks) {
  SceneCanvas canvas(16, 16, 1);
  std::vector<Node> nodes = twoBoxes();
  GPortFillMasks(canvas.port, chain(nodes), GPortMasksClip);
  ASSERT_TRUE(PlayScene(canvas.port, "1 0 0 rg 0 0 16 16 re f"));
  EXPECT_EQ(kTwoBoxes, top5(canvas.art()));
}

TEST(FillMasks, AGrayMaskMakesTheWholeMergeGray) {
  SceneCanvas canvas(16, 16, 1);
  std::vector<Node> nodes;
  nodes.emplace_back(GPortMaskNodeAbsolute, 2, 14, GPortMaskOneBit, 1, 1, std::vector<uint8_t>{0xC0});
  nodes.emplace_back(GPortMaskNodeAbsolute, 6, 14, GPortMaskEightBit, 2, 1, std::vector<uint8_t>{255, 128});
  nodes.emplace_back(GPortMaskNodeAbsolute, 9, 14, GPortMaskFourBit, 1, 1, std::vector<uint8_t>{0xF8});
  GPortSetGray(canvas.port, 0);
  GPortFillMasks(canvas.port, chain(nodes), GPortMasksPaint);
  EXPECT_FALSE(GPortCheckError(canvas.port));
  // Black on white, read in row 2. 0xC0 sets pixels 2 and 3 fully. Coverage 128 of 255 leaves
  // about 127 at pixel 7, and the nibble 8 of 15 about 119 at pixel 10; the wide range allows for
  // different rounding.
  const struct {
    int x, lo, hi;
  } expect[] = {{1, 255, 255}, {2, 0, 0}, {3, 0, 0},      {4, 255, 255}, {6, 0, 0},
                {7, 100, 160}, {9, 0, 0}, {10, 100, 160}, {11, 255, 255}};
  for (const auto &e : expect) {
    SCOPED_TRACE(e.x);
    EXPECT_GE(canvas.at(e.x, 2)[0], e.lo);
    EXPECT_LE(canvas.at(e.x, 2)[0], e.hi);
  }
}

// The answer is 0 where no mask pixel lies in the rectangle, 1 where all of them do and 255 where
// only some do. The hollow case shows that pixels count and not the masks' boxes: columns 3 and 4
// of row 3 are open.
TEST(FillMasks, ATestRectangleAnswersAndPaintsNothing) {
  const struct Case {
    const char *name;
    QSDevRect rect;
    uint8_t hit;
  } cases[] = {
      {"apart", {12, 10, 16, 16}, 0},
      {"around the masks", {0, 0, 16, 8}, 1},
      {"across the masks", {0, 0, 4, 3}, 255},
      {"inside a hollow", {3, 3, 5, 4}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SceneCanvas canvas(16, 16, 1);
    std::vector<Node> nodes = twoBoxes();
    GPortSetRGBColor(canvas.port, F(1), 0, 0);
    // A value that is none of the answers, so a call that fails to write one is noticed.
    uint8_t hit = 77;
    GPortRenderFillMasks(canvas.port, chain(nodes), GPortMasksPaint, &c.rect, &hit);
    EXPECT_EQ(c.hit, hit);
    EXPECT_EQ(std::string::npos, canvas.art().find('r'));
  }
}

TEST(FillMasks, AFailingProducerSetsTheErrorAndPaintsNothing) {
  SceneCanvas canvas(16, 16, 1);
  std::vector<Node> nodes = twoBoxes();
  // Only the second node fails, after the first has already produced a good mask. Nothing of the
  // first may be painted, and release is still expected for both nodes.
  nodes[1].n.producerWords2[0] = 9;
  GPortSetRGBColor(canvas.port, F(1), 0, 0);
  released = 0;
  GPortFillMasks(canvas.port, chain(nodes), GPortMasksPaint);
  EXPECT_TRUE(GPortCheckError(canvas.port));
  EXPECT_EQ(std::string::npos, canvas.art().find('r'));
  EXPECT_EQ(2, released);
}

}  // namespace
