// A started host for the extension tests: atoms, notifications, the host
// extension with "Core", "QuilSupport", and the table "TestHost" that the
// test plug-ins import.
#ifndef QS_EXT_FIXTURE_H
#define QS_EXT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_hft.h"
#include "qs_notify.h"
#include "test_host.h"

// Brings the extension host up around a test and records what its phases report. SetUp readies the
// atom table, notifier, host extension and table server; a test then adds extensions and calls
// StartAll, which hands events_ to Begin and Error as client data, and Errors drops the begins.
// Tables are looked up by name, so Greet calls whatever entry the extensions have left in the
// slot. The test table is built on its first lookup and stays in a static until its destroy proc
// runs.
struct PhaseEvent {
  QSInt32 phase;
  QSErrorCode code;  // 0 for a begin
  std::string name;  // the extension's name as its kind gives it
  bool operator==(const PhaseEvent &) const = default;
};

inline std::vector<std::string> gExtLog;

class ExtHostTest : public ::testing::Test {
 public:
  void SetUp() override {
    gExtLog.clear();
    QSAtomTableInit();
    QSNotifierInit();
    QSExtRegisterHost();
    HFTSupportRegister();
    testHost_ = HFTServerNew(TestHostTableName, ProvideTestHost, DestroyTestHost, nullptr);
  }
  void TearDown() override {
    // Extensions go before the table server, because unloading one puts back the slots it replaced
    // in that server's table.
    QSExtUnloadAll(nullptr, nullptr, nullptr);
    HFTServerDestroy(testHost_);
#ifdef _WIN32
    QSPlugInFilesRelease();
#endif
    QSExtShutdown();
    QSNotifierInit();
    QSAtomTableDestroy();
  }

 protected:
  void StartAll() { QSExtStartAll(Begin, Error, &events_); }
  std::vector<PhaseEvent> Errors() const {
    std::vector<PhaseEvent> out;
    for (const PhaseEvent &e : events_)
      if (e.code) out.push_back(e);
    return out;
  }

 public:
  static HFT TestHost() { return HFTFindByName(QSAtomFromString(TestHostTableName), 1); }
  static QSInt32 Greet() { return reinterpret_cast<TestGreetProc>(TestHost()[TestHostGreetSel])(); }
  static HFT Find(const char *name, QSUns32 version = 1) { return HFTFindByName(QSAtomFromString(name), version); }

 protected:
  std::vector<PhaseEvent> events_;

 private:
  static std::string NameOf(QSExtension ext) {
    char buf[128];
    QSExtGetName(ext, buf, sizeof buf);
    return buf;
  }
  static void Begin(QSExtension ext, QSInt32 phase, void *cd) {
    static_cast<std::vector<PhaseEvent> *>(cd)->push_back({phase, 0, NameOf(ext)});
  }
  static void Error(QSExtension ext, QSInt32 phase, QSErrorCode code, void *cd) {
    static_cast<std::vector<PhaseEvent> *>(cd)->push_back({phase, code, NameOf(ext)});
  }

  static QSInt32 QSCALL HostGreet(void) { return 1; }
  static void QSCALL Note(const char *line) { gExtLog.push_back(line); }
  static HFT QSCALL ProvideTestHost(HFTServer server, QSUns32 version, void *) {
    if (version > 1) return nullptr;
    // Later lookups get the same table, so a slot replaced by one extension is seen by the next.
    if (!table_) {
      table_ = HFTNew(server, TestHostSlotCount);
      HFTReplaceEntry(table_, TestHostNotifierRegisterSel, reinterpret_cast<HFTEntry>(&QSNotifierRegister), 0);
      HFTReplaceEntry(table_, TestHostGreetSel, reinterpret_cast<HFTEntry>(&HostGreet), HFTSlotReplaceable);
      HFTReplaceEntry(table_, TestHostNoteSel, reinterpret_cast<HFTEntry>(&Note), 0);
    }
    return table_;
  }
  static void QSCALL DestroyTestHost(HFTServer, void *) {
    HFTDestroy(table_);
    // The static outlives the fixture object; null makes the next SetUp's first lookup build a
    // fresh table.
    table_ = nullptr;
  }

  static inline HFT table_ = nullptr;
  HFTServer testHost_ = nullptr;
};

#endif
