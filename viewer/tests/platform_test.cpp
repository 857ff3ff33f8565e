// The platform seam: defaults without tables or entries, tables read only as
// far as their size covers, what the forwarders hand the platform, and the
// named record lists.
#include <cstddef>
#include <cstring>

#include "app_priv.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qv_platform.h"
#include "qv_shell.h"
#include "qv_sys.h"
#include "viewer_test_util.h"

using PlatformSeam = ViewerTest;

namespace {

// The forwarders' answers with no table, and with every table registered
// but every entry empty: the same defaults.
void ExpectDefaults() {
  // FindAgain is missing from these checks because its default depends on whether a dialog table
  // is registered; each caller checks it separately.
  EXPECT_EQ(QVDialogGoToPage(nullptr, nullptr), 3);
  EXPECT_EQ(QVDialogGeneralPrefs(nullptr), 3);
  EXPECT_EQ(QVDialogSaveFile(nullptr), 3);
  EXPECT_EQ(QVAppDoPageSetup(), 3);
  EXPECT_EQ(QVAppIsPlatformDialogUp(), 0);
  EXPECT_TRUE(QVToolBarIsRoomFor(nullptr, 5, 1));
  QSDevRect frame = {1, 2, 3, 4};
  QVToolBarGetFrame(nullptr, &frame);
  // The sides start as 1, 2, 3 and 4, and their OR is zero only if all four are zero, so the
  // forwarder must have cleared the whole rectangle, not left it alone.
  EXPECT_EQ(frame.left | frame.top | frame.right | frame.bottom, 0);
  EXPECT_EQ(QVRegionGetDragRepeatStart(), 1);
  char password[8] = "x";
  EXPECT_FALSE(QVSecurityGetPassword(nullptr, 1, password, sizeof password));

  EXPECT_EQ(QVAppIsModal(), 0);
  EXPECT_EQ(QVAppGetName(), QSAtomNull);
  EXPECT_EQ(QVAppOpenHelpDoc(2), 0);
  EXPECT_TRUE(QVAppClipboardTransaction(0));
  EXPECT_EQ(QVAppDoEditCommand(3), 0);
  EXPECT_FALSE(QVAppRestoreMainWindow());
  EXPECT_EQ(QVAppGetEmbeddedDrawFlags(), 12);
  // The pointer starts out holding its own address, which is not null, so the null found below
  // proves that the getter stores through its argument even when it has no procedure to give.
  void *data = &data;
  EXPECT_EQ(QVAppGetCancelProc(&data), nullptr);
  EXPECT_EQ(data, nullptr);
  // Unlike the getter above, this one answers a callable procedure without a platform, so a caller
  // may poll it with no null check; it reports no cancel.
  QVPollProc never = QVAppGetEmbeddedDrawCancelProc(&data);
  ASSERT_NE(never, nullptr);
  EXPECT_FALSE(never(data));
  EXPECT_EQ(QVAppGetPlugInProcs(), nullptr);

  EXPECT_EQ(QVSysGetModifiers(), 0);
  EXPECT_FALSE(QVSysMouseIsStillDown());
  EXPECT_EQ(QVSysGetStandardCursor(1112), nullptr);
  EXPECT_EQ(QVSysCallGetStandardIcon(3), nullptr);
  EXPECT_EQ(QVSysGetDoubleClickTicks(), 30u);
  EXPECT_EQ(QVSysGetSystemMetric(0), 0);
  char face[32];
  QSInt32 size = 0;
  // Starting at 7 shows that the default style 0 is written, not merely left over.
  QSInt16 style = 7;
  QVSysGetUIFont(632, 0, face, sizeof face, &size, &style);
  EXPECT_STREQ(face, "Helvetica");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(style, 0);
  char text[16] = "kept";
  // With no platform to ask, an ordinary string number leaves the caller's buffer as it was,
  // whereas -1 empties it.
  QVSysLoadString(30, text, sizeof text);
  EXPECT_STREQ(text, "kept");
  QVSysLoadString(-1, text, sizeof text);
  EXPECT_STREQ(text, "");
}

// A table of that type with every entry empty.
template <class Table>
Table Empty() {
  Table table{};
  // The size covers the whole table, so the forwarders get as far as the entry itself and must
  // then cope with its null pointer.
  table.size = sizeof table;
  return table;
}

}  // namespace

TEST_F(PlatformSeam, EveryForwarderAnswersItsDefaultWithoutTables) {
  ExpectDefaults();
  EXPECT_FALSE(QVSysUseLargeImages());
  // No dialog table gives 0 here, while a registered table with an empty entry gives 2.
  EXPECT_EQ(QVDialogFindAgain(nullptr), 0);
}

TEST_F(PlatformSeam, EmptyEntriesAndShortTablesAnswerTheDefaults) {
  // Every entry empty.
  auto shell = Empty<QVShellProcs>();
  auto sys = Empty<QVSysProcs>();
  auto dialog = Empty<QVDialogProcs>();
  auto toolBar = Empty<QVToolBarProcs>();
  auto region = Empty<QVRegionProcs>();
  auto security = Empty<QVSecurityDialogProcs>();
  QVAppSetPlatProcs(&shell);
  QVSysSetPlatProcs(&sys);
  QVDialogSetPlatProcs(&dialog);
  QVToolBarSetPlatProcs(&toolBar);
  QVRegionSetPlatProcs(&region);
  QVSecuritySetDialogProcs(&security);
  ExpectDefaults();
  EXPECT_EQ(QVDialogFindAgain(nullptr), 2);

  // Every entry set, but the sizes stop short: nothing past them is called.
  fake.shell.size = offsetof(QVShellProcs, IsBusy);
  // One byte of GetModifiers lies within the size. An entry covered only in part must count as
  // absent, or half a pointer would be trusted.
  fake.sys.size = offsetof(QVSysProcs, GetModifiers) + 1;
  fake.dialog.size = offsetof(QVDialogProcs, SaveFile);
  // The opposite edge: the size is one byte short of covering the entry, which is still not
  // enough.
  fake.toolBar.size = offsetof(QVToolBarProcs, IsRoomFor) + sizeof fake.toolBar.IsRoomFor - 1;
  fake.region.size = offsetof(QVRegionProcs, GetDragRepeatStart);
  fake.security.size = 0;
  // These answers differ from the defaults (0 against true, 160 against 1), so a forwarder that
  // read past the size would fail on its result as well as on the recorded call.
  fake.answers["ToolBar.IsRoomFor"] = 0;
  fake.answers["Region.GetDragRepeatStart"] = 160;
  fake.Install();
  ExpectDefaults();
  // The message is evaluated only when the check fails, so front() is not reached on an empty
  // list.
  EXPECT_TRUE(fake.calls.empty()) << fake.calls.front();
}

TEST_F(PlatformSeam, ForwardersPassTheirArgumentsAndResults) {
  fake.Install();
  fake.answers["Dialog.GoToPage"] = 1;
  fake.answers["ToolBar.IsRoomFor"] = 0;
  fake.answers["Sys.GetModifiers"] = QVModShift | QVModCtrl | QVModCtrlBit;
  fake.answers["Shell.IsEditCommandEnabled"] = 1;
  fake.answers["Shell.DoEditCommand"] = 42;
  fake.answers["Region.GetDragRepeatStart"] = 160;
  // Only the address of this int matters: it is cast to a document handle and must turn up
  // unchanged in the recorded call.
  int doc = 0;
  EXPECT_EQ(QVDialogGoToPage(reinterpret_cast<QVDoc>(&doc), nullptr), 1);
  EXPECT_FALSE(QVToolBarIsRoomFor(nullptr, 3, 1));
  // Each key test asks the platform again, so the three of them account for three GetModifiers
  // calls in the expected list; a cached answer would break it.
  EXPECT_TRUE(QVSysIsShiftKeyDown());
  EXPECT_TRUE(QVSysIsCtrlKeyDown());
  EXPECT_FALSE(QVSysIsAltKeyDown());
  // The command is first checked with IsEditCommandEnabled, which is why that answer was set to 1;
  // only then is DoEditCommand called and its 42 handed back.
  EXPECT_EQ(QVAppDoEditCommand(5), 42);
  EXPECT_EQ(QVRegionGetDragRepeatStart(), 160);
  // Setting the cursor makes two calls: the cursor itself, then the shell's status text with null.
  QVSysSetCursor(nullptr);
  QVSysBeep(7);
  const std::vector<std::string> expected = {
      "Dialog.GoToPage(" + qvtest::Arg(&doc) + ",null)",
      "ToolBar.IsRoomFor(null,3,1)",
      "Sys.GetModifiers()",
      "Sys.GetModifiers()",
      "Sys.GetModifiers()",
      "Shell.IsEditCommandEnabled(5)",
      "Shell.DoEditCommand(5)",
      "Region.GetDragRepeatStart()",
      "Sys.SetCursor(null)",
      "Shell.SetStatusText(null)",
      "Sys.Beep(7)",
  };
  // Comparing the whole list checks order and arguments, and also that no forwarder made an extra
  // call.
  EXPECT_EQ(fake.calls, expected);
}

TEST_F(PlatformSeam, EditCommandsRunOnlyWhenEnabled) {
  fake.Install();
  EXPECT_EQ(QVAppDoEditCommand(9), 0);
  EXPECT_TRUE(fake.CallsTo("Shell.DoEditCommand").empty());
}

TEST_F(PlatformSeam, PollProceduresFallBackToTheCancelProcedure) {
  // Static, because the member functions of a local struct cannot use the enclosing function's
  // automatic variables.
  static int cancelData;
  struct Poll {
    static QSBool QSCALL Cancel(void *) { return 1; }
    static QVPollProc QSCALL GetCancel(void **data) {
      *data = &cancelData;
      return Cancel;
    }
  };
  fake.shell.GetCancelProc = Poll::GetCancel;
  fake.shell.GetFindCancelProc = nullptr;
  fake.shell.GetSaveCancelProc = nullptr;
  fake.Install();
  void *data = nullptr;
  EXPECT_EQ(QVAppGetOpenCancelProc(&data), &Poll::Cancel);
  EXPECT_EQ(data, &cancelData);
  // Reset so that the save getter has to store the data pointer itself and cannot pass on what the
  // open getter left.
  data = nullptr;
  EXPECT_EQ(QVAppGetSaveCancelProc(&data), &Poll::Cancel);
  EXPECT_EQ(data, &cancelData);
  // The input-pending getter is there (recording): it answers none.
  EXPECT_EQ(QVAppGetInputPendingProc(&data), nullptr);
  // The variable still held &cancelData from the save check, so null means the getter cleared it.
  EXPECT_EQ(data, nullptr);
}

TEST_F(PlatformSeam, CountedDialogsKeepTheDepthWhileTheyRunAndAfterARaise) {
  static QSBool seenUp;
  struct Dialogs {
    static QSInt16 QSCALL Prefs(void *) {
      seenUp = QVAppIsPlatformDialogUp();
      return 0;
    }
    static QSInt16 QSCALL Find(QVDoc, void *, void *) {
      seenUp = QVAppIsPlatformDialogUp();
      return 0;
    }
    // Leaves the dialog by a raise instead of a return, so the depth must be put back on that path
    // too.
    static QSInt16 QSCALL Raises(QVDoc, void *) { QSRaiseNoReturn(QSErrBadParm); }
  };
  fake.dialog.GeneralPrefs = Dialogs::Prefs;
  fake.dialog.Find = Dialogs::Find;
  fake.dialog.CropPages = Dialogs::Raises;
  fake.Install();
  QVDialogGeneralPrefs(nullptr);
  EXPECT_TRUE(seenUp);
  QVDialogFind(nullptr, nullptr, nullptr);
  // General preferences left this true, so false shows both that Find ran and that it does not
  // count as a platform dialog.
  EXPECT_FALSE(seenUp);
  EXPECT_EQ(QSTry([] { QVDialogCropPages(nullptr, nullptr); }), QSErrBadParm);
  EXPECT_FALSE(QVAppIsPlatformDialogUp());
}

TEST_F(PlatformSeam, FindAgainRepeatsTheSearchWithoutTheDialog) {
  fake.dialog.FindAgain = nullptr;
  fake.Install();
  // The table is there but its entry is null, and no search procedure is set yet: the answer is 2.
  // Once a procedure is set and returns 1, the answer becomes 0.
  EXPECT_EQ(QVDialogFindAgain(nullptr), 2);
  QVDialogSetFindAgainProc([](QVDoc) -> QSBool { return 1; });
  EXPECT_EQ(QVDialogFindAgain(nullptr), 0);
  // The procedure is set apart from the fake's tables, so it is withdrawn here; left in place, it
  // would change the 2 that other checks expect.
  QVDialogSetFindAgainProc(nullptr);
}

TEST_F(PlatformSeam, ConvertsUnits) {
  struct Case {
    QSFixed value;
    QSInt32 from, to;
    double expected;
  };
  // Values are 16.16 fixed point, so 0x10000 is 1.0. QVUnitNone counts 72 to the inch, equal units
  // leave the value alone, and the unknown unit 9 gives 0.
  const Case cases[] = {
      {0x10000, QVUnitInches, QVUnitMillimetres, 25.4},
      {0x10000, QVUnitInches, QVUnitNone, 72.0},
      {72 << 16, QVUnitNone, QVUnitInches, 1.0},
      {0x10000, QVUnitPoints, QVUnitPoints, 1.0},
      {0x10000, 9, QVUnitNone, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    // The tolerance of 0.001 is about 65 steps of 1/65536, which leaves room for rounding in the
    // fixed-point arithmetic.
    EXPECT_NEAR(QVSysConvertUnits(c.value, c.from, c.to) / 65536.0, c.expected, 0.001);
  }
}

TEST_F(PlatformSeam, TextsComeFromThePlatformCutToTheirBuffers) {
  fake.sys.GetDecimalSeparator = [](void) -> QSInt32 { return ','; };
  fake.uiStrings[5] = "A language string";
  fake.Install();
  char text[8];
  QVSysLoadString(5, text, sizeof text);
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(text, "A langu");
  EXPECT_TRUE(QVSysStringEquals("A language string", 5));
  // The comparison takes the full string, so a mere prefix of it does not match.
  EXPECT_FALSE(QVSysStringEquals("A language", 5));
  // The copy is as long as the string needs, and the caller owns it and must release it with
  // QSMemFree.
  char *copy = QVSysLoadStringCopy(5);
  EXPECT_STREQ(copy, "A language string");
  QSMemFree(copy);
  // 0x18000 is 1.5. The platform's comma replaces the point, and two decimals are a limit, not a
  // fixed width: the result is not "1,50".
  QVSysFormatFixed(0x18000, text, sizeof text, 2);
  EXPECT_STREQ(text, "1,5");
  char face[4];
  QSInt32 size = 0;
  // The style pointer may be null when the caller does not want it; the face is cut to three
  // characters and the terminator.
  QVSysGetUIFont(632, -1, face, sizeof face, &size, nullptr);
  EXPECT_STREQ(face, "Ari");
  EXPECT_EQ(size, 9);
}

TEST_F(PlatformSeam, StandardIconsAreFetchedOnce) {
  // Static storage keeps the address valid for as long as the icon may be remembered after the
  // first fetch.
  static int icon;
  fake.answers["Sys.GetStandardIcon"] = reinterpret_cast<std::intptr_t>(&icon);
  fake.Install();
  EXPECT_EQ(QVSysCallGetStandardIcon(4), &icon);
  EXPECT_EQ(QVSysCallGetStandardIcon(4), &icon);
  EXPECT_EQ(fake.CallsTo("Sys.GetStandardIcon").size(), 1u);
}

TEST_F(PlatformSeam, LargeImagesFollowTheScrollBarHeightWithoutTheEntry) {
  // Without this entry the choice falls back on a system metric: 15 gives large images, 14 does
  // not. The answer is worked out afresh on each call.
  fake.sys.UseLargeImages = nullptr;
  fake.Install();
  fake.answers["Sys.GetSystemMetric"] = 15;
  EXPECT_TRUE(QVSysUseLargeImages());
  fake.answers["Sys.GetSystemMetric"] = 14;
  EXPECT_FALSE(QVSysUseLargeImages());
}

TEST_F(PlatformSeam, ColourTableKeepsSevenEntries) {
  // Components are fixed point with 0x10000 as full strength; 49344 is 0xC0C0, about three
  // quarters.
  EXPECT_EQ(QVSysGetColor(1)->value[0], 49344);
  EXPECT_EQ(QVSysGetColor(6)->value[2], 0x10000);
  EXPECT_EQ(QVSysGetColor(7), nullptr);
  EXPECT_EQ(QVSysGetColor(-1), nullptr);
  QVColor red = {QVColorRGB, {0x10000, 0, 0, 0}};
  QVSysSetColor(3, &red);
  // Index 7 is one past the last entry, so the write must be ignored without a raise.
  QVSysSetColor(7, &red);
  EXPECT_EQ(QVSysGetColor(3)->value[0], 0x10000);
}

TEST_F(PlatformSeam, NamedRecordsHideOrKeepByTheirListsOrder) {
  fake.Install();
  QVViewPlatProcs laterKind = fake.viewKinds[0];
  QVWindowClassProcs laterClass = fake.windowClasses[0];
  QVViewRegisterPlatKind(&laterKind);
  QVWindowRegisterPlatClass(&laterClass);
  // Both copies carry the name of a record already registered. Among view kinds the later one
  // hides the earlier; among window classes the first one stays in force.
  EXPECT_EQ(QVViewFindPlatKind("default"), &laterKind);
  EXPECT_EQ(QVWindowFindPlatClass("default"), &fake.windowClasses[0]);
  EXPECT_EQ(QVAppFindDocWindowKind("EXTERNAL"), &fake.docWindowTypes[1]);
  EXPECT_EQ(QVViewFindPlatKind("QVScrollBar"), &fake.viewKinds[2]);
  EXPECT_EQ(QVViewFindPlatKind("nothing"), nullptr);
  EXPECT_EQ(QVViewFindPlatKind(nullptr), nullptr);
  auto unnamed = Empty<QVViewPlatProcs>();
  // The size covers the name field, but the name is null, so the record could not be found and is
  // refused.
  EXPECT_EQ(QSTry([&] { QVViewRegisterPlatKind(&unnamed); }), QSErrBadParm);
  // Now the name is set but lies beyond the stated size, so it must not be read and the record is
  // refused all the same.
  unnamed.size = offsetof(QVViewPlatProcs, name);
  unnamed.name = "short";
  EXPECT_EQ(QSTry([&] { QVViewRegisterPlatKind(&unnamed); }), QSErrBadParm);
}

TEST_F(PlatformSeam, OffscreenTableMayNotBeNone) {
  EXPECT_EQ(QSTry([] { QVOffscreenSetPlatProcs(nullptr); }), QSErrBadParm);
  // The refused call leaves nothing registered.
  EXPECT_EQ(QVOffscreenGetPlatProcs(), nullptr);
}

TEST_F(PlatformSeam, InstallRegistersEveryTable) {
  fake.Install();
  // Each getter answers the address of the fake's own table, not of a copy, so a table must
  // outlive its registration and later changes to it take effect.
  EXPECT_EQ(QVAppGetPlatProcs(), &fake.shell);
  EXPECT_EQ(QVSysGetPlatProcs(), &fake.sys);
  EXPECT_EQ(QVAlertGetPlatProcs(), &fake.alert);
  EXPECT_EQ(QVMenuGetPlatformProcs(), &fake.menu);
  EXPECT_EQ(QVToolBarGetPlatProcs(), &fake.toolBar);
  EXPECT_EQ(QVDialogGetPlatProcs(), &fake.dialog);
  EXPECT_EQ(QVPortGetPlatProcs(), &fake.port);
  EXPECT_EQ(QVRegionGetPlatProcs(), &fake.region);
  EXPECT_EQ(QVOffscreenGetPlatProcs(), &fake.offscreen);
  EXPECT_EQ(QVSecurityGetDialogProcs(), &fake.security);
  EXPECT_EQ(QVPageViewGetPlatProcs(), &fake.pageView);
  EXPECT_EQ(QVAppGetTextCopyFormats(), &fake.textFormats);
  // Registering must not call into the platform.
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(PlatformSeam, AutomationLockBelongsToItsLocker) {
  EXPECT_TRUE(QVOleSetLock(1, "first"));
  EXPECT_TRUE(QVOleIsLocked());
  // Only the name that took the lock can release it; a different name is refused, as is a null
  // one, and the lock stays held.
  EXPECT_FALSE(QVOleSetLock(0, "second"));
  EXPECT_FALSE(QVOleSetLock(1, nullptr));
  EXPECT_TRUE(QVOleIsLocked());
  EXPECT_TRUE(QVOleSetLock(0, "first"));
  EXPECT_FALSE(QVOleIsLocked());
  EXPECT_TRUE(QVOleSetLock(1, "second"));
  // Released again so that the lock does not stay held after the test.
  EXPECT_TRUE(QVOleSetLock(0, "second"));
}
