// Streams that hold their data unencoded until the file is written: what
// each mode of LymStreamOpenData reads, Length, a copy of the data into
// another document, and saved files judged by zlib, our reader and qpdf.
#include <zlib.h>

#include <string>
#include <vector>

#include "lym_save.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"
#include "reader_test_util.h"

using namespace objtest;

namespace {

LymObj Name(const char *t) { return LymNameNew(nullptr, 0, A(t)); }

// Decoded by hand: hexadecimal digits up to ">", white space skipped.
std::string UnHex(const std::string &in, bool *ok) {
  std::string out;
  int digits = 0, value = 0;
  for (char c : in) {
    if (c == '>') break;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) {
      *ok = false;
      return out;
    }
    value = value * 16 + v;
    if (++digits == 2) {
      out += (char)value;
      digits = value = 0;
    }
  }
  if (digits) out += (char)(value * 16);
  return out;
}

// Inflated by zlib; false on any error or data after the end.
std::string Inflate(const std::string &in, bool *ok) {
  std::string out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    *ok = false;
    return out;
  }
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  z.avail_in = (uInt)in.size();
  int r = Z_OK;
  while (r == Z_OK) {
    char buf[4096];
    z.next_out = reinterpret_cast<Bytef *>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  if (r != Z_STREAM_END || z.avail_in != 0) *ok = false;
  inflateEnd(&z);
  return out;
}

struct FilterCase {
  const char *what;
  std::vector<const char *> names;  // the Filter, in decoding order
};

const FilterCase kFilters[] = {
    {"Flate", {"FlateDecode"}},
    {"ASCIIHex over Flate", {"ASCIIHexDecode", "FlateDecode"}},
};

// The stored bytes decoded by the filters, outside our own decoders.
std::string Decode(const FilterCase &f, std::string bytes, bool *ok) {
  for (const char *n : f.names) bytes = std::string(n) == "FlateDecode" ? Inflate(bytes, ok) : UnHex(bytes, ok);
  return bytes;
}

LymObj FilterValue(LymDoc doc, const FilterCase &f) {
  if (f.names.size() == 1) return Name(f.names[0]);
  LymObj a = LymArrayNew(doc, 0, (QSInt32)f.names.size());
  for (const char *n : f.names) LymArrayPutElem(a, LymArrayGetLength(a), Name(n));
  return a;
}

struct DataCase {
  const char *what;
  std::string bytes;
};

std::vector<DataCase> Datas() {
  std::string lines, noise(5000, 0);
  for (int i = 0; i < 2000; ++i) lines += std::to_string(i % 37) + " 0 m 50 " + std::to_string(i % 11) + " l S\n";
  QSUns32 seed = 7;
  for (char &c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = (char)(seed >> 23);
  }
  // Short data grow when encoded; lines shrink a lot; noise grows a little.
  return {{"short", "0 0 m 9 9 l S\n"}, {"lines", lines}, {"noise", noise}};
}

// A stream of the document holding `data` to be encoded by the filters on
// writing: made with LymStreamNew, or given its data by LymStreamSetData.
LymObj HeldStream(LymDoc doc, const FilterCase &f, const std::string &data, bool bySetData) {
  LymObj attrs = LymDictNew(doc, 0, 1);
  LymDictPutValue(attrs, A("Filter"), FilterValue(doc, f));
  QSStream src = MemStream(data);
  LymObj s{};
  QSErrorCode err = QSTry([&] {
    if (!bySetData) {
      s = LymStreamNew(doc, 1, src, 0, 1, attrs, LymObjGetNull(), (QSInt32)data.size());
      return;
    }
    QSStream empty = MemStream("");
    s = LymStreamNew(doc, 1, empty, 0, 0, LymObjGetNull(), LymObjGetNull(), 0);
    QSStreamClose(empty);
    LymStreamSetData(s, src, 0, 1, attrs, LymObjGetNull(), -1);
  });
  QSStreamClose(src);
  QSRaiseIfError(err);
  return s;
}

// All the data a mode of LymStreamOpenData reads, or the code it raised.
std::string Mode(LymObj s, QSInt32 mode) {
  std::string out;
  QSErrorCode err = QSTry([&] { out = readertest::StreamData(s, mode); });
  return err ? "raised " + std::to_string(err) : out;
}

TEST(HeldStream, ModesGiveTheHeldDataDecodedAndTheirEncodingRaw) {
  LymDoc doc = LymDocAlloc(0);
  auto drop = QSScopeExit([&] { LymDocDestroy(doc); });
  for (const FilterCase &f : kFilters)
    for (const DataCase &d : Datas())
      for (bool bySetData : {false, true}) {
        SCOPED_TRACE(std::string(f.what) + ", " + d.what + (bySetData ? ", set data" : ", new"));
        EXPECT_EQ(Raised([&] {
                    LymObj s = HeldStream(doc, f, d.bytes, bySetData);
                    EXPECT_EQ(Mode(s, 2), d.bytes);
                    std::string raw = Mode(s, 0), decrypted = Mode(s, 1);
                    EXPECT_EQ(raw, decrypted);
                    // Length is what the file will hold, so that a reader
                    // of Length bytes gets all of them.
                    EXPECT_EQ(LymStreamGetLength(s), (QSInt32)decrypted.size());
                    bool ok = true;
                    EXPECT_EQ(Decode(f, decrypted, &ok), d.bytes);
                    EXPECT_TRUE(ok);
                    std::string first(64, '\0');
                    first.resize((size_t)LymStreamReadData(s, first.data(), 64));
                    EXPECT_EQ(first, d.bytes.substr(0, 64));
                  }),
                  0u);
      }
}

TEST(HeldStream, LengthFollowsAFilterChangedAfterwardsWhenTheDataAreRead) {
  LymDoc doc = LymDocAlloc(0);
  auto drop = QSScopeExit([&] { LymDocDestroy(doc); });
  const std::string data = Datas()[1].bytes;
  LymObj s{};
  ASSERT_EQ(Raised([&] { s = HeldStream(doc, kFilters[0], data, false); }), 0u);
  LymDictPutValue(s, A("Filter"), FilterValue(doc, kFilters[1]));
  std::string encoded = Mode(s, 1);
  QSInt32 length = -1;
  EXPECT_EQ(Raised([&] { length = LymStreamGetLength(s); }), 0u);
  EXPECT_EQ(length, (QSInt32)encoded.size());
  bool ok = true;
  EXPECT_EQ(Decode(kFilters[1], encoded, &ok), data);
  EXPECT_TRUE(ok);
  // No encoder: reading the stored form says so; the decoded data stay.
  LymDictPutValue(s, A("Filter"), Name("NoSuchFilter"));
  EXPECT_EQ(Mode(s, 0), "raised " + std::to_string(FilterErrUnknown));
  EXPECT_EQ(Mode(s, 2), data);
}

// A write stream into a string that answers tell.
struct SinkPriv {
  QSStreamPrivHead h;
  std::string *out;
  unsigned char buf[512];
};
QSInt32 QSCALL SinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  p->out->append((const char *)s->base, (size_t)(s->cur - s->base));
  s->cur = s->base;
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  return c & 0xFF;
}
QSInt32 QSCALL SinkTell(QSStream s) {
  auto *p = static_cast<SinkPriv *>(s->priv);
  return (QSInt32)p->out->size() + (QSInt32)(s->cur - s->base);
}
const QSStreamProcs kSinkProcs = {SinkPut, nullptr, nullptr, nullptr, nullptr, SinkTell};

// The document saved whole.
std::string Saved(LymDoc doc) {
  std::string out;
  auto *p = static_cast<SinkPriv *>(QSMemCallocChecked(1, sizeof(SinkPriv)));
  p->out = &out;
  QSStream s = QSStreamInitPriv(&p->h, &kSinkProcs, nullptr);
  s->base = s->cur = p->buf;
  s->avail = (QSInt16)sizeof p->buf;
  QSErrorCode err = QSTry([&] {
    LymDocWrite(doc, s, LymSaveFull, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr);
    QSStreamFlush(s);
  });
  QSStreamClose(s);
  EXPECT_EQ(err, 0u);
  return out;
}

// A new document of one empty page whose catalog lists `streams` under
// /Held.
LymDoc NewDocument() {
  LymDoc doc = LymDocNew(0);
  LymObj root = LymDocGetRoot(doc);
  LymObj pages = LymDictNew(doc, 1, 3), page = LymDictNew(doc, 1, 3);
  LymObj kids = LymArrayNew(doc, 0, 1), box = LymArrayNew(doc, 0, 4);
  for (int v : {0, 0, 100, 100}) LymArrayPutElem(box, LymArrayGetLength(box), LymIntegerNew(nullptr, 0, v));
  LymArrayPutElem(kids, 0, page);
  LymDictPutValue(page, A("Type"), Name("Page"));
  LymDictPutValue(page, A("Parent"), pages);
  LymDictPutValue(page, A("MediaBox"), box);
  LymDictPutValue(pages, A("Type"), Name("Pages"));
  LymDictPutValue(pages, A("Kids"), kids);
  LymDictPutValue(pages, A("Count"), LymIntegerNew(nullptr, 0, 1));
  LymDictPutValue(root, A("Type"), Name("Catalog"));
  LymDictPutValue(root, A("Pages"), pages);
  LymDictPutValue(root, A("Held"), LymArrayNew(doc, 0, 4));
  return doc;
}

void List(LymDoc doc, LymObj stream) {
  LymObj held = LymDictGetValue(LymDocGetRoot(doc), A("Held"));
  LymArrayPutElem(held, LymArrayGetLength(held), stream);
}

// A stream of `to` with the data of `x` as the object copy makes it: taken
// decrypted but not decoded, with Length bytes at most, under the same
// Filter.
LymObj CopyOf(LymObj x, LymDoc to, const FilterCase &f) {
  QSStream empty = MemStream("");
  LymObj copy = LymStreamNew(to, 1, empty, 0, 0, LymObjGetNull(), LymObjGetNull(), 0);
  QSStreamClose(empty);
  LymObj dict = LymDictNew(to, 0, 2);
  LymDictPutValue(dict, A("Filter"), FilterValue(to, f));
  QSStream data = LymStreamOpenData(x, 1 | LymStreamInFileOnly);
  QSErrorCode err = QSTry([&] { LymStreamSetData(copy, data, -1, 0, dict, LymObjGetNull(), LymStreamGetLength(x)); });
  QSStreamClose(data);
  QSRaiseIfError(err);
  return copy;
}

// A saved file: qpdf finds it sound, and each stream of /Held decodes to
// its data, by qpdf and by our reader.
void ExpectSound(const std::string &file, const std::vector<std::string> &datas, const std::string &what,
                 bool haveQpdf) {
  SCOPED_TRACE(what);
  readertest::ReadDoc r(file, false);
  ASSERT_EQ(r.code, 0u);
  LymObj held = LymDictGetValue(LymDocGetRoot(r.doc), A("Held"));
  ASSERT_EQ(LymArrayGetLength(held), (QSInt32)datas.size());
  qstest::TempFolder folder("held_stream");
  const std::string path = folder.Write("saved.pdf", file);
  if (haveQpdf) {
    EXPECT_TRUE(qstest::QpdfAccepts(path));
  }
  for (size_t i = 0; i < datas.size(); ++i) {
    SCOPED_TRACE(i);
    LymObj s = LymArrayGetElem(held, (QSInt32)i);
    EXPECT_EQ(Mode(s, 2), datas[i]);
    if (!haveQpdf) continue;
    int status = -1;
    std::string shown = qstest::CommandOutput("qpdf --show-object=" + std::to_string(LymObjGetNumber(s)) +
                                                  " --filtered-stream-data " + qstest::ShellQuote(path),
                                              &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(shown == datas[i]) << "qpdf decodes " << shown.size() << " bytes, not " << datas[i].size();
  }
}

// The stream copied into another document and both documents saved,
// twice: every file sound, no data encoded twice, none cut short.
TEST(HeldStream, CopiesAndSavesKeepTheDataEncodedOnce) {
  const bool haveQpdf = qstest::RequireTool("qpdf");
  std::vector<std::string> datas;
  for (const DataCase &d : Datas()) datas.push_back(d.bytes);
  LymDoc source = NewDocument(), target = NewDocument();
  auto drop = QSScopeExit([&] {
    LymDocDestroy(source);
    LymDocDestroy(target);
  });
  std::vector<LymObj> streams;
  ASSERT_EQ(Raised([&] {
              for (const FilterCase &f : kFilters)
                for (const DataCase &d : Datas()) {
                  LymObj s = HeldStream(source, f, d.bytes, false);
                  List(source, s);
                  List(target, CopyOf(s, target, f));
                  streams.push_back(s);
                }
            }),
            0u);
  std::vector<std::string> all;
  for (size_t i = 0; i < std::size(kFilters); ++i) all.insert(all.end(), datas.begin(), datas.end());
  ExpectSound(Saved(target), all, "copy", haveQpdf);
  ExpectSound(Saved(source), all, "source", haveQpdf);
  // After a save the streams still hold their data unencoded: read and
  // saved again, they are as before.
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(Mode(streams[i], 2), all[i]);
    QSInt32 length = -1;
    EXPECT_EQ(Raised([&] { length = LymStreamGetLength(streams[i]); }), 0u);
    EXPECT_EQ(length, (QSInt32)Mode(streams[i], 1).size());
  }
  ExpectSound(Saved(source), all, "source saved again", haveQpdf);
}

LymObj FirstPage(LymDoc doc) {
  LymObj node = LymDictGetValue(LymDocGetRoot(doc), A("Pages"));
  for (int depth = 0; depth < 32 && LymObjGetType(node) == LymTypeDict; ++depth) {
    LymObj type = LymDictGetValue(node, A("Type"));
    if (LymObjGetType(type) == LymTypeName && LymNameGetAtom(type) == A("Page")) return node;
    node = LymArrayGetElem(LymDictGetValue(node, A("Kids")), 0);
  }
  return LymObjGetNull();
}

LymObj FirstContent(LymDoc doc) {
  LymObj contents = LymDictGetValue(FirstPage(doc), A("Contents"));
  return LymObjGetType(contents) == LymTypeArray ? LymArrayGetElem(contents, 0) : contents;
}

// A page content stream of a file groff made gets new data to be encoded
// on writing (its old data and a line more) and is copied into a new
// document; both are saved. qpdf finds both files sound and decodes the
// data, and pdftotext finds the page's words as before.
TEST(HeldStream, ContentOfARealFileReplacedCopiedAndSaved) {
  QS_NATIVE_ONLY("the file and its judges");
  QS_REQUIRE_TOOL("qpdf");
  QS_REQUIRE_TOOL("pdftotext");
  const std::string gz = "/usr/share/doc/groff-base/examples/mom/letter.pdf.gz";
  QS_REQUIRE(!qstest::ReadWholeFile(gz).empty(), gz + " (groff-base)");
  qstest::TempFolder folder("held_real");
  const std::string in = folder / "in.pdf";
  ASSERT_EQ(qstest::RunCommand("zcat " + qstest::ShellQuote(gz) + " > " + qstest::ShellQuote(folder / "gz.pdf") +
                               " && qpdf --object-streams=disable " + qstest::ShellQuote(folder / "gz.pdf") + " " +
                               qstest::ShellQuote(in)),
            0);
  auto words = [](const std::string &path) {
    return qstest::CommandOutput("pdftotext -f 1 -l 1 " + qstest::ShellQuote(path) + " -");
  };
  const std::string before = words(in);
  ASSERT_GT(before.size(), 100u);

  readertest::ReadDoc r(qstest::ReadWholeFile(in), false);
  ASSERT_EQ(r.code, 0u);
  LymDoc copyDoc = NewDocument();
  auto drop = QSScopeExit([&] { LymDocDestroy(copyDoc); });
  const FilterCase &f = kFilters[1];
  std::string data;
  ASSERT_EQ(Raised([&] {
              LymObj content = FirstContent(r.doc);
              data = readertest::StreamData(content, 2) + "\nq 0 0 m 20 20 l S Q\n";
              LymObj attrs = LymDictNew(r.doc, 0, 1);
              LymDictPutValue(attrs, A("Filter"), FilterValue(r.doc, f));
              QSStream src = MemStream(data);
              QSErrorCode err = QSTry([&] { LymStreamSetData(content, src, 0, 1, attrs, LymObjGetNull(), -1); });
              QSStreamClose(src);
              QSRaiseIfError(err);
              List(copyDoc, CopyOf(content, copyDoc, f));
            }),
            0u);
  ExpectSound(Saved(copyDoc), {data}, "copy", true);

  const std::string out = folder.Write("out.pdf", Saved(r.doc));
  EXPECT_TRUE(qstest::QpdfAccepts(out));
  EXPECT_EQ(words(out), before);
  readertest::ReadDoc back(qstest::ReadWholeFile(out), false);
  ASSERT_EQ(back.code, 0u);
  LymObj content = FirstContent(back.doc);
  EXPECT_EQ(Mode(content, 2), data);
  std::string shown = qstest::CommandOutput("qpdf --show-object=" + std::to_string(LymObjGetNumber(content)) +
                                            " --filtered-stream-data " + qstest::ShellQuote(out));
  EXPECT_TRUE(shown == data) << "qpdf decodes " << shown.size() << " bytes, not " << data.size();
}

}  // namespace
