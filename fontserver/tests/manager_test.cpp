/*
 * Tests the font manager against two scripted servers whose answers and call counts live in
 * globals. The fixture registers both and starts the manager; a test then finds, creates, defines
 * or removes fonts through the public calls and compares the answers with what the servers saw.
 * Server fonts are counted when made and when freed, so the shutdown in TearDown can show that
 * none was kept. The later tests do without the fixture and start the manager themselves where
 * they need it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fs_server.h"
#include "fs_test_util.h"
#include "manager/fs_table_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Two scripted servers. Server fonts are heap blocks, so that a server font
// the manager forgets to release shows up as a leak.
struct FakeServer {
  QSInt32 findAnswer = 0;  // what findfont answers for known names
  std::vector<std::string> known;
  QSInt32 showAnswer = 0;
  QSInt32 defineAnswer = 1;
  int inits = 0, shutdowns = 0, finds = 0, shows = 0, frees = 0, live = 0;
  std::vector<std::string> freedNames;
};

FakeServer gFake[2];

// Each N yields its own set of plain functions, so that calls through one server's table count in
// gFake[N] alone.
template <int N>
struct Procs {
  static FSServerFont NewFont() {
    ++gFake[N].live;
    return QSMemAlloc(8);
  }
  static QSInt32 QSCALL Find(const char *name, void *, FSServerFont *out) {
    ++gFake[N].finds;
    for (auto &k : gFake[N].known)
      if (k == name) {
        *out = NewFont();
        return gFake[N].findAnswer;
      }
    return 0;
  }
  static QSInt32 QSCALL Define(const char *, FSServerFont *) { return gFake[N].defineAnswer; }
  static void QSCALL Free(const char *name, FSServerFont sf) {
    ++gFake[N].frees;
    --gFake[N].live;
    gFake[N].freedNames.push_back(name ? name : "(null)");
    QSMemFree(sf);
  }
  static QSInt32 QSCALL Show(const unsigned char *, QSInt32, FSShowRec *, FSServerFont) {
    ++gFake[N].shows;
    return gFake[N].showAnswer;
  }
  static QSInt32 QSCALL XYShow(const unsigned char *, const QSFixed *, QSInt32, FSShowRec *, FSServerFont) {
    return gFake[N].showAnswer;
  }
  static QSInt32 QSCALL Width(const unsigned char *, QSInt32, FSShowRec *rec, FSServerFont) {
    // The manager has to zero both advances before this call; the fixture starts them at 77 to
    // make an omission visible. Server 1 then writes 0x20000, which is 2.0.
    EXPECT_EQ(*rec->xAdvance, 0);
    EXPECT_EQ(*rec->yAdvance, 0);
    *rec->xAdvance = 0x10000 * (N + 1);
    return 1;
  }
  static QSInt32 QSCALL Init() {
    ++gFake[N].inits;
    return 1;
  }
  static void QSCALL Shutdown() { ++gFake[N].shutdowns; }
  static QSInt32 QSCALL Create(void *, FSServerFont *out) {
    *out = NewFont();
    return 1;
  }
  // The answer carries both arguments back: 2003 proves that kind 2 and length 3 reached the
  // server.
  static QSInt32 QSCALL WriteSeg(QSInt32 kind, const void *, QSInt32 len, FSServerFont) { return kind * 1000 + len; }
  static QSInt32 QSCALL Copy(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont, FSServerFont *out) {
    *out = NewFont();
    return 1;
  }
  static FSServerProcs Make(QSUns32 flags) {
    FSServerProcs p{};
    p.typeFlags = flags;
    p.findfont = Find;
    p.definefont = Define;
    p.freefont = Free;
    p.show = Show;
    p.xyshow = XYShow;
    p.stringwidth = Width;
    p.init = Init;
    p.shutdown = Shutdown;
    p.createfilefornewfont = Create;
    p.writefontfileseg = WriteSeg;
    p.copywithnewencoding = Copy;
    return p;
  }
};

class Manager : public testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a test, so counts and scripts are reset here.
    for (auto &f : gFake) f = FakeServer{};
    // An answer of 2 does not end a search: the Times-Roman test expects the second server to be
    // asked as well.
    gFake[0].findAnswer = 2;
    gFake[1].findAnswer = 1;
    gFake[0].known = {"Times-Roman", "Courier"};
    gFake[1].known = {"Times-Roman", "Helvetica"};
    // Bit 0x20 is set in the second server's flags alone; the tests pass it to
    // FSCreateFileForNewFont to get that server.
    FSServerProcs p0 = Procs<0>::Make(0x00800100), p1 = Procs<1>::Make(0x00900020);
    ASSERT_EQ(FSRgstServer(&p0), 0);
    ASSERT_EQ(FSRgstServer(&p1), 1);
    ASSERT_EQ(FSMgrInitialize(), 1);
  }
  void TearDown() override {
    // Shutdown releases the fonts a test left defined, so the live counts can only be judged after
    // it.
    FSMgrShutdown();
    for (auto &f : gFake) EXPECT_EQ(f.live, 0) << "server fonts not released";
  }
  FSShowRec Rec(FSFontID id) {
    FSShowRec r{};
    r.fontID = id;
    r.xAdvance = &x_;
    r.yAdvance = &y_;
    return r;
  }
  QSFixed x_ = 77, y_ = 77;
};

// Both servers hold the font. An answer of 0 passes the call on to the next server, and the first
// other answer ends it, which is why the second server's show count stays at 1 on the later call.
// FSxyshow is stricter: it passes over the 3 and takes the 2.
TEST_F(Manager, FontFoundByTwoServersFallsBackInRegistryOrder) {
  FSFontID id = FSfindfont("Times-Roman", nullptr);
  ASSERT_NE(id, -1);
  EXPECT_EQ(gFake[0].finds, 1);
  EXPECT_EQ(gFake[1].finds, 1);
  FSShowRec rec = Rec(id);
  const unsigned char s[] = "a";
  gFake[1].showAnswer = 7;
  EXPECT_EQ(FSshow(s, 1, &rec), 7);  // the first answered 0
  EXPECT_EQ(gFake[0].shows, 1);
  EXPECT_EQ(gFake[1].shows, 1);
  gFake[0].showAnswer = 3;
  EXPECT_EQ(FSshow(s, 1, &rec), 3);
  EXPECT_EQ(gFake[1].shows, 1);
  EXPECT_EQ(FSGetFontType(id), 0x00800100u);
  // xyshow takes only 1 or 2.
  gFake[0].showAnswer = 3;
  gFake[1].showAnswer = 2;
  EXPECT_EQ(FSxyshow(s, nullptr, 1, &rec), 2);
}

TEST_F(Manager, KnownNameAnswersWithoutAskingAndUnknownAsksEachTime) {
  FSFontID id = FSfindfont("Courier", nullptr);
  ASSERT_NE(id, -1);
  int finds = gFake[0].finds;
  EXPECT_EQ(FSfindfont("Courier", nullptr), id);
  EXPECT_EQ(gFake[0].finds, finds);
  EXPECT_EQ(FSfindfont("Nothing", nullptr), -1);
  EXPECT_EQ(FSfindfont("Nothing", nullptr), -1);
  // Failed searches are not remembered: each of the two calls asked the server once more, while
  // the repeated Courier did not ask at all.
  EXPECT_EQ(gFake[0].finds, finds + 2);
  EXPECT_EQ(FSfindfont(nullptr, nullptr), -1);
}

// A count of 0 succeeds even with a null record. With something to show, a missing record or an
// unknown ID answers 0. FSEmitFontAsPostScript answers 3 for an unknown ID, and the name call
// leaves an empty string in the buffer.
TEST_F(Manager, ShortCallsAndMissingRecordsAnswerPlainly) {
  const unsigned char s[] = "a";
  EXPECT_EQ(FSshow(s, 0, nullptr), 1);
  EXPECT_EQ(FSxyshow(s, nullptr, 0, nullptr), 1);
  EXPECT_EQ(FSshow(s, 1, nullptr), 0);
  FSShowRec unknown = Rec(12345);
  EXPECT_EQ(FSshow(s, 1, &unknown), 0);
  EXPECT_EQ(FSEmitFontAsPostScript(12345, nullptr), 3);
  EXPECT_EQ(FSGetFontType(12345), 0u);
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(FSFontNameFromFontID(12345, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
}

TEST_F(Manager, StringWidthClearsBothAdvancesFirst) {
  FSFontID id = FSfindfont("Helvetica", nullptr);
  FSShowRec rec = Rec(id);
  const unsigned char s[] = "ab";
  EXPECT_EQ(FSstringwidth(s, 2, &rec), 1);
  EXPECT_EQ(x_, 0x20000);
  EXPECT_EQ(y_, 0);
  rec.yAdvance = nullptr;
  EXPECT_EQ(FSstringwidth(s, 2, &rec), 0);
}

TEST_F(Manager, TemporaryFontsAreNamedInTurnAndDefinedUnderALastingName) {
  FSFontID t0 = FSCreateFileForNewFont(0x20, nullptr);
  ASSERT_NE(t0, -1);
  char name[16];
  // The counter is shared by every test of the run.
  QSInt32 length = FSFontNameFromFontID(t0, name, sizeof name);
  EXPECT_EQ(length, (QSInt32)std::strlen(name));
  std::string first = name;
  FSFontID t1 = FSCreateFileForNewFont(0x20, nullptr);
  FSFontNameFromFontID(t1, name, sizeof name);
  // The counter runs for the whole program: consecutive numbers.
  ASSERT_EQ(first.substr(0, 5), "%Temp");
  EXPECT_EQ(std::stol(std::string(name).substr(5)), std::stol(first.substr(5)) + 1);
  // Only the second server can install.
  EXPECT_EQ(FSGetFontType(t0), 0x00900020u);
  EXPECT_EQ(FSWriteFontFileSeg(t0, 2, "abc", 3), 2003);
  EXPECT_EQ(FSWriteFontFileSeg(t0, 1, "abcd", 4), 1004);

  // Defining moves the server font to a record with a new ID. t0 was the last ID written to, so a
  // remembered lookup that outlived the move would answer 2003 below instead of 0.
  FSFontID defined = FSdefinefont("NewFace", t0);
  ASSERT_NE(defined, -1);
  EXPECT_EQ(FSFontNameFromFontID(t0, name, sizeof name), 0);  // the temporary record is gone
  EXPECT_EQ(FSfindfont("NewFace", nullptr), defined);
  EXPECT_EQ(FSWriteFontFileSeg(t0, 2, "abc", 3), 0);  // the old ID reaches nothing
  EXPECT_EQ(FSWriteFontFileSeg(defined, 2, "abc", 3), 2003);
  EXPECT_EQ(gFake[1].frees, 0);  // its server font moved, nothing was released
  FSDestroyFontDefID(t1);
  EXPECT_EQ(gFake[1].frees, 1);
}

// A taken name is refused without touching the temporary font, so the caller still owns it and
// must destroy it. The server then sees a null name, because the font never got a lasting one.
TEST_F(Manager, DefiningATakenNameLeavesTheTemporaryFontWithTheCaller) {
  ASSERT_NE(FSfindfont("Helvetica", nullptr), -1);
  FSFontID t = FSCreateFileForNewFont(0x20, nullptr);
  EXPECT_EQ(FSdefinefont("Helvetica", t), -1);
  char name[16];
  EXPECT_GT(FSFontNameFromFontID(t, name, sizeof name), 0);  // alive
  EXPECT_EQ(FSWriteFontFileSeg(t, 3, nullptr, 0), 3000);
  int frees = gFake[1].frees;
  FSDestroyFontDefID(t);
  EXPECT_EQ(gFake[1].frees, frees + 1);
  EXPECT_EQ(gFake[1].freedNames.back(), "(null)");
}

// Here the server refuses, and the temporary font is destroyed on the way out. Unlike after a
// taken name, the caller is left with a dead ID and nothing to destroy.
TEST_F(Manager, FailedDefinitionDestroysTheTemporaryFont) {
  FSFontID t = FSCreateFileForNewFont(0x20, nullptr);
  gFake[1].defineAnswer = 0;
  EXPECT_EQ(FSdefinefont("Fresh", t), -1);
  char name[16];
  EXPECT_EQ(FSFontNameFromFontID(t, name, sizeof name), 0);
  EXPECT_EQ(gFake[1].live, 0);
}

TEST_F(Manager, RedefineKeepsTheIDAndFailureDropsTheFont) {
  FSFontID id = FSfindfont("Helvetica", nullptr);
  FSFontID t = FSCreateFileForNewFont(0x20, nullptr);
  // The new server font takes the old one's place under the same ID, and the old one is freed
  // under its name.
  EXPECT_EQ(FSredefinefont("Helvetica", t), id);
  EXPECT_EQ(gFake[1].freedNames.back(), "Helvetica");
  EXPECT_EQ(FSGetFontType(id), 0x00900020u);
  FSFontID t2 = FSCreateFileForNewFont(0x20, nullptr);
  gFake[1].defineAnswer = 0;
  // A failed redefinition does not bring the earlier font back: the ID stops showing and loses its
  // name.
  EXPECT_EQ(FSredefinefont("Helvetica", t2), -1);
  FSShowRec rec = Rec(id);
  EXPECT_EQ(FSshow(reinterpret_cast<const unsigned char *>("a"), 1, &rec), 0);
  char name[16];
  EXPECT_EQ(FSFontNameFromFontID(id, name, sizeof name), 0);
  EXPECT_EQ(FSredefinefont("Unknown", t2), -1);
}

TEST_F(Manager, UndefineEmptiesTheWriteCache) {
  FSFontID t = FSCreateFileForNewFont(0x20, nullptr);
  // This write makes t the remembered font, which gives the undefine below something to clear.
  EXPECT_EQ(FSWriteFontFileSeg(t, 2, "ab", 2), 2002);
  char name[16];
  FSFontNameFromFontID(t, name, sizeof name);
  FSundefinefont(name);
  // A cached node would be used after it was freed (ASan would tell).
  EXPECT_EQ(FSWriteFontFileSeg(t, 2, "ab", 2), 0);
}

TEST_F(Manager, CopyWithNewEncodingMakesATemporaryFont) {
  FSFontID id = FSfindfont("Courier", nullptr);
  FSFontID copy = FSCopyWithNewEncoding(id, 0, nullptr, nullptr);
  ASSERT_NE(copy, -1);
  EXPECT_NE(copy, id);
  FSFontID named = FSdefinefont("Courier-Custom", copy);
  EXPECT_NE(named, -1);
  EXPECT_EQ(FSCopyWithNewEncoding(9999, 0, nullptr, nullptr), -1);
}

// Numbering goes on across the restart: if a and b are n and n + 1, Courier comes back as n + 2.
// An ID that a client kept from before therefore cannot reach a different font.
TEST_F(Manager, IDsAreNeverReusedAfterReinitialising) {
  FSFontID a = FSfindfont("Courier", nullptr);
  FSFontID b = FSfindfont("Helvetica", nullptr);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(FSMgrReinitialize(), 1);
  EXPECT_EQ(gFake[0].live, 0);  // every font was undefined
  char name[16];
  EXPECT_EQ(FSFontNameFromFontID(a, name, sizeof name), 0);
  FSFontID c = FSfindfont("Courier", nullptr);
  EXPECT_EQ(c, b + 1);
}

TEST_F(Manager, ClientDataStaysWithTheFont) {
  FSFontID id = FSfindfont("Courier", nullptr);
  int token = 0;
  FSSetClientData(id, &token);
  EXPECT_EQ(FSGetClientData(id), &token);
  EXPECT_EQ(FSGetClientData(id + 1000), nullptr);
}

// Cut at 63 characters, all three names would be the same. A long name may be refused with -1 or
// get an ID of its own, but it must not share one with the 63-character name.
TEST_F(Manager, LongNamesAreComparedInFullOrRefused) {
  std::string base(70, 'L');
  std::string other = base;
  other[66] = 'M';  // the two differ only past the 63rd character
  gFake[0].known = {base, other, base.substr(0, 63)};
  FSFontID a = FSfindfont(base.c_str(), nullptr);
  FSFontID b = FSfindfont(other.c_str(), nullptr);
  FSFontID c = FSfindfont(base.substr(0, 63).c_str(), nullptr);
  EXPECT_NE(c, -1);
  EXPECT_TRUE(a == -1 || a != b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  FSFontID t = FSCreateFileForNewFont(0x20, nullptr);
  EXPECT_EQ(FSdefinefont(base.c_str(), t), -1);
  FSDestroyFontDefID(t);
}

// Holds 16 IDs; a walk with UndefineEach must meet no more than that, and this one meets three.
FSFontID gEnumSeen[16];
int gEnumCount = 0;
// Removes the very entry the walk stands on. Returning 1 goes on to the next font; returning 0
// stops the walk and makes FSfontforall answer 1.
QSInt32 QSCALL UndefineEach(FSFontEnumEntry *e, void *) {
  gEnumSeen[gEnumCount++] = e->id;
  FSundefinefont(e->name);
  return 1;
}
QSInt32 QSCALL StopAtFirst(FSFontEnumEntry *, void *) { return 0; }

TEST_F(Manager, FontForAllMayUndefineDuringTheWalk) {
  FSfindfont("Courier", nullptr);
  FSfindfont("Helvetica", nullptr);
  FSfindfont("Times-Roman", nullptr);
  EXPECT_EQ(FSfontforall("*", 0, StopAtFirst, nullptr), 1);
  gEnumCount = 0;
  EXPECT_EQ(FSfontforall("*", 0, UndefineEach, nullptr), 0);
  EXPECT_EQ(gEnumCount, 3);
  // A higher ID than the last one visited shows that Courier was undefined during the walk and had
  // to be found afresh.
  EXPECT_EQ(FSfindfont("Courier", nullptr) > gEnumSeen[2], true);
  EXPECT_EQ(FSfontforall("*", 0, nullptr, nullptr), 0);
}

TEST(FontServerRelease, NumberAndInterfaceVersion) {
  QSUns32 iface = 0;
  EXPECT_EQ(FSReleaseNumber(&iface), 0x00020040u);
  EXPECT_EQ(iface, 0x00060003u);
  EXPECT_EQ(FSReleaseNumber(nullptr), 0x00020040u);
}

// While one sink exists, a second create answers null. Destroy accepts only the current sink, so a
// foreign record and a repeated destroy both answer 0.
TEST(FontServerSink, OnlyOneSinkAtATime) {
  QSInt16 rect[4] = {1, 2, 3, 4};
  char bits[4];
  FSBitmapSink *s = FSBitmapSinkCreate(rect, 4, bits);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->rect[3], 4);
  EXPECT_EQ(FSBitmapSinkCreate(rect, 4, bits), nullptr);
  FSBitmapSink other{};
  EXPECT_EQ(FSBitmapSinkDestroy(&other), 0);
  EXPECT_EQ(FSBitmapSinkDestroy(s), 1);
  EXPECT_EQ(FSBitmapSinkDestroy(s), 0);
}

int gLate = 0;
QSInt32 QSCALL LateInit() {
  ++gLate;
  return 0;
}

// A server registered while the manager runs has its init called at once, and a second start does
// not repeat it. Shutdown empties the registry, so the server gets index 0 again, but now its init
// waits for the next start, whose answer its 0 turns into 0.
TEST(FontServerManager, ServerRegisteredAfterStartUpIsInitialisedAtOnce) {
  FSServerProcs p{};
  p.init = LateInit;
  ASSERT_EQ(FSMgrInitialize(), 1);  // no server: 1
  gLate = 0;
  EXPECT_EQ(FSRgstServer(&p), 0);
  EXPECT_EQ(gLate, 1);
  EXPECT_EQ(FSMgrInitialize(), 1);  // already initialised
  EXPECT_EQ(gLate, 1);
  FSMgrShutdown();
  EXPECT_EQ(FSRgstServer(&p), 0);  // the registry went with the shutdown
  EXPECT_EQ(gLate, 1);
  EXPECT_EQ(FSMgrInitialize(), 0);  // the AND of the answers
  FSMgrShutdown();
}

TEST(FontServerManager, StartUpWithoutMemoryAnswersZeroAndRaisesNothing) {
  for (int n = 1; n <= 30; ++n) {
    SCOPED_TRACE(n);
    // Each round moves the forced failure further on, so start-up is interrupted at a different
    // step. A round may also let it finish, which is why 0 and 1 are both accepted.
    QSPlatMemFailNext(n);
    QSInt32 r = FSMgrInitialize();  // a raise would end the test program
    // Switched off before the checks, so that their own allocations are not made to fail.
    QSPlatMemFailNext(0);
    QSInt32 depth = QSExceptionFrameDepth();
    EXPECT_EQ(depth, 0);
    EXPECT_TRUE(r == 0 || r == 1);
    EXPECT_EQ(FSfindfont("Nothing", nullptr), -1);
    FSMgrShutdown();
  }
  EXPECT_EQ(FSMgrInitialize(), 1);
  FSMgrShutdown();
}

TEST(FontServerReport, CantHappenNeverReturns) {
  // While this guard is in scope the report throws, which lets the test observe a function that
  // otherwise does not come back.
  FSCantHappenThrows guard;
  EXPECT_THROW(FSReportCantHappen("here", 1), FSCantHappen);
}

}  // namespace
