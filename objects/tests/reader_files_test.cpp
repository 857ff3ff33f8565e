// The reader against fixture files written by the repository's generator
// (and by outside tools), judged by their manifest and by qpdf.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "lym_security.h"
#include "reader_test_util.h"
#include "qs_test_folder.h"
#include "qs_test_tools.h"

using namespace objtest;
using namespace readertest;

#ifndef _WIN32
#include <unistd.h>

namespace {

// The system's interpreter when there is one: wrappers in PATH start slowly.
std::string Python() {
  struct stat st;
  return stat("/usr/bin/python3", &st) == 0 ? "/usr/bin/python3" : "python3";
}

// The fixture directory in the build tree, made once per version of the
// generator; test processes running at once share it.
std::string FixtureDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  std::string script = std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/make_pdfs.py";
  // The directory name carries a hash of the generator's text, so an edited script gets a new
  // directory instead of reusing stale files. An empty result from this function means failure,
  // and NEED_FIXTURES turns it into a failed assertion.
  size_t hash = std::hash<std::string>{}(qstest::ReadWholeFile(script));
  std::string target = "reader-fixtures-" + std::to_string(hash);
  struct stat st;
  // A manifest under the final name means a finished set, because the directory gets that name
  // only after the generator has succeeded.
  if (stat((target + "/manifest.txt").c_str(), &st) != 0) {
    char tmp[] = "reader-fixtures-tmp-XXXXXX";
    if (!mkdtemp(tmp)) return "";
    std::string cmd = Python() + " '" + script + "' " + tmp + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    // The rename fails when another process has put its own finished directory there first. Then
    // this copy is deleted and the other one is used.
    if (rename(tmp, target.c_str()) != 0) std::system(("rm -rf " + std::string(tmp)).c_str());
  }
  dir = target;
  return dir;
}

// oracle: 0 none, 1 qpdf reads what we read strictly, 2 what we read with
// rebuilding; reference: the file qpdf reads instead ("-": the file itself).
struct ManifestLine {
  std::string name, withRebuild, withoutRebuild;
  int oracle;
  std::string reference;
};

std::vector<ManifestLine> Manifest(const std::string &dir) {
  // Fields are separated by white space, five to a line. Reading stops at the first line that does
  // not parse, and a file that cannot be opened gives an empty list.
  std::vector<ManifestLine> out;
  std::ifstream f(dir + "/manifest.txt");
  ManifestLine m;
  while (f >> m.name >> m.withRebuild >> m.withoutRebuild >> m.oracle >> m.reference) out.push_back(m);
  return out;
}

// Declares dir for the rest of the test. It contains an ASSERT, which returns from the enclosing
// function, so it belongs directly in a test body and before the first use of a fixture.
#define NEED_FIXTURES()                                                                           \
  /* The generator adds the files these tools make. */                                            \
  for (const char *tool : {"python3", "gs", "qpdf", "tiffcp", "tiff2pdf"}) QS_REQUIRE_TOOL(tool); \
  std::string dir = FixtureDir();                                                                 \
  ASSERT_FALSE(dir.empty()) << "the fixture generator failed"

// What one open answered: "ok", "repaired" or the code.
std::string Outcome(const ReadDoc &r) {
  if (r.code) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08x", (unsigned)r.code);
    return buf;
  }
  return LymDocWasRepaired(r.doc) ? "repaired" : "ok";
}

}  // namespace

TEST(ReaderFiles, EveryFixtureOpensRepairsOrFailsAsItsManifestSays) {
  NEED_FIXTURES();
  auto lines = Manifest(dir);
  ASSERT_GT(lines.size(), 20u);
  // Files made by outside tools and shipped by Debian need their packages
  // (scripts/setup): in CI each must be there.
  if (qstest::InCI()) {
    for (const char *name :
         {"real-gs.pdf", "real-qpdf.pdf", "real-tiff2pdf.pdf", "real-cairo.pdf", "real-doc0.pdf", "real-doc1.pdf"}) {
      bool found = false;
      for (const auto &m : lines) found = found || m.name == name;
      EXPECT_TRUE(found) << name << " was not made: a tool or a package is missing";
    }
  }
  for (const auto &m : lines) {
    SCOPED_TRACE(m.name);
    std::string bytes = qstest::ReadWholeFile(dir + "/" + m.name);
    for (bool rebuild : {true, false}) {
      ReadDoc r(bytes, rebuild);
      // The outcome is taken before the objects are walked, because reading a stream with a wrong
      // Length can mark the document as repaired later on.
      EXPECT_EQ(Outcome(r), rebuild ? m.withRebuild : m.withoutRebuild) << (rebuild ? "rebuilding" : "strict");
      if (!r.code) {
        // Whatever the damage, every object can be asked for safely.
        WalkAll(r.doc);
        // A strict open of a file with shifted offsets succeeds, but its root cannot be read, so
        // the root is checked there only after a rebuild.
        if (LymDocWasRepaired(r.doc) || m.name.find("shifted") == std::string::npos) {
          EXPECT_EQ(LymObjGetType(LymDocGetRoot(r.doc)), LymTypeDict);
        }
      }
    }
  }
}

TEST(ReaderFiles, RepairKeepsTheTrailerIdAndFindsEveryObject) {
  NEED_FIXTURES();
  for (const char *name : {"startxref-past-end.pdf", "truncated-tail.pdf", "xref-keyword-missing.pdf"}) {
    SCOPED_TRACE(name);
    ReadDoc r(qstest::ReadWholeFile(dir + "/" + name), true);
    ASSERT_EQ(r.code, 0u);
    EXPECT_TRUE(LymDocWasRepaired(r.doc));
    const unsigned char *a = nullptr, *b = nullptr;
    QSInt32 na = 0, nb = 0;
    ASSERT_TRUE(LymDocGetID(r.doc, &a, &b, &na, &nb));
    EXPECT_EQ(std::string((const char *)a, (size_t)na), "\x0a\x0b\x0c");
    EXPECT_EQ(std::string((const char *)b, (size_t)nb), "\x0d\x0e\x0f");
    EXPECT_EQ(WalkAll(r.doc), 8);
    EXPECT_EQ(LymIntegerGetValue(r.Ref(7)), 42);
  }
}

TEST(ReaderFiles, RereadFromAGivenSectionKeepsOnlyTheKey) {
  NEED_FIXTURES();
  std::string bytes = qstest::ReadWholeFile(dir + "/incremental-twice.pdf");
  ReadDoc r(bytes, false);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(LymIntegerGetValue(r.Ref(7)), 43);
  const unsigned char key[5] = {9, 8, 7, 6, 5};
  // The key is planted by hand so that the reread has something to keep. It is taken out again
  // before objects are read, since this file's strings are expected as plain text.
  LymDocReplaceCryptKey(r.doc, 1, key, 5);
  // The section before the newest: the file as the first update left it.
  size_t last = bytes.rfind("\nxref\n");
  // Searching again from just before the newest match finds the previous section. The match begins
  // at the line end, so 1 is added to make the offset name the x of xref.
  size_t before = bytes.rfind("\nxref\n", last - 1);
  LymDocReread(r.doc, (QSInt32)before + 1, 0);
  EXPECT_EQ(LymDocGetSectionCount(r.doc), 2);
  EXPECT_EQ(r.doc->cryptKeyLength, 5);
  EXPECT_EQ(std::string((const char *)r.doc->cryptKey, 5), std::string((const char *)key, 5));
  LymDocReplaceCryptKey(r.doc, 0, nullptr, 0);
  EXPECT_EQ(LymIntegerGetValue(r.Ref(7)), 42);
  EXPECT_EQ(Bytes(r.Ref(9)), "added");
  // A wrong offset is not rebuilt: the error comes back and the document
  // is left empty.
  EXPECT_EQ(Raised([&] { LymDocReread(r.doc, 5, 0); }), LymErrDamaged);
  EXPECT_EQ(LymObjGetType(LymDocGetRoot(r.doc)), LymTypeNull);
}

TEST(ReaderFiles, RebuildTakesRootFromTheFirstTrailerWhenTheLastOneFails) {
  NEED_FIXTURES();
  ReadDoc r(qstest::ReadWholeFile(dir + "/two-trailers-last-bad.pdf"), true);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(LymObjGetNumber(LymDocGetRoot(r.doc)), 1);
  // Object 9 must still be found although the root comes from the first trailer: a failing trailer
  // does not cost the objects that were added with it.
  EXPECT_EQ(Bytes(r.Ref(9)), "added");
}

TEST(ReaderFiles, ShiftedOffsetsAreRebuiltOnlyWhenRebuildingIsAllowed) {
  NEED_FIXTURES();
  std::string bytes = qstest::ReadWholeFile(dir + "/shifted-offsets.pdf");
  ReadDoc strict(bytes, false);
  // The strict open reports no error because the bad offsets are first noticed when an object is
  // read, here the root.
  ASSERT_EQ(strict.code, 0u);
  EXPECT_EQ(Raised([&] { LymObjGetType(LymDocGetRoot(strict.doc)); }), LymErrBadObjHeader);
  ReadDoc lenient(bytes, true);
  ASSERT_EQ(lenient.code, 0u);
  EXPECT_TRUE(LymDocWasRepaired(lenient.doc));
  EXPECT_EQ(WalkAll(lenient.doc), 8);
}

TEST(ReaderFiles, HeaderAfterJunkShiftsEveryOffset) {
  NEED_FIXTURES();
  ReadDoc r(qstest::ReadWholeFile(dir + "/junk-before-header.pdf"), false);
  ASSERT_EQ(r.code, 0u);
  EXPECT_EQ(LymDocGetHeaderOffset(r.doc), 100);
  QSInt16 major = 0, minor = 0;
  LymDocGetVersion(r.doc, &major, &minor);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 1);
  EXPECT_TRUE(r.doc->versionChanged);
  EXPECT_EQ(WalkAll(r.doc), 8);
  ReadDoc dsc(qstest::ReadWholeFile(dir + "/dsc-wrapper.pdf"), false);
  ASSERT_EQ(dsc.code, 0u);
  EXPECT_EQ(LymDocGetHeaderOffset(dsc.doc), 0);
  EXPECT_EQ(WalkAll(dsc.doc), 8);
}

TEST(ReaderFiles, WrongStreamLengthIsMeasuredUpToEndstreamAndRecorded) {
  NEED_FIXTURES();
  std::string all;
  for (int i = 0; i < 5; ++i) all += "0123456789";
  std::string bytes = qstest::ReadWholeFile(dir + "/wrong-length.pdf");
  ReadDoc r(bytes, false);
  ASSERT_EQ(r.code, 0u);
  // Opening alone does not reveal the wrong Length. The repair is recorded when StreamData reads
  // the stream, so the same question is answered differently two lines later.
  EXPECT_FALSE(LymDocWasRepaired(r.doc));
  EXPECT_EQ(StreamData(r.Ref(4), 0), all);
  EXPECT_TRUE(LymDocWasRepaired(r.doc));
  // The same file rebuilt measures the data the same way.
  std::string damaged = bytes.substr(0, bytes.rfind("startxref")) + "startxref\n99999999\n%%EOF\n";
  ReadDoc rebuilt(damaged, true);
  ASSERT_EQ(rebuilt.code, 0u);
  EXPECT_EQ(StreamData(rebuilt.Ref(4), 0), all);
  // Length missing, not a number, short, long, past the end, negative, a
  // free object: the data run up to "endstream", line end before it or not.
  for (const char *name : {"length-missing.pdf", "length-name.pdf", "length-short.pdf", "length-long.pdf",
                           "length-past-end.pdf", "length-negative.pdf", "length-free-ref.pdf"}) {
    SCOPED_TRACE(name);
    ReadDoc d(qstest::ReadWholeFile(dir + "/" + name), false);
    ASSERT_EQ(d.code, 0u);
    EXPECT_EQ(StreamData(d.Ref(4), 0), all + "\r\nabc");
    // The data are the 50 digits, the line end of 2 bytes and abc: 50 + 2 + 3 = 55.
    EXPECT_EQ(LymStreamGetLength(d.Ref(4)), 55);
    EXPECT_TRUE(LymDocWasRepaired(d.doc));
    EXPECT_FALSE(LymDocIsDirty(d.doc));
  }
}

TEST(ReaderFiles, StreamsFromIndependentEncodersDecodeToTheirPlainBytes) {
  NEED_FIXTURES();
  ReadDoc r(qstest::ReadWholeFile(dir + "/filters.pdf"), false);
  ASSERT_EQ(r.code, 0u);
  int checked = 0;
  // The object count includes number 0, so it is an exclusive upper bound. Objects without a
  // .plain file beside the PDF are passed over, and the lower bound on checked after the loop
  // keeps the test from passing with nothing compared.
  for (int n = 3; n < LymDocGetObjCount(r.doc); ++n) {
    std::string plainPath = dir + "/filters.pdf." + std::to_string(n) + ".plain";
    struct stat st;
    if (stat(plainPath.c_str(), &st) != 0) continue;
    SCOPED_TRACE(n);
    bool error = false;
    EXPECT_EQ(StreamData(r.Ref(n), 2, &error), qstest::ReadWholeFile(plainPath));
    EXPECT_FALSE(error);
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

TEST(ReaderFiles, FaxImagesFromTiff2pdfDecodeToTheirBits) {
  NEED_FIXTURES();
  struct stat st;
  ASSERT_EQ(stat((dir + "/bilevel.plain").c_str(), &st), 0) << "no tiff2pdf files among the fixtures";
  std::string bits = qstest::ReadWholeFile(dir + "/bilevel.plain");
  // Black may be stored as 0 or as 1, so the decoded image may equal the samples or their exact
  // complement, but not a mixture.
  std::string inverse = bits;
  for (char &c : inverse) c = (char)~c;
  for (const char *name : {"tiff2pdf-g4.pdf", "tiff2pdf-g32d.pdf", "tiff2pdf-g31d.pdf"}) {
    SCOPED_TRACE(name);
    ReadDoc r(qstest::ReadWholeFile(dir + "/" + name), false);
    ASSERT_EQ(r.code, 0u);
    int images = 0;
    for (int n = 1; n < LymDocGetObjCount(r.doc); ++n) {
      LymObj o = r.Ref(n);
      if (LymObjGetType(o) != LymTypeStream) continue;
      LymObj filter = LymDictGetValue(LymStreamGetDict(o), A("Filter"));
      if (LymObjGetType(filter) != LymTypeName || LymNameGetAtom(filter) != A("CCITTFaxDecode")) continue;
      // Starts as true so that StreamData has to clear it; a call that left it alone would fail
      // the check.
      bool error = true;
      std::string got = StreamData(o, 2, &error);
      EXPECT_FALSE(error);
      EXPECT_TRUE(got == bits || got == inverse);
      ++images;
    }
    EXPECT_EQ(images, 1);
  }
}

// ---- the outside oracle ----

namespace {

// Appends to out without clearing it. Three bytes become four letters of 6 bits each; a rest of
// one or two bytes is padded with = signs. For AB, v is 0x414200, whose top three groups are 16,
// 20 and 8, which gives QUI=.
void Base64(const std::string &in, std::string &out) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
  }
}

void JsonText(const std::string &s, std::string &out) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += (char)c;
    }
  }
  out += '"';
}

std::string NameText(QSAtom atom) { return std::string("/") + QSAtomGetString(atom); }

// Writes one value and, through recursion, its parts. With top set, the object is expanded even
// though it is named by a reference; below that, references are written as "N G R" and not
// followed, so objects that refer to each other cannot loop. The check for a reference stands
// before the type query, which would load the target. Beyond 64 levels it raises, and Dump records
// the code.
void Value(LymObj v, std::string &out, int depth, bool top) {
  if (depth > 64) QSRaiseNoReturn(LymErrIncomplete);
  if (!top && LymObjIsIndirect(v)) {
    out += "\"" + std::to_string(LymObjGetNumber(v)) + " " + std::to_string(LymObjHeadGen(v.head)) + " R\"";
    return;
  }
  switch (LymObjGetType(v)) {
    case LymTypeNull: out += "null"; break;
    case LymTypeBoolean: out += LymBooleanGetValue(v) ? "true" : "false"; break;
    case LymTypeInteger: out += std::to_string(LymIntegerGetValue(v)); break;
    case LymTypeFixed: {
      char buf[32];
      snprintf(buf, sizeof buf, "%.6f", LymFixedGetValue(v) / 65536.0);
      out += buf;
      break;
    }
    case LymTypeName: JsonText(NameText(LymNameGetAtom(v)), out); break;
    case LymTypeString: {
      QSInt32 n = 0;
      const unsigned char *p = LymStringGetBytes(v, &n);
      out += "\"b:";
      for (QSInt32 i = 0; i < n; ++i) {
        char buf[4];
        snprintf(buf, sizeof buf, "%02x", p[i]);
        out += buf;
      }
      out += '"';
      break;
    }
    case LymTypeArray: {
      out += '[';
      QSInt32 n = LymArrayGetLength(v);
      for (QSInt32 i = 0; i < n; ++i) {
        if (i) out += ',';
        Value(LymArrayGetElem(v, i), out, depth + 1, false);
      }
      out += ']';
      break;
    }
    case LymTypeDict: {
      out += '{';
      // The enumeration takes a plain function and one data pointer, so the lambda cannot capture;
      // Ctx carries the output, the depth and the comma state across.
      struct Ctx {
        std::string *out;
        int depth;
        bool first;
      } ctx{&out, depth, true};
      LymObjEnum(
          v,
          [](LymObj k, LymObj val, void *data) -> QSBool {
            auto *c = static_cast<Ctx *>(data);
            if (!c->first) *c->out += ',';
            c->first = false;
            JsonText(NameText(LymNameGetAtom(k)), *c->out);
            *c->out += ':';
            Value(val, *c->out, c->depth + 1, false);
            return 1;
          },
          &ctx);
      out += '}';
      break;
    }
    case LymTypeStream: {
      out += "{\"dict\":";
      Value(LymStreamGetDict(v), out, depth + 1, false);
      out += ",\"raw\":\"";
      Base64(StreamData(v, 0), out);
      out += "\"";
      bool error = false;
      std::string decoded;
      // Decoding has a QSTry of its own so that a failure is noted beside the raw data instead of
      // losing the whole object. A raised error gives its code; damage reported just through the
      // flag is written as 1.
      QSErrorCode err = QSTry([&] { decoded = StreamData(v, 2, &error); });
      if (err || error) {
        out += ",\"decodeError\":" + std::to_string(err ? err : 1);
      } else {
        out += ",\"decoded\":\"";
        Base64(decoded, out);
        out += "\"";
      }
      out += '}';
      break;
    }
    default: out += "\"?\""; break;
  }
}

// Our reading of a document as JSON: {"N G": {"value": v} | {"stream": s}
// | {"error": code}}.
std::string Dump(LymDoc doc) {
  std::string out = "{";
  bool first = true;
  for (QSInt32 n = 1; n < LymDocGetObjCount(doc); ++n) {
    LymEntry *e = nullptr;
    // If the lookup raises, the condition is already true and e, still null, is not touched. Free
    // numbers are left out of the dump.
    if (QSTry([&] { e = LymDocGetEntry(doc, n, 1); }) || e->location == LymLocFree) continue;
    QSUns16 gen = e->gen;
    // The reference takes its generation from the entry, because a reference with another
    // generation would read as null.
    LymObj ref = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, gen), LymIdOf(doc, true, n));
    // The object's text is built apart from out, so when Value raises halfway the unfinished text
    // is replaced by an error record and the JSON stays well formed.
    std::string one;
    QSErrorCode err = QSTry([&] {
      bool stream = LymObjGetType(ref) == LymTypeStream;
      one = stream ? "{\"stream\":" : "{\"value\":";
      Value(ref, one, 0, true);
      // Stream data of a repaired document may have been measured.
      if (stream && LymDocWasRepaired(doc)) one += ",\"measured\":true";
      one += '}';
    });
    if (err) one = "{\"error\":" + std::to_string(err) + "}";
    if (!first) out += ",\n";
    first = false;
    out += "\"" + std::to_string(n) + " " + std::to_string(gen) + "\":" + one;
  }
  return out + "}\n";
}

}  // namespace

// The files qpdf judges, in shards that run as tests of their own, so that
// no one process runs long.
constexpr int kOracleShards = 6;

class ReaderOracle : public testing::TestWithParam<int> {};

TEST_P(ReaderOracle, EveryObjectQpdfShowsReadsTheSameRawAndDecoded) {
  NEED_FIXTURES();
  QS_REQUIRE_TOOL("qpdf");
  int files = 0, index = 0;
  for (const auto &m : Manifest(dir)) {
    if (!m.oracle) continue;
    // index counts only the files that have an oracle, so these are dealt out evenly: shard 2
    // takes files 2, 8, 14 and so on.
    if (index++ % kOracleShards != GetParam()) continue;
    SCOPED_TRACE(m.name);
    ReadDoc r(qstest::ReadWholeFile(dir + "/" + m.name), m.oracle == 2);
    ASSERT_EQ(r.code, 0u);
    std::string dump = Dump(r.doc);
    // Shards may run at the same time in the shared fixture directory, so the process id keeps
    // their dumps apart.
    std::string ours = dir + "/" + m.name + ".ours." + std::to_string(getpid()) + ".json";
    FILE *f = fopen(ours.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(dump.data(), 1, dump.size(), f);
    fclose(f);
    std::string judged = m.reference == "-" ? m.name : m.reference;
    std::string cmd = Python() + " '" + std::string(QS_SOURCE_DIR) + "/objects/tests/fixtures/oracle_compare.py' '" +
                      dir + "/" + judged + "' '" + ours + "'";
    std::string report;
    EXPECT_EQ(qstest::RunCommand(cmd, &report), 0) << report;
    remove(ours.c_str());
    ++files;
  }
  // An empty shard fails, so with six shards the manifest must name at least six files for qpdf.
  EXPECT_GE(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Shards, ReaderOracle, testing::Range(0, kOracleShards));

TEST(ReaderOracleFiles, QpdfJudgesAtLeastEightFiles) {
  NEED_FIXTURES();
  int files = 0;
  for (const auto &m : Manifest(dir)) files += m.oracle != 0;
  EXPECT_GE(files, 8);
}

namespace {

// A dump split into its objects ("N G" -> text), without the marks that
// only say a stream was measured, and without stream Lengths.
std::map<std::string, std::string> Objects(const std::string &dump) {
  // Relies on the layout of Dump, which puts one object on each line. The opening brace is
  // stripped from the first line and one trailing comma or closing brace from each, so "7
  // 0":{"value":42}, gives the key 7 0 with the text {"value":42}. Lines that do not have this
  // form are skipped.
  std::map<std::string, std::string> out;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '{') line.erase(0, 1);
    if (!line.empty() && (line.back() == ',' || line.back() == '}')) line.pop_back();
    size_t colon = line.find("\":");
    if (line.size() < 2 || line[0] != '"' || colon == std::string::npos) continue;
    std::string text = line.substr(colon + 2);
    // The mark is 16 characters long, its leading comma included.
    for (size_t at; (at = text.find(",\"measured\":true")) != std::string::npos;) text.erase(at, 16);
    // A stream's Length is read as its value or kept as the reference it was.
    const std::string length = "\"/Length\":";
    // Only a Length that stands before the raw data, and so in the dictionary part, is blanked.
    // Its value ends at the next comma or closing brace, so both 55 and "8 0 R" become _ and
    // compare equal.
    size_t raw = text.find("\"raw\":"), at = text.find(length);
    if (text.rfind("{\"stream\":", 0) == 0 && at < raw) {
      size_t end = text.find_first_of(",}", at + length.size());
      text.replace(at + length.size(), end - at - length.size(), "_");
    }
    out[line.substr(1, colon - 1)] = text;
  }
  return out;
}

}  // namespace

// Real files damaged in one or two objects (a Length naming itself, two
// Lengths naming each other, a Length run into endobj, a lost "endstream",
// a key without its slash, an entry line with generation 65536) open
// without rebuilding, and every other object reads as in the sound file.
TEST(ReaderFiles, RealFilesDamagedInSingleObjectsReadAsTheirSoundCopies) {
  NEED_FIXTURES();
  std::ifstream list(dir + "/touched.txt");
  std::string entry;
  int files = 0;
  while (std::getline(list, entry)) {
    // Each line gives the damaged file, its sound copy and then the numbers of the objects that
    // were damaged.
    std::istringstream words(entry);
    std::string damaged, sound, n;
    if (!(words >> damaged >> sound)) continue;
    std::vector<std::string> touched;
    while (words >> n) touched.push_back(n);
    SCOPED_TRACE(damaged);
    ReadDoc a(qstest::ReadWholeFile(dir + "/" + sound), false), b(qstest::ReadWholeFile(dir + "/" + damaged), false);
    ASSERT_EQ(a.code, 0u);
    ASSERT_EQ(b.code, 0u);
    auto want = Objects(Dump(a.doc)), got = Objects(Dump(b.doc));
    ASSERT_GT(want.size(), 3u);
    for (const auto &[key, text] : want) {
      std::string number = key.substr(0, key.find(' '));
      // A touched object is judged for two kinds of damage, told apart by the file name: with a
      // generation past the last it must be gone, and with a damaged key it must stay a dictionary
      // but get shorter. Touched objects of the other kinds are not compared.
      bool hit = std::find(touched.begin(), touched.end(), number) != touched.end();
      if (hit && damaged.find("generation-past-last") != std::string::npos) {
        EXPECT_EQ(got.count(key), 0u) << key << ": the entry with generation 65536 is free";
      } else if (hit && damaged.find("damaged-key") != std::string::npos) {
        ASSERT_EQ(got.count(key), 1u) << key;
        EXPECT_EQ(got[key].rfind("{\"value\":{", 0), 0u) << key << ": the dictionary stays";
        EXPECT_LT(got[key].size(), text.size()) << key << ": the damaged pair goes";
      } else if (!hit && got[key] != text) {
        // Data measured up to "endstream" leaves out the line end before it.
        bool measured = damaged.find("length") != std::string::npos || damaged.find("endstream") != std::string::npos;
        // An untouched stream may still differ by the line end before endstream, because a stored
        // Length can count it and measuring leaves it out. Exactly one LF, CR or CR LF is allowed,
        // and only in files whose name speaks of a length or an endstream.
        std::string was, now;
        int n = std::stoi(number);
        ASSERT_EQ(QSTry([&] { was = StreamData(a.Ref(n), 0), now = StreamData(b.Ref(n), 0); }), 0u) << key;
        EXPECT_TRUE(measured && (was == now + "\n" || was == now + "\r\n" || was == now + "\r")) << key;
      }
    }
    ++files;
  }
  // gs, qpdf, tiff2pdf and cairo files, six shapes each.
  EXPECT_GE(files, 4 * 6);
}

namespace {

// Gives absent for a missing key and also for a value of another type, since neither has the
// integer type.
QSInt32 IntOf(LymObj dict, const char *key, QSInt32 absent) {
  LymObj v = LymDictGetValue(dict, A(key));
  return LymObjGetType(v) == LymTypeInteger ? LymIntegerGetValue(v) : absent;
}

}  // namespace

// Images with PNG predictors from img2pdf (DecodeParms with the PNG's Colors
// and BitsPerComponent, rows using every filter type) and from pdfwrite
// (Columns counted in bytes, last row cut short): every image decodes to
// exactly its samples, and to the bytes qpdf decodes. qpdf pads a last row
// cut short to a whole row; those padding bytes are no data.
TEST(ReaderFiles, PredictorImagesFromImg2pdfAndGhostscriptDecodeToTheirSamples) {
  for (const char *tool : {"python3", "img2pdf", "gs", "qpdf"}) QS_REQUIRE_TOOL(tool);
  qstest::TempFolder dir("predictors");
  ASSERT_EQ(qstest::RunCommand(Python() + " '" + std::string(QS_SOURCE_DIR) +
                               "/objects/tests/fixtures/make_predictor_pdfs.py' " + qstest::ShellQuote(dir.dir())),
            0);
  int images = 0;
  for (const char *name : {"img2pdf.pdf", "gs.pdf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    ReadDoc r(qstest::ReadWholeFile(path), false);
    ASSERT_EQ(r.code, 0u);
    for (int n = 1; n < LymDocGetObjCount(r.doc); ++n) {
      LymObj o = r.Ref(n);
      if (LymObjGetType(o) != LymTypeStream) continue;
      LymObj dict = LymStreamGetDict(o);
      LymObj parms = LymDictGetValue(dict, A("DecodeParms"));
      // Predictors from 10 up are the PNG ones. The fallback of 1 means no predictor, so streams
      // that do not name one are passed over.
      if (LymObjGetType(parms) != LymTypeDict || IntOf(parms, "Predictor", 1) < 10) continue;
      const QSInt32 colors = IntOf(parms, "Colors", 1), bits = IntOf(parms, "BitsPerComponent", 8);
      SCOPED_TRACE("object " + std::to_string(n) + " colors " + std::to_string(colors) + " bits " +
                   std::to_string(bits));
      LymObj space = LymDictGetValue(dict, A("ColorSpace"));
      const QSAtom spaceName = LymObjGetType(space) == LymTypeName ? LymNameGetAtom(space) : 0;
      // A color space that is not a name, such as an array, leaves spaceName at 0 and counts as
      // one component.
      const size_t comps = spaceName == A("DeviceRGB") ? 3 : spaceName == A("DeviceCMYK") ? 4 : 1;
      // Each row is rounded up to whole bytes before it is multiplied by the height: 10 pixels of
      // one component at 1 bit take (10 + 7) / 8 = 2 bytes.
      const size_t samples =
          (size_t)IntOf(dict, "Height", 0) *
          ((comps * (size_t)IntOf(dict, "Width", 0) * (size_t)IntOf(dict, "BitsPerComponent", 0) + 7) / 8);
      bool error = true;
      const std::string ours = StreamData(o, 2, &error);
      EXPECT_FALSE(error);
      EXPECT_EQ(ours.size(), samples);
      const std::string theirs =
          qstest::CommandOutput("qpdf --show-object=" + std::to_string(n) + " --filtered-stream-data " + path);
      // This is the row as the predictor sees it, which need not be the image's row when Columns
      // counts bytes. It bounds the padding: qpdf may give more bytes, but less than one such row,
      // and the part before them must agree.
      const size_t row = ((size_t)colors * (size_t)bits * (size_t)IntOf(parms, "Columns", 1) + 7) / 8;
      ASSERT_GE(theirs.size(), ours.size());
      EXPECT_LT(theirs.size() - ours.size(), row);
      EXPECT_TRUE(theirs.compare(0, ours.size(), ours) == 0);
      ++images;
    }
  }
  // Fixes the number of images in both files together, so a filter above that skipped too much
  // would be noticed.
  EXPECT_EQ(images, 16);
}

#endif  // _WIN32

#ifndef _WIN32
#include "lym_save.h"

namespace {

// Saves through a write stream made here whose full buffers are appended to a string. An error is
// held back until the stream is closed, because the stream keeps a pointer to the local out.
std::string SaveToString(LymDoc doc, LymSaveFlags flags) {
  std::string out;
  struct Priv {
    QSStreamPrivHead h;
    std::string *out;
    unsigned char buf[4096];
  };
  static const QSStreamProcs procs = {[](QSInt32 c, QSStream s) -> QSInt32 {
                                        auto *p = static_cast<Priv *>(s->priv);
                                        // Called with the next byte when the buffer has no room.
                                        // It moves the buffered bytes to the string, starts the
                                        // buffer again and stores c in the first place, which is
                                        // why avail becomes bufSize - 1.
                                        p->out->append((const char *)s->base, (size_t)(s->cur - s->base));
                                        s->cur = s->base;
                                        s->avail = (QSInt16)(s->bufSize - 1);
                                        *s->cur++ = (unsigned char)c;
                                        return (unsigned char)c;
                                      },
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      [](QSStream s) -> QSInt32 {
                                        auto *p = static_cast<Priv *>(s->priv);
                                        // The position is the bytes already moved out plus those
                                        // still in the buffer.
                                        return (QSInt32)p->out->size() + (QSInt32)(s->cur - s->base);
                                      }};
  auto *p = static_cast<Priv *>(QSMemCallocChecked(1, sizeof(Priv)));
  p->out = &out;
  QSStream s = QSStreamInitPriv(&p->h, &procs, nullptr);
  s->base = s->cur = p->buf;
  s->bufSize = (QSInt16)sizeof p->buf;
  s->avail = s->bufSize;
  QSErrorCode err = QSTry([&] {
    LymDocWrite(doc, s, flags, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The last bytes seldom fill the buffer, so without this flush the end of the file could be
    // missing from out.
    QSStreamFlush(s);
  });
  QSStreamClose(s);
  if (err) QSRaiseNoReturn(err);
  return out;
}

std::string PagesOfFile(const std::string &path) {
  // sed prints only the line that starts with Pages: and strips the label, so the two files are
  // compared by the bare number.
  return qstest::CommandOutput("pdfinfo '" + path + "' 2>/dev/null | sed -n 's/^Pages: *//p'");
}

}  // namespace

TEST(ReaderFiles, SavingWithCollectionUnderASmallBudgetKeepsEveryPage) {
  NEED_FIXTURES();
  QS_REQUIRE_TOOL("pdfinfo");
  // The cache budget is global to the process, so the old value is kept and put back after the
  // loop; other tests would otherwise run with the small one.
  QSInt32 budget = LymGetGlobals()->budget;
  LymSetCacheSize(100000);
  for (const auto &m : Manifest(dir)) {
    // Matches names that begin with real-, and takes only files that open without any repair, so a
    // lost page can be put down to saving.
    if (m.name.rfind("real-", 0) != 0 || m.withRebuild != "ok") continue;
    SCOPED_TRACE(m.name);
    ReadDoc r(qstest::ReadWholeFile(dir + "/" + m.name), true);
    ASSERT_EQ(r.code, 0u);
    std::string out;
    ASSERT_EQ(QSTry([&] { out = SaveToString(r.doc, LymSaveFull | LymSaveCollectGarbage); }), 0u);
    std::string path = dir + "/" + m.name + ".gc." + std::to_string(getpid()) + ".pdf";
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(out.data(), 1, out.size(), f);
    fclose(f);
    EXPECT_EQ(PagesOfFile(path), PagesOfFile(dir + "/" + m.name));
    remove(path.c_str());
  }
  LymSetCacheSize(budget);
}
#endif
