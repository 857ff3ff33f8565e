// The test plug-ins through the whole start-up and shut-down: natively as
// in-process extensions, and on Windows also as libraries loaded from the
// plug-in folder beside the test program.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ext_fixture.h"
#include "qs_plugin.h"

#ifdef _WIN32
#include <windows.h>
#endif

#define QS_DECLARE_TEST_PLUGIN(p) \
  extern "C" QSBool QSPLUGINCALL TestPlugIn_##p##_Main(QSUns32, QSUns32 *, QSExtHandshakeProc *, QSPlugInAppData *);
QS_DECLARE_TEST_PLUGIN(ok)
QS_DECLARE_TEST_PLUGIN(failinit)
QS_DECLARE_TEST_PLUGIN(oldversion)
QS_DECLARE_TEST_PLUGIN(dupname)

namespace {

const char *const kPlugIns[] = {"ok", "failinit", "oldversion", "dupname"};

// The in-process kind: the value is one of these.
struct InProcess {
  const char *name;
  QSPlugInMainProc entry;
};

const InProcess kInProcess[] = {{"ok", TestPlugIn_ok_Main},
                                {"failinit", TestPlugIn_failinit_Main},
                                {"oldversion", TestPlugIn_oldversion_Main},
                                {"dupname", TestPlugIn_dupname_Main}};

QSBool QSCALL InProcessLoad(QSExtKindProcs, void *value, void **handshake, QSUns32 *version) {
  QSPlugInAppData data = {nullptr, nullptr};
  QSExtHandshakeProc proc = nullptr;
  QSBool ok = static_cast<const InProcess *>(value)->entry(QSExtHandshakeVersion, version, &proc, &data);
  *handshake = reinterpret_cast<void *>(proc);
  return ok;
}

QSInt32 QSCALL InProcessName(QSExtKindProcs, void *value, char *buffer, QSInt32 size) {
  const char *name = static_cast<const InProcess *>(value)->name;
  if (buffer && size > 0) {
    std::strncpy(buffer, name, (size_t)size - 1);
    buffer[size - 1] = 0;
  }
  return (QSInt32)std::strlen(name);
}

QSExtKindProcsRec gInProcessProcs = {
    sizeof(QSExtKindProcsRec), InProcessLoad, nullptr, InProcessName, nullptr, nullptr};

void QSCALL HostRaise(QSUns32 code) { QSRaise(code); }

// Calls the plug-in's raise under a host frame, then raises what that frame
// caught plus one.
HFT gOkTable = nullptr;
void QSCALL HostFrameThenRaise(QSUns32 code) {
  QSErrorCode inner = QSTry([&] { reinterpret_cast<TestRaiseProc>(gOkTable[TestPlugInRaiseSel])(code); });
  QSRaise(inner + 1);
}

#ifdef _WIN32
std::string PlugInFolder() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path(exe, n);
  return path.substr(0, path.find_last_of('\\') + 1) + QS_TEST_PLUGIN_FOLDER + "\\";
}
std::string LibraryName(const char *p) { return std::string("testplugin_") + p + ".dll"; }
#endif

enum class Kind { InProcess, Library };

class PlugInTest : public ExtHostTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // Adds the four test plug-ins in list order: ok, failinit, oldversion, dupname.
  void AddPlugIns() {
    if (GetParam() == Kind::InProcess) {
      QSExtRegisterKind(358, &gInProcessProcs);
      for (const InProcess &p : kInProcess) QSExtNew(358, const_cast<InProcess *>(&p));
      return;
    }
#ifdef _WIN32
    QSExtRegisterKind(358, QSPlugInFileKindProcs());
    for (const char *p : kPlugIns) {
      std::string path = PlugInFolder() + LibraryName(p);
      ASSERT_NE(QSPlugInFileAdd(path.c_str(), nullptr), nullptr) << path;
    }
#endif
  }
  std::string Named(const char *p) const {
#ifdef _WIN32
    if (GetParam() == Kind::Library) return LibraryName(p);
#endif
    return p;
  }
  QSExtension Ext(int index) const { return QSExtAt(index + 1); }
};

TEST_P(PlugInTest, PhasesLoadTheGoodPlugInAndUnloadEachFailingOneAlone) {
  AddPlugIns();
  StartAll();

  const std::vector<PhaseEvent> expected = {
      {QSExtPhaseHandshake, QSErrExtBadHandshake, Named("oldversion")},
      {QSExtPhaseHandshake, QSErrExtDuplicateName, Named("dupname")},
      {QSExtPhaseInit, QSErrExtPhaseFailed, Named("failinit")},
  };
  EXPECT_EQ(Errors(), expected);
  EXPECT_FALSE(QSExtIsUnloaded(Ext(0)));
  EXPECT_EQ(QSExtGetNameAtom(Ext(0)), QSAtomFromString("TestOk"));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(QSExtIsUnloaded(Ext(i))) << kPlugIns[i];

  // Every phase of the good plug-in began once, in order.
  std::vector<QSInt32> okPhases;
  for (const PhaseEvent &e : events_)
    if (e.name == Named("ok") && !e.code) okPhases.push_back(e.phase);
  EXPECT_EQ(okPhases, (std::vector<QSInt32>{0, 1, 2, 3}));

  // The failing plug-in's unload proc ran; the good one's did not.
  EXPECT_EQ(gExtLog, (std::vector<std::string>{"TestOk:init", "TestFailInit:init", "TestFailInit:unload"}));

  // Its table is gone, the good one's answers through "QuilSupport".
  EXPECT_EQ(Find("TestFailTable"), nullptr);
  HFT ok = Find("TestOkTable");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(reinterpret_cast<TestAnswerProc>(ok[TestPlugInAnswerSel])(), 42);

  // The greeting it replaced on top of the good one's is back to the good
  // one's, which still passes on to the host's.
  EXPECT_EQ(Greet(), 10 + 1);
  gExtLog.clear();
  QSNotifyQVAppAfterInit();
  EXPECT_EQ(gExtLog, std::vector<std::string>{"TestOk:notified"});

#ifdef _WIN32
  if (GetParam() == Kind::Library) {
    EXPECT_NE(GetModuleHandleA(LibraryName("ok").c_str()), nullptr);
    for (int i = 1; i < 4; ++i) {
      EXPECT_EQ(GetModuleHandleA(LibraryName(kPlugIns[i]).c_str()), nullptr) << kPlugIns[i];
    }
  }
#endif

  // Shut-down unloads the good one: everything it put in goes with it.
  gExtLog.clear();
  QSExtUnloadAll(nullptr, nullptr, nullptr);
  EXPECT_TRUE(QSExtIsUnloaded(Ext(0)));
  EXPECT_EQ(gExtLog, std::vector<std::string>{"TestOk:unload"});
  EXPECT_EQ(Greet(), 1);
  EXPECT_EQ(Find("TestOkTable"), nullptr);
  gExtLog.clear();
  QSNotifyQVAppAfterInit();
  EXPECT_TRUE(gExtLog.empty());
  // "QuilSupport" was first asked for during its export, yet stays the
  // host's: built, recorded and filled for no plug-in.
  HFT support = HFTFindByName(333, 0x20002);
  ASSERT_NE(support, nullptr);
  using Mul = QSFixed(QSCALL *)(QSFixed, QSFixed);
  EXPECT_EQ(reinterpret_cast<Mul>(support[QSSupportFixedMulSel])(2 << 16, 3 << 16), 6 << 16);
#ifdef _WIN32
  if (GetParam() == Kind::Library) {
    EXPECT_EQ(GetModuleHandleA(LibraryName("ok").c_str()), nullptr);
  }
#endif
}

TEST_P(PlugInTest, RaisesCrossTheBoundaryIntoTheInnermostFrame) {
  AddPlugIns();
  StartAll();
  HFT ok = Find("TestOkTable");
  ASSERT_NE(ok, nullptr);
  const QSInt32 depth = QSExceptionFrameDepth();

  // The plug-in raises through Core slot 1 into the host's frame, unwinding
  // its own code on the way.
  gExtLog.clear();
  EXPECT_EQ(QSTry([&] { reinterpret_cast<TestRaiseProc>(ok[TestPlugInRaiseSel])(QSErrBadParm); }), QSErrBadParm);
  EXPECT_EQ(gExtLog, std::vector<std::string>{"TestOk:unwound"});
  EXPECT_EQ(QSExceptionFrameDepth(), depth);

  // Host code raises while the plug-in's frame is innermost: the plug-in's
  // own catch gets it, and the host frame around the call sees nothing.
  QSUns32 caught = 0;
  EXPECT_EQ(
      QSTry([&] { caught = reinterpret_cast<TestCatchProc>(ok[TestPlugInCatchSel])(HostRaise, QSErrHFTEmptySlot); }),
      0u);
  EXPECT_EQ(caught, QSErrHFTEmptySlot);
  EXPECT_EQ(QSExceptionFrameDepth(), depth);

  // Nested: the plug-in's frame around a host frame around a raise of the
  // plug-in; each raise lands in the frame pushed last.
  gOkTable = ok;
  caught = 0;
  EXPECT_EQ(
      QSTry([&] { caught = reinterpret_cast<TestCatchProc>(ok[TestPlugInCatchSel])(HostFrameThenRaise, 0x40000010); }),
      0u);
  EXPECT_EQ(caught, 0x40000011u);
  EXPECT_EQ(QSExceptionFrameDepth(), depth);
}

#ifdef _WIN32
class PlugInFileTest : public ExtHostTest {};

TEST_F(PlugInFileTest, LibrariesAreTakenOnlyByFullPathWithAnEntry) {
  QSExtRegisterKind(358, QSPlugInFileKindProcs());
  const std::string folder = PlugInFolder();
  // A bare name would send the loader searching, even though the file lies
  // beside the program as well.
  std::string beside = folder.substr(0, folder.size() - std::strlen(QS_TEST_PLUGIN_FOLDER) - 1) + "testplugin_ok.dll";
  ASSERT_TRUE(CopyFileA((folder + "testplugin_ok.dll").c_str(), beside.c_str(), FALSE));
  EXPECT_EQ(QSPlugInFileAdd("testplugin_ok.dll", nullptr), nullptr);
  EXPECT_EQ(QSPlugInFileAdd((std::string(QS_TEST_PLUGIN_FOLDER) + "\\testplugin_ok.dll").c_str(), nullptr), nullptr);
  DeleteFileA(beside.c_str());
  // A library without the entry is not kept.
  char system[MAX_PATH];
  GetSystemDirectoryA(system, MAX_PATH);
  EXPECT_EQ(QSPlugInFileAdd((std::string(system) + "\\version.dll").c_str(), nullptr), nullptr);
  EXPECT_EQ(QSExtCount(), 1);

  QSExtension ok = QSPlugInFileAdd((folder + "testplugin_ok.dll").c_str(), nullptr);
  ASSERT_NE(ok, nullptr);
  char name[8];
  EXPECT_EQ(QSExtGetName(ok, name, sizeof name), (QSInt32)std::strlen("testplugin_ok.dll"));
  EXPECT_STREQ(name, "testplu");
}
#endif

std::string KindName(const ::testing::TestParamInfo<Kind> &info) {
  return info.param == Kind::InProcess ? "InProcess" : "Library";
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Kinds, PlugInTest, ::testing::Values(Kind::InProcess, Kind::Library), KindName);
#else
INSTANTIATE_TEST_SUITE_P(Kinds, PlugInTest, ::testing::Values(Kind::InProcess), KindName);
#endif

}  // namespace
