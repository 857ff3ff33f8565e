// Duplicate XObjects merged on a full, linearized save, and the deep
// equality behind it.
#include "sd_test_host.h"

namespace sdtest {
namespace {

// An 8 by 8 RGB picture with a pattern, the same bytes in every copy.
std::string Picture() {
  std::string data;
  for (int i = 0; i < 64; ++i) {
    data += (char)(i * 4);
    data += (char)(255 - i * 3);
    data += (char)((i % 8) * 30);
  }
  return data;
}

// n pages, each drawing its own copy of the picture (its own resource name
// and Name entry); `extra` goes into the dictionary of the copy of page 1.
std::string TenCopies(int n, const std::string &extra = "") {
  std::vector<PageSpec> pages;
  for (int i = 0; i < n; ++i) {
    const std::string image = std::to_string(3 + n + 2 * i), content = std::to_string(4 + n + 2 * i);
    pages.push_back({content + " 0 R", "<< /XObject << /Im" + std::to_string(i) + " " + image + " 0 R >> >>"});
  }
  std::vector<std::string> objects = PageTree(pages);
  for (int i = 0; i < n; ++i) {
    objects.push_back(
        StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8 /Name /Im" +
                         std::to_string(i) + (i == 1 ? " " + extra : ""),
                     Picture()));
    objects.push_back(StreamObject("", "q 120 0 0 120 40 40 cm /Im" + std::to_string(i) + " Do Q"));
  }
  return MakePdf(objects);
}

TEST_F(SlimDocTest, TenCopiesOfOneImageAreSavedAsOneAndDrawTheSame) {
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string in = dir.Write("in.pdf", TenCopies(10));
  PDDoc doc = Open(in);
  ASSERT_EQ(Save(doc, dir / "out.pdf", PDSaveFull | PDSaveLinearized), 0);
  PDDocClose(doc);
  EXPECT_TRUE(qstest::QpdfAccepts(dir / "out.pdf"));
  EXPECT_EQ(JsonCount(in, "\"/Subtype\": \"/Image\""), 10);
  EXPECT_EQ(JsonCount(dir / "out.pdf", "\"/Subtype\": \"/Image\""), 1);
  const std::string before = Pixels(in);
  EXPECT_GT(before.size(), 1000u);
  EXPECT_EQ(Pixels(dir / "out.pdf"), before);
}

// An image whose dictionary holds one more key, or another value, is its
// own; so is one that differs in its data.
TEST_F(SlimDocTest, CopiesThatDifferInAKeyAreNotMerged) {
  QS_REQUIRE_TOOL("qpdf");
  const char *extras[] = {"/Decode [1 0 1 0 1 0]", "/Interpolate true"};
  for (const char *extra : extras) {
    const std::string in = dir.Write("in.pdf", TenCopies(3, extra));
    PDDoc doc = Open(in);
    ASSERT_EQ(Save(doc, dir / "out.pdf", PDSaveFull | PDSaveLinearized), 0);
    PDDocClose(doc);
    EXPECT_EQ(JsonCount(dir / "out.pdf", "\"/Subtype\": \"/Image\""), 2) << extra;
  }
}

// Two forms alike in all but their optional content group, the groups
// alike in all but their Name: they stay two, and the page of the group
// that is off stays blank.
TEST_F(SlimDocTest, FormsOnDifferentLayersAreNotMerged) {
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftoppm");
  const std::string form = "q 0 0 1 rg 20 20 160 160 re f Q";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R 10 0 R] /D << /Order [9 0 R 10 0 R] "
      "/OFF [10 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Resources << /XObject << /Fm0 7 0 R "
      ">> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources << /XObject << /Fm1 8 0 R "
      ">> >> >>",
      StreamObject("", "/Fm0 Do"),
      StreamObject("", "/Fm1 Do"),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Name /Fm0 /OC 9 0 R", form),
      StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Name /Fm1 /OC 10 0 R", form),
      "<< /Type /OCG /Name (Shown) >>",
      "<< /Type /OCG /Name (Hidden) >>"};
  const std::string in = dir.Write("in.pdf", MakePdf(objects));
  PDDoc doc = Open(in);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(Save(doc, dir / "out.pdf", PDSaveFull | PDSaveLinearized), 0);
  PDDocClose(doc);
  EXPECT_TRUE(qstest::QpdfAccepts(dir / "out.pdf"));
  EXPECT_EQ(JsonCount(dir / "out.pdf", "\"/Subtype\": \"/Form\""), 2);
  const std::string before = Pixels(in);
  EXPECT_FALSE(Pixels(in, "-r 36 -f 1 -l 1") == Pixels(in, "-r 36 -f 2 -l 2")) << "the second page shows nothing";
  EXPECT_TRUE(Pixels(dir / "out.pdf") == before) << "the optimized file draws otherwise";
}

TEST_F(SlimDocTest, DeepEqualityByType) {
  LymDoc doc = LymDocNew(0);
  auto dict = [&](std::initializer_list<std::pair<const char *, LymObj>> pairs) {
    LymObj d = LymDictNew(doc, 0, 4);
    for (const auto &p : pairs) LymDictPutValue(d, A(p.first), p.second);
    return d;
  };
  auto str = [&](const std::string &s) { return LymStringNew(doc, 0, s.data(), (QSInt32)s.size()); };
  auto stream = [&](LymObj d, const std::string &data) {
    QSStream src = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    LymObj s = LymStreamNew(doc, 1, src, -1, 0, d, LymObjGetNull(), -1);
    QSStreamClose(src);
    return s;
  };
  auto name = [&](const char *n) { return LymNameNew(doc, 0, A(n)); };
  auto num = [&](QSInt32 v) { return LymIntegerNew(doc, 0, v); };
  const std::string long1(200, 'x'), long2 = std::string(199, 'x') + "y";
  struct Case {
    const char *what;
    LymObj a, b;
    bool equal;
  } cases[] = {
      {"integers", num(5), num(5), true},
      {"other integers", num(5), num(6), false},
      {"integer and real", num(5), LymFixedNew(doc, 0, 5 << 16), false},
      {"names", name("A"), name("A"), true},
      {"strings of 200 bytes", str(long1), str(long1), true},
      {"strings differing at the end", str(long1), str(long2), false},
      {"dictionaries differing only in Name", dict({{"W", num(1)}, {"Name", name("X")}}),
       dict({{"W", num(1)}, {"Name", name("Y")}}), true},
      {"a key only the second holds", dict({{"W", num(1)}}), dict({{"W", num(1)}, {"H", num(2)}}), false},
      {"a key only the first holds", dict({{"W", num(1)}, {"H", num(2)}}), dict({{"W", num(1)}}), false},
      {"streams", stream(dict({{"W", num(1)}}), "abcdef"), stream(dict({{"W", num(1)}}), "abcdef"), true},
      {"streams of other bytes", stream(dict({{"W", num(1)}}), "abcdef"), stream(dict({{"W", num(1)}}), "abcdeg"),
       false},
      {"nulls", LymObjGetNull(), LymObjGetNull(), true},
      // Name is the compared objects' own resource name; deeper it names
      // what a reader shows (an optional content group).
      {"streams differing only in their own Name", stream(dict({{"W", num(1)}, {"Name", name("A")}}), "abc"),
       stream(dict({{"W", num(1)}, {"Name", name("B")}}), "abc"), true},
      {"streams on groups that differ in Name",
       stream(dict({{"OC", dict({{"Type", name("OCG")}, {"Name", str("Layer 1")}})}}), "abc"),
       stream(dict({{"OC", dict({{"Type", name("OCG")}, {"Name", str("Layer 2")}})}}), "abc"), false},
      {"dictionaries holding dictionaries that differ in Name", dict({{"D", dict({{"Name", name("X")}})}}),
       dict({{"D", dict({{"Name", name("Y")}})}}), false},
  };
  for (const Case &c : cases) EXPECT_EQ(OptObjEqual(c.a, c.b) != 0, c.equal) << c.what;
  LymDocClose(doc);
}

}  // namespace
}  // namespace sdtest
