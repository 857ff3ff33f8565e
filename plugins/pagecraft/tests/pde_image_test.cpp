// Image elements: decoded lengths and their limits, inline images read and
// built, attribute records, filter lists, the data of each form, data
// replaced, copies, boxes, resources, and an inline image turned into an
// XObject of a document.
#include "pde_image.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "pc_test_docs.h"
#include "pde_clip.h"
#include "pde_colorspace.h"
#include "pde_rescache.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_stream_kinds.h"

namespace {

using pctest::A;
using pctest::F;
using pctest::ReadAll;

// Checks image elements against tables of cases, using small dictionaries, streams and sample
// buffers made in memory. Images come from three makers, PDEImageCreate, PDEImageCreateInline and
// PDEImageCreateFromLymObj, and are then asked for attributes, lengths, filters and data, or
// changed, copied and converted. Expected failures go through Raised, which gives the error code
// to compare. The tests own what they create: colour spaces, clips and images are released by
// hand, and counts of references and live objects are checked in places.
const QSFixedMatrix kIdentity = {F(1), 0, 0, F(1), 0, 0};

// A repeatable pattern, different for each small seed: seed 1 starts 13, 20, 27 and seed 2 starts
// 26, 33, 40. Replaced data can so be told from the data before it.
std::string Bytes(size_t n, int seed = 1) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = (char)((i * 7 + (size_t)seed * 13) & 0xFF);
  return b;
}

PDEImageAttrs Attrs(QSUns32 flags, QSInt32 w, QSInt32 h, QSInt32 bpc) {
  // Zeroed first, so the decode array is all zero unless a test fills it.
  PDEImageAttrs a = {};
  a.flags = flags;
  a.width = w;
  a.height = h;
  a.bitsPerComponent = bpc;
  return a;
}

// A filter list of names without parameters.
std::vector<char> Filters(std::initializer_list<const char *> names) {
  // Sized for at least one entry, so that an empty list is still a whole PDEFilterArray to read
  // the count from.
  std::vector<char> block(PDEFilterArraySize(names.size() ? names.size() : 1));
  auto *list = reinterpret_cast<PDEFilterArray *>(block.data());
  list->numFilters = (QSInt32)names.size();
  QSInt32 i = 0;
  for (const char *name : names) {
    // Null objects stand for "no parameters"; zero bytes from the vector alone are not relied on
    // for that.
    list->spec[i].decodeParms = list->spec[i].encodeParms = LymObjGetNull();
    list->spec[i++].filterName = A(name);
  }
  return block;
}
// Only a view: the block must live as long as the pointer is used.
const PDEFilterArray *List(const std::vector<char> &block) {
  return reinterpret_cast<const PDEFilterArray *>(block.data());
}

class PDEImageTest : public pctest::DocTest {
 protected:
  // An image dictionary of width w, height h, 8 bits per component, RGB.
  LymObj RGBDict(QSInt32 w, QSInt32 h) {
    return Dict({{"Type", N("XObject")},
                 {"Subtype", N("Image")},
                 {"Width", I(w)},
                 {"Height", I(h)},
                 {"BitsPerComponent", I(8)},
                 {"ColorSpace", N("DeviceRGB")}});
  }
  PDEColorSpace Space(const char *name) { return PDEColorSpaceCreateFromName(A(name)); }
  // An Indexed space over RGB with two entries.
  PDEColorSpace IndexedSpace() {
    // The highest index is 1, so the palette is two entries of three bytes, red and blue. The
    // length 6 is needed because of the zero bytes inside.
    LymObj cs = Arr({N("Indexed"), N("DeviceRGB"), I(1), Str(std::string("\xff\0\0\0\0\xff", 6))});
    return PDEColorSpaceCreateFromLymObj(&cs);
  }
  // A built image without data.
  PDEImage Built(const PDEImageAttrs &a, PDEColorSpace space) {
    // Enough for questions answered from the attributes, such as length, box and resources; asking
    // such an image for its data raises an error.
    return PDEImageCreate(&a, sizeof a, &kIdentity, 0, space, nullptr, nullptr, nullptr, nullptr, 0);
  }
  // PDEImageGetData is not told the size of the buffer, so length must be at least what the image
  // will write: the decoded length, or the stored length for encoded data.
  std::string Data(PDEImage image, QSInt32 length) {
    std::string out((size_t)length, '\0');
    PDEImageGetData(image, 0, out.data());
    return out;
  }
};

// A row is width * components * bits, rounded up to whole bytes, and the length is that times the
// height. A 9-pixel mask takes 2 bytes a row, so 6 for three rows; CMYK at 1 bit and 3 wide has 12
// bits, again 2 bytes, so 8 for four rows.
TEST_F(PDEImageTest, DecodedLengthsForEveryDepthAndSpaceAndTheirLimits) {
  const struct Case {
    const char *name;
    const char *space;  // "indexed", "mask" or a family name
    QSInt32 bpc, width, height;
    // The limit is 0x7FFFFFFF. 50000000 RGB pixels at 16 bits are 2400000000 bits, past a signed
    // 32-bit number, yet only 300000000 bytes, which is allowed. 0x40000000 * 2 is one byte too
    // many.
    QSInt32 length;
    QSErrorCode error;
  } cases[] = {
      {"8 x 2 RGB at 8 bits", "DeviceRGB", 8, 8, 2, 48, 0},
      {"a 9-pixel mask has rows of 2 bytes", "mask", 1, 9, 3, 6, 0},
      {"gray 1 bit, 8 wide", "DeviceGray", 1, 8, 1, 1, 0},
      {"gray 2 bits, 3 wide", "DeviceGray", 2, 3, 2, 2, 0},
      {"gray 4 bits, 3 wide", "DeviceGray", 4, 3, 2, 4, 0},
      {"RGB 16 bits", "DeviceRGB", 16, 5, 1, 30, 0},
      {"CMYK 8 bits", "DeviceCMYK", 8, 10, 10, 400, 0},
      {"CMYK 1 bit, rows padded", "DeviceCMYK", 1, 3, 4, 8, 0},
      {"indexed 4 bits", "indexed", 4, 5, 2, 6, 0},
      {"zero width", "DeviceRGB", 8, 0, 5, 0, 0},
      {"a row past 32 bits of bits", "DeviceRGB", 16, 50000000, 1, 300000000, 0},
      {"the largest length", "DeviceGray", 8, 0x7FFFFFFF, 1, 0x7FFFFFFF, 0},
      {"one byte past it", "DeviceGray", 8, 0x40000000, 2, 0, QSErrArrayTooBig},
      {"rows times height past it", "DeviceRGB", 8, 40000, 40000, 0, QSErrArrayTooBig},
      {"widest at 32 bits", "DeviceCMYK", 32, 0x7FFFFFFF, 0x7FFFFFFF, 0, QSErrArrayTooBig},
      {"negative width", "DeviceRGB", 8, -1, 2, 0, PDErrContentBadImage},
      {"negative bits", "DeviceGray", -8, 2, 2, 0, PDErrContentBadImage},
      {"a family of unknown size", "Mystery", 8, 2, 2, 0, 0x2007002C},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bool mask = std::strcmp(c.space, "mask") == 0;
    // A mask is built with a DeviceGray space too; it is the flag in the attributes, not the
    // space, that marks it.
    PDEColorSpace space = std::strcmp(c.space, "indexed") == 0 ? IndexedSpace() : Space(mask ? "DeviceGray" : c.space);
    PDEImage image = Built(Attrs(mask ? kPDEImageIsMask : 0, c.width, c.height, c.bpc), space);
    QSInt32 length = -1;
    // The build above stands outside Raised: bad sizes and unknown families are accepted there and
    // refused only when the length is asked for.
    EXPECT_EQ(Raised([&] { length = PDEImageGetDataLen(image); }), c.error);
    if (!c.error) {
      EXPECT_EQ(length, c.length);
    }
    PDERelease(image);
    PDERelease(space);
  }
}

// The expected length is worked out from the dictionary, under short or full keys, and must equal
// the given one exactly. The mask has no bit depth in its dictionary and counts as 1 bit: 9 wide
// is 2 bytes a row, 4 for two rows.
TEST_F(PDEImageTest, InlineImagesAreTakenOnlyWithTheirDecodedLength) {
  const struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> keys;  // values: a name "/N", an integer, "true"
    QSInt32 length;
    QSErrorCode error;
    QSUns32 flags;
  } cases[] = {
      {"2 x 2 gray with 4 bytes", {{"W", "2"}, {"H", "2"}, {"BPC", "8"}, {"CS", "/G"}}, 4, 0, 0},
      {"2 x 2 gray with 5 bytes", {{"W", "2"}, {"H", "2"}, {"BPC", "8"}, {"CS", "/G"}}, 5, QSErrBadParm, 0},
      {"2 x 2 gray with 3 bytes", {{"W", "2"}, {"H", "2"}, {"BPC", "8"}, {"CS", "/G"}}, 3, QSErrBadParm, 0},
      {"full keys",
       {{"Width", "3"}, {"Height", "1"}, {"BitsPerComponent", "8"}, {"ColorSpace", "/DeviceRGB"}},
       9,
       0,
       0},
      {"a mask, 9 wide",
       {{"W", "9"}, {"H", "2"}, {"IM", "true"}, {"I", "true"}},
       4,
       0,
       kPDEImageIsMask | kPDEImageInterpolate},
      {"CMYK abbreviated", {{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/CMYK"}}, 4, 0, 0},
      {"a colour space of unknown size", {{"W", "1"}, {"H", "1"}, {"BPC", "8"}, {"CS", "/CS0"}}, 1, 0x2007002C, 0},
      {"negative height", {{"W", "1"}, {"H", "-2"}, {"BPC", "8"}, {"CS", "/G"}}, 0, PDErrContentBadImage, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj dict = LymDictNew(doc, 0, 6);
    for (const auto &[key, value] : c.keys) {
      // Turns the table's text into objects: "/G" becomes the name G, "true" a boolean, and the
      // rest goes through stoi, so "-2" is a negative height.
      LymObj v = value[0] == '/'                   ? N(value + 1)
                 : std::strcmp(value, "true") == 0 ? LymBooleanNew(doc, 0, 1)
                                                   : I(std::stoi(value));
      LymDictPutValue(dict, A(key), v);
    }
    const std::string data = Bytes((size_t)c.length);
    PDEImage image = nullptr;
    EXPECT_EQ(Raised([&] { image = PDEImageCreateInline(&dict, &kIdentity, nullptr, nullptr, data.data(), c.length); }),
              c.error);
    if (c.error) {
      // An error leaves the call before the assignment, so the variable still holds the null it
      // started with.
      EXPECT_EQ(image, nullptr);
      continue;
    }
    EXPECT_EQ(PDEImageGetDataLen(image), c.length);
    EXPECT_FALSE(PDEImageIsLymObj(image));
    EXPECT_FALSE(PDEImageDataIsEncoded(image, nullptr));
    EXPECT_TRUE(Data(image, c.length) == data);
    PDEImageAttrs a;
    PDEImageGetAttrs(image, &a, sizeof a);
    EXPECT_EQ(a.flags, c.flags);
    // The stream call is refused for an inline image; its data are reached through PDEImageGetData
    // only.
    EXPECT_EQ(Raised([&] { PDEImageGetDataStm(image, 0); }), QSErrBadParm);
    PDERelease(image);
  }
}

TEST_F(PDEImageTest, AttributesOfReadImages) {
  PDEColorSpace indexed = IndexedSpace();
  // Fetched before the table is built, because one of its rows uses this object as the ColorSpace
  // value.
  LymObj indexedObj;
  PDEColorSpaceGetLymObj(indexed, &indexedObj);
  const struct Case {
    const char *name;
    LymObj dict;
    bool xobject;
    // A decode array counts two values per component and the rest stay zero: the mask keeps 1 0 of
    // its 1 0 1 0, RGB takes all six. A mask whose dictionary names no depth reports 0 bits.
    PDEImageAttrs want;
    bool noSpace;  // PDEImageGetColorSpace answers null
  } cases[] = {
      {"a mask takes two decode values of four",
       Dict({{"W", I(9)}, {"H", I(2)}, {"IM", LymBooleanNew(doc, 0, 1)}, {"D", Arr({I(1), I(0), I(1), I(0)})}}),
       false,
       {kPDEImageIsMask | kPDEImageHaveDecode, 9, 2, 0, {F(1), 0}},
       true},  // read without a colour to paint with
      {"an XObject mask under its full key",
       Dict({{"Width", I(4)}, {"Height", I(4)}, {"ImageMask", LymBooleanNew(doc, 0, 1)}}),
       true,
       {kPDEImageIsLymObj | kPDEImageIsMask, 4, 4, 0, {}},
       true},
      {"indexed, decode of one component",
       Dict({{"Width", I(5)},
             {"Height", I(2)},
             {"BitsPerComponent", I(4)},
             {"ColorSpace", indexedObj},
             {"Decode", Arr({I(15), I(0)})}}),
       true,
       {kPDEImageIsLymObj | kPDEImageIsIndexed | kPDEImageHaveDecode, 5, 2, 4, {F(15), 0}},
       false},
      {"RGB decode of six, interpolated",
       Dict({{"W", I(1)},
             {"H", I(1)},
             {"BPC", I(8)},
             {"CS", N("RGB")},
             {"I", LymBooleanNew(doc, 0, 1)},
             {"Decode", Arr({I(1), I(0), I(1), I(0), I(1), I(0)})}}),
       false,
       {kPDEImageInterpolate | kPDEImageHaveDecode, 1, 1, 8, {F(1), 0, F(1), 0, F(1), 0}},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PDEImage image;
    if (c.xobject) {
      // 64 bytes, more than either XObject row needs: the 4 x 4 mask decodes to 4 and the Indexed
      // image to 6. Unlike inline data, a stream need not match exactly.
      LymObj s = Stream(c.dict, Bytes((size_t)PDEImageDecodedLength(1, 8, 64, 1)));
      image = PDEImageCreateFromLymObj(&s, &kIdentity, nullptr, nullptr);
    } else {
      // Inline data must have the exact length, so it is worked out from the expected attributes,
      // with a reported depth of 0 read as 1 bit: 4 bytes for the mask, 3 for the RGB pixel.
      const std::string data = Bytes((size_t)PDEImageDecodedLength(
          c.want.flags & kPDEImageIsMask ? 1 : 3, c.want.bitsPerComponent ? c.want.bitsPerComponent : 1, c.want.width,
          c.want.height));
      image = PDEImageCreateInline(&c.dict, &kIdentity, nullptr, nullptr, data.data(), (QSInt32)data.size());
    }
    PDEImageAttrs a;
    PDEImageGetAttrs(image, &a, sizeof a);
    EXPECT_EQ(a.flags, c.want.flags);
    EXPECT_EQ(a.width, c.want.width);
    EXPECT_EQ(a.height, c.want.height);
    EXPECT_EQ(a.bitsPerComponent, c.want.bitsPerComponent);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(a.decode[i], c.want.decode[i]) << i;
    EXPECT_EQ(PDEImageGetColorSpace(image) == nullptr, c.noSpace);
    // Cut short, and past the record: the rest zero.
    unsigned char buffer[2 * sizeof(PDEImageAttrs)];
    std::memset(buffer, 0xAB, sizeof buffer);
    PDEImageGetAttrs(image, buffer, 4);
    EXPECT_EQ(std::memcmp(buffer, &a, 4), 0);
    // A size of 4 must write four bytes and no more; the filler value would be gone otherwise.
    EXPECT_EQ(buffer[4], 0xAB);
    std::memset(buffer, 0xAB, sizeof buffer);
    PDEImageGetAttrs(image, buffer, sizeof buffer);
    EXPECT_EQ(std::memcmp(buffer, &a, sizeof a), 0);
    // When the caller's size is larger than the record, the surplus is cleared, so an extended
    // record would read as zeros there.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer) + sizeof a, sizeof a), std::string(sizeof a, '\0'));
    PDERelease(image);
  }
  PDERelease(indexed);
}

TEST_F(PDEImageTest, FilterListsOfXObjectsAndBuiltImages) {
  // How DecodeParms is given: not at all, as one dictionary outside an array, or as an array whose
  // first element is null and second a dictionary.
  enum Parms { kNone, kBare, kSecond };
  const struct Case {
    const char *name;
    std::vector<const char *> filter;  // empty: none; "5": not a name
    bool array;
    Parms parms;
    std::vector<bool> withParms;
  } cases[] = {
      {"a name", {"FlateDecode"}, false, kNone, {false}},
      {"a name with parameters", {"FlateDecode"}, false, kBare, {true}},
      {"two in order", {"ASCII85Decode", "FlateDecode"}, true, kNone, {false, false}},
      {"two, parameters for the second", {"ASCIIHexDecode", "FlateDecode"}, true, kSecond, {false, true}},
      {"an array of one, parameters bare", {"FlateDecode"}, true, kBare, {true}},
      {"none", {}, false, kNone, {}},
      {"not a name", {"5"}, false, kNone, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj dict = RGBDict(1, 1);
    if (c.array) {
      LymObj names = LymArrayNew(doc, 0, 2);
      // Putting an element at the current length appends it, which keeps the filters in the order
      // of the table.
      for (const char *f : c.filter) LymArrayPutElem(names, LymArrayGetLength(names), N(f));
      LymDictPutValue(dict, A("Filter"), names);
    } else if (!c.filter.empty()) {
      // The text "5" stands for an integer, to give a Filter of the wrong type.
      LymDictPutValue(dict, A("Filter"), std::strcmp(c.filter[0], "5") == 0 ? I(5) : N(c.filter[0]));
    }
    auto parms = [&] { return Dict({{"Predictor", I(15)}, {"Columns", I(4)}}); };
    if (c.parms == kBare) LymDictPutValue(dict, A("DecodeParms"), parms());
    if (c.parms == kSecond) LymDictPutValue(dict, A("DecodeParms"), Arr({LymObjGetNull(), parms()}));
    // A Filter that is not a name is expected to read as no filter at all, not as an error.
    const std::vector<const char *> names =
        c.filter.size() == 1 && !std::strcmp(c.filter[0], "5") ? std::vector<const char *>{} : c.filter;
    // Held as given: the filters are not run here.
    QSStream source = QSMemStreamOpen("abc", 3);
    LymObj s = LymStreamNew(doc, 1, source, -1, 0, dict, LymObjGetNull(), -1);
    QSStreamClose(source);
    PDEImage image = PDEImageCreateFromLymObj(&s, &kIdentity, nullptr, nullptr);
    // Without a list the call only counts; the answer then sizes the block for the second call.
    const QSInt32 n = PDEImageGetFilterArray(image, nullptr);
    ASSERT_EQ(n, (QSInt32)names.size());
    // Filled with a non-zero byte so that a field left unwritten shows, with room for one entry
    // beyond those expected.
    std::vector<char> block(PDEFilterArraySize(n + 1), '\x5A');
    auto *list = reinterpret_cast<PDEFilterArray *>(block.data());
    EXPECT_EQ(PDEImageGetFilterArray(image, list), n);
    EXPECT_EQ(list->numFilters, n);
    for (QSInt32 i = 0; i < n; ++i) {
      EXPECT_EQ(QSAtomGetString(list->spec[i].filterName), std::string(names[i]));
      // Parameters must land on the right filter: with kSecond the first entry has null and the
      // second the dictionary.
      EXPECT_EQ(LymObjGetType(list->spec[i].decodeParms), c.withParms[i] ? LymTypeDict : LymTypeNull);
      EXPECT_EQ(LymObjGetType(list->spec[i].encodeParms), LymTypeNull);
    }
    // An XObject's data are never the element's encoded data.
    EXPECT_FALSE(PDEImageDataIsEncoded(image, nullptr));
    PDERelease(image);
  }

  PDEColorSpace rgb = Space("DeviceRGB");
  const PDEImageAttrs a = Attrs(0, 1, 1, 8);
  for (size_t count : {0u, 1u, 2u}) {
    SCOPED_TRACE(count);
    std::vector<char> block = count == 0   ? Filters({})
                              : count == 1 ? Filters({"FlateDecode"})
                                           : Filters({"ASCIIHexDecode", "FlateDecode"});
    PDEImage image = PDEImageCreate(&a, sizeof a, &kIdentity, 0, rgb, nullptr, List(block), nullptr, nullptr, 0);
    std::vector<char> out(PDEFilterArraySize(3), '\x5A');
    auto *list = reinterpret_cast<PDEFilterArray *>(out.data());
    EXPECT_EQ(PDEImageGetFilterArray(image, list), (QSInt32)count);
    EXPECT_EQ(list->numFilters, (QSInt32)count);
    if (count) {
      // The list comes back byte for byte as given, null parameters included. An empty list has no
      // entries to compare, so there only the count is checked.
      EXPECT_EQ(std::memcmp(out.data(), block.data(), PDEFilterArraySize(count)), 0);
    }
    PDERelease(image);
  }
  PDERelease(rgb);
}

// Decoded data need at least 4 * 3 * 2 = 24 bytes: a surplus is cut off and a shortage raises an
// error. Encoded data are stored at whatever length the caller says, since their size does not
// follow from the attributes.
TEST_F(PDEImageTest, BuiltImagesTakeTheCallersLengthAndNoMore) {
  PDEColorSpace rgb = Space("DeviceRGB");
  const PDEImageAttrs a = Attrs(0, 4, 2, 8);  // 24 decoded bytes
  const struct Case {
    const char *name;
    QSUns32 flags;
    size_t given;  // bytes the caller holds and says
    bool stream;   // handed as a source stream instead
    QSErrorCode error;
    QSInt32 stored;  // bytes GetData answers
    bool encoded;
  } cases[] = {
      {"decoded, exact", 0, 24, false, 0, 24, false},
      {"decoded, more than needed", 0, 30, false, 0, 24, false},
      {"decoded, one short", 0, 23, false, PDErrContentShortImageData, 0, false},
      {"encoded, 100 bytes", kPDEImageEncodedData, 100, false, 0, 100, true},
      {"encoded, 5 bytes", kPDEImageEncodedData, 5, false, 0, 5, true},
      {"a stream, exact", 0, 24, true, 0, 24, false},
      {"a stream, longer", 0, 40, true, 0, 24, false},
      {"a stream, short", 0, 10, true, PDErrContentShortImageData, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The caller's bytes, exactly as many as said: reading past them is a
    // fault the sanitizers report.
    const std::string bytes = Bytes(c.given, 3);
    std::vector<char> exact(bytes.begin(), bytes.end());
    QSStream source = c.stream ? QSMemStreamOpen(exact.data(), (QSInt32)exact.size()) : nullptr;
    PDEImage image = nullptr;
    EXPECT_EQ(Raised([&] {
                // Either the source stream or the pointer is given, never both; the length goes
                // along in both cases.
                image = PDEImageCreate(&a, sizeof a, &kIdentity, c.flags, rgb, nullptr, nullptr, source,
                                       c.stream ? nullptr : exact.data(), (QSInt32)exact.size());
              }),
              c.error);
    // The test still owns the source, also after an error. It is closed before the data are read
    // back, so the image must have taken its bytes during the build.
    if (source) QSStreamClose(source);
    if (c.error) continue;
    QSInt32 encodedLength = -1;
    EXPECT_EQ(PDEImageDataIsEncoded(image, &encodedLength), c.encoded);
    if (c.encoded) {
      EXPECT_EQ(encodedLength, (QSInt32)c.given);
    }
    // This is the decoded length even when 100 or 5 encoded bytes are stored. A buffer for encoded
    // data must therefore be sized by the length from PDEImageDataIsEncoded.
    EXPECT_EQ(PDEImageGetDataLen(image), 24);
    EXPECT_TRUE(Data(image, c.stored) == bytes.substr(0, (size_t)c.stored));
    // The copy of an encoded image is encoded too, with the same length.
    PDEImage copy = PDEElementCopy(image, 0);
    QSInt32 copyLength = -1;
    EXPECT_EQ(PDEImageDataIsEncoded(copy, &copyLength), c.encoded);
    // Both variables start at -1, so the comparison also holds good for decoded images, where no
    // length is expected.
    EXPECT_EQ(copyLength, encodedLength);
    EXPECT_TRUE(Data(copy, c.stored) == bytes.substr(0, (size_t)c.stored));
    PDERelease(copy);
    PDERelease(image);
  }
  // Nothing stored: no data to give.
  PDEImage empty = Built(a, rgb);
  char buffer[24];
  EXPECT_EQ(Raised([&] { PDEImageGetData(empty, 0, buffer); }), QSErrBadParm);
  PDERelease(empty);
  // A built image cannot do without a colour space.
  EXPECT_EQ(Raised([&] { Built(a, nullptr); }), QSErrBadParm);
  // A filter count past what a list can hold, and one that would wrap a
  // 32-bit size.
  for (QSInt32 count : {3276 + 1, 214748365}) {
    std::vector<char> block = Filters({"FlateDecode"});
    // The block has room for one entry only, so the count must be refused before the entries it
    // promises are read.
    reinterpret_cast<PDEFilterArray *>(block.data())->numFilters = count;
    EXPECT_EQ(
        Raised([&] { PDEImageCreate(&a, sizeof a, &kIdentity, 0, rgb, nullptr, List(block), nullptr, nullptr, 0); }),
        QSErrArrayTooBig)
        << count;
  }
  // A dictionary with all the right keys is still refused, as is a null pointer: only a stream
  // will do.
  LymObj notStream = RGBDict(1, 1);
  for (const LymObj *o : std::vector<const LymObj *>{nullptr, &notStream})
    EXPECT_EQ(Raised([&] { PDEImageCreateFromLymObj(o, &kIdentity, nullptr, nullptr); }), QSErrBadParm);
  PDERelease(rgb);
}

// The image refers to the stream object rather than to a copy, so changes to its dictionary show
// at once. Replacing the data puts another stream in its place.
TEST_F(PDEImageTest, XObjectDataAndItsStreams) {
  const std::string samples = Bytes(4 * 3 * 3, 5);
  LymObj dict = RGBDict(4, 3);
  LymDictPutValue(dict, A("Filter"), N("FlateDecode"));
  LymObj s = Stream(dict, samples);
  PDEImage image = PDEImageCreateFromLymObj(&s, &kIdentity, nullptr, nullptr);
  EXPECT_TRUE(PDEImageIsLymObj(image));
  LymObj got;
  PDEImageGetLymObj(image, &got);
  EXPECT_TRUE(LymObjEqual(got, s));
  EXPECT_EQ(PDEImageGetDataLen(image), 36);
  EXPECT_TRUE(Data(image, 36) == samples);
  EXPECT_TRUE(ReadAll(PDEImageGetDataStm(image, 0)) == samples);
  EXPECT_EQ(QSAtomGetString(PDEColorSpaceGetName(PDEImageGetColorSpace(image))), std::string("DeviceRGB"));

  // A dictionary that promises more rows than the stream holds.
  LymDictPutValue(s, A("Height"), I(4));
  std::string buffer(48, '\0');
  EXPECT_EQ(Raised([&] { PDEImageGetData(image, 0, buffer.data()); }), PDErrContentShortImageData);
  // Put back because the streams made below take over the dictionary, and their data are 36 bytes
  // again.
  LymDictPutValue(s, A("Height"), I(3));

  // Replaced through a list of two filters, one filter, and none (the old
  // Filter kept); the rest of the dictionary stays.
  const struct Case {
    const char *name;
    std::vector<char> filters;
    bool list;
    LymObjType filterType;
    const char *first;
  } cases[] = {
      {"two filters", Filters({"ASCIIHexDecode", "FlateDecode"}), true, LymTypeArray, "ASCIIHexDecode"},
      {"one filter", Filters({"ASCII85Decode"}), true, LymTypeName, "ASCII85Decode"},
      {"no list keeps the last Filter", {}, false, LymTypeName, "ASCII85Decode"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string next = Bytes(36, 9);
    QSStream source = QSMemStreamOpen(next.data(), (QSInt32)next.size());
    PDEImageSetDataStm(image, 0, c.list ? List(c.filters) : nullptr, source);
    // Closed before the data are read back, so the new stream must not lean on the source.
    QSStreamClose(source);
    PDEImageGetLymObj(image, &got);
    // The element now names a new stream; the caller's s is left as it was.
    EXPECT_FALSE(LymObjEqual(got, s));
    LymObj filter = LymDictGetValue(got, A("Filter"));
    ASSERT_EQ(LymObjGetType(filter), c.filterType);
    LymObj first = c.filterType == LymTypeArray ? LymArrayGetElem(filter, 0) : filter;
    EXPECT_EQ(QSAtomGetString(LymNameGetAtom(first)), std::string(c.first));
    // The size entries come over from the old dictionary, without which the length below could not
    // be 36.
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(got, A("Width"))), 4);
    EXPECT_EQ(PDEImageGetDataLen(image), 36);
    EXPECT_TRUE(Data(image, 36) == next);
  }
  // Samples through SetData: encoded through the Filter the stream has.
  const std::string last = Bytes(36, 11);
  // The length argument is 0, yet 36 bytes are taken: for decoded data the count comes from the
  // image's own attributes.
  PDEImageSetData(image, 0, last.data(), 0);
  PDEImageGetLymObj(image, &got);
  EXPECT_TRUE(Data(image, 36) == last);
  EXPECT_EQ(QSAtomGetString(LymNameGetAtom(LymDictGetValue(got, A("Filter")))), std::string("ASCII85Decode"));
  PDERelease(image);
}

TEST_F(PDEImageTest, InlineDataReplacedEncodedAndDecoded) {
  PDEColorSpace gray = Space("DeviceGray");
  const PDEImageAttrs a = Attrs(0, 3, 2, 8);
  const std::string first = Bytes(6, 1);
  PDEImage image = PDEImageCreate(&a, sizeof a, &kIdentity, 0, gray, nullptr, nullptr, nullptr, first.data(), 6);
  const std::string encoded = Bytes(17, 2);
  // 17 bytes for an image that decodes to 3 * 2 = 6: encoded data are kept at the length given,
  // without being decoded or checked against the size.
  PDEImageSetData(image, kPDEImageEncodedData, encoded.data(), 17);
  QSInt32 length = 0;
  EXPECT_TRUE(PDEImageDataIsEncoded(image, &length));
  EXPECT_EQ(length, 17);
  EXPECT_TRUE(Data(image, 17) == encoded);
  const std::string plain = Bytes(6, 3);
  // The 99 is far more than plain holds. Decoded data use the length from the attributes, 6, so
  // nothing is read beyond it.
  PDEImageSetData(image, 0, plain.data(), 99);
  EXPECT_FALSE(PDEImageDataIsEncoded(image, &length));
  EXPECT_TRUE(Data(image, 6) == plain);
  // A missing source is an error and does not clear the data.
  EXPECT_EQ(Raised([&] { PDEImageSetDataStm(image, 0, nullptr, nullptr); }), QSErrBadParm);
  PDERelease(image);
  PDERelease(gray);
}

// The box is that of the unit square sent through the matrix. In the last row (1, 0) goes to (5,
// 35) and (0, 1) to (-35, 5), so the box runs from -35 to 5 across and from 5 to 35 upward.
TEST_F(PDEImageTest, BoxesFollowTheMatrix) {
  PDEColorSpace gray = Space("DeviceGray");
  const PDEImageAttrs a = Attrs(0, 1, 1, 8);
  const struct Case {
    QSFixedMatrix m;
    QSFixedRect box;  // left, top, right, bottom
  } cases[] = {
      {{F(100), 0, 0, F(50), F(10), F(20)}, {F(10), F(70), F(110), F(20)}},
      {{F(-100), 0, 0, F(-50), F(10), F(20)}, {F(-90), F(20), F(10), F(-30)}},
      {{0, F(30), F(-40), 0, F(5), F(5)}, {F(-35), F(35), F(5), F(5)}},
  };
  for (const Case &c : cases) {
    PDEImage image = PDEImageCreate(&a, sizeof a, &c.m, 0, gray, nullptr, nullptr, nullptr, nullptr, 0);
    QSFixedRect box;
    PDEElementGetBBox(image, &box);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
    // The box must follow a matrix set later as well; the identity brings back the unit square.
    PDEElementSetMatrix(image, &kIdentity);
    PDEElementGetBBox(image, &box);
    EXPECT_EQ(box.right, F(1));
    EXPECT_EQ(box.top, F(1));
    PDERelease(image);
  }
  PDERelease(gray);
}

// Enumeration callback: records each resource and answers false once two are held, which lets the
// test see whether the walk stops and reports it.
QSBool QSCALL Collect(PDEObject resource, PDEObject, void *clientData) {
  auto *seen = static_cast<std::vector<PDEObject> *>(clientData);
  seen->push_back(resource);
  return seen->size() < 2;  // stops after the second
}

// An XObject image names itself as a resource first. Otherwise only a space that needs an entry,
// here Lab, is named, while device spaces and Indexed over one are not. The ExtGState of the
// graphics state comes last.
TEST_F(PDEImageTest, CopiesAndResources) {
  LymObj lab = Arr({N("Lab"), Dict({{"WhitePoint", Arr({I(1), I(1), I(1)})}})});
  PDEColorSpace labSpace = PDEColorSpaceCreateFromLymObj(&lab);
  PDEColorSpace indexed = IndexedSpace();
  PDEColorSpace rgb = Space("DeviceRGB");
  LymObj s = Stream(RGBDict(1, 1), "abc");
  LymObj gsDict = Dict({{"LW", I(2)}});
  PDEExtGState ext = PDEExtGStateCreate(&gsDict);
  PDEColorValue color = {{F(0.5)}, nullptr};
  const PDEImageAttrs plain = Attrs(0, 1, 1, 8), toXObject = Attrs(kPDEImageIsLymObj, 1, 1, 8);
  const std::string three = "xyz";
  const struct Case {
    const char *name;
    PDEImage image;
    std::vector<PDEObject> resources;  // before the ExtGState
  } cases[] = {
      {"XObject", PDEImageCreateFromLymObj(&s, &kIdentity, nullptr, nullptr), {}},
      {"built to become an XObject",
       PDEImageCreate(&toXObject, sizeof toXObject, &kIdentity, 0, rgb, &color, nullptr, nullptr, three.data(), 3),
       {}},
      {"device space",
       PDEImageCreate(&plain, sizeof plain, &kIdentity, 0, rgb, &color, nullptr, nullptr, nullptr, 0),
       {}},
      {"indexed over a device space", Built(Attrs(0, 1, 1, 8), indexed), {}},
      {"Lab", Built(Attrs(0, 1, 1, 8), labSpace), {labSpace}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PDEObject> want = c.resources;
    // Holds for the image read from a stream and for the one built with kPDEImageIsLymObj, whose
    // rows in the table therefore list no resources of their own.
    if (c.image->kind == kPDEImage && (PDEImageIsLymObj(c.image))) want.insert(want.begin(), c.image);
    // With an ExtGState in its graphics state.
    PDEGraphicState gs;
    PDEDefaultGState(&gs, sizeof gs);
    gs.extGState = ext;
    PDEElementSetGState(c.image, &gs, sizeof gs);
    // The default state came with a reference to its fill space that belongs to the test. It is
    // given back only after the element has taken the state over.
    PDERelease(gs.fillColor.space);
    want.push_back(ext);
    std::vector<PDEObject> seen;
    QSBool done = PDEElementEnumResources(c.image, Collect, &seen);
    if (want.size() > 2) want.resize(2);
    EXPECT_EQ(seen, want);
    // The callback answers false at the second resource, so the walk reports completion only when
    // there is a single one, the ExtGState.
    EXPECT_EQ(done != 0, want.size() < 2);

    // Copies: count 1, same matrix, no graphics state; the clip shared
    // only when asked.
    PDEClip clip = PDEClipCreate();
    PDEElementSetClip(c.image, clip);
    // Flag 2 asks for the clip to be shared; with 0 the copy has none.
    for (QSUns32 flags : {0u, 2u}) {
      PDEImage copy = PDEElementCopy(c.image, flags);
      EXPECT_EQ(copy->refCount, 1u);
      EXPECT_EQ(PDEElementGetClip(copy), flags ? clip : nullptr);
      // A copy has no graphics state even though the original was given one above, so asking for
      // it raises an error.
      EXPECT_EQ(Raised([&] {
                  char buffer[8];
                  PDEElementGetGState(copy, buffer, sizeof buffer);
                }),
                QSErrBadParm);
      EXPECT_EQ(PDEImageIsLymObj(copy), PDEImageIsLymObj(c.image));
      EXPECT_EQ(PDEImageGetDataLen(copy), PDEImageGetDataLen(c.image));
      PDERelease(copy);
    }
    // One reference for the test and one for the image: the copy made with flag 2 has given its
    // own back on release.
    EXPECT_EQ(clip->refCount, 2u);
    PDERelease(clip);
    PDERelease(c.image);
  }
  PDERelease(ext);
  PDERelease(rgb);
  PDERelease(indexed);
  PDERelease(labSpace);
}

// The makers' objects belong to the fixture's document or to none, and the XObject must belong
// wholly to target. Short inline keys come out as full ones, and entries without a value to state
// are left out.
TEST_F(PDEImageTest, InlineImagesBecomeXObjectsOfADocument) {
  LymDoc target = LymDocNew(0);
  PDEColorSpace rgb = Space("DeviceRGB");
  PDEColorSpace indexed = IndexedSpace();
  const std::string samples = Bytes(6, 4);
  const PDEImageAttrs rgbAttrs = Attrs(kPDEImageInterpolate, 2, 1, 8);
  PDEImageAttrs indexedAttrs = Attrs(kPDEImageHaveDecode, 6, 1, 8);
  // Only the first value is set; the second stays zero, which makes the reversed pair 1 0 for the
  // single component of an Indexed image.
  indexedAttrs.decode[0] = F(1);
  std::vector<char> filters = Filters({"ASCIIHexDecode", "FlateDecode"});
  LymObj maskDict = Dict({{"W", I(9)}, {"H", I(2)}, {"IM", LymBooleanNew(doc, 0, 1)}, {"D", Arr({I(1), I(0)})}});
  const struct Case {
    const char *name;
    PDEImage image;
    const char *space;  // "array" for the Indexed array, null for a mask
    std::vector<double> decode;
    bool filters;
  } cases[] = {
      {"DeviceRGB, interpolated",
       PDEImageCreate(&rgbAttrs, sizeof rgbAttrs, &kIdentity, 0, rgb, nullptr, nullptr, nullptr, samples.data(), 6),
       "DeviceRGB",
       {},
       false},
      {"Indexed with a decode and two filters",
       PDEImageCreate(&indexedAttrs, sizeof indexedAttrs, &kIdentity, 0, indexed, nullptr, List(filters), nullptr,
                      samples.data(), 6),
       "array",
       {1, 0},
       true},
      {"a read mask keeps its decode",
       PDEImageCreateInline(&maskDict, &kIdentity, rgb, nullptr, samples.data(), 4),
       nullptr,
       {1, 0},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LymObj x = PDEObjectGetLymObjInDoc(c.image, target);
    ASSERT_EQ(LymObjGetType(x), LymTypeStream);
    EXPECT_EQ(LymObjGetDoc(x), target);
    // Gives an empty string when the entry is absent or not a name, so a wrong type fails the
    // comparison instead of raising an error.
    auto name = [&](const char *key) {
      LymObj v = LymDictGetValue(x, A(key));
      return LymObjGetType(v) == LymTypeName ? std::string(QSAtomGetString(LymNameGetAtom(v))) : std::string();
    };
    EXPECT_EQ(name("Type"), "XObject");
    EXPECT_EQ(name("Subtype"), "Image");
    PDEImageAttrs a;
    PDEImageGetAttrs(c.image, &a, sizeof a);
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(x, A("Width"))), a.width);
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(x, A("Height"))), a.height);
    LymObj cs = LymDictGetValue(x, A("ColorSpace"));
    if (!c.space) {
      // A mask has no ColorSpace, even though this one was given an RGB space to paint with.
      EXPECT_EQ(LymObjGetType(cs), LymTypeNull);
      EXPECT_TRUE(LymBooleanGetValue(LymDictGetValue(x, A("ImageMask"))));
    } else if (std::strcmp(c.space, "array") == 0) {
      ASSERT_EQ(LymObjGetType(cs), LymTypeArray);
      // The array was made in the fixture's document, so finding it in target shows that it was
      // copied, not referred to.
      EXPECT_EQ(LymObjGetDoc(cs), target);
      EXPECT_EQ(QSAtomGetString(LymNameGetAtom(LymArrayGetElem(cs, 0))), std::string("Indexed"));
      EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(cs, 2)), 1);
    } else {
      EXPECT_EQ(name("ColorSpace"), c.space);
    }
    LymObj decode = LymDictGetValue(x, A("Decode"));
    if (c.decode.empty()) {
      EXPECT_EQ(LymObjGetType(decode), LymTypeNull);
    } else {
      ASSERT_EQ(LymArrayGetLength(decode), (QSInt32)c.decode.size());
      for (size_t i = 0; i < c.decode.size(); ++i)
        EXPECT_EQ(LymFixedGetValue(LymArrayGetElem(decode, (QSInt32)i)), F(c.decode[i]));
    }
    EXPECT_EQ(LymObjGetType(LymDictGetValue(x, A("Filter"))), c.filters ? LymTypeArray : LymTypeNull);
    EXPECT_EQ(LymObjGetType(LymDictGetValue(x, A("Interpolate"))),
              a.flags & kPDEImageInterpolate ? LymTypeBoolean : LymTypeNull);
    // The mask uses 9 x 2 pixels, 4 bytes, of the six samples; the other two images use all 6.
    const QSInt32 n = PDEImageGetDataLen(c.image);
    // Read decoded, so for the row with two filters this also proves that the samples were encoded
    // through both.
    EXPECT_TRUE(ReadAll(LymStreamOpenData(x, 2)) == samples.substr(0, (size_t)n));
    PDERelease(c.image);
  }
  PDERelease(indexed);
  PDERelease(rgb);
  // Closed last, after the images and spaces have been released.
  PDEResCacheCloseDoc(target);
}

// Repeats one build while the refused allocation moves on round by round, so that each stage of
// the build gets its turn to fail. Two filters and kPDEImageIsLymObj make the build go through
// encoding and the making of a stream as well.
TEST_F(PDEImageTest, ABuildThatRunsOutOfMemoryLeavesNothingBehind) {
  PDEColorSpace rgb = Space("DeviceRGB");
  const PDEImageAttrs a = Attrs(kPDEImageIsLymObj, 4, 2, 8);
  const std::string data = Bytes(24, 6);
  std::vector<char> filters = Filters({"ASCIIHexDecode", "FlateDecode"});
  const PDEColorValue color = {{F(1)}, nullptr};
  int made = 0;
  for (int n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    PDEImage image = nullptr;
    QSErrorCode code;
    {
      // Confined to this inner block, so that the checks below run with memory available again.
      pctest::FailingAllocator fail(n);
      code = Raised([&] {
        image = PDEImageCreate(&a, sizeof a, &kIdentity, 0, rgb, &color, List(filters), nullptr, data.data(), 24);
      });
    }
    if (code) {
      EXPECT_EQ(code, QSErrNoMemory);
      // Counts live objects after the failure: a half-built image or a space left over from it
      // would raise the number above 1.
      EXPECT_EQ(PDEObjectCountLive(), 1) << "only the colour space lives";
      continue;
    }
    ++made;
    EXPECT_TRUE(Data(image, 24) == data);
    PDERelease(image);
  }
  // At least one of the twelve rounds must get through. If the build comes to need more
  // allocations than that, the bound has to grow, or the success path goes untested.
  EXPECT_GT(made, 0);
  PDERelease(rgb);
}

// A clip is a real, live element of another kind, so each call must look at the kind and not just
// at whether the pointer is null.
TEST_F(PDEImageTest, EveryImageCallRefusesOtherKinds) {
  PDEClip clip = PDEClipCreate();
  char buffer[64];
  LymObj obj;
  const std::vector<std::pair<const char *, std::function<void()>>> calls = {
      {"GetAttrs", [&] { PDEImageGetAttrs(clip, buffer, sizeof buffer); }},
      {"GetColorSpace", [&] { PDEImageGetColorSpace(clip); }},
      {"IsLymObj", [&] { PDEImageIsLymObj(clip); }},
      {"DataIsEncoded", [&] { PDEImageDataIsEncoded(clip, nullptr); }},
      {"GetData", [&] { PDEImageGetData(clip, 0, buffer); }},
      {"GetDataStm", [&] { PDEImageGetDataStm(clip, 0); }},
      {"GetDataLen", [&] { PDEImageGetDataLen(clip); }},
      {"GetFilterArray", [&] { PDEImageGetFilterArray(clip, nullptr); }},
      {"GetLymObj", [&] { PDEImageGetLymObj(clip, &obj); }},
      {"SetData", [&] { PDEImageSetData(clip, 0, buffer, 0); }},
      {"SetDataStm", [&] { PDEImageSetDataStm(clip, 0, nullptr, nullptr); }},
  };
  // The name is printed on a mismatch, since all the calls share this one line.
  for (const auto &[name, call] : calls) EXPECT_EQ(Raised(call), QSErrBadParm) << name;
  PDERelease(clip);
}

}  // namespace
