// A platform for tests: every table filled with procedures that record
// each call with its arguments ("Sys.Beep(7)") and answer what the test set
// (0, false or none by default). Tests assert what the core asked of the
// platform, and empty an entry (or leave a table out) to see the core's
// behaviour without it.
#ifndef QV_FAKE_PLATFORM_H
#define QV_FAKE_PLATFORM_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qv_platform.h"

namespace qvtest {

class FakePlatform {
 public:
  // Fills every table; the core is left untouched until Install. Only one
  // fake lives at a time.
  FakePlatform();
  // Forgets every table the core holds (and the core's forwarder state).
  ~FakePlatform();
  FakePlatform(const FakePlatform &) = delete;
  FakePlatform &operator=(const FakePlatform &) = delete;

  // Registers the tables in the shell's start-up order: shell, system and
  // alert tables, then the platform registration's.
  void Install();

  // The tables, to change before (or after) Install; each `size` covers
  // the whole record.
  QVShellProcs shell{};
  QVSysProcs sys{};
  QVAlertProcs alert{};
  QVMenuProcs menu{};
  QVToolBarProcs toolBar{};
  QVDialogProcs dialog{};
  QVPortProcs port{};
  QVRegionProcs region{};
  QVOffscreenProcs offscreen{};
  QVSecurityDialogProcs security{};
  QVPageViewPlatProcs pageView{};
  QVTextCopyFormats textFormats{};
  // "default", "QVExternalWindow", "QVDocWindow".
  QVWindowClassProcs windowClasses[3]{};
  // "default", "EXTERNAL".
  QVDocWindowType docWindowTypes[2]{};
  // "default", "QVTextEdit", "QVScrollBar".
  QVViewPlatProcs viewKinds[3]{};

  // Every call in order, as "Table.Entry(arguments)".
  std::vector<std::string> calls;
  // The calls whose text starts with the prefix ("Alert.AlertBox").
  std::vector<std::string> CallsTo(const std::string &prefix) const;

  // Answers by "Table.Entry"; pointers and procedures as their address.
  std::map<std::string, std::intptr_t> answers;
  // GetUIString and GetErrorTextByNumber write these ("" when not set).
  std::map<QSInt32, std::string> uiStrings;
  std::map<QSInt32, std::string> errorTexts;
  // GetUIFont writes these.
  std::string uiFontFace = "Arial";
  QSInt32 uiFontSize = 9;

  // Records a call (used by the recording procedures).
  void Record(const char *entry, const std::vector<std::string> &arguments);
  static FakePlatform *Current();
};

// How an argument appears in the record: numbers in decimal, texts quoted,
// none as null, out buffers as "buf", rectangles as (l,t,r,b), other
// pointers as their address in hexadecimal.
std::string Arg(long long value);
std::string Arg(const char *text);
std::string Arg(char *buffer);
std::string Arg(const void *pointer);
std::string Arg(const QSDevRect *rect);
std::string Arg(QSDevRect *out);
std::string Arg(const QVLongRect *rect);
std::string Arg(const QVColor *color);
std::string Arg(LymObj object);

}  // namespace qvtest

#endif
