/*
 * Exercises error raising, the stack of exception frames and the tables of error codes and texts.
 * A raise goes to the innermost frame, or to the last-chance procedure when there is none, and the
 * code raised last stays readable afterwards. The later tests compare how QSTry, QS_DURING and
 * QSBoundary turn raises and C++ exceptions into codes, and how scope guards act during unwinding.
 * The frame stack and the installed procedures outlive a single test, so tests check that the
 * depth is back at 0 and put procedures back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qs_error.h"

namespace {

// Global because the last-chance procedure receives nothing but the code, so it has no other place
// to record to.
std::vector<QSErrorCode> gLastChanceCodes;
void QSCALL RecordLastChance(QSErrorCode code) { gLastChanceCodes.push_back(code); }

// Pushes frames recursively; the innermost is number `depth`.
// Returns the frame number whose handler caught the error.
int PushNested(int depth, int target, QSErrorCode *caught) {
  int catcher = -1;
  QS_DURING
    if (depth < target) {
      // An inner handler that does not raise again ends the error, so the outer levels return
      // normally and only hand the catcher's number up.
      catcher = PushNested(depth + 1, target, caught);
    } else {
      QSRaise(0x40000099);
    }
    QS_HANDLER
    *caught = ERRORCODE;
    catcher = depth;
  QS_END_HANDLER
  return catcher;
}

}  // namespace

TEST(ExceptionFrames, RaiseReachesInnermostFrameAndPops) {
  ASSERT_EQ(QSExceptionFrameDepth(), 0);
  QSErrorCode caught = 0;
  EXPECT_EQ(PushNested(1, 3, &caught), 3);
  EXPECT_EQ(caught, 0x40000099u);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
  // The code is still readable after the handler has ended and its frame is gone.
  EXPECT_EQ(QSGetExceptionErrorCode(), 0x40000099u);
}

// 299 bare frames and the QS_DURING one fill the stack to its limit of 300. The bare frames have
// no handler to return to, so the raise must land in the one on top.
TEST(ExceptionFrames, ThreeHundredthPushSucceedsAndNextRaisesSixIntoIt) {
  // Frames 1..299 are pushed bare; frame 300 is a real handler.
  for (int i = 0; i < QS_MAX_EXCEPTION_FRAMES - 1; ++i) QSPushExceptionFrame(nullptr, QSExceptionRestore);
  QSErrorCode got = 0;
  int depthInHandler = -1;
  QS_DURING
    EXPECT_EQ(QSExceptionFrameDepth(), 300);
    QSPushExceptionFrame(nullptr, QSExceptionRestore);  // the 301st
    ADD_FAILURE() << "push on a full stack returned";
    QS_HANDLER
    got = ERRORCODE;
    depthInHandler = QSExceptionFrameDepth();
  QS_END_HANDLER
  EXPECT_EQ(got, QSErrFrameStackFull);
  // The frame is popped before its handler runs, so an error raised inside a handler goes to the
  // next frame out.
  EXPECT_EQ(depthInHandler, 299);  // the handler popped frame 300
  // The bare frames have no QS_END_HANDLER to pop them; left in place they would upset the depth
  // checks of later tests.
  for (int i = 0; i < QS_MAX_EXCEPTION_FRAMES - 1; ++i) QSPopExceptionFrame();
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST(ExceptionFrames, RaiseWithoutFrameGoesToLastChanceProc) {
  gLastChanceCodes.clear();
  QSLastChanceProc old = QSSetLastChanceProc(RecordLastChance);
  // With no frame and a last-chance procedure that returns, QSRaise returns too, and the next line
  // puts the old procedure back.
  QSRaise(0x40000003);
  QSSetLastChanceProc(old);
  ASSERT_EQ(gLastChanceCodes.size(), 1u);
  EXPECT_EQ(gLastChanceCodes[0], 0x40000003u);
}

TEST(ExceptionFramesDeathTest, RaiseWithoutFrameOrLastChanceAborts) {
  // This style runs the statement in a freshly started child process, so clearing the last-chance
  // procedure there does not touch this one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        QSSetLastChanceProc(nullptr);
        QSRaise(0x40000003);
      },
      "");
}

TEST(ExceptionFrames, HandlerSeesCodeRaisedLast) {
  QSErrorCode seen = 0;
  QS_DURING
    QS_DURING
      QSRaise(0x40000001);
      QS_HANDLER
    QS_END_HANDLER
    QSRaise(0x40000002);
    QS_HANDLER
    // A nested handler that swallowed another error in between.
    QS_DURING
      QSRaise(0x40000005);
      QS_HANDLER
    QS_END_HANDLER
    seen = QSGetExceptionErrorCode();
  QS_END_HANDLER
  EXPECT_EQ(seen, 0x40000005u);
}

TEST(ExceptionFrames, EarlyReturnPopsFrame) {
  auto body = []() -> int {
    // Leaving by return skips QS_END_HANDLER, so the frame has to be popped on this way out as
    // well.
    QS_DURING
      return 7;
      QS_HANDLER
    QS_END_HANDLER
    return 0;
  };
  EXPECT_EQ(body(), 7);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST(ExceptionFrames, TryReportsCodeAndReraisePassesOutward) {
  EXPECT_EQ(QSTry([] {}), 0u);
  QSErrorCode outer = QSTry([] {
    QS_DURING
      QSRaise(0x40010002);
      QS_HANDLER
      QS_RERAISE();
    QS_END_HANDLER
  });
  EXPECT_EQ(outer, 0x40010002u);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST(RegisteredErrors, CodesCountFromZeroAndTableGrows) {
  // This is the only test registering texts, so numbering starts at 0.
  EXPECT_EQ(QSGetRegisteredErrorString(QSErrorMake(4, 12, 0)), nullptr);
  QSErrorCode first = QSRegisterErrorString(4, "first");
  // The severity 4 sits in the top four bits, 12 (0xC) above the low 16 bits, and the running
  // index in those low bits.
  EXPECT_EQ(first, 0x400C0000u);
  // 0x12 keeps only its low four bits, 2, hence the leading 2; the index runs on across
  // severities.
  EXPECT_EQ(QSRegisterErrorString(0x12, "second"), 0x200C0001u);  // low 4 bits of the severity
  QSErrorCode last = 0;
  char text[16];
  // Two texts are registered already, so these 15 bring the count to 17, and the last index is 16,
  // or 0x10.
  for (int i = 2; i < 17; ++i) {
    snprintf(text, sizeof text, "text %d", i);
    last = QSRegisterErrorString(4, text);
  }
  EXPECT_EQ(last, 0x400C0010u);  // the 17th grew the table
  EXPECT_STREQ(QSGetRegisteredErrorString(first), "first");
  EXPECT_STREQ(QSGetRegisteredErrorString(last), "text 16");
  EXPECT_EQ(QSGetRegisteredErrorString(QSErrorMake(4, 12, 17)), nullptr);  // index == count
}

TEST(ErrorStrings, WithoutProcGivesEmptyText) {
  char buf[8] = "junk";
  // The old contents must not survive: the buffer is emptied even though no text was found.
  EXPECT_EQ(QSGetErrorString(2, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  QSSetErrorStringProc([](QSErrorCode code, char *b, QSInt32 size) -> QSInt32 {
    return (QSInt32)snprintf(b, (size_t)size, "E%X", code);
  });
  // The procedure's result, the text length without the terminator, is passed back to the caller.
  EXPECT_EQ(QSGetErrorString(0x2A, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "E2A");
  QSSetErrorStringProc(nullptr);
}

// What each kind of frame makes of what unwinds into it.
// Values fixed for plug-ins and message tables, written out independently
// of the list; a name shared by two layers answers with the first name.
TEST(ErrorCodeList, NamesKeepTheirValues) {
  // Where constant and answer differ, two names share a value: PDErrNotOpen is 0x40000003 like
  // QSErrBadParm, and the lookup gives the latter.
  const struct {
    QSErrorCode constant;
    QSErrorCode value;
    const char *name;  // what the lookup answers
  } known[] = {
      {QSErrFailed, 1, "QSErrFailed"},
      {QSErrNoMemory, 2, "QSErrNoMemory"},
      {QSErrFrameStackFull, 6, "QSErrFrameStackFull"},
      {QSErrBadParm, 0x40000003, "QSErrBadParm"},
      {PDErrNotOpen, 0x40000003, "QSErrBadParm"},
      {QSErrShortWrite, 0x40010002, "QSErrShortWrite"},
      {LymErrNoHeader, 0x20020001, "LymErrNoHeader"},
      {LymErrWriteTooDeep, 0x20020018, "LymErrIncomplete"},
      {LymErrBadSecurity, 0x20030030, "LymErrBadSecurity"},
      {PDErrCryptDictVersion, 0x40030030, "PDErrCryptDictVersion"},
      {PDErrContentNoPattern, 0x20070036, "PDErrContentNoPattern"},
      {PDErrContentDataNotHere, 0x400a0013, "QSErrFileNotYet"},
      {QSErrFileNeverComes, 0x300a0014, "QSErrFileNeverComes"},
      {QSErrExtCannotLoad, 0x400b0008, "QSErrExtCannotLoad"},
  };
  for (const auto &k : known) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.constant, k.value);
    EXPECT_STREQ(QSErrorCodeName(k.value), k.name);
  }
  EXPECT_EQ(QSErrorCodeName(0x40000099), nullptr);
  EXPECT_EQ(QSErrorCodeText(0x40000099), nullptr);
  // 0 stands for no error and therefore has no name either.
  EXPECT_EQ(QSErrorCodeName(0), nullptr);
}

// Each code is listed once under its own name (others only as aliases), and
// has a text.
TEST(ErrorCodeList, EveryListedCodeHasOneNameAndAText) {
  // Expands the code list itself, so a new entry is tested without a change here. An alias row
  // expects the name it points to and carries no text of its own.
  const struct {
    QSErrorCode code;
    const char *name;
    const char *text;
  } listed[] = {
#define QS_ERROR(name, code, text) {name, #name, text},
#define QS_ERROR_ALIAS(name, other) {name, #other, nullptr},
#include "qs_error_codes.def"
#undef QS_ERROR
#undef QS_ERROR_ALIAS
  };
  for (const auto &e : listed) {
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(QSErrorCodeName(e.code), e.name);
    ASSERT_NE(QSErrorCodeText(e.code), nullptr);
    // Alias rows skip only the comparison; the check above still demands a text for their code.
    if (e.text) {
      EXPECT_STREQ(QSErrorCodeText(e.code), e.text);
    }
    EXPECT_GT(std::string(QSErrorCodeText(e.code)).size(), 4u);
  }
}

TEST(ErrorIdiom, EachFrameTurnsWhatReachesItIntoOneCode) {
  struct Case {
    const char *what;
    std::function<void()> body;
    // 0xFFFFFFFF is a marker for this test, not an error code: the exception is expected to leave
    // QSTry uncaught.
    QSErrorCode tryGives;       // QSTry and QS_DURING; 0xFFFFFFFF: passes them
    QSErrorCode boundaryGives;  // QSBoundary
  } cases[] = {
      {"nothing", [] {}, 0, 0},
      {"a raise", [] { QSRaise(0x40000077); }, 0x40000077, 0x40000077},
      {"allocation failure", [] { throw std::bad_alloc(); }, QSErrNoMemory, QSErrNoMemory},
      {"a container that cannot grow", [] { std::vector<char>(1).reserve(std::vector<char>().max_size()); },
       QSErrNoMemory, QSErrNoMemory},
      {"a plug-in's own exception", [] { throw std::runtime_error("foreign"); }, 0xFFFFFFFF, QSErrFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // QSTry and QS_DURING must agree: both take raises and memory failures, the latter as
    // QSErrNoMemory. Other C++ exceptions pass through them.
    if (c.tryGives != 0xFFFFFFFF) {
      EXPECT_EQ(QSTry(c.body), c.tryGives);
      if (c.tryGives) {
        EXPECT_EQ(QSGetExceptionErrorCode(), c.tryGives);
      }
      QSErrorCode handled = 0;
      QS_DURING
        c.body();
        QS_HANDLER
        handled = ERRORCODE;
      QS_END_HANDLER
      EXPECT_EQ(handled, c.tryGives);
    } else {
      EXPECT_THROW((void)QSTry(c.body), std::runtime_error);
    }
    // QSBoundary lets nothing out: the foreign exception that QSTry passed on becomes QSErrFailed
    // here.
    EXPECT_EQ(QSBoundary(c.body), c.boundaryGives);
    if (c.boundaryGives) {
      EXPECT_EQ(QSGetExceptionErrorCode(), c.boundaryGives);
    }
    // Holds after the exception that passed through QSTry as well, so unwinding pops the frame
    // too.
    EXPECT_EQ(QSExceptionFrameDepth(), 0);
  }
}

// A frame that foreign code pushed and never popped, because an exception
// unwound through it, goes with the host frame below it.
TEST(ErrorIdiom, UnwindingThroughAnUnpoppedFrameRestoresTheDepth) {
  // The restore procedure does nothing, so the frame can go only because QSBoundary returns the
  // stack to the depth it started from.
  auto foreignRestore = [](void *) {};
  EXPECT_EQ(QSBoundary([&] {
              QSPushExceptionFrame(nullptr, foreignRestore);
              throw std::runtime_error("unwinds past the pushed frame");
            }),
            QSErrFailed);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST(ErrorIdiom, IgnoringFormsDropWhatTheySayAndNothingElse) {
  // This form swallows even a memory failure; the other one swallows the rest but lets that
  // through.
  QSTryIgnore([] { QSRaise(QSErrNoMemory); });
  QSTryIgnoreButNoMemory([] { QSRaise(0x40000077); });
  EXPECT_EQ(QSTry([] { QSTryIgnoreButNoMemory([] { QSRaise(QSErrNoMemory); }); }), QSErrNoMemory);
  // A thrown bad_alloc counts as a memory failure just like the raised code, so it is not
  // swallowed either.
  EXPECT_EQ(QSTry([] { QSTryIgnoreButNoMemory([] { throw std::bad_alloc(); }); }), QSErrNoMemory);
  EXPECT_EQ(QSTry([] { QSRaiseIfError(0); }), 0u);
  EXPECT_EQ(QSTry([] { QSRaiseIfError(0x40000077); }), 0x40000077u);
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}

TEST(ErrorIdiom, ScopeGuardsRunOnRaiseOnlyOrAlwaysAndKeepTheFirstError) {
  std::string log;
  EXPECT_EQ(QSTry([&] {
              // Guards run in reverse order of declaration: kept is dismissed and stays silent,
              // then undo runs, then always, which gives "undo exit ".
              auto always = QSScopeExit([&] { log += "exit "; });
              auto undo = QSOnRaise([&] {
                log += "undo ";
                QSRaise(0x40000099);  // dropped: the first error is reported
              });
              auto kept = QSOnRaise([&] { log += "never "; });
              kept.Dismiss();
              QSRaise(0x40000077);
            }),
            0x40000077u);
  EXPECT_EQ(log, "undo exit ");
  log.clear();
  // An undo guard acts only when an error leaves its own scope. The inner QSTry has ended its
  // raise, so the scope ends normally and only the exit guard writes to the log.
  EXPECT_EQ(QSTry([&] {
              auto always = QSScopeExit([&] { log += "exit "; });
              auto undo = QSOnRaise([&] { log += "undo "; });
              // A raise caught inside the scope is no reason to undo.
              EXPECT_EQ(QSTry([] { QSRaise(1); }), 1u);
            }),
            0u);
  EXPECT_EQ(log, "exit ");
  EXPECT_EQ(QSExceptionFrameDepth(), 0);
}
