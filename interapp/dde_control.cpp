// The Control topic: Execute and the commands it runs.
#include "dde_control.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pd_doc.h"
#include "pd_insert.h"
#include "pd_page.h"
#include "pd_save.h"
#include "qs_error.h"
#include "qs_ext.h"
#include "qs_filesys.h"
#include "qs_fixed.h"
#include "qs_notify.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_menu_items.h"
#include "qv_pageview.h"
#include "qv_pageview_input.h"
#include "qv_shell.h"
#include "qv_startup.h"
#include "qv_toolbar.h"

namespace {

using Args = std::vector<std::string>;
using Handler = bool (*)(CDdeControlTopic &topic, const CDdeCommand &command);

// ASCII letters without regard to case.
bool EqualsNoCase(const std::string &a, const char *b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t i = 0;
  for (; i < a.size() && b[i]; i++)
    if (lower(a[i]) != lower(b[i])) return false;
  // Both strings must end together; otherwise "nul" would match "null".
  return i == a.size() && !b[i];
}

// Decimal: leading white space, a sign, digits up to the first other
// character; 0 without digits. Saturates instead of overflowing.
QSInt32 Number(const std::string &text) {
  const char *p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  // The cap of 2^32 lies beyond the 32-bit range but leaves room for another multiplication by
  // ten, so a digit string of any length cannot overflow the 64-bit value. "99999999999" stays at
  // the cap and the final clamp turns it into 2147483647; with a minus sign it becomes
  // -2147483648.
  for (; *p >= '0' && *p <= '9'; p++) value = std::min<long long>(value * 10 + (*p - '0'), 1LL << 32);
  if (negative) value = -value;
  return static_cast<QSInt32>(
      std::clamp<long long>(value, std::numeric_limits<QSInt32>::min(), std::numeric_limits<QSInt32>::max()));
}

// Any text other than "true", in whatever case, counts as false, including "1" and "yes".
bool Boolean(const std::string &text) { return EqualsNoCase(text, "true"); }

const CDdeHost &Host(CDdeControlTopic &topic) { return topic.GetManager()->GetHost(); }

// The host's callbacks are optional, so each one is tested before it is called.
void Show(CDdeControlTopic &topic, CDdeHost::Show how) {
  if (Host(topic).showMainWindow) Host(topic).showMainWindow(how);
}

// A host that supplies openDocument takes over opening completely; the file system path is built
// only without it. Returns null when no path can be made from the text.
QVDoc Open(CDdeControlTopic &topic, const std::string &path) {
  if (Host(topic).openDocument) return Host(topic).openDocument(path.c_str());
  QSPathName name = QSPathFromCString(path.c_str());
  if (!name) return nullptr;
  auto release = QSScopeExit([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), name); });
  return QVDocOpenFromFile(name, QSGetDefaultFileSys(), nullptr);
}

void CloseNoSave(QVDoc doc) { (void)QVDocCloseViaTable(doc, 1); }

/* ---- File and application commands ---- */

bool FileOpen(CDdeControlTopic &t, const CDdeCommand &c) {
  DdeShowMainWindow();
  bool opened = false;
  // Every path is tried even after a failure, and the result is that of the last one. Without
  // arguments the command fails.
  for (const std::string &path : c.args) opened = Open(t, path) != nullptr;
  return opened;
}

bool FilePrint(CDdeControlTopic &t, const CDdeCommand &c) {
  DdeShowMainWindow();
  if (c.args.size() != 1) return false;
  // The open step is passed as a callback because DdePrintFile must list the open documents before
  // it runs.
  return DdePrintFile([&] { return Open(t, c.args[0]); }, DdePrintWithDialog);
}

bool FilePrintSilent(CDdeControlTopic &t, const CDdeCommand &c) {
  if (c.args.size() != 1) return false;
  return DdePrintFile([&] { return Open(t, c.args[0]); }, DdePrintAllPages);
}

bool FilePrintTo(CDdeControlTopic &t, const CDdeCommand &c) {
  if (c.args.size() != 4) return false;
  // Without a way to the printer nothing is printed, and that is no success.
  return DdePrintFile([&] { return Open(t, c.args[0]); },
                      [&](QVDoc doc) {
                        return Host(t).printToPrinter &&
                               Host(t).printToPrinter(doc, c.args[1].c_str(), c.args[2].c_str(), c.args[3].c_str());
                      });
}

bool AppExit(CDdeControlTopic &t, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  // The host's answer is dropped, so the command succeeds either way. ExecuteText looks at
  // IsStopping afterwards and runs no further command once the server is going.
  if (Host(t).closeMainWindow) (void)Host(t).closeMainWindow();
  return true;
}

bool AppHide(CDdeControlTopic &t, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  Show(t, CDdeHost::kHide);
  return true;
}

bool AppShow(CDdeControlTopic &t, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  Show(t, CDdeHost::kShowPlain);
  return true;
}

bool MenuitemExecute(CDdeControlTopic &t, const CDdeCommand &c) {
  if (c.args.size() != 1) return false;
  QVMenuItem item = QVMenubarAcquireMenuItemByName(QVAppGetMenubar(), c.args[0].c_str());
  if (!item) {
    t.SetReturnMessage(c.args[0] + " is not a valid QVMenuItem");
    return false;
  }
  // The acquired item is released on every way out from here, including the return for a disabled
  // item and a raise from executing it.
  auto release = QSScopeExit([&] { QVMenuItemRelease(item); });
  if (!QVMenuItemIsEnabled(item)) {
    t.SetReturnMessage(c.args[0] + " is not enabled");
    return false;
  }
  QVMenuItemExecute(item);
  return true;
}

bool HideToolbar(CDdeControlTopic &, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  QVToolBarHide(QVAppGetToolBar());
  return true;
}

bool ShowToolbar(CDdeControlTopic &, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  QVToolBarShow(QVAppGetToolBar());
  return true;
}

bool CloseAllDocs(CDdeControlTopic &, const CDdeCommand &c) {
  if (!c.args.empty()) return false;
  (void)QVAppCloseAllDocsAsk(0);
  return true;
}

/* ---- Document commands ---- */

bool DocOpen(CDdeControlTopic &t, const CDdeCommand &c) {
  if (c.args.size() != 1) return false;
  QVDoc doc = Open(t, c.args[0]);
  if (!doc) return false;
  // The document is filed under the argument exactly as written, which is the text later commands
  // must repeat to reach it. FileOpen files no name.
  t.AddName(c.args[0], doc);
  return true;
}

// Runs body with the document the first argument names, when the count is
// right and the document is known.
template <class Body>
bool WithDoc(CDdeControlTopic &t, const CDdeCommand &c, std::size_t count, Body body) {
  // The count includes the document name itself. Checking it first is what lets FindDoc read
  // args[0] and the bodies index the rest without tests of their own.
  if (c.args.size() != count) return false;
  QVDoc doc = t.FindDoc(c.args[0]);
  return doc && body(doc);
}

// The same for commands on the document's page view; a document without
// one fails without a message.
template <class Body>
bool WithPageView(CDdeControlTopic &t, const CDdeCommand &c, std::size_t count, Body body) {
  return WithDoc(t, c, count, [&](QVDoc doc) {
    QVPageView view = QVDocGetPageView(doc);
    if (!view) return false;
    // The body's outcome does not reach the result, so a command that can fail inside its body has
    // to report that itself, as DocZoomTo does.
    body(view);
    return true;
  });
}

bool DocClose(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 1, [](QVDoc doc) {
    CloseNoSave(doc);
    return true;
  });
}

bool DocSave(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 1, [](QVDoc doc) {
    // The call's result is not looked at; a raise, however, reaches ExecuteText, which turns it
    // into a message and stops the command string.
    PDDocCallSave(QVDocGetPDDoc(doc), 0, nullptr, nullptr, nullptr, nullptr);
    return true;
  });
}

bool DocSaveAs(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 2, [&](QVDoc doc) {
    QSPathName path = QSPathFromCString(c.args[1].c_str());
    auto release = QSScopeExit([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), path); });
    PDDocCallSave(QVDocGetPDDoc(doc), 1, path, nullptr, nullptr, nullptr);
    return true;
  });
}

bool DocPrint(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 3, [&](QVDoc doc) {
    QVDocPrintPages(doc, Number(c.args[1]), Number(c.args[2]), 1, 0, 0);
    return true;
  });
}

// Opens the source file, runs body with it and closes it again, whatever
// body raised.
template <class Body>
void WithSource(const std::string &file, Body body) {
  QSPathName path = QSPathFromCString(file.c_str());
  auto release = QSScopeExit([&] { QSFileSysReleasePath(QSGetDefaultFileSys(), path); });
  PDDoc source = PDDocOpen(path, nullptr, nullptr, 1);
  // Declared after the path's guard, so it runs first: the source closes before its path is
  // released. If the open raises, this guard does not exist yet and only the path is released.
  auto close = QSScopeExit([&] { PDDocClose(source); });
  body(source);
}

bool DocInsertPages(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 3, [&](QVDoc doc) {
    const std::string &where = c.args[1];
    // The two words are matched with their exact case; anything else goes through Number, so "4"
    // gives 4 and a misspelt word gives 0.
    const QSInt32 after = where == "PDBeforeFirstPage" ? -1 : where == "PDLastPage" ? -2 : Number(where);
    WithSource(c.args[2],
               [&](PDDoc source) { PDDocInsertPages(QVDocGetPDDoc(doc), after, source, 0, -3, 1, nullptr, nullptr); });
    return true;
  });
}

bool DocReplacePages(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 5, [&](QVDoc doc) {
    const QSInt32 start = Number(c.args[1]), first = Number(c.args[3]), last = Number(c.args[4]);
    // Both page numbers are inclusive, so 2 to 5 makes 4 pages. The sum is done in 64 bits because
    // extremes such as -2147483648 to 2147483647 give 4294967296, which the next test rejects
    // before the cast could cut it down to 0.
    const long long count = static_cast<long long>(last) - first + 1;
    if (count < std::numeric_limits<QSInt32>::min() || count > std::numeric_limits<QSInt32>::max()) return false;
    WithSource(c.args[2], [&](PDDoc source) {
      PDDocReplacePages(QVDocGetPDDoc(doc), start, source, first, static_cast<QSInt32>(count), 0, nullptr, nullptr);
    });
    return true;
  });
}

bool DocDeletePages(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 3, [&](QVDoc doc) {
    PDDoc pd = QVDocGetPDDoc(doc);
    const QSInt32 last = PDDocGetNumPages(pd) - 1;
    // An empty document has to leave here, since clamping to an upper bound of -1 below the lower
    // bound 0 is undefined.
    if (last < 0) return false;
    // Page numbers outside the document are pulled to its ends: with 10 pages, "5" and "99" become
    // 5 and 9.
    const QSInt32 from = std::clamp(Number(c.args[1]), 0, last), to = std::clamp(Number(c.args[2]), 0, last);
    // A range that covers the whole document is refused after clamping, so "0" and "99" on 10
    // pages delete nothing and the command fails.
    if (from == 0 && to == last) return false;
    PDDocDeletePages(pd, from, to, nullptr, nullptr);
    return true;
  });
}

bool DocSetViewMode(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 2, [&](QVDoc doc) {
    const std::string &mode = c.args[1];
    // Zero stands for a word that is not known, so no valid mode may map to it.
    const QSInt16 value = mode == "PDUseNone" ? 1 : mode == "PDUseThumbs" ? 2 : mode == "PDUseBookmarks" ? 3 : 0;
    if (value == 0) {
      t.SetReturnMessage(mode + " is not a valid PDPageMode");
      return false;
    }
    QVDocSetViewMode(doc, value);
    return true;
  });
}

bool DocGoTo(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithPageView(t, c, 2, [&](QVPageView view) { QVPageViewGoTo(view, Number(c.args[1])); });
}

bool DocZoomTo(CDdeControlTopic &t, const CDdeCommand &c) {
  // The count is checked here as well as in WithPageView because args[1] is read before that call.
  if (c.args.size() != 3) return false;
  const std::string &type = c.args[1];
  QVZoomType zoomType;
  if (type == "QVZoomFitPage")
    zoomType = QVZoomFitPage;
  else if (type == "QVZoomFitWidth")
    zoomType = QVZoomFitWidth;
  else if (type == "QVZoomFitVisibleWidth")
    zoomType = QVZoomFitVisibleWidth;
  else if (type == "QVZoomNoVary")
    zoomType = QVZoomNoVary;
  else
    zoomType = -1;
  return WithPageView(t, c, 3,
                      [&](QVPageView view) {
                        // An unknown type is reported only after the document and its page view
                        // were found, so a wrong document name gets its own message instead. The
                        // test after the call then makes the command fail, since WithPageView
                        // ignores what the body did.
                        if (zoomType < 0) {
                          t.SetReturnMessage(type + " is not a valid QVZoomType");
                          return;
                        }
                        QSFixed zoom = 0;
                        if (zoomType == QVZoomNoVary) {
                          // The percentage as 16.16, kept in range before the division.
                          const long long shifted = static_cast<long long>(Number(c.args[2])) * 65536;
                          // A percentage of 150 becomes 9830400, and dividing by 100.0 gives
                          // 98304, which is 1.5 in 16.16. From 32768 upward the shifted value no
                          // longer fits in 32 bits, so such percentages saturate at a zoom of
                          // about 327.68.
                          const QSFixed scale = static_cast<QSFixed>(std::clamp<long long>(
                              shifted, std::numeric_limits<QSFixed>::min(), std::numeric_limits<QSFixed>::max()));
                          zoom = QSFixedDivide(scale, 100 << 16);
                        }
                        QVPageViewZoomTo(view, zoomType, zoom);
                      }) &&
         zoomType >= 0;
}

bool DocScrollTo(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithPageView(t, c, 3, [&](QVPageView view) {
    QVPageViewScrollTo(view, static_cast<QSInt16>(Number(c.args[1])), static_cast<QSInt16>(Number(c.args[2])));
  });
}

// The command number is a template argument so that each instance is a plain function with the
// Handler signature and can stand in the table.
template <QSInt16 kCommand>
bool DocScroll(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithPageView(t, c, 1, [](QVPageView view) { (void)QVPageViewScrollByCommand(view, kCommand, 0); });
}

bool DocFind(CDdeControlTopic &t, const CDdeCommand &c) {
  return WithDoc(t, c, 5, [&](QVDoc doc) {
    QSUns32 flags = 0;
    // The bits do not follow the order of the arguments: args[3] sets bit 0, args[2] sets bit 1
    // and args[4] the top bit. With "false", "true", "true" after the search text the flags are
    // 0x80000001.
    if (Boolean(c.args[3])) flags |= 1;
    if (Boolean(c.args[2])) flags |= 2;
    if (Boolean(c.args[4])) flags |= 0x80000000u;
    (void)QVDocFindText(doc, flags, c.args[1].c_str());
    return true;
  });
}

struct CommandEntry {
  const char *name;
  Handler handler;
};

// Maps command names to handlers. A handler returns false to stop the rest of the command string
// and may leave a return message first; a new entry also needs the count in the assertion below
// raised.
constexpr CommandEntry kCommands[] = {
    {"FileOpen", FileOpen},
    {"FilePrint", FilePrint},
    {"FilePrintSilent", FilePrintSilent},
    {"FilePrintTo", FilePrintTo},
    {"AppExit", AppExit},
    {"AppHide", AppHide},
    {"AppShow", AppShow},
    {"MenuitemExecute", MenuitemExecute},
    {"HideToolbar", HideToolbar},
    {"ShowToolbar", ShowToolbar},
    {"CloseAllDocs", CloseAllDocs},
    {"DocOpen", DocOpen},
    {"DocClose", DocClose},
    {"DocSave", DocSave},
    {"DocSaveAs", DocSaveAs},
    {"DocPrint", DocPrint},
    {"DocInsertPages", DocInsertPages},
    {"DocReplacePages", DocReplacePages},
    {"DocDeletePages", DocDeletePages},
    {"DocSetViewMode", DocSetViewMode},
    {"DocGoTo", DocGoTo},
    {"DocZoomTo", DocZoomTo},
    {"DocScrollTo", DocScrollTo},
    {"DocPageUp", DocScroll<-4>},
    {"DocPageDown", DocScroll<-3>},
    {"DocPageRight", DocScroll<-5>},
    {"DocPageLeft", DocScroll<-6>},
    {"DocFind", DocFind},
};
static_assert(sizeof kCommands / sizeof kCommands[0] == 28, "28 commands");

// Names are compared with exact case, unlike "null" and "true" among the arguments. Null means the
// command is not supported.
Handler FindHandler(const std::string &name) {
  for (const CommandEntry &entry : kCommands)
    if (name == entry.name) return entry.handler;
  return nullptr;
}

}  // namespace

CDdeControlTopic::CDdeControlTopic(CDdeManager *manager) : CDdeTopic(manager, "Control") {
  // The topic itself is the client data, so it must be unregistered with these same arguments
  // before it goes, or the notification would reach a dead object.
  QSNotifierRegister(QSNotifQVDocAfterClose, QSExtGetHost(), reinterpret_cast<void *>(&DdeControlOnDocClosed), this);
  registered_ = true;
}

CDdeControlTopic::~CDdeControlTopic() { OnServerStopping(); }

// Runs when the server stops and again from the destructor; the flag keeps the second call from
// unregistering twice, and the names are already gone by then.
void CDdeControlTopic::OnServerStopping() {
  if (registered_)
    QSTryIgnore([&] {
      QSNotifierUnregister(QSNotifQVDocAfterClose, QSExtGetHost(), reinterpret_cast<void *>(&DdeControlOnDocClosed),
                           this);
    });
  registered_ = false;
  ForgetNames();
}

// The map is keyed by the address of a private copy of the name, not by its text, which is why
// FindDoc walks the entries. The map owns the copy until ForgetNames deletes it.
void CDdeControlTopic::AddName(const std::string &name, QVDoc doc) {
  auto *key = new char[name.size() + 1];
  std::memcpy(key, name.c_str(), name.size() + 1);
  try {
    names_.SetAt(reinterpret_cast<CMapDWordToDWord::Key>(key), reinterpret_cast<CMapDWordToDWord::Value>(doc));
  } catch (...) {
    // The map did not take the key, so nobody else would delete it.
    delete[] key;
    throw;
  }
}

void CDdeControlTopic::ForgetNames() {
  for (auto p = names_.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    // This moves the position on before the entry is removed, so the walk does not depend on the
    // entry that goes. The text is deleted last, once the map no longer holds its address.
    names_.GetNextAssoc(p, key, value);
    names_.RemoveKey(key);
    delete[] reinterpret_cast<char *>(key);
  }
}

QVDoc CDdeControlTopic::FindDoc(const std::string &arg) {
  // "null" in any case means the active document, which can itself be null; the command then fails
  // without a message.
  if (EqualsNoCase(arg, "null")) return QVAppGetActiveDoc();
  for (auto p = names_.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    names_.GetNextAssoc(p, key, value);
    if (arg == reinterpret_cast<const char *>(key)) return reinterpret_cast<QVDoc>(value);
  }
  SetReturnMessage("\"" + arg + "\" is not an open document.");
  return nullptr;
}

bool DdePrintFile(const std::function<QVDoc()> &open, const std::function<bool(QVDoc doc)> &print) {
  // The documents open before the call are noted so that one the user already had open stays open
  // after printing; only a document that this call opened is closed again.
  std::vector<QVDoc> before;
  QVAppEnumDocs(
      [](QVDoc doc, void *list) -> QSBool {
        static_cast<std::vector<QVDoc> *>(list)->push_back(doc);
        return 1;
      },
      &before);
  QVDoc doc = open();
  if (!doc) return false;
  const bool opened = std::find(before.begin(), before.end(), doc) == before.end();
  bool printed = false;
  // The error is held back so that the document is closed first, then raised again for the caller.
  const QSErrorCode err = QSTry([&] { printed = print(doc); });
  if (opened) CloseNoSave(doc);
  QSRaiseIfError(err);
  return printed;
}

bool DdePrintWithDialog(QVDoc doc) {
  if (QVDocGetPDDoc(doc) && QVDocGetPageView(doc) && !QVDocIsDead(doc)) QVDocPrintCmd(doc);
  return true;
}

bool DdePrintAllPages(QVDoc doc) {
  // Pages count from 0, so a document of 12 pages prints 0 to 11.
  QVDocPrintPages(doc, 0, PDDocGetNumPages(QVDocGetPDDoc(doc)) - 1, 1, 0, 0);
  return true;
}

// Any closing document drops all names, not just its own, so no entry can keep a handle to a
// closed document. Scripts have to use DocOpen again before naming a document.
void QSCALL DdeControlOnDocClosed(void *, void *topic) { static_cast<CDdeControlTopic *>(topic)->ForgetNames(); }

std::uint32_t CDdeControlTopic::Execute(DdeHandle data) {
  CDdeManager *manager = GetManager();
  // The splash goes before the checks, so even a refused command string closes it.
  if (manager->GetHost().closeSplash) manager->GetHost().closeSplash();
  if (QVAppIsModal()) {
    SetReturnMessage("There is an active modal dialog.");
    return kDdeNotProcessed;
  }
  if (manager->GetHost().commandLineDone && !manager->GetHost().commandLineDone()) {
    SetReturnMessage("Processing command line arguments.");
    return kDdeNotProcessed;
  }
  const std::uint32_t size = manager->GetLink()->GetDataSize(data);
  if (size > kDdeMaxExecuteBytes) {
    SetReturnMessage("Command string too long.");
    return kDdeNotProcessed;
  }
  // One byte more than the data leaves room for the terminator. The copied count is held to size,
  // so writing the terminator stays inside the string.
  std::string text(size + 1, '\0');
  const std::uint32_t copied = std::min(manager->GetLink()->GetData(data, text.data(), size), size);
  text[copied] = 0;
  return ExecuteText(text.c_str());
}

std::uint32_t CDdeControlTopic::ExecuteText(const char *text) {
  CDdeCommandList list;
  // The whole string is parsed before anything runs, so a syntax error leaves no command half
  // done. The list holds the commands parsed so far: if two were good, the message names command
  // #3.
  if (!DdeParseExecuteString(text, list)) {
    SetReturnMessage("Error parsing command #" + std::to_string(list.GetSize() + 1));
    return kDdeNotProcessed;
  }
  for (const auto &command : list.commands) {
    Handler handler = FindHandler(command->name);
    if (!handler) {
      SetReturnMessage(command->name + " not supported.");
      return kDdeNotProcessed;
    }
    bool ok = false;
    // A nonzero code means the handler raised; the boundary keeps the error from leaving this
    // loop.
    if (QSBoundary([&] { ok = handler(*this, *command); })) {
      SetReturnMessage(command->name + " raised an exception.");
      return kDdeNotProcessed;
    }
    // The handler has set its own message, if it has one. Commands that ran earlier in the string
    // are not undone.
    if (!ok) return kDdeNotProcessed;
    // The main window closed: the server is going, nothing more runs.
    if (GetManager()->IsStopping()) return kDdeAck;
  }
  return kDdeAck;
}
