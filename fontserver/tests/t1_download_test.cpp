// The Type 1 server's download to a PostScript printer: the font file
// (read back by t1disasm), a blended multiple-master instance and a
// substitute font (run by gs), the re-encoded copy, the host's answers,
// failed writes and names that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_t1server_util.h"
#include "servers/fs_psdownload_priv.h"
#include "t1_tool_util.h"

namespace {

using namespace fontdirtest;

// The callbacks get no object of their own here, so what they record and what they answer lives in
// static members. That state outlasts a test: call Reset before each download whose records are
// checked.
struct Host {
  static inline std::string text, downloaded, asked, refuse;
  static inline QSInt32 answer = 1, flags = 0;
  static inline int writes = 0, failAt = -1;
  // Clears the records and also the injected faults, so failAt and refuse have to be set after
  // this call. With failAt at -1 no write fails, because the count of writes starts at 0.
  static void Reset(QSInt32 a, QSInt32 f) {
    text.clear(), downloaded.clear(), asked.clear();
    answer = a, flags = f, writes = 0, failAt = -1, refuse.clear();
  }
  // Logs each question as "name:kind ", which lets a test check the order in which fonts are asked
  // for. The set answer is given only for kind 0 and a name other than refuse; everything else
  // gets 0.
  static QSInt32 QSCALL Should(const char *name, QSInt32 kind, void *, QSInt32 *f) {
    asked += std::string(name) + ":" + std::to_string(kind) + " ";
    *f = flags;
    return kind == 0 && refuse != name ? answer : 0;
  }
  static QSInt32 QSCALL Write(const char *t, QSInt32 n, void *) {
    // The failing call is counted too: with failAt 3, three writes succeed, the fourth returns 0
    // and writes ends at 4.
    if (writes++ == failAt) return 0;
    text.append(t, n);
    return 1;
  }
  static void QSCALL Downloaded(const char *name, void *) { downloaded += std::string(name) + " "; }
};

// The server over the fonts folder with the download procedures above.
struct Session {
  // Owns the directory record whose address goes to the font server below, so it has to live until
  // the manager has shut down.
  std::unique_ptr<Dir> dir;
  QSInt32 registered = 0;
  // Sets up the atom table and memory settings first, then the directory, then the host record,
  // and starts the manager last. The outcome of the registration is kept in registered, because a
  // constructor cannot return it; the fixture checks it.
  explicit Session(const std::string &folder) {
    QSAtomTableInit();
    FSMemSettings settings{nullptr, nullptr, 4000000, 400000, 32736};
    FSSetGlyphSink(&settings);
    dir = std::make_unique<Dir>(folder);
    FST1AddFontDirectory(&dir->rec, dir->path, FSPFBReadSeg, reinterpret_cast<void *>(FSMMMReadMetrics));
    FST1SetNewFontDirectory(&dir->rec, dir->path, FSPFBReadSeg);
    FST1HostRecord host{};
    host.writeSegment = FSPFBWriteSeg;
    host.downloaded = reinterpret_cast<void *>(Host::Downloaded);
    host.write = reinterpret_cast<void *>(Host::Write);
    host.shouldDownload = reinterpret_cast<void *>(Host::Should);
    host.sansMaster = "OrvaneSansMM";
    host.serifMaster = "OrvaneSerifMM";
    registered = FST1Register(&host, nullptr);
    FSMgrInitialize();
  }
  // The body of a destructor runs before the members are destroyed, so the manager shuts down
  // while dir still exists. The zeroed settings then replace those given in the constructor.
  ~Session() {
    FSMgrShutdown();
    FSMemSettings none{};
    FSSetGlyphSink(&none);
  }
};

// What a test passes to FSfindfont as the untyped request; ReadRequest turns it back into values.
struct Request {
  FSSubstValues values{};
};
// The cast is unchecked, so while this reader is registered, a lookup that ends in a substitution
// has to pass a Request.
QSInt32 QSCALL ReadRequest(const void *request, FSSubstValues *out) {
  *out = static_cast<const Request *>(request)->values;
  return 1;
}

class T1Download : public FontsFolderTest {
 protected:
  void SetUp() override {
    FontsFolderTest::SetUp();
    // A skip in the base class only leaves the base SetUp; without this return the session would
    // be built for a test that is not going to run.
    if (IsSkipped()) return;
    session_ = std::make_unique<Session>(folder_);
    ASSERT_EQ(session_->registered, 1);
    // The reader is registered for the whole process, so the one before it is kept and put back in
    // TearDown.
    previous_ = FSRgstSubstRequestReader(ReadRequest);
  }
  void TearDown() override {
    // Without a session SetUp never replaced the reader, and there is nothing to restore.
    if (session_) FSRgstSubstRequestReader(previous_);
    session_.reset();
  }
  // Runs the PostScript with gs into a 600 x 80 bitmap at 72 dpi: the ink
  // (lit pixels) and whatever gs printed.
  static int GsInk(const std::string &ps, std::string *log) {
    // Returns -1 when gs fails or the bitmap is too short, so a caller's lower bound on the ink
    // also catches a failed run. Error output is joined to the log, which callers search for
    // messages.
    qstest::TempFolder out("t1dlgs");
    out.Write("t.ps", ps);
    const std::string pbm = out / "t.pbm";
    bool ok = false;
    *log = RunTool(
        "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pbmraw -g600x80 -r72 -dGraphicsAlphaBits=1 "
        "-dTextAlphaBits=1 -sOutputFile=" +
            qstest::ShellQuote(pbm) + " " + qstest::ShellQuote(out / "t.ps") + " 2>&1",
        &ok);
    if (!ok) return -1;
    const std::string img = ReadFileBytes(pbm);
    if (img.size() < 600u * 80 / 8) return -1;
    int ink = 0;
    // A row of 600 pixels takes 75 bytes and 80 rows take 6000. Counting over the last 6000 bytes
    // skips the text header, whatever its length; a set bit in this format is a black pixel.
    for (size_t i = img.size() - 600 * 80 / 8; i < img.size(); ++i) ink += __builtin_popcount((unsigned char)img[i]);
    return ink;
  }
  std::unique_ptr<Session> session_;
  FSSubstRequestReader previous_ = nullptr;
};

// Takes the first occurrence of from and the next to after it. A missing marker gives an empty
// string, just as an empty stretch between the two does.
std::string Between(const std::string &text, const std::string &from, const std::string &to) {
  const size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const size_t b = text.find(to, a + from.size());
  return b == std::string::npos ? "" : text.substr(a + from.size(), b - a - from.size());
}

// The file goes out as clear text with the binary part in hexadecimal
// lines, which t1disasm reads as the font program; once the host has it,
// nothing more is sent.
TEST_F(T1Download, SendsTheFontFileOnceAndT1disasmReadsIt) {
  QS_REQUIRE_TOOL("t1disasm");
  const FSFontID id = FSfindfont("Helvetica", nullptr);
  ASSERT_NE(id, FSNoFont);
  Host::Reset(1, 0);
  ASSERT_EQ(FSEmitFontAsPostScript(id, nullptr), 0);
  EXPECT_EQ(Host::downloaded, "Helvetica ");
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. The 11 characters compared below are the length of the closing line with both its line
  // feeds.
  ASSERT_EQ(Host::text.rfind("%%BeginFont: Helvetica\n%!", 0), 0u);
  ASSERT_EQ(Host::text.substr(Host::text.size() - 11), "\n%%EndFont\n");
  const std::string program = Between(Host::text, "%%BeginFont: Helvetica\n", "\n%%EndFont\n");
  qstest::TempFolder dir("t1dl");
  dir.Write("f.pfa", program);
  bool ok = false;
  const std::string disasm = RunTool("t1disasm " + qstest::ShellQuote(dir / "f.pfa") + " 2>&1", &ok);
  ASSERT_TRUE(ok) << disasm.substr(0, 500);
  // The host is told the name that was looked up, Helvetica, while the program itself keeps its
  // own FontName.
  EXPECT_NE(disasm.find("/FontName /NimbusSans-Regular"), std::string::npos);
  EXPECT_NE(disasm.find("/A {"), std::string::npos);
  EXPECT_NE(disasm.find("closepath"), std::string::npos);
  // Already on the printer: nothing, and 1 when the host wants to know.
  for (QSInt32 flags : {0, 2}) {
    // An answer of 0 means that the host declines the font. Flag 2 changes only the result, from 0
    // to 1; in both cases nothing is written or reported.
    Host::Reset(0, flags);
    EXPECT_EQ(FSEmitFontAsPostScript(id, nullptr), flags ? 1 : 0);
    EXPECT_EQ(Host::text, "");
    EXPECT_EQ(Host::downloaded, "");
  }
}

TEST_F(T1Download, AFailedWriteEndsTheDownloadWithoutDownloaded) {
  const FSFontID id = FSfindfont("OrvaneSansMM_200_300_", nullptr);
  ASSERT_NE(id, FSNoFont);
  for (int failAt : {0, 3}) {
    SCOPED_TRACE(failAt);
    Host::Reset(1, 0);
    Host::failAt = failAt;
    // Result 2 stands for a failed write. The empty record shows that neither the master nor the
    // instance was reported, and the count of failAt + 1 shows that no write was tried after the
    // failed one.
    EXPECT_EQ(FSEmitFontAsPostScript(id, nullptr), 2);
    EXPECT_EQ(Host::downloaded, "");
    EXPECT_EQ(Host::writes, failAt + 1);
  }
}

// An instance is the master's file and a blended copy of it; a second
// instance of a master already sent is still made. Ghostscript draws the
// instance at a corner as it draws that corner's master.
TEST_F(T1Download, AnInstanceIsBlendedFromItsMaster) {
  QS_REQUIRE_TOOL("gs");
  const FSFontID light = FSfindfont("OrvaneSansMM_200_300_", nullptr);
  const FSFontID bold = FSfindfont("OrvaneSansMM_900_700_", nullptr);
  const FSFontID mid = FSfindfont("OrvaneSansMM_550_500_", nullptr);
  ASSERT_NE(light, FSNoFont);
  ASSERT_NE(bold, FSNoFont);
  ASSERT_NE(mid, FSNoFont);
  Host::Reset(1, 0);
  ASSERT_EQ(FSEmitFontAsPostScript(light, nullptr), 0);
  // The master is asked for and sent before the instance, because the instance's text looks it up
  // with findfont.
  EXPECT_EQ(Host::asked, "OrvaneSansMM:0 OrvaneSansMM_200_300_:0 ");
  EXPECT_EQ(Host::downloaded, "OrvaneSansMM OrvaneSansMM_200_300_ ");
  // The master's section comes first in the text; the search from the end picks the instance's own
  // section.
  const std::string blended = Host::text.substr(Host::text.rfind("%%BeginFont: OrvaneSansMM_200_300_\n"));
  EXPECT_NE(blended.find("\n/OrvaneSansMM_200_300_ /OrvaneSansMM findfont [1 0 0 0] makeblendedfont\n"
                         "dup /FontName /OrvaneSansMM_200_300_ put\ndefinefont pop\n%%EndFont\n"),
            std::string::npos)
      << blended;
  std::string all = Host::text;
  // The master is on the printer now: the other instances are still made.
  for (FSFontID id : {bold, mid}) {
    Host::Reset(1, 0);
    // Declines the master alone, while the instance still gets the answer 1. The text must then
    // begin with the instance's section.
    Host::refuse = "OrvaneSansMM";
    ASSERT_EQ(FSEmitFontAsPostScript(id, nullptr), 0);
    EXPECT_EQ(Host::text.find("%%BeginFont: OrvaneSansMM\n"), std::string::npos);
    ASSERT_EQ(Host::text.rfind("%%BeginFont: OrvaneSansMM_", 0), 0u);
    // These texts lack the master, so they are appended to the first download, which defines it.
    // Run on their own in gs, their findfont would not find the master.
    all += Host::text;
  }
  EXPECT_NE(all.find("[0 0 0 1] makeblendedfont"), std::string::npos);
  // On a straight scale 550 is halfway from 200 to 900 and 500 halfway from 300 to 700, which
  // gives each of the four corners a quarter. Only the leading .2 is compared.
  EXPECT_NE(all.find("/OrvaneSansMM_550_500_ /OrvaneSansMM findfont [.2"), std::string::npos);
  std::string log;
  const int inst = GsInk(all + "/OrvaneSansMM_200_300_ 32 selectfont 4 45 moveto (Hamburg) show showpage\n", &log);
  ASSERT_GT(inst, 300) << log;
  // Leaving out the first letter matches both "Error" and "error".
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  const std::string masterFile = ReadFileBytes(Path("OrvaneSansMM-Master0.pfb"));
  ASSERT_FALSE(masterFile.empty());
  // Draws the same word from the corner's own font file, without the downloaded text, as the
  // reference. The ink may differ by a twentieth: for 1000 lit pixels, by 50.
  const int master = GsInk("(" + Path("OrvaneSansMM-Master0.pfb") +
                               ") (r) file .loadfont\n/OrvaneSansMM-Master0 32 selectfont 4 45 moveto (Hamburg) show "
                               "showpage\n",
                           &log);
  EXPECT_NEAR(inst, master, master / 20) << log;
  // Guards against instances that all draw alike: the heavy corner must give more than twice the
  // ink of the light one.
  const int boldInk = GsInk(all + "/OrvaneSansMM_900_700_ 32 selectfont 4 45 moveto (Hamburg) show showpage\n", &log);
  EXPECT_GT(boldInk, inst * 2) << log;
}

// A substitute is the master's file, then the substitute built on it:
// Ghostscript shows it with the widths the request gave.
TEST_F(T1Download, ASubstituteShowsTheRequestedWidthsInGhostscript) {
  QS_REQUIRE_TOOL("gs");
  struct Case {
    const char *name;
    QSInt32 flags;
    QSInt16 width;
    QSInt32 angle;
  };
  for (const Case &c : {Case{"QuiltMissingSans", 0, 600, 0}, Case{"QuiltMissingSerif-Italic", 0x2, 450, -12},
                        Case{"QuiltSmallCapSans", 0x20000, 500, 0}}) {
    SCOPED_TRACE(c.name);
    Request r;
    r.values.flags = c.flags;
    r.values.latin = 1;
    r.values.stemV = 90;
    r.values.xHeight = 450;
    r.values.italicAngle = c.angle;
    // The box is given in 16.16 units as -100, 900, 1000, -200, so the larger vertical value comes
    // before the smaller one.
    r.values.bbox[0] = -100 << 16, r.values.bbox[1] = 900 << 16, r.values.bbox[2] = 1000 << 16,
    r.values.bbox[3] = -200 << 16;
    for (QSInt16 &w : r.values.widths) w = c.width;
    // One code gets a width of its own, so a substitute that used a single width for all glyphs
    // would fail the advance check below.
    r.values.widths['H'] = 800;
    const FSFontID id = FSfindfont(c.name, &r);
    ASSERT_NE(id, FSNoFont);
    Host::Reset(1, 0);
    ASSERT_EQ(FSEmitFontAsPostScript(id, nullptr), 0);
    // Flag 0x2 selects the serif master; the other two cases are built on the sans one.
    const std::string master = (c.flags & 2) ? "OrvaneSerifMM" : "OrvaneSansMM";
    EXPECT_EQ(Host::downloaded, master + " " + c.name + " ");
    const std::string sub = Host::text.substr(Host::text.find(std::string("%%BeginFont: ") + c.name));
    EXPECT_NE(sub.find("/$$$SUBSTITUTEBASE /" + master + " def\n"), std::string::npos);
    EXPECT_NE(sub.find("/$$$ITALICANGLE " + std::to_string(c.angle) + " def\n"), std::string::npos);
    // Expected alike in all three cases, and wider on every side than the requested -100 -200 1000
    // 900.
    EXPECT_NE(sub.find("/$$$FONTBBOX { [ -350 -265 FontMatrix transform 1100 1075 FontMatrix transform ] } def"),
              std::string::npos);
    EXPECT_NE(sub.find(std::string("/$$$DOESSMALLCAPS ") + (c.flags & 0x20000 ? "true" : "false")), std::string::npos);
    EXPECT_NE(sub.find(" 800/H "), std::string::npos);
    // With small capitals the letter a is drawn from the glyph A, which shows as this pair of
    // names.
    if (c.flags & 0x20000) {
      EXPECT_NE(sub.find("/a/A S "), std::string::npos);
    }
    EXPECT_NE(sub.find(std::string("\nend end\ncurrentdict end\n/") + c.name +
                       " exch definefont pop{restore}if\n%%EndFont\n"),
              std::string::npos);
    // Widths: "HHaa" is 800 + 800 + 2 w at 32 units per em.
    std::string log;
    // The text starts at x = 4, so taking 4 from the current point leaves the advance alone. It is
    // printed with " W" behind it to mark where the number ends in the log.
    const int ink = GsInk(Host::text + "/" + c.name +
                              " 32 selectfont 4 45 moveto (HHaa) show currentpoint pop 4 sub =only ( W) print "
                              "showpage\n",
                          &log);
    ASSERT_GT(ink, 200) << log;
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
    const double advance = std::atof(log.substr(0, log.find(" W")).c_str());
    // For a width of 600 this is 1600 + 1200 = 2800 thousandths of an em, at size 32 an advance of
    // 89.6.
    EXPECT_NEAR(advance, (1600 + 2 * c.width) * 32 / 1000.0, 0.01) << log;
  }
}

// A name that would not stay one name token is not sent.
TEST_F(T1Download, ANameThatIsNotOneTokenIsNotSent) {
  Request r;
  r.values.latin = 1;
  for (QSInt16 &w : r.values.widths) w = 500;
  // The lookup accepts this name and makes a font for it; the refusal comes only when the font is
  // sent.
  const FSFontID id = FSfindfont("Bad(Name)", &r);
  ASSERT_NE(id, FSNoFont);
  Host::Reset(1, 0);
  // Result 3 is distinct from the 2 of a failed write. The name is checked before the host is
  // asked, hence the empty record of questions.
  EXPECT_EQ(FSEmitFontAsPostScript(id, nullptr), 3);
  EXPECT_EQ(Host::text, "");
  EXPECT_EQ(Host::asked, "");
  for (const char *bad : {"", "a b", "a/b", "a%b", "(a", "a\n", "\xe9t\xe9"}) EXPECT_FALSE(FSPSPlainName(bad)) << bad;
  // The longest accepted name has 63 characters; 64 is already too long. A comma is allowed, as
  // the last check shows.
  EXPECT_FALSE(FSPSPlainName(std::string(64, 'A').c_str()));
  EXPECT_TRUE(FSPSPlainName(std::string(63, 'A').c_str()));
  EXPECT_TRUE(FSPSPlainName("Times-Roman,Bold"));
}

// A re-encoded copy names all 256 codes, .notdef where a code has no
// glyph name (or one that cannot be written), in lines of about 64
// characters.
TEST(T1DownloadText, AReencodedCopyWritesExactly256Names) {
  // Codes without an entry stay null. "B(" cannot be written as a name, so only A and a survive
  // and 254 codes become .notdef.
  const char *names[256] = {};
  names[65] = "A";
  names[66] = "B(";
  names[97] = "a";
  Host::Reset(1, 0);
  FSPSOut out{Host::Write, nullptr, false};
  ASSERT_EQ(FSPSWriteReencoded(&out, "Src", "New", names), 0);
  const std::string &t = Host::text;
  ASSERT_EQ(t.rfind("/Src findfont dup length dict begin\n{1 index /FID ne {def} {pop pop} ifelse} forall\n"
                    "/FontName /New def\n/Encoding [\n",
                    0),
            0u);
  // Only the array itself is cut out, so each slash in it begins one name and counting slashes
  // counts codes.
  const std::string body = Between(t, "/Encoding [\n", "] def\n");
  int count = 0, notdef = 0;
  for (size_t at = body.find('/'); at != std::string::npos; at = body.find('/', at + 1)) ++count;
  for (size_t at = body.find("/.notdef "); at != std::string::npos; at = body.find("/.notdef ", at + 1)) ++notdef;
  EXPECT_EQ(count, 256);
  EXPECT_EQ(notdef, 254);
  // Code 66 is replaced in its place. Dropping it instead would move every later name down by one
  // code.
  EXPECT_NE(body.find("/A /.notdef "), std::string::npos);
  // A line may run past 64 by the name that ends it; the slack of 10 covers "/.notdef ", which has
  // 9 characters.
  for (size_t start = 0, end; (end = body.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 64u + 10);
  const std::string tail = "] def\ncurrentdict dup /FontName get exch definefont pop\nend\n";
  EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
  // A weight of 0.5 is ".5", of 1 "1".
  Host::Reset(1, 0);
  // Weights are 16.16 fixed point, so 0x8000 is one half and 0x10000 is one.
  const QSFixed w[2] = {0x8000, 0x10000};
  FSPSOut blend{Host::Write, nullptr, false};
  ASSERT_EQ(FSPSWriteBlended(&blend, "I_1_2", "M", w, 2), 0);
  EXPECT_NE(Host::text.find("/I_1_2 /M findfont [.5 1] makeblendedfont\n"), std::string::npos);
  Host::Reset(1, 0);
  // The very first write fails, and the result is the same 2 that a whole download gives.
  Host::failAt = 0;
  FSPSOut failing{Host::Write, nullptr, false};
  EXPECT_EQ(FSPSWriteReencoded(&failing, "Src", "New", names), 2);
}

}  // namespace
