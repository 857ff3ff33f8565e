// The per-document resource cache: reproducible new names and what blocks
// them, names of objects, the object map, Differences texts and the font,
// descriptor and encoding tables, and caches dropped with their documents
// (a viewer document closed, the scratch document, the plug-in unloaded).
#include "pde_rescache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lym_doc.h"
#include "pagecraft.h"
#include "pd_doc.h"
#include "pd_page.h"
#include "pde_colorspace.h"
#include "pde_kit.h"
#include "pc_host.h"
#include "qs_atom.h"
#include "qs_mem.h"
#include "qs_error.h"
#include "qs_filesys.h"
#include "qs_plugin_host.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "qv_doc.h"
#include "toolkit_test_util.h"

namespace {

// Every name in these tests goes through an atom, so this short form keeps the tables of cases
// readable.
QSAtom A(const char *text) { return QSAtomFromString(text); }
// Takes a signed number because PDEResCacheMakeName's result is passed here directly: a negative
// one prints as "-1" and is never looked up as an atom, so a mismatch shows up as text.
std::string S(QSInt32 atom) { return atom < 0 ? "-1" : QSAtomGetString((QSAtom)atom); }

// Each test gets a freshly started host, two empty documents and a generator set to a known state.
// The second document is there to show that what is cached for one is not found through the other.
class PDEResCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}}));
    ASSERT_TRUE(host.failures.empty());
    doc = LymDocNew(0);
    other = LymDocNew(0);
    // The generator's state decides which names are made, so expected names such as F1 and F12
    // hold only from this state. Tests that check names set it again right before the calls.
    PDERandSetState(1);
  }
  void TearDown() override {
    PDEResCacheCloseDoc(doc);
    PDEResCacheCloseDoc(other);
    // Checked before Stop, because unloading the plug-in frees the remaining caches too and would
    // hide one that closing the two documents had left behind.
    EXPECT_EQ(PDEResCacheCount(), 0);
    host.Stop();
    // The kernel's tests stand in kinds of their own.
    PDEObjectResetKinds();
  }
  // The host started again, with the fake's document windows when asked.
  void Restart(bool windows) {
    // Both documents are closed while the host that made them still runs. Objects a test made in
    // doc or other before a restart must not be used after it, since both pointers are replaced
    // below.
    PDEResCacheCloseDoc(doc);
    PDEResCacheCloseDoc(other);
    host.Stop();
    if (windows) {
      // The window types and root view are filled in between Stop and Start, so the host already
      // has them when it comes up. Only the test that opens viewer documents asks for them.
      host.fake.docWindowTypes[0].name = "fake default";
      host.fake.docWindowTypes[1].name = "fake external";
      host.fake.windowClasses[0].NewRootView = qvtest::NewDocRoot;
    }
    ASSERT_TRUE(host.Start({{"pagecraft32.qpi", PageCraftPlugInMain}}));
    doc = LymDocNew(0);
    other = LymDocNew(0);
  }

  LymObj N(const char *name) { return LymNameNew(doc, 0, A(name)); }
  LymObj Array(const std::vector<LymObj> &elements) {
    // The array is direct, and its size is given up front; the elements are then put in by index,
    // in the order of the vector.
    LymObj a = LymArrayNew(doc, 0, (QSInt32)elements.size());
    for (size_t i = 0; i < elements.size(); ++i) LymArrayPutElem(a, (QSInt32)i, elements[i]);
    return a;
  }
  // A dictionary of doc from (key, value) pairs.
  LymObj Dict(const std::vector<std::pair<const char *, LymObj>> &pairs, bool indirect = true) {
    // Indirect unless asked otherwise. Two calls with the same pairs give two separate objects
    // with equal contents, which the font and encoding tests rely on to tell a match by key from a
    // match by identity.
    LymObj d = LymDictNew(doc, indirect, (QSInt32)pairs.size());
    for (const auto &p : pairs) LymDictPutValue(d, A(p.first), p.second);
    return d;
  }
  // Copies the names into strings and frees the returned array, which belongs to the caller.
  std::vector<std::string> Names(LymDoc in, LymObj object) {
    // Starts at -1 so that a call which leaves the count unset fails the check below: a null array
    // with a count of -1 does not pass as "no names".
    QSInt32 count = -1;
    QSAtom *names = PDEResCacheNamesOf(in, object, &count);
    std::vector<std::string> out;
    for (QSInt32 i = 0; i < count; ++i) out.push_back(S(names[i]));
    // An object without names must give a null array and a count of 0 together, never an allocated
    // empty array.
    EXPECT_EQ(names == nullptr, count == 0);
    PDEMemFree(names);
    return out;
  }

  qstest::PlugInHost host;
  LymDoc doc = nullptr, other = nullptr;
};

// The subtype matters only for some categories: a Type3 font gets T while TrueType and no subtype
// both get F, and an XObject without a subtype falls back to R, the prefix ExtGState and
// Properties also get.
TEST_F(PDEResCacheTest, PrefixesByCategoryAndSubtype) {
  const struct {
    const char *category, *subtype, *prefix;
  } cases[] = {
      {"Font", "Type3", "T"},      {"Font", "TrueType", "F"},     {"Font", nullptr, "F"},
      {"XObject", "Image", "Im"},  {"XObject", "Form", "Fm"},     {"XObject", "PS", "PS"},
      {"XObject", nullptr, "R"},   {"ColorSpace", nullptr, "CS"}, {"Pattern", nullptr, "P"},
      {"ExtGState", nullptr, "R"}, {"Properties", nullptr, "R"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.category) + "/" + (c.subtype ? c.subtype : "-"));
    EXPECT_STREQ(PDEResCacheNamePrefix(A(c.category), c.subtype ? A(c.subtype) : QSAtomNull), c.prefix);
  }
}

TEST_F(PDEResCacheTest, NewNamesFollowTheGeneratorAndSkipOnlyTheirOwnCategory) {
  const LymObj font = Dict({}), image = Dict({});
  // In the second case the first call passes over F1 and F12 and takes F4 from the third number;
  // the next two calls give F17 and F10 from the fourth and fifth. In the third case Im1 and Im12
  // are taken, but under Font, so an XObject may still have them.
  struct Case {
    const char *what;
    std::vector<std::pair<const char *, const char *>> registered;  // (category, name)
    const char *category, *subtype;
    std::vector<std::string> made;  // from a fresh generator
  } cases[] = {
      // rand(): 41, 18467, 6334, 26500, then 19169 in the second stage.
      {"nothing registered", {}, "Font", "Type1", {"F1", "F12", "F4", "F17"}},
      {"taken ones skipped", {{"Font", "F1"}, {"Font", "F12"}}, "Font", "Type1", {"F4", "F17", "F10"}},
      {"another category does not block", {{"Font", "Im1"}, {"Font", "Im12"}}, "XObject", "Image", {"Im1", "Im12"}},
      {"Type 3 prefix", {}, "Font", "Type3", {"T1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto &r : c.registered) PDEResCacheAddName(A(r.first), A(r.second), font);
    // Set after the registrations and before the first name, so each case reads the number
    // sequence from its start.
    PDERandSetState(1);
    std::vector<std::string> made;
    for (size_t i = 0; i < c.made.size(); ++i)
      made.push_back(S(PDEResCacheMakeName(doc, image, A(c.category), A(c.subtype))));
    EXPECT_EQ(made, c.made);
    // Names made are not registered: the same calls make them again.
    PDERandSetState(1);
    EXPECT_EQ(S(PDEResCacheMakeName(doc, image, A(c.category), A(c.subtype))), c.made[0]);
    // Without this the names registered for one case would still be taken in the next: the Type 3
    // case and those before it share one document.
    PDEResCacheDrop(doc);
  }
}

TEST_F(PDEResCacheTest, NamesOfAnObjectInTheOrderRegistered) {
  // Registration is given no document. The cache is found from the object itself, so a and b go to
  // doc's cache and the dictionary called elsewhere goes to other's.
  const LymObj a = Dict({{"K", N("a")}}), b = Dict({{"K", N("b")}});
  const LymObj direct = Dict({}, false), elsewhere = LymDictNew(other, 1, 0);
  PDEResCacheAddName(A("Font"), A("F1"), a);
  PDEResCacheAddName(A("XObject"), A("Im3"), a);
  PDEResCacheAddName(A("Font"), A("F1"), a);  // again: nothing
  PDEResCacheAddName(A("Font"), A("F2"), b);
  PDEResCacheAddName(A("Font"), A("F1"), b);                      // a second object under F1
  PDEResCacheAddName(A("ColorSpace"), A("CS0"), N("DeviceRGB"));  // a scalar: no document
  PDEResCacheAddName(A("ExtGState"), A("R5"), direct);
  PDEResCacheAddName(A("ExtGState"), A("R5"), elsewhere);
  // One object may have names in several categories, and one name may stand for several objects:
  // F1 is listed for both a and b. For b it comes after F2 because it was registered later, and
  // a's repeated F1 is listed once.
  const struct {
    const char *what;
    LymDoc in;
    LymObj object;
    std::vector<std::string> names;
  } cases[] = {
      {"a", doc, a, {"F1", "Im3"}},
      {"b", doc, b, {"F2", "F1"}},
      {"direct dictionary", doc, direct, {"R5"}},
      {"asked in another document", other, a, {}},
      {"of the other document", other, elsewhere, {"R5"}},
      {"never named", doc, Dict({}), {}},
      {"scalar", doc, N("DeviceRGB"), {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Names(c.in, c.object), c.names);
  }
  // One cache for doc and one for other. The scalar made none, and neither did the lookups that
  // found nothing.
  EXPECT_EQ(PDEResCacheCount(), 2);
}

// Allocation that fails once a budget of blocks is spent.
QSInt32 gAllocBudget = -1;
void *QSCALL BudgetAlloc(QSUns32 size) {
  if (gAllocBudget == 0) return nullptr;
  if (gAllocBudget > 0) gAllocBudget--;
  return QSMemAlloc(size);
}

// A registration that runs out of memory at any step raises 2 and leaves
// the name neither taken nor found.
TEST_F(PDEResCacheTest, ARegistrationThatFailsLeavesNoTrace) {
  const LymObj font = Dict({});
  // A copy of the support table with one slot exchanged, so only code that allocates through
  // gPCSupport meets the limit, and putting the old pointer back undoes it.
  std::vector<void *> table(gPCSupport, gPCSupport + QSSupportSlotCount + 1);
  table[QSSupportMemAllocSel] = reinterpret_cast<void *>(&BudgetAlloc);
  HFT real = gPCSupport;
  int failed = 0;
  // Each round allows one more block than the last, so the failure moves one allocation further on
  // until the registration succeeds and the loop ends.
  for (QSInt32 budget = 0; budget < 40; ++budget) {
    SCOPED_TRACE(budget);
    // The cache is made before the limit applies, so the budget is spent on the registration alone
    // and not on setting up the cache.
    PDEResCacheGet(doc, true);
    gPCSupport = table.data();
    gAllocBudget = budget;
    // QSTry turns the raised error into a code, so the two lines that restore the allocator run
    // after a failure as well. They must come before any further call that allocates.
    const QSErrorCode code = QSTry([&] { PDEResCacheAddName(A("Font"), A("F1"), font); });
    gAllocBudget = -1;
    gPCSupport = real;
    PDERandSetState(1);
    if (code) {
      ++failed;
      EXPECT_EQ(code, 2u);
      EXPECT_TRUE(Names(doc, font).empty());
      // F1 is the first name from state 1, so getting it shows that the failed registration did
      // not leave it marked as taken.
      EXPECT_EQ(S(PDEResCacheMakeName(doc, font, A("Font"), A("Type1"))), "F1");
      // The next round has to start from an empty cache, or blocks left from this one would change
      // how many allocations it needs.
      PDEResCacheDrop(doc);
      continue;
    }
    EXPECT_EQ(Names(doc, font), std::vector<std::string>{"F1"});
    // The counterpart of the check above: now F1 is taken, so the generator's second number gives
    // F12.
    EXPECT_EQ(S(PDEResCacheMakeName(doc, font, A("Font"), A("Type1"))), "F12");
    break;
  }
  // Budgets 0 and 1 must both fail, which means a registration needs at least two blocks. If it
  // ever needed fewer, the loop would no longer cover a half-finished registration.
  EXPECT_GE(failed, 2) << "both tables' allocations were tried";
}

// Setting an object for a value that already has one adds an entry behind the first instead of
// replacing it. Each removal takes away the entry in force, so the second object appears only
// after the first is removed.
TEST_F(PDEResCacheTest, ObjectMapKeepsTheFirstEntryInForce) {
  const LymObj value = Dict({});
  PDEObject first = PDEColorSpaceCreateFromName(A("Lab")), second = PDEColorSpaceCreateFromName(A("Lab"));
  EXPECT_EQ(PDEResCacheGetObject(doc, value), nullptr);
  PDEResCacheSetObject(doc, value, first);
  PDEResCacheSetObject(doc, value, second);
  EXPECT_EQ(PDEResCacheGetObject(doc, value), first);
  EXPECT_EQ(PDEResCacheGetObject(other, value), nullptr);
  PDEResCacheRemoveObject(doc, value);
  EXPECT_EQ(PDEResCacheGetObject(doc, value), second);
  PDEResCacheRemoveObject(doc, value);
  EXPECT_EQ(PDEResCacheGetObject(doc, value), nullptr);
  // These are the references the two create calls gave the test; they are released once the map no
  // longer holds either object.
  PDERelease(first);
  PDERelease(second);
}

TEST_F(PDEResCacheTest, DifferencesTexts) {
  auto I = [&](QSInt32 v) { return LymIntegerNew(doc, 0, v); };
  std::string longName(99, 'n');
  std::vector<LymObj> many;
  // A space and nine letters per name, so 3300 names come to 33000 bytes, just over the limit of
  // 32767.
  for (int i = 0; i < 3300; ++i) many.push_back(N("abcdefghi"));  // 10 bytes each
  std::vector<LymObj> growing;
  // A space and five letters, 30 times, make 180 bytes, enough to go past the first 100.
  for (int i = 0; i < 30; ++i) growing.push_back(N("glyph"));
  std::string grown;
  for (int i = 0; i < 30; ++i) grown += " glyph";
  // A code is written only where it breaks the running count, which starts at 0 and goes up by one
  // per name. So a leading 0 is left out; after "10 a" the count stands at 11 and the 11 is left
  // out, while 20 is written. An empty array gives no text and no error, unlike the arrays that
  // raise 1.
  const struct {
    const char *what;
    LymObj array;
    const char *text;  // null: none
    QSErrorCode error;
  } cases[] = {
      {"codes and names", Array({I(32), N("space"), N("exclam"), I(65), N("A")}), " 32 space exclam 65 A", 0},
      {"from code 0", Array({I(0), N("a"), N("b")}), " a b", 0},
      {"code that follows on", Array({I(10), N("a"), I(11), N("b"), I(20), N("c")}), " 10 a b 20 c", 0},
      {"empty", Array({}), nullptr, 0},
      {"past the first 100 bytes", Array(growing), grown.c_str(), 0},
      {"a real number", Array({N("a"), LymFixedNew(doc, 0, 0x18000)}), nullptr, 1},
      {"a string", Array({N("a"), LymStringNew(doc, 0, "x", 1)}), nullptr, 1},
      {"a name of 99 letters", Array({LymNameNew(doc, 0, A(longName.c_str()))}), nullptr, 1},
      {"longer than 32767 bytes", Array(many), nullptr, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const char *text = nullptr;
    EXPECT_EQ(QSTry([&] { text = PDEResCacheDifferencesText(doc, c.array); }), c.error);
    if (c.error) continue;
    if (!c.text) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
      // The same pointer comes back, so the text belongs to the cache: callers must not free it,
      // nor use it after the document's cache is dropped.
      EXPECT_EQ(PDEResCacheDifferencesText(doc, c.array), text);  // kept, not made again
    }
  }
}

TEST_F(PDEResCacheTest, FontsDescriptorsAndEncodingsByTheirKeys) {
  auto diffs = [&](const char *glyph) { return Array({LymIntegerNew(doc, 0, 32), N(glyph)}); };
  auto encoding = [&](const char *base, const char *glyph) {
    return Dict({{"Type", N("Encoding")}, {"BaseEncoding", N(base)}, {"Differences", diffs(glyph)}});
  };
  auto font = [&](const char *subtype, const char *base, LymObj enc) {
    return Dict({{"Type", N("Font")}, {"Subtype", N(subtype)}, {"BaseFont", N(base)}, {"Encoding", enc}});
  };
  // winA and winB are separate dictionaries with equal contents; mac and winOther each differ from
  // winA in one key.
  const LymObj winA = encoding("WinAnsiEncoding", "space"), winB = encoding("WinAnsiEncoding", "space");
  const LymObj mac = encoding("MacRomanEncoding", "space"), winOther = encoding("WinAnsiEncoding", "bullet");
  // Adding answers the entry in force: the object passed in when its key is new, otherwise the one
  // registered earlier.
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddEncoding(doc, winA), winA));
  const struct {
    const char *what;
    LymObj encoding;
    bool sameAsFirst;
  } encodings[] = {
      {"equal dictionary", winB, true},
      {"other BaseEncoding", mac, false},
      {"other Differences", winOther, false},
  };
  for (const auto &c : encodings) {
    SCOPED_TRACE(c.what);
    LymObj found;
    // The lookup comes before the add, since the add registers any dictionary with a new key and
    // every later lookup of it then succeeds.
    EXPECT_EQ(PDEResCacheFindEncoding(doc, c.encoding, &found), c.sameAsFirst);
    EXPECT_EQ(LymObjEqual(PDEResCacheAddEncoding(doc, c.encoding), winA), c.sameAsFirst);
    EXPECT_TRUE(PDEResCacheFindEncoding(doc, c.encoding, &found));
  }
  const LymObj named = N("WinAnsiEncoding");
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddEncoding(doc, named), named));  // not a dictionary: no entry
  EXPECT_FALSE(PDEResCacheFindEncoding(doc, named, nullptr));

  const LymObj helv = font("Type1", "Helvetica", N("WinAnsiEncoding"));
  // Differs from helv only in its subtype. It is registered as well, yet the last case below
  // expects a lookup with equal keys to find nothing, so a Type 3 font is never shared through
  // this table.
  const LymObj t3 = font("Type3", "Helvetica", N("WinAnsiEncoding"));
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddFont(helv), helv));
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddFont(t3), t3));
  const struct {
    const char *what;
    LymObj font;
    bool found;  // as helv
  } fonts[] = {
      {"same keys", font("Type1", "Helvetica", N("WinAnsiEncoding")), true},
      {"other encoding name", font("Type1", "Helvetica", N("MacRomanEncoding")), false},
      {"other subtype", font("TrueType", "Helvetica", N("WinAnsiEncoding")), false},
      {"Type 3, registered before", font("Type3", "Helvetica", N("WinAnsiEncoding")), false},
  };
  for (const auto &c : fonts) {
    SCOPED_TRACE(c.what);
    LymObj found = LymObjGetNull();
    EXPECT_EQ(PDEResCacheFindFont(doc, c.font, &found), c.found);
    if (c.found) {
      EXPECT_TRUE(LymObjEqual(found, helv));
    }
    // Fonts are kept per document: even the keys that match helv find nothing through the other
    // one.
    EXPECT_FALSE(PDEResCacheFindFont(other, c.font, &found));
  }
  // Encodings with equal Differences give fonts one key.
  const LymObj withA = font("Type1", "Times-Roman", winA), withB = font("Type1", "Times-Roman", winB);
  PDEResCacheAddFont(withA);
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddFont(withB), withA));
  EXPECT_FALSE(PDEResCacheFindFont(doc, font("Type1", "Times-Roman", winOther), nullptr));

  // Descriptors follow the same rule as encodings: an equal one gives back the first registered,
  // and another FontName is not found.
  const LymObj descriptor = Dict({{"FontName", N("Foo")}}), same = Dict({{"FontName", N("Foo")}});
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddFontDescriptor(descriptor), descriptor));
  EXPECT_TRUE(LymObjEqual(PDEResCacheAddFontDescriptor(same), descriptor));
  LymObj found;
  EXPECT_TRUE(PDEResCacheFindFontDescriptor(doc, same, &found));
  EXPECT_TRUE(LymObjEqual(found, descriptor));
  EXPECT_FALSE(PDEResCacheFindFontDescriptor(doc, Dict({{"FontName", N("Bar")}}), &found));
}

// Both documents register the same name, so dropping one shows that the other's entry survives.
// The final registration shows that the list can be built again after the last cache has gone.
TEST_F(PDEResCacheTest, DroppingOneCacheKeepsTheOthers_TheLastTakesTheList) {
  const LymObj a = Dict({}), b = LymDictNew(other, 1, 0);
  PDEResCacheAddName(A("Font"), A("F1"), a);
  PDEResCacheAddName(A("Font"), A("F1"), b);
  EXPECT_EQ(PDEResCacheCount(), 2);
  PDEResCacheDrop(doc);
  EXPECT_EQ(PDEResCacheCount(), 1);
  EXPECT_EQ(PDEResCacheGet(doc, false), nullptr);
  EXPECT_EQ(Names(other, b), std::vector<std::string>{"F1"});
  PDEResCacheDrop(other);
  EXPECT_EQ(PDEResCacheCount(), 0);
  PDEResCacheAddName(A("Font"), A("F1"), a);
  EXPECT_EQ(PDEResCacheCount(), 1);
}

// Documents closed while their caches hold names, fonts, Differences texts
// and mapped objects: the cache goes with the document, so a document made
// afterwards (often at the same address) starts empty and gets the names
// the first one had taken; an object still held from the closed document
// is released without touching anything of it.
TEST_F(PDEResCacheTest, AClosedDocumentsCacheGoesWithIt_ANewDocumentGetsFreshNames) {
  QS_NATIVE_ONLY("gs");
  QS_REQUIRE_TOOL("gs");
  qstest::TempFolder dir("pderescache");
  // The page uses a font and an Indexed colour space, so its resources offer a dictionary for the
  // font table and an array to make a colour space from.
  dir.Write("page.ps",
            "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Names) show\n"
            "[/Indexed /DeviceRGB 1 <FF0000 0000FF>] setcolorspace 1 setcolor 72 600 50 50 rectfill showpage\n");
  const std::string file = dir / "file.pdf";
  ASSERT_EQ(qstest::RunCommand("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + qstest::ShellQuote(file) + " " +
                               qstest::ShellQuote(dir / "page.ps")),
            0);

  // Fills the document's cache from its first page; answers a colour space
  // made from one of its values, still held.
  auto fill = [&](LymDoc in) {
    LymObj root = LymDocGetRoot(in);
    LymObj page = LymArrayGetElem(LymDictGetValue(LymDictGetValue(root, A("Pages")), A("Kids")), 0);
    LymObj resources = LymDictGetValue(page, A("Resources"));
    PDEColorSpace held = nullptr;
    for (const char *category : {"Font", "ColorSpace"}) {
      // LymObjEnum takes a plain function and a data pointer, so its callback cannot capture
      // anything; the category and the place for the result travel in this struct.
      struct Walk {
        QSAtom category;
        PDEColorSpace *held;
      } w = {A(category), &held};
      LymObjEnum(
          LymDictGetValue(resources, A(category)),
          [](LymObj key, LymObj value, void *cd) -> QSBool {
            Walk *w = static_cast<Walk *>(cd);
            PDEResCacheAddName(w->category, LymNameGetAtom(key), value);
            if (LymObjGetType(value) == LymTypeDict) PDEResCacheAddFont(value);
            // Only the first array becomes a colour space, so there is a single object to release,
            // and it is released after its document has closed.
            if (LymObjGetType(value) == LymTypeArray && !*w->held) *w->held = PDEColorSpaceCreateFromLymObj(&value);
            return true;
          },
          &w);
    }
    // The array is made in the fixture's doc, but the text is kept in the cache of the document
    // passed in.
    PDEResCacheDifferencesText(in, Array({N("a"), N("b")}));
    // Registers F1 whatever the file calls its own fonts, so the name checks do not depend on the
    // names in the generated file.
    PDEResCacheAddName(A("Font"), A("F1"), LymDictGetValue(resources, A("Font")));
    return held;
  };
  auto open = [&] {
    QSPathName p = QSPathFromCString(file.c_str());
    QVDoc v = QVDocOpenFromFile(p, nullptr, nullptr);
    QSFileSysReleasePath(nullptr, p);
    return v;
  };

  // Opening a viewer document needs the window types and the root view, which the plain SetUp does
  // not provide.
  Restart(true);
  QVDoc first = open();
  ASSERT_NE(first, nullptr);
  const LymDoc firstDoc = PDDocGetLymDoc(QVDocGetPDDoc(first));
  PDEColorSpace held = fill(firstDoc);
  ASSERT_NE(held, nullptr);
  PDERandSetState(1);
  const LymObj any = LymDictNew(firstDoc, 1, 0);
  EXPECT_EQ(S(PDEResCacheMakeName(firstDoc, any, A("Font"), A("Type1"))), "F12");  // F1 is taken
  // Counted right before closing, so the check after it holds however many other caches exist:
  // exactly one must go.
  const QSInt32 before = PDEResCacheCount();
  EXPECT_TRUE(QVDocClose(first, 1));
  EXPECT_EQ(PDEResCacheCount(), before - 1);
  // With false the cache is only looked for. With true the call would make a new one for a
  // document that is already closed.
  EXPECT_EQ(PDEResCacheGet(firstDoc, false), nullptr);
  PDERelease(held);  // its document is gone

  QVDoc second = open();
  ASSERT_NE(second, nullptr);
  const LymDoc secondDoc = PDDocGetLymDoc(QVDocGetPDDoc(second));
  EXPECT_EQ(PDEResCacheGet(secondDoc, false), nullptr);
  PDERandSetState(1);
  // From the same state the first document got F12. F1 here shows that nothing registered for it
  // is left, even if the new document has the same address.
  EXPECT_EQ(S(PDEResCacheMakeName(secondDoc, LymDictNew(secondDoc, 1, 0), A("Font"), A("Type1"))), "F1");
  EXPECT_TRUE(QVDocClose(second, 1));
  EXPECT_EQ(PDEResCacheGet(secondDoc, false), nullptr);

  // A document of the plug-in's own (the scratch document) closed through
  // the cache; the next one at the same address starts empty.
  LymDoc scratch = LymDocNew(0);
  PDEResCacheAddName(A("Font"), A("F1"), LymDictNew(scratch, 1, 0));
  PDEResCacheDifferencesText(scratch, Array({N("x")}));
  PDEResCacheCloseDoc(scratch);
  EXPECT_EQ(PDEResCacheGet(scratch, false), nullptr);
  LymDoc next = LymDocNew(0);
  EXPECT_EQ(PDEResCacheGet(next, false), nullptr);
  PDERandSetState(1);
  EXPECT_EQ(S(PDEResCacheMakeName(next, LymDictNew(next, 1, 0), A("Font"), A("Type1"))), "F1");
  PDEResCacheCloseDoc(next);

  // The plug-in's unload frees whatever caches remain.
  PDEResCacheAddName(A("Font"), A("F1"), Dict({}));
  EXPECT_GT(PDEResCacheCount(), 0);
  host.Stop();
  EXPECT_EQ(PDEResCacheCount(), 0);
  // Stop has already taken the plug-in down, so the old pointers are cleared before Restart passes
  // doc and other to its close calls.
  doc = other = nullptr;
  // Leaves a running host and two new documents behind, which TearDown expects to close and stop.
  Restart(false);
}

}  // namespace
