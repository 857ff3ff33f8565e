// The DDE server on the viewer core's fake platform, driven through its
// callback as the DDE management library would: connects, the System
// topic's items, the Control topic's refusals, commands and documents, and
// the orderly stop while a transaction runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dde_control.h"
#include "dde_fake_link.h"
#include "dde_server.h"
#include "pd_doc.h"
#include "qs_fixed.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_doc_commands.h"
#include "qv_pageview.h"
#include "qv_shell.h"
#include "qv_toolbar.h"
#include "tools_app_fixture.h"

namespace {

using ddetest::Client;
using ddetest::FakeLink;

// Enumeration callback that writes a document whose page count is not 1 through out, which must
// point to a PDDoc. Without a match the caller's value stays, so callers start it at null.
QSBool QSCALL NotOnePage(QVDoc doc, void *out) {
  if (PDDocGetNumPages(QVDocGetPDDoc(doc)) != 1) *static_cast<PDDoc *>(out) = QVDocGetPDDoc(doc);
  return 1;
}

// Runs a real CDdeManager on the recording link, with one client on each topic. The host's
// procedures only note their calls, except that opening makes a document and closing stops the
// manager, so a test checks the answer, the message and the order of the calls.
class DdeServer : public qvtools_test::ToolsApp {
 protected:
  // The manager and both clients refer to this link, so it has to outlive them; TearDown ends them
  // first.
  FakeLink link;
  std::vector<std::string> calls;
  // The host procedure reads this at each call, so a test can change it after the manager has
  // started.
  bool commandLineDone = true;
  std::unique_ptr<Client> control, system;

  void SetUp() override {
    ToolsApp::SetUp();
    CDdeHost host;
    host.closeSplash = [this] { calls.push_back("splash"); };
    host.commandLineDone = [this] { return commandLineDone; };
    host.showMainWindow = [this](CDdeHost::Show how) {
      calls.push_back(how == CDdeHost::kShowRestore ? "restore" : how == CDdeHost::kShowPlain ? "show" : "hide");
    };
    host.closeMainWindow = [this] {
      calls.push_back("close");
      // What the shell does when its main window is destroyed.
      CDdeManager::Stop();
      return true;
    };
    // The name decides the outcome: "missing" fails, "one" gives a one-page document, and other
    // names give five pages, numbered 0 to 4. Page numbers expected in the tests rest on this.
    host.openDocument = [this](const char *path) -> QVDoc {
      calls.push_back(std::string("open ") + path);
      const std::string name(path);
      if (name.find("missing") != std::string::npos) return nullptr;
      return Open(name, qvtools_test::PagesFile(name.find("one") != std::string::npos ? 1 : 5));
    };
    // The fixture keeps no pointer: the manager is reached through GetCurrent, and Stop ends it.
    // Initialize must succeed before StartService registers the name.
    auto *manager = new CDdeManager(&link, host);
    ASSERT_TRUE(manager->Initialize());
    ASSERT_TRUE(manager->StartService());
    // Conversation handles must not equal a string handle. The fake's string handles are multiples
    // of 0x30 above Base, and 0x901 and 0x902 are not.
    control = std::make_unique<Client>(link, "Control", FakeLink::Base() + 0x901);
    system = std::make_unique<Client>(link, "System", FakeLink::Base() + 0x902);
  }
  // The clients go first because their destructors send a disconnect through the manager's
  // callback. A test may have stopped the manager already, so both the disconnects and this Stop
  // must also work without one.
  void TearDown() override {
    control.reset();
    system.reset();
    CDdeManager::Stop();
    ToolsApp::TearDown();
  }
  CDdeManager *Manager() { return CDdeManager::GetCurrent(); }
  // Reads the last refusal through the System topic, zero byte included. The text outlives later
  // commands, so it may come from an earlier execute.
  std::string Message() { return system->Request("ReturnMessage"); }
  // The text a request answers, without its zero byte.
  static std::string Text(const std::string &bytes) {
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\0');
    return bytes.empty() ? "" : bytes.substr(0, bytes.size() - 1);
  }
  // Picks the two toolbar calls out of the fake platform's log, in order. The dot before and the
  // parenthesis after make the whole function name match, not a part of a longer one.
  std::vector<std::string> ToolBarCalls() {
    std::vector<std::string> out;
    for (const std::string &call : fake.calls)
      for (const char *name : {"HideToolBar", "ShowToolBar"})
        if (call.find(std::string(".") + name + "(") != std::string::npos) out.push_back(name);
    return out;
  }
  // Needs an open document, since it asks the active one for its view.
  QVPageView FrontView() { return QVDocGetPageView(QVAppGetActiveDoc()); }
};

TEST_F(DdeServer, ConnectsOnlyToItsTwoTopicsWhateverTheCase) {
  EXPECT_TRUE(control->connected);
  EXPECT_TRUE(system->connected);
  // The link gives names that differ only in case the same handle, so "system" arrives as the
  // handle made for "System".
  Client lower(link, "system", FakeLink::Base() + 0x903);
  EXPECT_TRUE(lower.connected);
  Client other(link, "Other", FakeLink::Base() + 0x904);
  EXPECT_FALSE(other.connected);
  EXPECT_EQ(other.Execute("[AppShow]"), 0u);  // no conversation
  EXPECT_EQ(link.services, std::vector<std::string>{"+Quilview"});
  // Nothing else is answered.
  EXPECT_EQ(control->Call(0x4000 /* XTYP_POKE */, 1, 0, 0, 0), 0u);
  EXPECT_EQ(control->Call(0x1030 /* XTYP_ADVSTART */, 1, 0, 0, 0), 0u);
}

TEST_F(DdeServer, SystemTopicItems) {
  EXPECT_EQ(Text(system->Request("Status")), "Ready");
  EXPECT_EQ(Text(system->Request("Formats")), "CF_TEXT");
  EXPECT_EQ(Text(system->Request("Help")), "You are connected to Orvane Quillon.");
  EXPECT_EQ(system->Request("ReturnMessage"), std::string(1, '\0'));
  const std::string topics = Text(system->Request("Topics"));
  // The order of the topics is not fixed, so both are accepted; the items below are sorted for the
  // same reason.
  EXPECT_TRUE(topics == "Control\tSystem" || topics == "System\tControl") << topics;
  std::string items = Text(system->Request("SysItems"));
  std::vector<std::string> names;
  for (std::size_t at = 0;;) {
    const std::size_t tab = items.find('\t', at);
    // At the last item tab is npos, and the oversized length makes substr take the rest.
    names.push_back(items.substr(at, tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Formats", "Help", "ReturnMessage", "Status", "SysItems", "Topics"}));
  // Another format gets the same text in a handle of that format.
  std::uint32_t format = 0;
  EXPECT_EQ(Text(system->Request("Status", 13, &format)), "Ready");
  EXPECT_EQ(format, 13u);
  EXPECT_EQ(system->Request("Nothing"), "<none>");
  // Execute on System and requests on Control answer nothing.
  EXPECT_EQ(system->Execute("[AppShow]"), 0u);
  EXPECT_EQ(control->Request("Status"), "<none>");
  // Not even the splash procedure ran: requests and an execute on System do not reach the host.
  EXPECT_TRUE(calls.empty());
}

TEST_F(DdeServer, InitializeTwiceKeepsTheFirstInstance) {
  // The second call fails before it gets to the library, so the count stays 1 and the instance is
  // still the link's 7.
  EXPECT_FALSE(Manager()->Initialize());
  EXPECT_EQ(link.initializes, 1);
  EXPECT_EQ(Manager()->GetInstance(), 7u);
}

TEST_F(DdeServer, RefusalsLeaveTheirExactTexts) {
  struct Case {
    const char *execute;
    std::uintptr_t answer;
    const char *message;  // after the execute
  };
  // The rows run in order on one manager and depend on each other: the last three leave no text,
  // so they expect the one from the DocGoTo row. In the third row AppShow is command 1 and the
  // broken Bad command 2, hence "#2". The space in "FileOpen " belongs to the name, which gives
  // two spaces in the message.
  const Case cases[] = {
      {"[AppShow()][Nope()]", 0, "Nope not supported."},
      {"[FileOpen (x)]", 0, "FileOpen  not supported."},
      {"[AppShow()][Bad(]", 0, "Error parsing command #2"},
      {"[MenuitemExecute(NoSuchItem)]", 0, "NoSuchItem is not a valid QVMenuItem"},
      {"[DocGoTo(\"C:\\nowhere.pdf\",1)]", 0, "\"C:\\nowhere.pdf\" is not an open document."},
      {"[AppExit(now)]", 0, "\"C:\\nowhere.pdf\" is not an open document."},   // no message of its own
      {"[AppShow]", kDdeAck, "\"C:\\nowhere.pdf\" is not an open document."},  // never cleared
      {"AppShow()", kDdeAck, "\"C:\\nowhere.pdf\" is not an open document."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.execute);
    EXPECT_EQ(control->Execute(c.execute), c.answer);
    EXPECT_EQ(Text(Message()), c.message);
  }
}

TEST_F(DdeServer, RefusesWhileTheCommandLineIsHandledAndWhileModal) {
  commandLineDone = false;
  EXPECT_EQ(control->Execute("[AppShow]"), 0u);
  EXPECT_EQ(Text(Message()), "Processing command line arguments.");
  commandLineDone = true;
  // Makes the fake shell report itself busy, which the server takes for an open modal dialog.
  fake.answers["Shell.IsBusy"] = 1;
  EXPECT_EQ(control->Execute("[AppShow]"), 0u);
  EXPECT_EQ(Text(Message()), "There is an active modal dialog.");
  // Status still answers.
  EXPECT_EQ(Text(system->Request("Status")), "Ready");
  fake.answers["Shell.IsBusy"] = 0;
  EXPECT_EQ(control->Execute("[AppShow]"), kDdeAck);
  // One splash for each of the three executes, refused or not, but only the accepted one shows the
  // window.
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "splash", "splash", "show"}));
}

TEST_F(DdeServer, OversizedDataIsRefusedUnread) {
  // Ten characters come before the x's and three after, so this is 13 bytes over the limit.
  const std::string big = "[AppShow(\"" + std::string(kDdeMaxExecuteBytes, 'x') + "\")]";
  EXPECT_EQ(control->Execute(big), 0u);
  EXPECT_EQ(Text(Message()), "Command string too long.");
  // Just within the limit it is read and parsed (and fails on the count).
  std::string fits = "[AppShow(\"" + std::string(kDdeMaxExecuteBytes - 13, 'x') + "\")]";
  // Max - 13 x's plus the 13 other characters make exactly the limit, the longest text still read.
  fits.resize(kDdeMaxExecuteBytes, ' ');
  EXPECT_EQ(control->Execute(fits), 0u);
  // Still the text of the first execute, because a wrong argument count writes no message.
  EXPECT_EQ(Text(Message()), "Command string too long.");
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "splash"}));
  // Data that stops at a zero byte ends there.
  EXPECT_EQ(control->Execute(std::string("[AppHide]\0[Nope]", 16)), kDdeAck);
  EXPECT_EQ(calls.back(), "hide");
}

TEST_F(DdeServer, WindowAndToolBarCommands) {
  // Drops what start-up logged, so only toolbar calls made by the commands are counted.
  fake.calls.clear();
  EXPECT_EQ(control->Execute(" \r\n[AppShow()]\t\n [AppHide] [HideToolbar]"), kDdeAck);
  EXPECT_EQ(ToolBarCalls(), std::vector<std::string>{"HideToolBar"});
  EXPECT_EQ(control->Execute("[ShowToolbar()]"), kDdeAck);
  EXPECT_EQ(ToolBarCalls(), (std::vector<std::string>{"HideToolBar", "ShowToolBar"}));
  EXPECT_EQ(control->Execute("[AppShow][AppHide(x)][AppShow]"), 0u);  // stops at the bad count
  // The splash is closed once per execute, not once per command: three executes give three. In the
  // last one AppShow runs, AppHide(x) fails, and the second AppShow is not reached.
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "show", "hide", "splash", "splash", "show"}));
}

TEST_F(DdeServer, FileOpenShowsTheWindowAndOpensEachPath) {
  // A space separates arguments as a comma does, while quotes keep the space inside "b c.pdf".
  EXPECT_EQ(control->Execute("[FileOpen(a.pdf \"b c.pdf\")]"), kDdeAck);
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "restore", "open a.pdf", "open b c.pdf"}));
  EXPECT_EQ(QVAppGetNumDocs(), 2);
  // Success is the last path's.
  EXPECT_EQ(control->Execute("[FileOpen(c.pdf,missing.pdf)]"), 0u);
  EXPECT_EQ(control->Execute("[FileOpen(missing.pdf,d.pdf)]"), kDdeAck);
  // No argument: the window still shows.
  calls.clear();
  EXPECT_EQ(control->Execute("[FileOpen()]"), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "restore"}));
}

TEST_F(DdeServer, QuotedPathCannotAddCommands) {
  // (Brackets are allowed in file names.)
  EXPECT_EQ(control->Execute("[FileOpen(\"x)][AppExit][AppHide][FileOpen(y.pdf\")]"), kDdeAck);
  // A single open with the whole quoted text as its path. Had the brackets split it, "close" and
  // "hide" would be listed too.
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "restore", "open x)][AppExit][AppHide][FileOpen(y.pdf"}));
  ASSERT_NE(Manager(), nullptr);
  EXPECT_FALSE(Manager()->IsStopping());
}

TEST_F(DdeServer, DocumentsByNameUntilAnyDocumentCloses) {
  ASSERT_EQ(control->Execute("[DocOpen(\"first.pdf\")][DocOpen(second.pdf)]"), kDdeAck);
  ASSERT_EQ(QVAppGetNumDocs(), 2);
  // A name matches with or without quotes, since the quotes are gone once the command is parsed.
  EXPECT_EQ(control->Execute("[DocGoTo(first.pdf,3)][DocGoTo(\"second.pdf\", 2)]"), kDdeAck);
  EXPECT_EQ(control->Execute("[DocOpen(missing.pdf)]"), 0u);
  EXPECT_EQ(control->Execute("[DocClose(first.pdf)]"), kDdeAck);
  EXPECT_EQ(QVAppGetNumDocs(), 1);
  // Any close forgets every name.
  EXPECT_EQ(control->Execute("[DocGoTo(second.pdf,1)]"), 0u);
  EXPECT_EQ(Text(Message()), "\"second.pdf\" is not an open document.");
  // "null" is the active document.
  EXPECT_EQ(control->Execute("[DocGoTo(NULL,4)]"), kDdeAck);
  EXPECT_EQ(QVPageViewGetPageNum(FrontView()), 4);
  // Five pages are numbered 0 to 4, so 99 ends on 4. Clamping counts as success.
  EXPECT_EQ(control->Execute("[DocGoTo(null,99)]"), kDdeAck);  // clamped by the page view
  EXPECT_EQ(QVPageViewGetPageNum(FrontView()), 4);
  EXPECT_EQ(control->Execute("[DocClose(null)]"), kDdeAck);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  // No active document: fails without a message.
  const std::string before = Message();
  // The answer 0 is the only sign of failure here; ReturnMessage still holds the earlier text.
  EXPECT_EQ(control->Execute("[DocGoTo(null,1)]"), 0u);
  EXPECT_EQ(Message(), before);
}

TEST_F(DdeServer, ZoomScrollViewModeAndFind) {
  ASSERT_EQ(control->Execute("[DocOpen(z.pdf)]"), kDdeAck);
  EXPECT_EQ(control->Execute("[DocZoomTo(z.pdf,QVZoomNoVary,150)]"), kDdeAck);
  // The scale is given in percent and kept as 16.16 fixed point: 150 becomes 1.5, or 0x18000.
  EXPECT_EQ(QVPageViewGetZoom(FrontView()), 0x18000);
  EXPECT_EQ(QVPageViewGetZoomType(FrontView()), QVZoomNoVary);
  EXPECT_EQ(control->Execute("[DocZoomTo(z.pdf,QVZoomFitWidth,5)]"), kDdeAck);
  EXPECT_EQ(QVPageViewGetZoomType(FrontView()), QVZoomFitWidth);
  // A huge scale is kept in range and clamped by the page view.
  EXPECT_EQ(control->Execute("[DocZoomTo(z.pdf,QVZoomNoVary,99999999)]"), kDdeAck);
  EXPECT_EQ(QVPageViewGetZoom(FrontView()), 8 << 16);
  EXPECT_EQ(control->Execute("[DocZoomTo(z.pdf,Bigger,2)]"), 0u);
  EXPECT_EQ(Text(Message()), "Bigger is not a valid QVZoomType");
  EXPECT_EQ(control->Execute("[DocSetViewMode(z.pdf,PDUseThumbs)][DocSetViewMode(z.pdf,PDUseNone)]"), kDdeAck);
  // Mode names must match in case, unlike "null" and the topic names.
  EXPECT_EQ(control->Execute("[DocSetViewMode(z.pdf,pdusenone)]"), 0u);
  EXPECT_EQ(Text(Message()), "pdusenone is not a valid PDPageMode");
  EXPECT_EQ(control->Execute("[DocScrollTo(z.pdf,10,20)][DocPageDown(z.pdf)][DocPageUp(null)]"
                             "[DocPageLeft(null)][DocPageRight(null)]"),
            kDdeAck);
  EXPECT_EQ(control->Execute("[DocFind(z.pdf,\"word\",true,false,true)]"), kDdeAck);
  EXPECT_EQ(control->Execute("[DocFind(z.pdf,\"word\",true,false)]"), 0u);  // four arguments
}

TEST_F(DdeServer, DeletePagesClampsAndNeverEmptiesTheDocument) {
  ASSERT_EQ(control->Execute("[DocOpen(five.pdf)][DocOpen(one.pdf)]"), kDdeAck);
  // Deleting page 0 of a one-page document would leave none, so it is refused.
  EXPECT_EQ(control->Execute("[DocDeletePages(one.pdf,0,0)]"), 0u);
  // -7 to 99 is cut to 0 to 4, which is all five pages, and is refused as well.
  EXPECT_EQ(control->Execute("[DocDeletePages(five.pdf,-7,99)]"), 0u);
  // 3 to 99 is cut to 3 to 4, so two pages go and three stay.
  EXPECT_EQ(control->Execute("[DocDeletePages(five.pdf,3,99)]"), kDdeAck);
  PDDoc five = nullptr;
  // one.pdf still has its single page, so the callback finds the other document.
  QVAppEnumDocs(NotOnePage, &five);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(PDDocGetNumPages(five), 3);
}

TEST_F(DdeServer, MenuItemsRunWhenEnabled) {
  // The name is valid but there is nothing to act on, which gives a different message from an
  // unknown name.
  EXPECT_EQ(control->Execute("[MenuitemExecute(LastPage)]"), 0u);  // no document
  EXPECT_EQ(Text(Message()), "LastPage is not enabled");
  ASSERT_EQ(control->Execute("[DocOpen(m.pdf)]"), kDdeAck);
  EXPECT_EQ(control->Execute("[MenuitemExecute(LastPage)]"), kDdeAck);
  // The last of five pages is number 4.
  EXPECT_EQ(QVPageViewGetPageNum(FrontView()), 4);
  // Names are exact: case matters.
  EXPECT_EQ(control->Execute("[MenuitemExecute(lastpage)]"), 0u);
  EXPECT_EQ(Text(Message()), "lastpage is not a valid QVMenuItem");
}

TEST_F(DdeServer, ErrorsOfACommandAreCaught) {
  ASSERT_EQ(control->Execute("[DocOpen(e.pdf)]"), kDdeAck);
  // The source file was not written, so the core raises an error. The server has to catch it and
  // answer 0 with a message, not let it pass through the callback.
  EXPECT_EQ(control->Execute("[DocInsertPages(e.pdf,PDLastPage,\"" + folder.Path("none.pdf") + "\")]"), 0u);
  EXPECT_EQ(Text(Message()), "DocInsertPages raised an exception.");
  const std::string source = folder.Write("source.pdf", qvtools_test::PagesFile(2));
  EXPECT_EQ(control->Execute("[DocInsertPages(e.pdf,PDBeforeFirstPage,\"" + source + "\")]"), kDdeAck);
  // Five pages plus the two inserted ones.
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(QVAppGetActiveDoc())), 7);
  EXPECT_EQ(control->Execute("[DocReplacePages(e.pdf,0,\"" + source + "\",0,1)]"), kDdeAck);
  // Two pages take the place of two, so the count stays 7.
  EXPECT_EQ(PDDocGetNumPages(QVDocGetPDDoc(QVAppGetActiveDoc())), 7);
}

TEST_F(DdeServer, PrintCommandsOpenPrintAndCloseTheFile) {
  // (What the print job does with the pages is the printing layer's.)
  EXPECT_EQ(control->Execute("[FilePrintSilent(p.pdf)]"), kDdeAck);
  // The command closes the file it opened, so no document is left behind.
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  ASSERT_EQ(control->Execute("[DocOpen(d.pdf)][DocPrint(d.pdf,1,2)][DocClose(d.pdf)]"), kDdeAck);
  EXPECT_EQ(control->Execute("[FilePrintSilent(missing.pdf)]"), 0u);
  EXPECT_EQ(control->Execute("[FilePrintSilent(a.pdf,b.pdf)]"), 0u);
  // No printer procedure: the file opens and closes, and it is a failure.
  EXPECT_EQ(control->Execute("[FilePrintTo(p.pdf,printer,driver,port)]"), 0u);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
  // FilePrint shows the window first, also for a bad count.
  calls.clear();
  EXPECT_EQ(control->Execute("[FilePrint()]"), 0u);
  // The window is restored before the arguments are counted, so it shows although the command
  // fails.
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "restore"}));
  EXPECT_EQ(control->Execute("[FilePrint(q.pdf)]"), kDdeAck);
  EXPECT_EQ(QVAppGetNumDocs(), 0);
}

TEST_F(DdeServer, CommandsAfterAppExitDoNotRunAgainstTheStoppedServer) {
  // AppExit closes the main window, and that calls Stop while this execute is still running. The
  // rest of the string is dropped, yet the answer is an acknowledgement because AppExit itself
  // succeeded.
  EXPECT_EQ(control->Execute("[AppShow][AppExit()][AppHide][FileOpen(x.pdf)]"), kDdeAck);
  EXPECT_EQ(calls, (std::vector<std::string>{"splash", "show", "close"}));
  // The manager waits for the transaction's end; it refuses everything.
  ASSERT_NE(Manager(), nullptr);
  EXPECT_TRUE(Manager()->IsStopping());
  EXPECT_EQ(control->Execute("[AppHide]"), 0u);
  EXPECT_EQ(system->Request("Status"), "<none>");
  // Leaving the library now would pull it away under the running callback, so this step waits for
  // the next Stop.
  EXPECT_EQ(link.uninitializes, 0);
  // The call once the transaction has returned finishes it: every handle
  // given back, the service withdrawn, the library left.
  CDdeManager::Stop();
  EXPECT_EQ(Manager(), nullptr);
  EXPECT_EQ(link.uninitializes, 1);
  EXPECT_EQ(link.services, (std::vector<std::string>{"+Quilview", "-Quilview"}));
  // The Control and System conversations, both still connected at this point.
  EXPECT_EQ(link.disconnected.size(), 2u);
  EXPECT_EQ(link.LiveStrings(), 0);
  // With no manager left the callback answers 0; TearDown relies on this when the clients
  // disconnect.
  EXPECT_EQ(control->Execute("[AppHide]"), 0u);
}

TEST(DdeServerStart, FailedInitializeWarnsAndServesNothing) {
  FakeLink link;
  // An instance of 0 is how the link reports failure.
  link.instanceToGive = 0;
  auto *manager = new CDdeManager(&link, CDdeHost{});
  EXPECT_FALSE(manager->Initialize());
  EXPECT_EQ(link.warnings, 1);
  // The manager exists but has no instance, so even a connect is turned down.
  EXPECT_EQ(CDdeManager::DdeCallback(kDdeConnect, 0, 1, 0, 0, 0, 0, 0), 0u);
  // Deleted directly, as no service was started. The destructor must also clear the current
  // pointer, or the callback below would reach a dead object.
  delete manager;
  EXPECT_EQ(CDdeManager::GetCurrent(), nullptr);
  EXPECT_EQ(CDdeManager::DdeCallback(kDdeConnect, 0, 1, 0, 0, 0, 0, 0), 0u);
}

}  // namespace

namespace {

// Without an open procedure of the program the core opens the file.
class DdeServerCoreOpen : public qvtools_test::ToolsApp {};

TEST_F(DdeServerCoreOpen, FileOpenAndDocOpenGoThroughTheCore) {
  FakeLink link;
  auto *manager = new CDdeManager(&link, CDdeHost{});
  ASSERT_TRUE(manager->Initialize() && manager->StartService());
  {
    // The inner block ends the client before Stop, so that its disconnect still finds the manager.
    Client control(link, "Control", 0x77);
    // The core reads from disk, so this test needs a real file, not a document made by the
    // fixture.
    const std::string path = folder.Write("core.pdf", qvtools_test::PagesFile(3));
    EXPECT_EQ(control.Execute("[DocOpen(\"" + path + "\")][DocGoTo(\"" + path + "\",1)]"), kDdeAck);
    EXPECT_EQ(QVAppGetNumDocs(), 1);
    // This file does not exist: the open fails and core.pdf stays the only document.
    EXPECT_EQ(control.Execute("[FileOpen(\"" + folder.Path("none.pdf") + "\")]"), 0u);
    EXPECT_EQ(QVAppGetNumDocs(), 1);
  }
  CDdeManager::Stop();
}

// The desktop's Print on a file the user has open sends these commands:
// the user's document, changed, stays open and changed; a file the
// command opened is closed again.
TEST_F(DdeServerCoreOpen, PrintCommandsCloseOnlyWhatTheyOpened) {
  FakeLink link;
  CDdeHost host;
  int printed = 0;
  // Counts its calls and reports success each time.
  host.printToPrinter = [&](QVDoc, const char *, const char *, const char *) { return ++printed > 0; };
  auto *manager = new CDdeManager(&link, host);
  ASSERT_TRUE(manager->Initialize() && manager->StartService());
  {
    Client control(link, "Control", 0x78);
    const std::string mine = folder.Write("mine.pdf", qvtools_test::PagesFile(3));
    const std::string other = folder.Write("other.pdf", qvtools_test::PagesFile(2));
    ASSERT_EQ(control.Execute("[DocOpen(\"" + mine + "\")]"), kDdeAck);
    ASSERT_EQ(QVAppGetNumDocs(), 1);
    // Returns the last document the enumeration visits, so it stands for "the" document only while
    // exactly one is open.
    auto only = [] {
      QVDoc found = nullptr;
      QVAppEnumDocs(
          [](QVDoc d, void *out) -> QSBool {
            *static_cast<QVDoc *>(out) = d;
            return 1;
          },
          &found);
      return found;
    };
    QVDoc doc = only();
    ASSERT_NE(doc, nullptr);
    // Marks the document as changed without editing it. A close and reopen would lose the mark, so
    // it shows below that the document was left alone.
    PDDocSetFlags(QVDocGetPDDoc(doc), PDDocNeedsSave);
    ASSERT_TRUE(QVDocIsDirty(doc));
    for (const std::string command : {"FilePrintSilent", "FilePrintTo", "FilePrint"}) {
      SCOPED_TRACE(command);
      // Only FilePrintTo takes a printer, driver and port after the path.
      const std::string printer = command == "FilePrintTo" ? ",printer,driver,port" : "";
      EXPECT_EQ(control.Execute("[" + command + "(\"" + mine + "\"" + printer + ")]"), kDdeAck);
      EXPECT_EQ(QVAppGetNumDocs(), 1);
      // The same handle and the kept change mark show that the command used the open document and
      // did not reopen it.
      EXPECT_EQ(only(), doc);
      EXPECT_TRUE(QVDocIsDirty(doc));
      EXPECT_EQ(control.Execute("[" + command + "(\"" + other + "\"" + printer + ")]"), kDdeAck);
      // other.pdf was not open before, so the command closes it again and the count returns to 1.
      EXPECT_EQ(QVAppGetNumDocs(), 1);
    }
    // Only FilePrintTo goes through the host's printer procedure, once for each file; the other
    // two commands print another way.
    EXPECT_EQ(printed, 2);
  }
  CDdeManager::Stop();
}

}  // namespace
