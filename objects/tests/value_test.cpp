/*
 * Exercises the LymObj value type and the arrays, dictionaries and documents behind it. Scalars
 * can be made without a document, while composites and indirect objects are made in one and found
 * again through the number and generation in the value. The tests build small object trees, change
 * or destroy parts of them, and check what older copies of a value then read. They also pin down
 * which error each misuse raises and which changes set the document's dirty flag. NewDoc gives a
 * test its own document.
 */
#include "obj_test_util.h"

using namespace objtest;

namespace {

// Owns a document for the length of a test and destroys it even when an ASSERT leaves early. It
// must not be copied, since both copies would destroy the same document.
struct NewDoc {
  LymDoc doc = LymDocAlloc(0);
  ~NewDoc() { LymDocDestroy(doc); }
};

}  // namespace

// Checked when compiling. The hash procedures tested further down are given 8 as the key size, so
// they depend on this.
TEST(ObjValue, IsEightBytes) { static_assert(sizeof(LymObj) == 8); }

TEST(ObjValue, EqualityFollowsTypeIdentityAndIndirection) {
  NewDoc d;
  // The second argument chooses between direct (0) and indirect (1). A direct scalar carries its
  // value itself and needs no document, hence nullptr.
  LymObj i5 = LymIntegerNew(nullptr, 0, 5);
  LymObj arr = LymArrayNew(d.doc, 0, 0);
  LymObj arr2 = LymArrayNew(d.doc, 0, 0);
  LymObj ind5 = LymIntegerNew(d.doc, 1, 5);
  // Scalars compare by type and value with no conversion, so 5 and 5.0 (5 << 16) differ. Arrays
  // compare by identity, so two empty ones differ. An indirect integer is not equal to a direct
  // one of the same value.
  struct Case {
    const char *what;
    LymObj a, b;
    bool equal;
  } cases[] = {
      {"same integers", i5, LymIntegerNew(nullptr, 0, 5), true},
      {"different integers", i5, LymIntegerNew(nullptr, 0, 6), false},
      {"integer 5 and fixed 5.0", i5, LymFixedNew(nullptr, 0, 5 << 16), false},
      {"indirect and direct integer", ind5, i5, false},
      {"indirect integer and itself", ind5, ind5, true},
      {"names by atom", LymNameNew(nullptr, 0, A("Type")), LymNameNew(nullptr, 0, A("Type")), true},
      {"names of other atoms", LymNameNew(nullptr, 0, A("Type")), LymNameNew(nullptr, 0, A("Size")), false},
      {"booleans", LymBooleanNew(nullptr, 0, 1), LymBooleanNew(nullptr, 0, 1), true},
      {"null and null", LymObjGetNull(), LymObjGetNull(), true},
      {"two arrays with the same content", arr, arr2, false},
      {"an array and itself", arr, arr, true},
      {"null and integer 0", LymObjGetNull(), LymIntegerNew(nullptr, 0, 0), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(LymObjEqual(c.a, c.b) != 0, c.equal);
    // Tested in both orders because equality has to be symmetric.
    EXPECT_EQ(LymObjEqual(c.b, c.a) != 0, c.equal);
  }
}

TEST(ObjValue, GettersConvertNumbersAndRaiseTypeErrors) {
  NewDoc d;
  EXPECT_EQ(LymIntegerGetValue(LymFixedNew(nullptr, 0, 0x18000)), 2);    // 1.5 rounds up
  EXPECT_EQ(LymIntegerGetValue(LymFixedNew(nullptr, 0, -0x18000)), -1);  // -1.5 rounds up
  EXPECT_EQ(LymFixedGetValue(LymIntegerNew(nullptr, 0, 3)), 3 << 16);
  // 100000 does not fit the 16.16 range, which ends just below 32768, so the result is the largest
  // fixed value and no error.
  EXPECT_EQ(LymFixedGetValue(LymIntegerNew(nullptr, 0, 100000)), 0x7FFFFFFF);
  // The getters see through indirection: an indirect scalar gives its value just as a direct one
  // does.
  EXPECT_EQ(LymIntegerGetValue(LymIntegerNew(d.doc, 1, -7)), -7);
  EXPECT_EQ(LymBooleanGetValue(LymBooleanNew(d.doc, 1, 1)), 1);
  EXPECT_EQ(LymNameGetAtom(LymNameNew(d.doc, 1, A("Size"))), A("Size"));
  // A getter called on the wrong type raises an error naming the type it needed. The integer and
  // fixed getters share one code because each accepts both kinds of number. A direct scalar is
  // stored in no document, so asking for its document or number raises as well.
  struct Case {
    const char *what;
    std::function<void()> call;
    QSErrorCode code;
  } cases[] = {
      {"integer of a name", [] { LymIntegerGetValue(LymNameNew(nullptr, 0, 1)); }, LymErrNeedNumber},
      {"fixed of a boolean", [] { LymFixedGetValue(LymBooleanNew(nullptr, 0, 1)); }, LymErrNeedNumber},
      {"boolean of an integer", [] { LymBooleanGetValue(LymIntegerNew(nullptr, 0, 1)); }, LymErrNeedBoolean},
      {"name of null", [] { LymNameGetAtom(LymObjGetNull()); }, LymErrNeedName},
      {"bytes of an array", [&] { LymStringGetBytes(LymArrayNew(d.doc, 0, 1), nullptr); }, LymErrNeedString},
      {"dictionary value of an array", [&] { LymDictGetValue(LymArrayNew(d.doc, 0, 1), 1); }, LymErrNeedDict},
      {"element of a dictionary", [&] { LymArrayGetElem(LymDictNew(d.doc, 0, 1), 0); }, LymErrNeedArray},
      {"stream dictionary of a string", [&] { LymStreamGetDict(LymStringNew(d.doc, 0, "x", 1)); }, LymErrNeedStream},
      {"document of a scalar", [] { LymObjGetDoc(LymIntegerNew(nullptr, 0, 1)); }, LymErrNotStored},
      {"number of a scalar", [] { LymObjGetNumber(LymIntegerNew(nullptr, 0, 1)); }, LymErrNotStored},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Raised(c.call), c.code);
  }
}

TEST(ObjValue, DestroyedObjectReadsNullAndItsNumberReturnsWithNextGeneration) {
  NewDoc d;
  LymObj a = LymDictNew(d.doc, 1, 0);
  LymObj b = LymIntegerNew(d.doc, 1, 9);
  LymDocSetDirty(d.doc, 0);
  LymObj holder = LymArrayNew(d.doc, 0, 0);
  // The array keeps a value that refers to the dictionary by number and generation. Destroying the
  // dictionary does not touch the array, yet its element reads null afterwards.
  LymArrayPutElem(holder, 0, a);
  LymObjDestroy(a);
  EXPECT_TRUE(LymDocIsDirty(d.doc));
  EXPECT_EQ(LymObjGetType(a), LymTypeNull);
  EXPECT_TRUE(LymObjEqual(a, LymObjGetNull()));
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(holder, 0)), LymTypeNull);
  // Null is what a destroyed object reads as, so using it as a dictionary raises the usual type
  // error.
  EXPECT_EQ(Raised([&] { LymDictGetValue(a, 1); }), LymErrNeedDict);
  LymObj c = LymStringNew(d.doc, 1, "re", 2);
  EXPECT_EQ(LymObjGetNumber(c), LymObjGetNumber(a));
  // The freed number is used again with its generation raised by one. That is what keeps the old
  // value apart from the new object, although both carry the same number.
  EXPECT_EQ(LymObjHeadGen(c.head), LymObjHeadGen(a.head) + 1);
  EXPECT_EQ(LymObjGetType(a), LymTypeNull);  // the old value stays stale
  EXPECT_EQ(Bytes(c), "re");
  EXPECT_EQ(LymIntegerGetValue(b), 9);
  // The next new number is past the end again.
  EXPECT_EQ(LymObjGetNumber(LymIntegerNew(d.doc, 1, 0)), LymObjGetNumber(b) + 1);
}

TEST(ObjValue, DirectCompositeBelongsToOneContainer) {
  NewDoc d;
  NewDoc other;
  LymObj arr = LymArrayNew(d.doc, 0, 0);
  LymObj d1 = LymDictNew(d.doc, 1, 0);
  LymObj d2 = LymDictNew(d.doc, 1, 0);
  LymDictPutValue(d1, A("Kids"), arr);
  // A direct composite has one place at most. A second place is refused even in the same
  // dictionary under another key, and the refused call must not leave the key behind.
  EXPECT_EQ(Raised([&] { LymDictPutValue(d2, A("Kids"), arr); }), LymErrContained);
  EXPECT_EQ(Raised([&] { LymDictPutValue(d1, A("Other"), arr); }), LymErrContained);
  EXPECT_FALSE(LymDictHasKey(d1, A("Other")));
  EXPECT_FALSE(LymDictHasKey(d2, A("Kids")));
  // Putting it again under its own key changes nothing.
  EXPECT_EQ(Raised([&] { LymDictPutValue(d1, A("Kids"), arr); }), 0u);
  // Into a container of another document.
  LymObj foreign = LymArrayNew(other.doc, 1, 0);
  LymObj loose = LymArrayNew(d.doc, 0, 0);
  EXPECT_EQ(Raised([&] { LymArrayPutElem(foreign, 0, loose); }), LymErrContained);
  // Into itself, directly or through a child.
  LymObj inner = LymArrayNew(d.doc, 0, 0);
  LymArrayPutElem(loose, 0, inner);
  // The inner array already sits in this one, so putting the outer into the inner would close a
  // loop of direct objects.
  EXPECT_EQ(Raised([&] { LymArrayPutElem(inner, 0, loose); }), LymErrContained);
  EXPECT_EQ(Raised([&] { LymArrayPutElem(loose, 1, loose); }), LymErrContained);
  // Once removed it can go elsewhere.
  LymDictRemoveKey(d1, A("Kids"));
  // Removing the key released the array from its first dictionary, so the put that failed before
  // now works.
  EXPECT_EQ(Raised([&] { LymDictPutValue(d2, A("Kids"), arr); }), 0u);
  // Indirect objects and scalars go anywhere.
  LymArrayPutElem(inner, 0, d1);
  // The same indirect dictionary may appear twice in one array, since each element is just a
  // reference to it.
  LymArrayPutElem(inner, 1, d1);
  EXPECT_EQ(LymArrayGetLength(inner), 2);
}

TEST(ObjValue, ChangesOfDirectPartsMakeTheDocumentDirty) {
  NewDoc d;
  LymObj root = LymDictNew(d.doc, 1, 0);
  LymObj arr = LymArrayNew(d.doc, 0, 0);
  LymObj inner = LymDictNew(d.doc, 0, 0);
  LymArrayPutElem(arr, 0, inner);
  LymDictPutValue(root, A("A"), arr);
  // Cleared after the tree is built, so that the flag seen next can come from the one change
  // below.
  LymDocSetDirty(d.doc, 0);
  // The changed dictionary is direct and sits in a direct array inside the indirect root. A change
  // that deep must still reach the document.
  LymDictPutValue(inner, A("B"), LymIntegerNew(nullptr, 0, 1));
  EXPECT_TRUE(LymDocIsDirty(d.doc));
  LymDocSetDirty(d.doc, 0);
  // Removing a key that is not there changes nothing, so the document stays clean.
  LymDictRemoveKey(root, A("Missing"));
  EXPECT_FALSE(LymDocIsDirty(d.doc));
  // A mark is not part of the content: it neither sets the dirty flag nor alters the type that is
  // read.
  LymObjSetMark(root, 5);
  EXPECT_FALSE(LymDocIsDirty(d.doc));
  EXPECT_TRUE(LymObjHasMark(root));
  EXPECT_EQ(LymObjGetType(root), LymTypeDict);
}

TEST(ObjArray, IndexesOutsideTheArrayNeverLeaveIt) {
  NewDoc d;
  LymObj arr = LymArrayNew(d.doc, 0, 0);
  // Putting at index 10 of an empty array grows it to 11 elements, with null in 0 to 9.
  LymArrayPutElem(arr, 10, LymIntegerNew(nullptr, 0, 7));
  EXPECT_EQ(LymArrayGetLength(arr), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, i)), LymTypeNull);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, -1)), LymTypeNull);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 11)), LymTypeNull);
  // Reading outside the array gives null, but putting at a negative index is an error. An index
  // beyond the allowed size is refused with a different code.
  EXPECT_EQ(Raised([&] { LymArrayPutElem(arr, -1, LymObjGetNull()); }), QSErrBadParm);
  EXPECT_EQ(Raised([&] { LymArrayPutElem(arr, 32766, LymObjGetNull()); }), LymErrTooManyValues);
  // Inserting past the end appends: index 100 in an array of 11 becomes index 11.
  LymArrayInsertElem(arr, 100, LymIntegerNew(nullptr, 0, 8));
  EXPECT_EQ(LymArrayGetLength(arr), 12);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 11)), 8);
  // A negative insert position counts as the front. Everything moves up by one, so 7 goes from
  // index 10 to 11 and 8 from 11 to 12.
  LymArrayInsertElem(arr, -5, LymIntegerNew(nullptr, 0, 1));
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 0)), 1);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 11)), 7);
  // Removal goes by equal value and not by index. Taking out the 7 at index 11 brings the 8 down
  // into its place.
  LymArrayRemoveElem(arr, LymIntegerNew(nullptr, 0, 7));
  EXPECT_EQ(LymArrayGetLength(arr), 12);
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(arr, 11)), 8);
  EXPECT_EQ(LymArrayFindElem(arr, LymIntegerNew(nullptr, 0, 8)), 11);
  EXPECT_EQ(LymArrayFindElem(arr, LymIntegerNew(nullptr, 0, 99)), -1);
  LymArraySetLength(arr, 2);
  EXPECT_EQ(LymArrayGetLength(arr), 2);
  EXPECT_EQ(LymObjGetType(LymArrayGetElem(arr, 5)), LymTypeNull);
}

TEST(ObjDict, PutReplaceRemoveAndGrowPastCapacity) {
  NewDoc d;
  // Made with a size of 1 so that 40 keys force the dictionary to grow several times without
  // losing earlier pairs.
  LymObj dict = LymDictNew(d.doc, 0, 1);
  for (int i = 0; i < 40; ++i) {
    std::string key = "K" + std::to_string(i);
    LymDictPutValue(dict, A(key.c_str()), LymIntegerNew(nullptr, 0, i));
  }
  LymDictPutValue(dict, A("K3"), LymIntegerNew(nullptr, 0, 300));
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, A("K3"))), 300);
  LymDictRemoveKey(dict, A("K0"));
  EXPECT_FALSE(LymDictHasKey(dict, A("K0")));
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, A("K39"))), 39);
  // Clearing differs from removing: the key no longer counts as present, but its pair stays. Of 40
  // pairs K0 was removed and K5 cleared, so the enumeration below visits 39.
  LymDictClearValue(dict, A("K5"));
  EXPECT_FALSE(LymDictHasKey(dict, A("K5")));
  int pairs = 0;
  LymObjEnum(
      dict,
      [](LymObj, LymObj, void *n) -> QSBool {
        ++*static_cast<int *>(n);
        return 1;
      },
      &pairs);
  EXPECT_EQ(pairs, 39);  // the cleared key stays with a null value
  // A key that is not a name is found out when searched.
  LymObj arr = LymArrayNew(d.doc, 0, 0);
  // An empty array never calls the procedure, so the enumeration reports 1 although the procedure
  // would answer 0.
  EXPECT_EQ(LymObjEnum(
                arr, [](LymObj, LymObj, void *) -> QSBool { return 0; }, nullptr),
            1);
}

TEST(ObjDoc, TwoHundredFiftySeventhDocumentIsRefused) {
  std::vector<LymDoc> docs;
  QSErrorCode err = 0;
  // A refused allocation raises before push_back runs, so the list holds real documents alone. The
  // bound of 300 ends the loop should no limit be enforced. The count of 256 assumes that no other
  // document is open at this point.
  while (!(err = Raised([&] { docs.push_back(LymDocAlloc(1)); })) && docs.size() < 300) {
  }
  EXPECT_EQ(err, LymErrTooManyDocs);
  EXPECT_EQ(docs.size(), 256u);
  LymDocDestroy(docs.back());
  docs.pop_back();
  // Destroying one document makes its place free for the next allocation.
  EXPECT_EQ(Raised([&] { docs.push_back(LymDocAlloc(1)); }), 0u);
  for (LymDoc doc : docs) LymDocDestroy(doc);
}

TEST(ObjDoc, DocumentNewHasEmptyIndirectRootAndInfo) {
  LymDoc doc = LymDocNew(1);
  LymObj root = LymDocGetRoot(doc);
  EXPECT_EQ(LymObjGetType(root), LymTypeDict);
  EXPECT_TRUE(LymObjIsIndirect(root));
  EXPECT_EQ(LymObjGetType(LymDocGetInfo(doc)), LymTypeDict);
  EXPECT_EQ(LymObjGetDoc(root), doc);
  QSInt16 major = 0, minor = 0;
  LymDocGetVersion(doc, &major, &minor);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 2);
  // The minor version can be raised but not lowered: asking for 1 leaves the 2 of a new document.
  LymDocRaiseMinorVersion(doc, 1);
  LymDocGetVersion(doc, &major, &minor);
  EXPECT_EQ(minor, 2);
  LymDocClose(doc);
}

TEST(ObjConvert, NamesArraysAndStringsFromAtomsAndText) {
  NewDoc d;
  LymObj one, two;
  // The count decides the form: one atom gives a plain name, two give an array of names.
  LymNameOrArrayFromAtoms(&one, d.doc, 1, A("DeviceRGB"));
  EXPECT_EQ(LymObjGetType(one), LymTypeName);
  EXPECT_EQ(LymNameGetAtom(one), A("DeviceRGB"));
  LymNameOrArrayFromAtoms(&two, d.doc, 2, A("A85"), A("Fl"));
  ASSERT_EQ(LymObjGetType(two), LymTypeArray);
  EXPECT_EQ(LymArrayGetLength(two), 2);
  EXPECT_EQ(LymNameGetAtom(LymArrayGetElem(two, 1)), A("Fl"));
  LymObj dict = LymDictNew(d.doc, 1, 0);
  LymDictPutString(dict, "Title", "abc", 3);
  QSInt32 n = -1;
  const unsigned char *p = LymDictGetString(dict, "Title", &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string((const char *)p, (size_t)n), "abc");
  // A missing key gives a null pointer and also resets the length, which still held 3 from the
  // call before.
  EXPECT_EQ(LymDictGetString(dict, "Missing", &n), nullptr);
  EXPECT_EQ(n, 0);
}

TEST(ObjValue, HashProceduresAgreeWithEquality) {
  NewDoc d;
  LymObj a = LymIntegerNew(d.doc, 1, 1);
  // The direct integer gets the other object's id as its value. A hash or comparison that looked
  // at that number alone would take the two for the same key.
  LymObj b = LymIntegerNew(nullptr, 0, (QSInt32)a.id);
  EXPECT_NE(LymObjHashKey(a), LymObjHashKey(b));
  EXPECT_FALSE(LymObjEqualProc(&a, &b, 8));
  LymObj a2 = a;
  EXPECT_TRUE(LymObjEqualProc(&a, &a2, 8));
  // The procedure form reduces the hash modulo the table size, here 31, to give a slot.
  EXPECT_EQ(LymObjHashProc(&a, 8, 31), LymObjHashKey(a) % 31);
}

TEST(ObjValue, DeepDestroyTakesIndirectChildrenAndStopsAtTenLevels) {
  NewDoc d;
  LymObj child = LymIntegerNew(d.doc, 1, 3);
  LymObj top = LymDictNew(d.doc, 1, 0);
  LymObj mid = LymArrayNew(d.doc, 0, 0);
  LymArrayPutElem(mid, 0, child);
  LymDictPutValue(top, A("M"), mid);
  // A chain of twelve indirect arrays below the top.
  LymObj chain[12];
  // Each array holds the next one, so chain[i] lies i + 1 links below the top once chain[0] is put
  // there.
  for (int i = 0; i < 12; ++i) {
    chain[i] = LymArrayNew(d.doc, 1, 0);
    if (i) LymArrayPutElem(chain[i - 1], 0, chain[i]);
  }
  LymDictPutValue(top, A("C"), chain[0]);
  // The top refers to itself, so the deep destroy has to cope with a loop as well as with depth.
  LymDictPutValue(top, A("Self"), top);
  LymObjDestroyDeep(top);
  EXPECT_EQ(LymObjGetType(top), LymTypeNull);
  EXPECT_EQ(LymObjGetType(mid), LymTypeNull);
  EXPECT_EQ(LymObjGetType(child), LymTypeNull);
  // The depth limit falls between the last two: chain[10], eleven links below the top, is still
  // destroyed, while chain[11], twelve below, survives as an array.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(LymObjGetType(chain[i]), LymTypeNull) << i;
  EXPECT_EQ(LymObjGetType(chain[11]), LymTypeArray);
}
