// Filter chains: openers chosen from Filter and DecodeParms, parameters,
// errors that leave the source open, and round trips through every encoder.
#include "qs_test_streams.h"
#include "qs_dct.h"
#include "reader_test_util.h"

using namespace objtest;
using namespace readertest;

namespace {

// A document to hold parameter objects; values are parsed from text.
struct ParamDoc {
  // Values returned by Dict and Key belong to this document, so a ParamDoc has to outlive each
  // object taken from it.
  LymDoc doc = LymDocNew(0);
  ~ParamDoc() { LymDocDestroy(doc); }
  // Parses a dictionary's contents, e.g. "/Filter /AHx >>".
  LymObj Dict(const std::string &contents) {
    // The text begins after the opening "<<" but must carry the closing ">>", as it does in each
    // call below.
    QSStream s = MemStream(contents);
    LymObj d = LymObjGetNull();
    // An error is caught here so that the stream is closed on both paths, then raised again for
    // the caller.
    QSErrorCode err = QSTry([&] { d = LymDocParseObj(doc, s); });
    QSStreamClose(s);
    QSRaiseIfError(err);
    return d;
  }
  // Lets a test write a bare value: "/X [/A85 /Fl] >>" read back with key "X" gives just the
  // array.
  LymObj Key(const std::string &contents, const char *key) {
    return LymDictGetValue(Dict(contents), QSAtomFromString(key));
  }
};

// Bytes are the same on every run: a value that rises by one every 13 bytes, plus 0, 1 or 2 from a
// generator that wraps as unsigned arithmetic. The result is neither constant nor pure noise, and
// it contains zero bytes, so handle it by size and not as a C string.
std::string Pattern(size_t n) {
  std::string s;
  unsigned x = 7;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s += (char)((i / 13 + ((x >> 16) % 3)) & 0xFF);
  }
  return s;
}

// Decodes `in` through the chain a dictionary names.
std::string DecodeWith(LymObj dict, const std::string &in, bool *error = nullptr) {
  QSStream src = qstest::NewStringSource(&in, 5);
  QSStream top = src;
  QSErrorCode err = QSTry([&] { top = FilterOpenChain(dict, LymObjGetNull(), 1, src); });
  // A failed open leaves the source to its caller, so it is closed here before the error goes on.
  // After success only the top is closed, which takes the streams below with it.
  if (err) {
    QSStreamClose(src);
    QSRaiseNoReturn(err);
  }
  std::string out = qstest::ReadAll(top, error);
  QSStreamClose(top);
  return out;
}

std::string EncodeWith(LymObj filter, LymObj params, const std::string &in) {
  std::string out;
  QSStream sink = qstest::NewStringSink(&out);
  // The direction argument is 0 for encoding into a sink and 1 for decoding from a source. The
  // filter array keeps its decoding order in both.
  QSStream top = FilterOpenChainFromArrays(filter, params, 0, sink);
  EXPECT_NE(top, nullptr);
  // ASSERT_NE cannot be used in a function that returns a string, so null is tested by hand. A
  // refused chain leaves the sink open, and it must be closed here.
  if (!top) {
    QSStreamClose(sink);
    return out;
  }
  QSStreamWrite(in.data(), 1, (QSInt32)in.size(), top);
  // The close has to come before the return, because encoders such as Flate write their last bytes
  // only when the data end.
  QSStreamClose(top);
  return out;
}

}  // namespace

TEST(FilterChain, NamesFullAndShortGiveTheSameKind) {
  struct Case {
    const char *name;
    QSInt32 index;
  } cases[] = {{"ASCIIHexDecode", 0},  {"AHx", 0}, {"ASCII85Decode", 1},  {"A85", 1}, {"LZWDecode", 2}, {"LZW", 2},
               {"RunLengthDecode", 3}, {"RL", 3},  {"CCITTFaxDecode", 4}, {"CCF", 4}, {"DCTDecode", 5}, {"DCT", 5},
               {"FlateDecode", 6},     {"Fl", 6}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilterIndexOfAtom(QSAtomFromString(c.name)), c.index);
  }
  // Names must match exactly: "Flate" is neither the full nor the short form, and "ahx" differs in
  // case. Such a name raises an error instead of giving an index.
  for (const char *bad : {"Flate", "ahx", "JBIG2Decode", ""})
    EXPECT_EQ(Raised([&] { FilterIndexOfAtom(QSAtomFromString(bad)); }), FilterErrUnknown) << bad;
}

TEST(FilterChain, DictionaryChoosesFiltersAndParameters) {
  ParamDoc pd;
  // 14 + 286 = 300 bytes: 75 rows of 4 bytes for /Columns 4, or 20 rows of 15 for three colors and
  // five columns.
  std::string text = "Filter chains " + Pattern(286);  // whole rows for the predictors
  // Inputs made with the chain's own encoders.
  auto enc = [&](const char *filter, const char *params, const std::string &in) {
    // The texts are wrapped as values of /X to be parsed; null params stand for no parameters at
    // all.
    return EncodeWith(pd.Key(std::string("/X ") + filter + " >>", "X"),
                      params ? pd.Key(std::string("/X ") + params + " >>", "X") : LymObjGetNull(), in);
  };
  struct Case {
    const char *what;
    std::string dict;
    std::string in;
    std::string out;
  } cases[] = {
      {"hex with a parameter it ignores", "/Filter /AHx /DecodeParms << /Predictor 12 >> >>", "41 42 43>", "ABC"},
      {"the F abbreviation", "/F /AHx >>", "414243>", "ABC"},
      {"LZW without parameters uses its defaults", "/Filter /LZWDecode >>",
       std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), "-----A---B"},
      {"ASCII85 then Flate", "/Filter [/A85 /Fl] >>", enc("[/A85 /Fl]", nullptr, text), text},
      {"parameters parallel to the names", "/Filter [/A85 /Fl] /DecodeParms [null << /Predictor 12 /Columns 4 >>] >>",
       enc("[/A85 /Fl]", "[null << /Predictor 12 /Columns 4 >>]", text), text},
      {"the DP abbreviation", "/Filter /Fl /DP << /Predictor 2 /Colors 3 /Columns 5 >> >>",
       enc("/Fl", "<< /Predictor 2 /Colors 3 /Columns 5 >>", text), text},
      {"a one-name array", "/Filter [/RL] >>", enc("/RL", nullptr, text), text},
      {"an empty parameters array beside one name", "/Filter /Fl /DecodeParms [] >>", enc("/Fl", nullptr, text), text},
      {"one name with its parameters in an array", "/Filter /Fl /DecodeParms [<< /Predictor 12 /Columns 4 >>] >>",
       enc("/Fl", "<< /Predictor 12 /Columns 4 >>", text), text},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as true so that the check below passes only if ReadAll clears it.
    bool error = true;
    EXPECT_EQ(DecodeWith(pd.Dict(c.dict), c.in, &error), c.out);
    EXPECT_FALSE(error);
  }
}

TEST(FilterChain, NoFilterGivesTheSourceItself) {
  ParamDoc pd;
  std::string in = "abc";
  QSStream src = qstest::NewStringSource(&in);
  // With no Filter the parameters have nothing to apply to, and the result is the same pointer,
  // not a wrapper.
  EXPECT_EQ(FilterOpenChain(pd.Dict("/Length 3 /DecodeParms << >> >>"), LymObjGetNull(), 1, src), src);
  // The PDF format names the filters of an external file under FFilter, so a plain Filter must not
  // count here.
  EXPECT_EQ(FilterOpenFileSpecChain(pd.Dict("/Filter /AHx >>"), LymObjGetNull(), 1, src), src);
  // Both calls returned this same stream, so it is closed once.
  QSStreamClose(src);
}

TEST(FilterChain, ErrorsCloseTheOpenedFiltersAndLeaveTheSourceOpen) {
  ParamDoc pd;
  struct Case {
    const char *what;
    std::string dict;
    QSErrorCode code;
  } cases[] = {
      {"unknown name after a good one", "/Filter [/AHx /Foo] >>", FilterErrUnknown},
      {"a name that is no name", "/Filter [/AHx 5] >>", FilterErrUnknown},
      {"LZW parameters that are no dictionary", "/Filter [/AHx /LZW] /DecodeParms [null 5] >>", FilterErrLZWParams},
      {"Flate parameters that are no dictionary", "/Filter /Fl /DecodeParms [1 2] >>", FilterErrFlateParams},
      {"DCT parameters that are no dictionary", "/Filter [/AHx /DCT] /DecodeParms [null 5] >>", QSErrDCTCodec},
      {"an endless chain",
       "/Filter [" +
           [] {
             std::string s;
             // Each name is valid by itself, so only the number of filters can cause the refusal.
             for (int i = 0; i < 65; ++i) s += "/AHx ";
             return s;
           }() +
           "] >>",
       FilterErrUnknown},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int closes = 0;
    QSStream src = MemStream("414243>", 256, &closes);
    EXPECT_EQ(Raised([&] { FilterOpenChain(pd.Dict(c.dict), LymObjGetNull(), 1, src); }), c.code);
    // The failed chain must close its own filters without passing the close on to the source.
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(QSStreamGetc(src), '4');  // still open and where it was
    QSStreamClose(src);
    // Also proves that the counter works, which gives the zero above its meaning.
    EXPECT_EQ(closes, 1);
  }
}

TEST(FilterChain, RunLengthEncodeTakesOnlyAnIntegerRecordSize) {
  ParamDoc pd;
  std::string out;
  QSStream sink = qstest::NewStringSink(&out);
  // A bad record size is refused with null, where the bad parameters in the test above raise an
  // error. The sink stays open for the next attempt.
  EXPECT_EQ(FilterOpenChainFromArrays(pd.Key("/X /RL >>", "X"), pd.Key("/X (four) >>", "X"), 0, sink), nullptr);
  // A refusal in the middle of a chain closes what was opened before it.
  EXPECT_EQ(FilterOpenChainFromArrays(pd.Key("/X [/AHx /RL] >>", "X"), pd.Key("/X [null /four] >>", "X"), 0, sink),
            nullptr);
  QSStreamClose(sink);
  // Eight equal bytes in records of 4 give two runs, not one. A run's length byte is 257 minus its
  // count, so 4 gives 0xFD, and 0x80 ends the data. The literal is split because "\xFDA" would be
  // read as one hexadecimal escape.
  EXPECT_EQ(EncodeWith(pd.Key("/X /RL >>", "X"), pd.Key("/X 4 >>", "X"), "AAAAAAAA"), std::string("\xFD"
                                                                                                  "A"
                                                                                                  "\xFD"
                                                                                                  "A"
                                                                                                  "\x80",
                                                                                                  5));
}

TEST(FilterChain, EveryEncoderRoundTripsThroughItsDecoder) {
  ParamDoc pd;
  // 8400 bytes divide evenly into each row size used below: 21, 50, 60 and 40. The 500 equal bytes
  // at the end exceed the 128 that one run-length run can hold.
  std::string data = Pattern(7900) + std::string(500, 'z');  // whole rows for every predictor
  struct Case {
    const char *filter;
    const char *params;
  } cases[] = {
      {"/AHx", "null"},
      {"/A85", "null"},
      {"/LZW", "null"},
      {"/LZW", "<< /EarlyChange 0 >>"},
      {"/LZW", "<< /Predictor 2 /Colors 3 /Columns 7 /BitsPerComponent 8 >>"},
      {"/RL", "null"},
      {"/RL", "7"},
      {"/Fl", "null"},
      {"/Fl", "<< /Effort 9 >>"},
      {"/Fl", "<< /Predictor 2 /Colors 1 /Columns 100 /BitsPerComponent 4 >>"},
      {"/Fl", "<< /Predictor 10 /Columns 50 >>"},
      {"/Fl", "<< /Predictor 11 /Colors 3 /Columns 20 >>"},
      {"/Fl", "<< /Predictor 12 /Columns 50 >>"},
      {"/Fl", "<< /Predictor 13 /Colors 2 /Columns 25 >>"},
      {"/Fl", "<< /Predictor 14 /Columns 50 >>"},
      {"/Fl", "<< /Predictor 15 /Colors 4 /Columns 10 >>"},
      {"[/A85 /Fl]", "null"},
      {"[/AHx /LZW /RL /Fl]", "[null << /EarlyChange 0 >> 3 null]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.params);
    LymObj filter = pd.Key(std::string("/X ") + c.filter + " >>", "X");
    LymObj params = pd.Key(std::string("/X ") + c.params + " >>", "X");
    std::string encoded = EncodeWith(filter, params, data);
    // Without this, a chain that passed data through unchanged in both directions would succeed.
    EXPECT_NE(encoded, data);
    std::string in = encoded;
    QSStream src = qstest::NewStringSource(&in, 11);
    // Record sizes are for encoding only: the decoders take no record size.
    LymObj decodeParams = std::string(c.filter) == "/RL" ? LymObjGetNull() : params;
    // Only the plain /RL cases drop their parameter. The four-filter chain hands its array over
    // whole, so its run-length decoder is given the 3 and must still decode.
    QSStream top = FilterOpenChainFromArrays(filter, decodeParams, 1, src);
    bool error = true;
    EXPECT_EQ(qstest::ReadAll(top, &error), data);
    EXPECT_FALSE(error);
    QSStreamClose(top);
  }
}

// A file whose object 2 is a stream of `data` under `filter`.
std::string FileWithStream(const std::string &data, const char *filter) {
  PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog >>");
  // Length counts the data alone, not the line break before endstream. The filter text is inserted
  // as it is, so it needs its own slash.
  b.Add(2, "<< /Length " + std::to_string(data.size()) + " /Filter " + filter + " >>\nstream\n" + data + "\nendstream");
  return b.Build();
}

TEST(FilterChain, StreamObjectsReadDecodedThroughTheirChain) {
  std::string hex = "48656c6c6f2c20636861696e>";
  ReadDoc r(FileWithStream(hex, "/AHx"), false);
  ASSERT_EQ(r.code, 0u);
  // Mode 0 gives the stored digits with their ">", mode 2 the decoded text.
  EXPECT_EQ(StreamData(r.Ref(2), 0), hex);
  EXPECT_EQ(StreamData(r.Ref(2), 2), "Hello, chain");
  char buf[32] = {};
  // The count is in decoded bytes: five give "Hello", not "48656". The zeroed buffer ends the
  // string.
  EXPECT_EQ(LymStreamReadData(r.Ref(2), buf, 5), 5);
  EXPECT_EQ(std::string(buf), "Hello");
}

// The decoder refuses the header: reading fails, and closing frees the
// decoder and the range stream below it (the leak check sees the rest).
TEST(FilterChain, DctStreamWhoseHeaderIsRefusedFailsAndClosesCleanly) {
  ReadDoc r(FileWithStream("not a JPEG header at all", "/DCTDecode"), false);
  ASSERT_EQ(r.code, 0u);
  // The second pass shows that a failed read leaves the stream object fit to be opened again, with
  // the same outcome.
  for (int i = 0; i < 2; ++i) {
    bool error = false;
    std::string got;
    QSErrorCode err = Raised([&] { got = StreamData(r.Ref(2), 2, &error); });
    // The failure may be raised or reported through the flag. If it is raised, got is never
    // assigned and stays empty.
    EXPECT_TRUE(err || error);
    EXPECT_TRUE(got.empty());
  }
}

TEST(FilterChain, FaxAndDctRoundTripThroughTheirParameterDictionaries) {
  ParamDoc pd;
  // Fax: packed rows of 20 pixels, exact both ways, for each coding.
  std::string rows;
  // Three bytes hold 24 bits for 20 pixels. The mask 0xF0 clears the four padding bits, which are
  // no pixels and could not be expected back. Row 1 is 29, 130, 0x20.
  for (int r = 0; r < 12; ++r)
    for (int b = 0; b < 3; ++b) rows += (char)(b == 2 ? (0xF0 & (r * 37)) : (r * 29 + b * 101) & 0xFF);
  // A negative K selects two-dimensional coding, zero one-dimensional, and a positive one a mix.
  // Columns is given each time because the default is 1728 pixels.
  for (const char *params : {"<< /K -1 /Columns 20 /Rows 12 >>", "<< /K 0 /Columns 20 >>",
                             "<< /K 2 /Columns 20 /EndOfLine true /BlackIs1 true >>"}) {
    SCOPED_TRACE(params);
    LymObj filter = pd.Key("/X /CCF >>", "X");
    LymObj p = pd.Key(std::string("/X ") + params + " >>", "X");
    std::string in = EncodeWith(filter, p, rows);
    QSStream src = qstest::NewStringSource(&in, 3);
    QSStream top = FilterOpenChainFromArrays(filter, p, 1, src);
    bool error = true;
    EXPECT_EQ(qstest::ReadAll(top, &error), rows);
    EXPECT_FALSE(error);
    QSStreamClose(top);
  }
  // DCT: a smooth gray ramp comes back close to itself.
  std::string gray;
  // The largest value is 23 * 8 + 15 * 2 = 214, so nothing wraps past 255 into a sharp edge that
  // lossy coding would blur.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) gray += (char)(x * 8 + y * 2);
  LymObj filter = pd.Key("/X /DCT >>", "X");
  // Raw samples carry no dimensions, so the encoder needs them; the decoder below reads them from
  // the JPEG header.
  std::string jpeg = EncodeWith(filter, pd.Key("/X << /Columns 24 /Rows 16 /Colors 1 /QFactor 0.5 >> >>", "X"), gray);
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
  std::string back = DecodeWith(pd.Dict("/Filter /DCTDecode >>"), jpeg);
  // Stops the test on a wrong size, since the loop indexes both strings.
  ASSERT_EQ(back.size(), gray.size());
  // The casts matter where char is signed: 127 and 128 would otherwise seem 255 apart.
  for (size_t i = 0; i < gray.size(); ++i) EXPECT_NEAR((unsigned char)back[i], (unsigned char)gray[i], 12) << i;
  // Parameters that are no dictionary: the codec's error, or a refusal.
  std::string none;
  QSStream src = qstest::NewStringSource(&none);
  EXPECT_EQ(Raised([&] { FilterOpenChainFromArrays(filter, pd.Key("/X 5 >>", "X"), 1, src); }), QSErrDCTCodec);
  EXPECT_EQ(FilterOpenChainFromArrays(pd.Key("/X /CCF >>", "X"), pd.Key("/X [1] >>", "X"), 1, src), nullptr);
  EXPECT_EQ(
      Raised([&] { FilterOpenChainFromArrays(filter, pd.Key("/X << /HSamples [1 1 1 1 1] >> >>", "X"), 1, src); }),
      QSErrDCTCodec);
  // The source outlived all three failed opens and is closed once.
  QSStreamClose(src);
}
