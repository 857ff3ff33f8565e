// The resource cache: entries and use counts, purges, and the decoding of
// forms, colour spaces, functions and graphics-state dictionaries.
#include "content_test_util.h"
#include "resource_cache_priv.h"

namespace contenttest {
namespace {

class ResourceCache : public ContentTest {
 protected:
  // The length is passed on its own, so a string may hold zero bytes, as the lookup table
  // "\x00\xFF" below does.
  LymObj Str(const std::string &b) { return LymStringNew(doc_, 0, b.data(), (QSInt32)b.size()); }
  LymObj StreamWith(const std::string &data, std::initializer_list<std::pair<const char *, LymObj>> keys) {
    LymObj s = Stream(data);
    for (auto &[k, v] : keys) LymDictPutValue(s, A(k), v);
    return s;
  }
  // A function of one input and three outputs. With a single Size it needs size * 3 * bits / 8
  // bytes of samples: Size 2 at 8 bits takes 6. Size is an object so that a test can pass a number
  // or an array, and Encode and Decode are left out so that their defaults apply.
  LymObj Sampled(QSInt32 bits, LymObj size, const std::string &data) {
    return StreamWith(data, {{"FunctionType", Int(0)},
                             {"Domain", Arr({Int(0), Int(1)})},
                             {"Range", Arr({Int(0), Int(1), Int(0), Int(1), Int(0), Int(1)})},
                             {"BitsPerSample", Int(bits)},
                             {"Size", size}});
  }
  PDContentMachine Client() {
    PDContentMachine m = Machine(Page({}));
    return m;
  }
};

TEST_F(ResourceCache, EntriesAreSharedCountedAndPurgedWhenUnused) {
  PDContentMachine m = Client();
  LymObj form = StreamWith("0 0 m 1 1 l S", {{"BBox", Arr({Int(0), Int(0), Int(10), Int(20)})}});
  // The cache is not part of the fixture and may already hold entries, so counts are compared with
  // this one.
  QSInt32 before = PDResCacheCount();
  PDResCacheEntry *a = PDResCacheAcquire(QSAtom_Form, form, m);
  PDResCacheEntry *b = PDResCacheAcquire(QSAtom_Form, form, m);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->useCount, 2);
  EXPECT_EQ(PDResCacheCount(), before + 1);
  // The cast relies on each record beginning with its PDResCacheEntry. The same holds for the
  // colour space, function and graphics state records in the tests below.
  auto *rec = reinterpret_cast<PDFormRecord *>(a);
  // Coordinates are 16.16 fixed numbers, and top is the fourth number of BBox.
  EXPECT_EQ(rec->bbox.top, 20 << 16);
  EXPECT_EQ(rec->ownResources, 1);
  ASSERT_NE(rec->machine, nullptr);
  EXPECT_EQ(PDContentMachineGetContentState(rec->machine), 2);
  // False means that nothing at all was freed, so this also expects no unused entry left over from
  // elsewhere.
  EXPECT_FALSE(PDResCachePurge(0, nullptr));  // in use: nothing to free
  PDResCacheRelease(a);
  // Two acquires need two releases. Only after the second can the purge below free the entry.
  PDResCacheRelease(b);
  EXPECT_EQ(PDResCacheCount(), before + 1);  // released entries stay cached
  EXPECT_TRUE(PDResCachePurge(0, nullptr));
  EXPECT_EQ(PDResCacheCount(), before);

  // Names are keyed without a document: one entry for every document.
  LymDoc other = LymDocNew(0);
  LymObj rgb1 = LymNameNew(doc_, 0, QSAtom_DeviceRGB), rgb2 = LymNameNew(other, 0, QSAtom_DeviceRGB);
  PDResCacheEntry *x = PDResCacheAcquire(QSAtom_ColorSpace, rgb1, m);
  PDResCacheEntry *y = PDResCacheAcquire(QSAtom_ColorSpace, rgb2, m);
  EXPECT_EQ(x, y);
  // An entry that belongs to no document carries -1 here.
  EXPECT_EQ(x->serial, -1);
  PDResCacheRelease(x);
  PDResCacheRelease(y);
  LymDocClose(other);

  // The two refusals differ: an unknown kind is the caller's mistake and raises, while a null
  // value quietly gives no entry.
  EXPECT_EQ(Raised([&] { PDResCacheAcquire(A("NoSuchKind"), form, m); }), QSErrBadParm);
  EXPECT_EQ(PDResCacheAcquire(QSAtom_Form, LymObjGetNull(), m), nullptr);
}

TEST_F(ResourceCache, StaleEntriesAreDecodedAgainAndDocumentsFreeTheirs) {
  PDContentMachine m = Client();
  LymObj gs = LymDictNew(doc_, 1, 2);
  LymDictPutValue(gs, QSAtom_SA, LymBooleanNew(nullptr, 0, 1));
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ExtGState, gs, m);
  ASSERT_NE(e, nullptr);
  // Marking comes before the change and decodes nothing itself. The new value is picked up by a
  // later acquire, once nobody holds the entry.
  PDResCacheMarkStale(doc_);
  LymDictPutValue(gs, QSAtom_SA, LymBooleanNew(nullptr, 0, 0));
  PDResCacheEntry *again = PDResCacheAcquire(QSAtom_ExtGState, gs, m);  // still in use: kept as it was
  EXPECT_EQ(reinterpret_cast<PDExtGStateRecord *>(again)->sa, 1);
  PDResCacheRelease(e);
  PDResCacheRelease(again);
  // With both uses given back, this acquire reads the dictionary again and sees SA as false.
  PDResCacheEntry *fresh = PDResCacheAcquire(QSAtom_ExtGState, gs, m);
  EXPECT_EQ(reinterpret_cast<PDExtGStateRecord *>(fresh)->sa, 0);
  // The flag stays set after the new decoding, so a set flag alone does not mean that the record
  // holds old values.
  EXPECT_EQ(fresh->stale, 1);
  QSInt32 count = PDResCacheCount();
  // Freeing a document's entries passes over those in use, so a holder's pointer stays valid. The
  // same call after the release removes the entry.
  PDResCacheFreeDocument(doc_);
  EXPECT_EQ(PDResCacheCount(), count);  // in use: stays
  PDResCacheRelease(fresh);
  PDResCacheFreeDocument(doc_);
  EXPECT_EQ(PDResCacheCount(), count - 1);
}

TEST_F(ResourceCache, FormsOfAnotherTypeWarnAndAreNotCached) {
  PDContentMachine m = Client();
  LymObj form = StreamWith("0 g", {{"FormType", Int(2)}});
  // A form type other than 1 is refused with a warning and a null result. Nothing is raised,
  // unlike the form with bad content below.
  EXPECT_EQ(PDResCacheAcquire(QSAtom_Form, form, m), nullptr);
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentFormType 2"});
  // A form whose content fails to record is not cached and the error,
  // reported and raised, reaches the caller.
  TheLog().Clear();
  // Line joins run from 0 to 2, so this operand is out of range and recording the form fails.
  LymObj bad = StreamWith("3 j", {});
  // The caller gets the form's own error code, not that of the operator which failed.
  EXPECT_EQ(Hex(Raised([&] { PDResCacheAcquire(QSAtom_Form, bad, m); })), Hex(PDErrContentFormFailed));
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentFormFailed"});
  EXPECT_EQ(m->gstack->count, 1);  // the shared state entry was popped
}

TEST_F(ResourceCache, ColourSpacesDecodeByTheirRules) {
  PDContentMachine m = Client();
  LymObj cal = LymDictNew(doc_, 1, 2);
  LymDictPutValue(cal, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymObj identity = Name("Identity");
  // Two samples of three outputs, to match the three components of the DeviceRGB alternate it is
  // used with.
  LymObj sampled = Sampled(8, Int(2), std::string(6, '\x80'));
  // The length 2 is needed because the table starts with a zero byte, at which a plain C string
  // would end. Each call builds a new array, so the cases that use it share no object.
  auto indexedGray = [&] {
    return Arr({Name("Indexed"), Name("DeviceGray"), Int(1), Str(std::string("\x00\xFF", 2))});
  };
  struct Case {
    const char *label;
    // The kind decides which names are known: "G" decodes under CS but not under ColorSpace, and
    // "Pattern" the other way round.
    QSAtom kind;
    LymObj value;
    const char *family;  // null: not decoded
    int components;
  };
  // A lookup table must hold (hival + 1) * base components bytes. Hival 1 over RGB needs 6 and
  // "abcdef" is enough; hival 2 needs 9 and is refused. The case with hival 256 brings all 257
  // bytes, so only the limit of 255 can refuse it. The row order matters, as "indexed" is picked
  // by its position after the loop.
  const Case cases[] = {
      {"gray", QSAtom_ColorSpace, Name("DeviceGray"), "DeviceGray", 1},
      {"G only inline", QSAtom_ColorSpace, Name("G"), nullptr, 0},
      {"G inline", QSAtom_CS, Name("G"), "DeviceGray", 1},
      {"CMYK inline", QSAtom_CS, Name("CMYK"), "DeviceCMYK", 4},
      {"pattern name", QSAtom_ColorSpace, Name("Pattern"), "Pattern", 0},
      {"pattern not inline", QSAtom_CS, Name("Pattern"), nullptr, 0},
      {"unknown name", QSAtom_ColorSpace, Name("Spot"), nullptr, 0},
      {"CalRGB", QSAtom_ColorSpace, Arr({Name("CalRGB"), cal}), "CalRGB", 3},
      {"CalCMYK", QSAtom_ColorSpace, Arr({Name("CalCMYK"), cal}), nullptr, 0},
      {"indexed", QSAtom_ColorSpace, Arr({Name("Indexed"), Name("DeviceRGB"), Int(1), Str("abcdef")}), "Indexed", 1},
      {"indexed short lookup", QSAtom_ColorSpace, Arr({Name("Indexed"), Name("DeviceRGB"), Int(2), Str("abcdef")}),
       nullptr, 0},
      {"indexed hival 256", QSAtom_ColorSpace,
       Arr({Name("Indexed"), Name("DeviceGray"), Int(256), Str(std::string(257, 'x'))}), nullptr, 0},
      {"indexed over indexed", QSAtom_ColorSpace, Arr({Name("Indexed"), indexedGray(), Int(0), Str("a")}), nullptr, 0},
      {"pattern with base", QSAtom_ColorSpace, Arr({Name("Pattern"), Name("DeviceRGB")}), "Pattern", 3},
      {"pattern of pattern", QSAtom_ColorSpace, Arr({Name("Pattern"), Name("Pattern")}), nullptr, 0},
      {"separation identity", QSAtom_ColorSpace, Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), identity}),
       "Separation", 1},
      {"separation sampled", QSAtom_ColorSpace, Arr({Name("Separation"), Name("Spot"), Name("DeviceRGB"), sampled}),
       "Separation", 1},
      {"separation over indexed", QSAtom_ColorSpace, Arr({Name("Separation"), Name("Spot"), indexedGray(), identity}),
       nullptr, 0},
      // A tint transform is looked at only when a colour is converted.
      {"separation other name", QSAtom_ColorSpace,
       Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), Name("Other")}), "Separation", 1},
      {"separation bad function", QSAtom_ColorSpace,
       Arr({Name("Separation"), Name("Spot"), Name("DeviceGray"), StreamWith("", {{"FunctionType", Int(4)}})}),
       "Separation", 1},
      {"a number", QSAtom_ColorSpace, Int(3), nullptr, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // A value that cannot be decoded gives null here. A raise would escape the loop, since nothing
    // catches it.
    PDResCacheEntry *e = PDResCacheAcquire(c.kind, c.value, m);
    if (!c.family) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    auto *r = reinterpret_cast<PDColorSpaceRecord *>(e);
    EXPECT_STREQ(QSAtomGetString(r->family), c.family);
    EXPECT_EQ(r->components, c.components);
    PDResCacheRelease(e);
  }
  // Row 9 is "indexed", so a row added or removed above it must change this number.
  PDResCacheEntry *idx = PDResCacheAcquire(QSAtom_ColorSpace, cases[9].value, m);
  auto *r = reinterpret_cast<PDColorSpaceRecord *>(idx);
  EXPECT_EQ(r->hival, 1);
  // The table is raw bytes, so it is read by its stored length and not up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(r->lookup), r->lookupLength), "abcdef");
  PDResCacheRelease(idx);
}

TEST_F(ResourceCache, SampledFunctionsAreCheckedBeforeAnythingIsRead) {
  PDContentMachine m = Client();
  PDResCacheEntry *ok = PDResCacheAcquire(QSAtom_Function, Sampled(8, Int(2), std::string(6, 'x')), m);
  ASSERT_NE(ok, nullptr);
  auto *f = reinterpret_cast<PDFunctionRecord *>(ok);
  EXPECT_EQ(f->m, 1);
  EXPECT_EQ(f->n, 3);
  EXPECT_EQ(f->sampleBytes, 6u);
  // The default Encode runs from 0 to Size - 1, which is 1 for two samples.
  EXPECT_EQ(f->encode[1], 1.0f);
  // The default Decode is the Range, so the last of its six numbers is the upper bound of the
  // third output.
  EXPECT_EQ(f->decode[5], 1.0f);
  PDResCacheRelease(ok);
  struct Case {
    const char *label;
    LymObj value;
  };
  // Three inputs of 65535 samples with three outputs of 4 bytes come to about 3.4e15 bytes, far
  // past 32 bits. Domain and Size both describe three inputs, so the size is what has to be
  // refused.
  LymObj huge = Sampled(32, Int(1), "x");
  LymDictPutValue(huge, QSAtom_Domain, Arr({Int(0), Int(1), Int(0), Int(1), Int(0), Int(1)}));
  LymDictPutValue(huge, QSAtom_Size, Arr({Int(65535), Int(65535), Int(65535)}));
  // The interval from 1 to 1 has no width, and mapping an input into the table divides by that
  // width.
  LymObj badDomain = Sampled(8, Int(2), std::string(6, 'x'));
  LymDictPutValue(badDomain, QSAtom_Domain, Arr({Int(1), Int(1)}));
  // The sampled cases keep their other values in order, so that one rule is tested at a time. The
  // Size array of two comes with 2 * 2 * 3 = 12 bytes, which leaves only its length wrong for one
  // input. "short" has 5 bytes where 300 are needed. In the last case C0 has two values while the
  // default C1 has one.
  const Case cases[] = {
      {"BitsPerSample 3", Sampled(3, Int(2), std::string(6, 'x'))},
      {"samples past the limit", huge},
      {"samples past the data", Sampled(8, Int(100), "short")},
      {"size 0", Sampled(8, Int(0), "")},
      {"size array of the wrong length", Sampled(8, Arr({Int(2), Int(2)}), std::string(12, 'x'))},
      {"empty domain pair", badDomain},
      {"type 4", StreamWith("{ }", {{"FunctionType", Int(4)}})},
      {"type 2 without N", StreamWith("", {{"FunctionType", Int(2)}, {"Domain", Arr({Int(0), Int(1)})}})},
      {"type 2 of two inputs",
       StreamWith("", {{"FunctionType", Int(2)}, {"Domain", Arr({Int(0), Int(1), Int(0), Int(1)})}, {"N", Int(1)}})},
      {"type 2 C0 and C1 apart", StreamWith("", {{"FunctionType", Int(2)},
                                                 {"Domain", Arr({Int(0), Int(1)})},
                                                 {"C0", Arr({Int(0), Int(0)})},
                                                 {"N", Int(1)}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TheLog().Clear();
    // Asked for directly, a bad function raises. The same type 4 function inside a Separation
    // space passed above, because it is not looked at there.
    EXPECT_EQ(Hex(Raised([&] { PDResCacheAcquire(QSAtom_Function, c.value, m); })), Hex(PDErrContentBadFunction));
    EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentBadFunction"});
  }
}

TEST_F(ResourceCache, GraphicsStateDictionaries) {
  PDContentMachine m = Client();
  LymObj gs = LymDictNew(doc_, 1, 4);
  LymDictPutValue(gs, QSAtom_TR, Name("Identity"));
  // 0x28000 is 2.5 in 16.16, chosen because cutting off the fraction would give 2 and rounding
  // gives 3. The pair also mixes an integer with a fixed number.
  LymDictPutValue(gs, QSAtom_HTP, Arr({Int(3), LymFixedNew(nullptr, 0, 0x28000)}));
  PDResCacheEntry *e = PDResCacheAcquire(QSAtom_ExtGState, gs, m);
  ASSERT_NE(e, nullptr);
  auto *r = reinterpret_cast<PDExtGStateRecord *>(e);
  EXPECT_EQ(r->trSingle, 1);
  EXPECT_EQ(r->htp[0], 3);
  EXPECT_EQ(r->htp[1], 3);  // 2.5 rounds
  // Tells a dictionary without SA from one that sets it to false.
  EXPECT_EQ(r->hasSA, 0);
  PDResCacheRelease(e);
  LymObj wrongType = LymDictNew(doc_, 1, 1);
  LymDictPutValue(wrongType, QSAtom_Type, Name("Font"));
  // A dictionary whose Type names something else is refused with a warning and null, while the bad
  // TR value below raises.
  EXPECT_EQ(PDResCacheAcquire(QSAtom_ExtGState, wrongType, m), nullptr);
  EXPECT_EQ(TheLog().warnings, std::vector<std::string>{"PDErrContentBadResource ExtGState"});
  // TR is one function or an array of four, so three entries fit neither form.
  LymObj threeTR = LymDictNew(doc_, 1, 1);
  LymDictPutValue(threeTR, QSAtom_TR, Arr({Name("Identity"), Name("Identity"), Name("Identity")}));
  EXPECT_EQ(Hex(Raised([&] { PDResCacheAcquire(QSAtom_ExtGState, threeTR, m); })), Hex(PDErrContentBadResource));
}

TEST_F(ResourceCache, DeviceDefaultsComeFromTheColourSpaceResources) {
  LymObj page = Page({"0 g"});
  LymObj res = LymDictNew(doc_, 1, 1), spaces = LymDictNew(doc_, 0, 2);
  LymDictPutValue(page, QSAtom_Resources, res);
  LymDictPutValue(res, QSAtom_ColorSpace, spaces);
  LymObj cal = LymDictNew(doc_, 0, 1);
  LymDictPutValue(cal, QSAtom_WhitePoint, Arr({Int(1), Int(1), Int(1)}));
  LymObj calRGB = Arr({Name("CalRGB"), cal});
  LymDictPutValue(spaces, QSAtom_DefaultRGB, calRGB);
  LymDictPutValue(spaces, QSAtom_DefaultGray, Name("DeviceRGB"));  // not a gray space: ignored
  PDContentMachine m = Machine(page);
  PDContentMachineRun(m, nullptr);
  LymObj obj;
  QSAtom fam;
  PDContentMachineGetDefaultSpace(m, QSAtom_DeviceRGB, &obj, &fam);
  EXPECT_STREQ(QSAtomGetString(fam), "CalRGB");
  EXPECT_TRUE(LymObjEqual(obj, calRGB));
  // The default was refused, so the answer is the device space itself, as a name object.
  PDContentMachineGetDefaultSpace(m, QSAtom_DeviceGray, &obj, &fam);
  EXPECT_STREQ(QSAtomGetString(fam), "DeviceGray");
  EXPECT_EQ(LymNameGetAtom(obj), QSAtom_DeviceGray);
  PDContentMachineGetDefaultSpace(m, QSAtom_DeviceCMYK, &obj, &fam);
  // With no default in the resources the object stays empty and only the family is filled in. A
  // caller must not count on an object being there, as it was for gray.
  EXPECT_EQ(obj.head, 0u);
  EXPECT_STREQ(QSAtomGetString(fam), "DeviceCMYK");
  // Inherited lookups climb Parent links.
  LymObj parent = LymDictNew(doc_, 1, 1), child = LymDictNew(doc_, 1, 1);
  LymDictPutValue(parent, QSAtom_Resources, res);
  LymDictPutValue(child, QSAtom_Parent, parent);
  // The child has no Resources of its own, so the space can only come from its parent.
  EXPECT_TRUE(LymObjEqual(PDResourcesFindInherited(child, QSAtom_ColorSpace, QSAtom_DefaultRGB), calRGB));
  // A category missing all the way up gives a null object and raises nothing.
  EXPECT_EQ(LymObjGetType(PDResourcesFindInherited(child, QSAtom_Font, A("F1"))), LymTypeNull);
}

}  // namespace
}  // namespace contenttest
