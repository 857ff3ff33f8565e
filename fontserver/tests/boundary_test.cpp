// Nothing thrown passes the font server's exports: an allocation failure,
// an exception of another program or a raise inside a server comes out of
// every call as its failure answer, and the manager's fonts, write cache and
// frames stay whole. Builds trap the same way and leave their instance
// ready, their run pointer cleared and their outline memory freed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "fs_builder_util.h"
#include "fs_charstring_util.h"
#include "fs_filesysx.h"
#include "fs_raster_util.h"
#include "fs_server.h"
#include "core/fs_error_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// None lets a server call answer normally. The other three are different ways out of a call: the
// standard allocation failure, an exception type from outside the library, and the library's own
// raise.
enum class Throw { None, NoMemory, Foreign, Raise };
// Read at the moment a server is called, so a test can switch it between two steps of one
// sequence. It stays set until somebody changes it, and the throwing server then fails call after
// call.
Throw gThrow = Throw::None;
int gLive = 0;  // server fonts made and not released

void MaybeThrow() {
  switch (gThrow) {
    case Throw::None: return;
    case Throw::NoMemory: throw std::bad_alloc();
    case Throw::Foreign: throw std::runtime_error("a server's own exception");
    case Throw::Raise: QSRaiseNoReturn(QSErrFailed);
  }
}

// The eight bytes are never filled in. The block just gives the font a handle, which a server's
// Free hands back to QSMemFree while taking one off gLive.
FSServerFont NewFont() {
  ++gLive;
  return QSMemAlloc(8);
}

// The first server finds every font and does nothing else, so that each
// request goes on to the second, which throws when asked.
struct Quiet {
  static QSInt32 QSCALL Find(const char *, void *, FSServerFont *out) {
    *out = NewFont();
    return 2;
  }
  static QSInt32 QSCALL Define(const char *, FSServerFont *) { return 1; }
  static void QSCALL Free(const char *, FSServerFont sf) {
    --gLive;
    QSMemFree(sf);
  }
  static QSInt32 QSCALL SetEncoding(FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) { return 1; }
};

// Find and Create throw before they make anything, so a failed call leaves no font to count. A
// throw there must therefore leave gLive as it was.
struct Thrower {
  static QSInt32 QSCALL Find(const char *, void *, FSServerFont *out) {
    MaybeThrow();
    *out = NewFont();
    return 1;
  }
  static QSInt32 QSCALL Define(const char *, FSServerFont *) {
    MaybeThrow();
    return 1;
  }
  // The font is released before the server throws.
  static void QSCALL Free(const char *, FSServerFont sf) {
    --gLive;
    QSMemFree(sf);
    // Throwing last keeps the count exact. If the manager took the throw as a failed release and
    // called Free again, gLive would drop below zero and the check in TearDown would fail.
    MaybeThrow();
  }
  static QSInt32 QSCALL Create(void *, FSServerFont *out) {
    MaybeThrow();
    *out = NewFont();
    return 1;
  }
  // Shared body for the entries whose arguments do not matter: success is 1, so a 0 seen by a test
  // came from the trap and not from the server.
  static QSInt32 QSCALL Answer() {
    MaybeThrow();
    return 1;
  }
};

FSServerProcs QuietProcs() {
  // Value initialisation leaves the entries that are not set below null, so this server offers
  // four procedures and nothing for showing, metrics or writing.
  FSServerProcs p{};
  p.typeFlags = FSServerOfThisSystem;
  p.findfont = Quiet::Find;
  p.definefont = Quiet::Define;
  p.freefont = Quiet::Free;
  p.setencoding = Quiet::SetEncoding;
  return p;
}

FSServerProcs ThrowerProcs() {
  FSServerProcs p{};
  // The Type 1 flag matches the FSServerType1 that the tests pass to FSCreateFileForNewFont.
  // Create exists in this server alone, so the temporary fonts come from here.
  p.typeFlags = FSServerOfThisSystem | FSServerType1;
  p.findfont = Thrower::Find;
  p.definefont = Thrower::Define;
  p.freefont = Thrower::Free;
  // The lambdas capture nothing, which is what lets them convert to the plain function pointers of
  // the record.
  p.show = [](const unsigned char *, QSInt32, FSShowRec *, FSServerFont) { return Thrower::Answer(); };
  p.xyshow = [](const unsigned char *, const QSFixed *, QSInt32, FSShowRec *, FSServerFont) {
    return Thrower::Answer();
  };
  p.charpathforall = [](const unsigned char *, const FSPathProcs *, void *, FSShowRec *, FSServerFont) {
    return Thrower::Answer();
  };
  p.stringwidth = [](const unsigned char *, QSInt32, FSShowRec *, FSServerFont) { return Thrower::Answer(); };
  p.init = Thrower::Answer;
  // This entry has no return value, so a throw is the one way it can fail.
  p.shutdown = [] { (void)Thrower::Answer(); };
  p.reinit = Thrower::Answer;
  p.createfilefornewfont = Thrower::Create;
  p.writefontfileseg = [](QSInt32, const void *, QSInt32, FSServerFont) { return Thrower::Answer(); };
  p.copywithnewencoding = [](FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont, FSServerFont *) {
    return Thrower::Answer();
  };
  p.setencoding = [](FSFontID, QSInt32, const char *const *, const QSInt16 *, FSServerFont) {
    return Thrower::Answer();
  };
  p.preferxlate = [](FSFontID, void *, QSInt32, FSServerFont) { return Thrower::Answer(); };
  p.emitfontasPostScript = [](FSFontID, void *, FSServerFont) { return Thrower::Answer(); };
  p.fontbbox = [](FSFontID, QSInt32 *, QSInt32 *, QSInt32 *, QSInt32 *, FSServerFont) { return Thrower::Answer(); };
  p.getfontname = [](FSFontID, char *, QSInt32, FSServerFont) { return Thrower::Answer(); };
  p.acquireencoding = [](FSFontID, const char ***, QSInt32 *, FSServerFont) { return Thrower::Answer(); };
  p.releaseencoding = [](FSFontID, const char **, FSServerFont) { return Thrower::Answer(); };
  p.charmetrics = [](const unsigned char *, void *, QSInt32, FSShowRec *, FSServerFont) { return Thrower::Answer(); };
  return p;
}

// Throw::None is left out on purpose: the loops over this table expect failure answers, and the
// normal answers are checked by ExpectFontWhole.
const Throw kKinds[] = {Throw::NoMemory, Throw::Foreign, Throw::Raise};

// Both depth counters have to be back at zero once a call has returned. A trap that caught the
// throw but left its frame linked would show up here.
void ExpectNoFrames() {
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  EXPECT_EQ(FSFrame::Depth(), 0);
}

class Boundary : public testing::Test {
 public:
  void SetUp() override {
    gThrow = Throw::None;
    gLive = 0;
    FSServerProcs quiet = QuietProcs(), thrower = ThrowerProcs();
    // The order of registration matters: the answer is the server's place, 0 and then 1, and the
    // quiet server has to come first for requests to pass through it to the thrower.
    ASSERT_EQ(FSRgstServer(&quiet), 0);
    ASSERT_EQ(FSRgstServer(&thrower), 1);
    // Throwing is still off at this point, so the thrower's init answers 1 and the start-up counts
    // as successful.
    ASSERT_EQ(FSMgrInitialize(), 1);
    font_ = FSfindfont("Font", nullptr);
    ASSERT_NE(font_, FSNoFont);
  }
  void TearDown() override {
    // Switched off before the shut-down, so that a test which stopped early with throwing on still
    // releases its fonts in the normal way.
    gThrow = Throw::None;
    FSMgrShutdown();
    EXPECT_EQ(gLive, 0) << "server fonts not released";
    ExpectNoFrames();
  }
  // The font found before is still there, under its ID, and answers.
  void ExpectFontWhole() {
    // This stays off on return. A caller that loops over kinds or cases has to set gThrow again
    // before its next failing call.
    gThrow = Throw::None;
    EXPECT_EQ(FSfindfont("Font", nullptr), font_);
    FSShowRec rec = Rec();
    const unsigned char s[] = "a";
    EXPECT_EQ(FSshow(s, 1, &rec), 1);
    // A temporary font is written through the write cache and defined.
    FSFontID temp = FSCreateFileForNewFont(FSServerType1, nullptr);
    ASSERT_NE(temp, FSNoFont);
    EXPECT_EQ(FSWriteFontFileSeg(temp, 1, "x", 1), 1);
    FSFontID made = FSdefinefont("Made", temp);
    EXPECT_NE(made, FSNoFont);
    // Removing the name makes this check repeatable: it runs after each case, and the next run has
    // to define the font afresh.
    FSundefinefont("Made");
  }
  // The advance pointers lead into the fixture, so a record must not be used after the test object
  // is gone.
  FSShowRec Rec() {
    FSShowRec r{};
    r.fontID = font_;
    r.xAdvance = &x_;
    r.yAdvance = &y_;
    return r;
  }
  FSFontID font_ = FSNoFont;
  QSFixed x_ = 0, y_ = 0;
};

TEST_F(Boundary, ThrowingServerGivesEachExportItsFailureAnswer) {
  const unsigned char s[] = "a";
  struct Case {
    const char *name;
    // A std::function is needed because some of the calls capture the string s, which a plain
    // function pointer could not carry.
    std::function<QSInt32(Boundary *)> call;
    QSInt32 failed;
  };
  const Case cases[] = {
      {"findfont", [](Boundary *) { return FSfindfont("Other", nullptr); }, FSNoFont},
      {"createfilefornewfont", [](Boundary *) { return FSCreateFileForNewFont(FSServerType1, nullptr); }, FSNoFont},
      {"writefontfileseg",
       [](Boundary *) {
         // Throwing is off while the temporary font is made and while it is destroyed, so the
         // write is the single step that meets the throw. The kind is put back at the end.
         Throw kind = gThrow;
         gThrow = Throw::None;
         FSFontID temp = FSCreateFileForNewFont(FSServerType1, nullptr);
         gThrow = kind;
         QSInt32 r = FSWriteFontFileSeg(temp, 1, "x", 1);
         // The answer is already saved in r, so the clean-up can run undisturbed without hiding
         // the result of the write.
         gThrow = Throw::None;
         FSDestroyFontDefID(temp);
         gThrow = kind;
         return r;
       },
       0},
      {"copywithnewencoding", [](Boundary *b) { return FSCopyWithNewEncoding(b->font_, 0, nullptr, nullptr); },
       FSNoFont},
      {"show",
       [&](Boundary *b) {
         FSShowRec r = b->Rec();
         return FSshow(s, 1, &r);
       },
       0},
      {"xyshow",
       [&](Boundary *b) {
         FSShowRec r = b->Rec();
         return FSxyshow(s, nullptr, 1, &r);
       },
       0},
      {"stringwidth",
       [&](Boundary *b) {
         FSShowRec r = b->Rec();
         return FSstringwidth(s, 1, &r);
       },
       0},
      {"charpathforall",
       [&](Boundary *b) {
         FSShowRec r = b->Rec();
         return FScharpathforall(s, nullptr, nullptr, &r);
       },
       0},
      {"charmetrics",
       [&](Boundary *b) {
         FSShowRec r = b->Rec();
         char results[32];
         return FSCharMetrics(s, results, 1, &r);
       },
       0},
      {"setencoding", [](Boundary *b) { return FSSetEncoding(b->font_, 0, nullptr, nullptr); }, 0},
      {"preferxlate", [](Boundary *b) { return FSPreferXlate(b->font_, nullptr, 0); }, 0},
      {"emitfontasPostScript", [](Boundary *b) { return FSEmitFontAsPostScript(b->font_, nullptr); }, -1},
      {"fontbbox",
       [](Boundary *b) {
         QSInt32 l, t, r, bt;
         return FSFontBBox(b->font_, &l, &t, &r, &bt);
       },
       0},
      {"getfontname",
       [](Boundary *b) {
         char name[64];
         return FSGetFontName(b->font_, name, sizeof name);
       },
       0},
      {"acquireencoding",
       [](Boundary *b) {
         static const char *given[1];
         // The call's outcome is read from its outputs. Both start with values other than null and
         // 0, so the case passes only if the failing call clears the two of them.
         const char **names = given;
         QSInt32 count = 5;
         FSAcquireEncoding(b->font_, &names, &count);
         return names == nullptr && count == 0 ? 0 : 1;
       },
       0},
      {"releaseencoding",
       [](Boundary *b) {
         const char *names[1] = {nullptr};
         FSReleaseEncoding(b->font_, names);
         // The answer is a constant, because no result of the release is looked at. The case
         // checks that the throw does not come out and that fonts and frames stay whole.
         return 0;
       },
       0},
      {"fontforall",
       [](Boundary *) {
         // Here the exception comes from the caller's callback and not from a server, and it is
         // the same bad_alloc whatever kind is set.
         return FSfontforall(
             "*", 0, [](FSFontEnumEntry *, void *) -> QSInt32 { throw std::bad_alloc(); }, nullptr);
       },
       0},
  };
  for (Throw kind : kKinds) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string((int)kind));
      // Set anew for each case, since ExpectFontWhole at the end of the previous one switched it
      // off.
      gThrow = kind;
      EXPECT_EQ(c.call(this), c.failed);
      ExpectNoFrames();
      ExpectFontWhole();
    }
  }
}

// Calls that release server fonts release every one, even when the server
// throws on the way, and take the font out of the table.
TEST_F(Boundary, ReleasingCallsFinishWhenTheServerThrows) {
  for (Throw kind : kKinds) {
    SCOPED_TRACE((int)kind);
    gThrow = Throw::None;
    // The font has to be made with throwing off, because Create throws before it makes one and
    // there would be nothing to destroy.
    FSFontID temp = FSCreateFileForNewFont(FSServerType1, nullptr);
    ASSERT_NE(temp, FSNoFont);
    gThrow = kind;
    FSDestroyFontDefID(temp);
    // A font type of 0 is how these tests see that an ID no longer names a font.
    EXPECT_EQ(FSGetFontType(temp), 0u);
    // A definition that throws destroys the temporary font.
    gThrow = Throw::None;
    temp = FSCreateFileForNewFont(FSServerType1, nullptr);
    gThrow = kind;
    EXPECT_EQ(FSdefinefont("Defined", temp), FSNoFont);
    EXPECT_EQ(FSGetFontType(temp), 0u);
    gThrow = Throw::None;
    EXPECT_EQ(FSfindfont("Defined", nullptr) != FSNoFont, true);  // found anew by the servers
    // Leaves the name free, so the next kind again defines a font that does not exist yet.
    FSundefinefont("Defined");
    // Redefinition that throws drops the named font and the temporary one.
    FSFontID named = FSfindfont("Named", nullptr);
    temp = FSCreateFileForNewFont(FSServerType1, nullptr);
    gThrow = kind;
    EXPECT_EQ(FSredefinefont("Named", temp), FSNoFont);
    EXPECT_EQ(FSGetFontType(named), 0u);
    EXPECT_EQ(FSGetFontType(temp), 0u);
    // Undefining while the server throws still removes the font.
    gThrow = Throw::None;
    named = FSfindfont("Gone", nullptr);
    gThrow = kind;
    FSundefinefont("Gone");
    // Checked through the ID saved before the call. Asking for the name again would prove nothing,
    // since the servers would find a new font for it.
    EXPECT_EQ(FSGetFontType(named), 0u);
    ExpectNoFrames();
    ExpectFontWhole();
  }
}

TEST_F(Boundary, StartUpAndShutDownGoOnPastAThrowingServer) {
  for (Throw kind : kKinds) {
    SCOPED_TRACE((int)kind);
    gThrow = kind;
    EXPECT_EQ(FSMgrReinitialize(), 0);
    EXPECT_EQ(FSGetFontType(font_), 0u);  // every font is dropped
    EXPECT_EQ(FSMgrShutdown(), 0);
    EXPECT_EQ(gLive, 0);
    // The registry went with the shut-down: register again.
    gThrow = Throw::None;
    FSServerProcs quiet = QuietProcs(), thrower = ThrowerProcs();
    ASSERT_EQ(FSRgstServer(&quiet), 0);
    ASSERT_EQ(FSRgstServer(&thrower), 1);
    gThrow = kind;
    EXPECT_EQ(FSMgrInitialize(), 0);  // the thrower's init counts as failed
    // Registering after start-up runs the init at once; a throw there is
    // ignored like its answer.
    EXPECT_EQ(FSRgstServer(&thrower), 2);
    gThrow = Throw::None;
    EXPECT_EQ(FSMgrInitialize(), 1);  // already started
    font_ = FSfindfont("Font", nullptr);
    ASSERT_NE(font_, FSNoFont);
    ExpectNoFrames();
    ExpectFontWhole();
    // Shutting down also clears the extra registration made above. The lines below rebuild the
    // two-server state of SetUp, which the next pass and TearDown start from.
    EXPECT_EQ(FSMgrShutdown(), 0);
    ASSERT_EQ(FSRgstServer(&quiet), 0);
    ASSERT_EQ(FSRgstServer(&thrower), 1);
    ASSERT_EQ(FSMgrInitialize(), 1);
    font_ = FSfindfont("Font", nullptr);
  }
}

TEST(FontServerBoundary, MessagesAndFileSystemExtensionsTrapTheirProcedures) {
  for (Throw kind : kKinds) {
    SCOPED_TRACE((int)kind);
    gThrow = kind;
    // Registering hands back the procedure that was set before. It is put back right after the
    // message, so later tests do not log through the throwing one.
    FSDebugPrintfProc old = FSMgrRgstDebugPrintf([](const char *, va_list *) { MaybeThrow(); });
    FSLogAMessage("%d", 1);
    FSMgrRgstDebugPrintf(old);
    QSFileSysXProcs procs{};
    procs.pathFromPlatformPath = [](const void *) -> QSPathName {
      MaybeThrow();
      return nullptr;
    };
    procs.decomposePath = [](QSPathName, QSPathName *) { MaybeThrow(); };
    procs.composePath = [](QSPathName, const char *) -> QSPathName {
      MaybeThrow();
      return nullptr;
    };
    procs.fileExists = [](QSPathName) -> unsigned char {
      MaybeThrow();
      return 1;
    };
    int dummy = 0;
    // The address of a local gives a path that is not null. The procedures above never look at it,
    // so it need not point to a real path.
    QSPathName path = reinterpret_cast<QSPathName>(&dummy), dir = nullptr;
    EXPECT_EQ(QSFileSysXPathFromPlatformPath(&procs, "x"), nullptr);
    QSFileSysXDeComposePath(&procs, path, &dir);
    EXPECT_EQ(QSFileSysXComposePath(&procs, path, "x"), nullptr);
    // Without a throw the procedure would answer 1, so the 0 can only be the failure answer.
    EXPECT_EQ(QSFileSysXFileExists(&procs, path), 0);
    ExpectNoFrames();
  }
  // The switch is shared by the whole program and this test has no fixture to reset it.
  gThrow = Throw::None;
}

}  // namespace
