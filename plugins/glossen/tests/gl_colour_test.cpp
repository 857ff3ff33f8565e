// The palette's colour records: bytes and components, Windows colours by
// colour space, equality and colours set from Windows colours.
#include "gl_colour.h"
#include "gl_test_host.h"
#include "pde_colorspace.h"

namespace gltest {
namespace {

class ColourTest : public GlossenTest {
 protected:
  // The records let go of their colour spaces before the base fixture's teardown, which looks for
  // objects left alive.
  void TearDown() override {
    for (PaletteColor &c : made) PaletteColorRelease(&c);
    GlossenTest::TearDown();
  }
  // The record owns the reference that creating the space returns, and TearDown gives it up. A
  // null name leaves the space null, and components not listed stay zero. The result refers into
  // the vector, so it holds only while the vector does not grow past its reserve.
  PaletteColor &Make(const char *space, std::vector<QSFixed> values, bool none = false) {
    PaletteColor c{};
    if (space) c.spec.space = PDEColorSpaceCreateFromName(A(space));
    for (size_t i = 0; i < values.size() && i < 8; ++i) c.spec.value[i] = values[i];
    c.none = none;
    made.push_back(c);
    return made.back();
  }
  std::vector<PaletteColor> made;

 public:
  // Tests keep several references from Make at once. Room reserved up front stops push_back from
  // moving the records under them; a test making more than 32 would need a larger reserve.
  ColourTest() { made.reserve(32); }
};

// Red sits in the low byte, as in a Windows COLORREF: Rgb(255, 128, 0) is 0x0080FF.
constexpr QSUns32 Rgb(QSUns32 r, QSUns32 g, QSUns32 b) { return r | g << 8 | b << 16; }

TEST_F(ColourTest, BytesAndComponentsConvertWithWhiteBelowOne) {
  // Each component is the byte repeated, that is byte * 0x101, so 128 becomes 0x8080. White is
  // thus 0xFFFF, one step short of the fixed-point 1.0 at 0x10000.
  const struct {
    QSUns32 byte;
    QSFixed component;
  } cases[] = {{0, 0}, {1, 0x101}, {128, 0x8080}, {254, 0xFEFE}, {255, 0xFFFF}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(ColourComponentFromByte(c.byte), c.component);
    EXPECT_EQ(ColourByteFromComponent(c.component), c.byte);
  }
  // A full 1.0 must give 255 and not run over to 256. The next two values lie on either side of
  // the step from 127 to 128.
  EXPECT_EQ(ColourByteFromComponent(0x10000), 255u);
  EXPECT_EQ(ColourByteFromComponent(0x7F7F), 127u);
  EXPECT_EQ(ColourByteFromComponent(0x8000), 128u);
}

TEST_F(ColourTest, WindowsColourFollowsTheColourSpaceName) {
  // Gray reads just its first component and ignores the rest. For CMYK each channel is 0xFFFF less
  // ink less black, held at zero: cyan 0x4000 leaves 0xBFFF, whose high byte is 191. Rgb fills
  // only the low three bytes, so 0x42000000 cannot be mistaken for a real colour.
  const struct {
    const char *space;
    std::vector<QSFixed> values;
    QSUns32 expected;
  } cases[] = {
      {"DeviceRGB", {0xFFFF, 0xFFFF, 0xFFFF}, Rgb(255, 255, 255)},
      {"DeviceRGB", {0x8080, 0, 0xFFFF}, Rgb(128, 0, 255)},
      {"CalRGB", {0, 0xFFFF, 0x8080}, Rgb(0, 255, 128)},
      {"DeviceGray", {0x8080, 0xFFFF, 0xFFFF}, Rgb(128, 128, 128)},
      {"CalGray", {0xFFFF}, Rgb(255, 255, 255)},
      {"G", {0}, Rgb(0, 0, 0)},  // an abbreviation names its full space
      {"DeviceCMYK", {0, 0, 0, 0}, Rgb(255, 255, 255)},
      {"DeviceCMYK", {0x4000, 0, 0xFFFF, 0}, Rgb(191, 255, 0)},
      // C + K reaching 1 (or just below) leaves no red.
      {"DeviceCMYK", {0x8000, 0, 0, 0x8000}, Rgb(0, 127, 127)},
      {"DeviceCMYK", {0x7FFF, 0, 0, 0x8000}, Rgb(0, 127, 127)},
      {"DeviceCMYK", {0x10000, 0x20000, 0, 0}, Rgb(0, 0, 255)},
      {"Lab", {0xFFFF, 0, 0}, 0x42000000},
      {"ICCBased", {0xFFFF, 0xFFFF, 0xFFFF}, 0x42000000},
      {nullptr, {0xFFFF, 0xFFFF, 0xFFFF}, 0x42000000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.space ? c.space : "no space");
    EXPECT_EQ(PaletteColorWinColour(&Make(c.space, c.values)), c.expected);
  }
  EXPECT_EQ(PaletteColorWinColour(nullptr), kPaletteColourUnknown);
}

// Equality goes by the resulting Windows colour, so white in gray matches white in RGB, and two
// Lab colours match despite different components. A null record equals nothing, not even another
// null.
TEST_F(ColourTest, EqualColoursAreAlikeOnScreenWhateverTheirNoneFlags) {
  PaletteColor &white = Make("DeviceRGB", {0xFFFF, 0xFFFF, 0xFFFF});
  PaletteColor &whiteNone = Make("DeviceRGB", {0xFFFF, 0xFFFF, 0xFFFF}, true);
  PaletteColor &grayWhite = Make("DeviceGray", {0xFFFF});
  PaletteColor &red = Make("DeviceRGB", {0xFFFF, 0, 0});
  PaletteColor &lab = Make("Lab", {1, 2, 3});
  PaletteColor &otherLab = Make("Lab", {4, 5, 6});
  EXPECT_TRUE(PaletteColorsEqual(&white, &whiteNone));
  EXPECT_TRUE(PaletteColorsEqual(&white, &grayWhite));
  EXPECT_FALSE(PaletteColorsEqual(&white, &red));
  EXPECT_TRUE(PaletteColorsEqual(&lab, &otherLab));  // both unknown
  EXPECT_FALSE(PaletteColorsEqual(&white, nullptr));
  EXPECT_FALSE(PaletteColorsEqual(nullptr, nullptr));
}

TEST_F(ColourTest, SetFromRGBTakesTheSharedDeviceRGBAndReleasesWhatItReplaces) {
  // All eight components start nonzero and the none flag is set, so anything the call fails to
  // reset shows up below.
  PaletteColor &c = Make("Lab", {7, 7, 7, 7, 7, 7, 7, 7}, true);
  SetColourFromRGB(&c, Rgb(255, 128, 0));
  // Asking for the space by name again yields the same shared object. The extra reference is
  // released at once, or the object would outlive the record.
  PDEColorSpace rgb = PDEColorSpaceCreateFromName(A("DeviceRGB"));
  EXPECT_EQ(c.spec.space, rgb);
  PDERelease(rgb);
  EXPECT_EQ(PDEColorSpaceGetName(c.spec.space), A("DeviceRGB"));
  const QSFixed expected[8] = {0xFFFF, 0x8080, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(c.spec.value[i], expected[i]) << i;
  EXPECT_EQ(c.spec.pattern, nullptr);
  EXPECT_EQ(c.none, 0);
  EXPECT_EQ(PaletteColorWinColour(&c), Rgb(255, 128, 0));
  // This time the record already holds DeviceRGB, so the call replaces a space with itself and
  // must keep the references balanced.
  SetColourFromRGB(&c, Rgb(255, 255, 255));
  EXPECT_EQ(c.spec.value[0], 0xFFFF);
  EXPECT_EQ(c.spec.value[1], 0xFFFF);
  EXPECT_EQ(c.spec.value[2], 0xFFFF);
  // The Lab space is gone and one reference to DeviceRGB is held: the
  // fixture finds no object left once the record is released.
  EXPECT_EQ(PDEObjectCountLive(), 1);
}

TEST_F(ColourTest, CyanAndPurpleWithinFifteenTakeTheSystemColours) {
  // Two different colours, far from cyan and purple, show which replacement was taken.
  const QSUns32 face = Rgb(1, 2, 3), shadow = Rgb(4, 5, 6);
  // The tolerance applies to each channel separately and includes 15 itself. For purple, 113 and
  // 143 are 128 less and plus 15 and still match, while 112 and 144 leave the pixel as it was; for
  // cyan, red 16 or green 239 is enough to miss.
  const struct {
    QSUns32 pixel, expected;
  } cases[] = {
      {Rgb(0, 255, 255), face},
      {Rgb(15, 240, 240), face},
      {Rgb(16, 255, 255), Rgb(16, 255, 255)},
      {Rgb(0, 239, 255), Rgb(0, 239, 255)},
      {Rgb(128, 0, 128), shadow},
      {Rgb(113, 15, 143), shadow},
      {Rgb(112, 0, 128), Rgb(112, 0, 128)},
      {Rgb(128, 0, 144), Rgb(128, 0, 144)},
      {Rgb(0, 0, 0), Rgb(0, 0, 0)},
      {Rgb(192, 192, 192), Rgb(192, 192, 192)},
  };
  for (const auto &c : cases) EXPECT_EQ(RecolourPixel(c.pixel, face, shadow), c.expected) << std::hex << c.pixel;
}

}  // namespace
}  // namespace gltest
