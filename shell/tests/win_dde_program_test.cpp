// quiltess32 under Wine serves its DDE service: a client reads the System
// topic's items, is refused with the exact texts, and AppExit ends the
// program cleanly although the server stops inside that transaction; the
// print commands leave a file the user has open, changed, open.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <ddeml.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fw_win.h"
#include "qs_test_folder.h"
#include "qs_test_pdf.h"
#include "qs_test_tools.h"
#include "win_test_util.h"

namespace {

using shelltest::HaveDisplay;

std::string ProgramPath() {
  const std::wstring folder = FwProgramFolder();
  return std::string(folder.begin(), folder.end()) + "quiltess32.exe";
}

HDDEDATA CALLBACK ClientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

class DdeClient {
 public:
  DdeClient() {
    ok_ = DdeInitializeA(&instance_, ClientCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR;
    service_ = DdeCreateStringHandleA(instance_, "Quilview", CP_WINANSI);
  }
  ~DdeClient() {
    DdeFreeStringHandle(instance_, service_);
    DdeUninitialize(instance_);
  }
  HCONV Connect(const char *topic) {
    HSZ name = DdeCreateStringHandleA(instance_, topic, CP_WINANSI);
    HCONV c = DdeConnect(instance_, service_, name, nullptr);
    DdeFreeStringHandle(instance_, name);
    return c;
  }
  std::string Request(const char *topic, const char *item) {
    HCONV c = Connect(topic);
    if (!c) return "<no connect>";
    HSZ name = DdeCreateStringHandleA(instance_, item, CP_WINANSI);
    HDDEDATA data = DdeClientTransaction(nullptr, 0, c, name, CF_TEXT, XTYP_REQUEST, 20000, nullptr);
    std::string text = "<none>";
    if (data) {
      DWORD size = DdeGetData(data, nullptr, 0, 0);
      text.assign(size, '\0');
      DdeGetData(data, reinterpret_cast<LPBYTE>(text.data()), size, 0);
      text = text.c_str();
      DdeFreeDataHandle(data);
    }
    DdeFreeStringHandle(instance_, name);
    DdeDisconnect(c);
    return text;
  }
  bool Execute(const std::string &command) {
    HCONV c = Connect("Control");
    if (!c) return false;
    std::vector<char> bytes(command.begin(), command.end());
    bytes.push_back(0);
    HDDEDATA r = DdeClientTransaction(reinterpret_cast<LPBYTE>(bytes.data()), static_cast<DWORD>(bytes.size()), c,
                                      nullptr, CF_TEXT, XTYP_EXECUTE, 60000, nullptr);
    DdeDisconnect(c);
    return r != nullptr;
  }
  bool ok() const { return ok_; }

 private:
  DWORD instance_ = 0;
  HSZ service_ = nullptr;
  bool ok_ = false;
};

TEST(DdeProgram, ServesItsTopicsAndEndsOnAppExit) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  const PROCESS_INFORMATION pi = shelltest::StartProgram(ProgramPath());
  ASSERT_NE(pi.hProcess, nullptr);
  DdeClient client;
  ASSERT_TRUE(client.ok());
  // The service exists once the program has started.
  std::string status;
  for (int tries = 0; tries < 600 && (status = client.Request("System", "Status")) == "<no connect>"; tries++)
    Sleep(100);
  EXPECT_EQ(status, "Ready");
  const std::string topics = client.Request("System", "Topics");
  EXPECT_TRUE(topics == "Control\tSystem" || topics == "System\tControl") << topics;
  EXPECT_EQ(client.Request("System", "ReturnMessage"), "");
  EXPECT_FALSE(client.Execute("[DocGoTo(\"nowhere.pdf\",1)]"));
  EXPECT_EQ(client.Request("System", "ReturnMessage"), "\"nowhere.pdf\" is not an open document.");
  EXPECT_TRUE(client.Execute("[AppShow][HideToolbar][ShowToolbar]"));
  // Nothing after AppExit runs, and the program ends by itself.
  EXPECT_TRUE(client.Execute("[AppExit][AppHide][AppShow]"));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  if (code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(client.Request("System", "Status"), "<no connect>");
}

// The desktop's Print on a file the program shows: the user's document,
// changed, stays open and named; nothing the command did closed a
// document (any close would forget the names).
TEST(DdeProgram, PrintingAFileTheUserHasOpenLeavesItOpen) {
  if (!HaveDisplay()) return;
  ASSERT_EQ(FindWindowA("Quillon Viewer", nullptr), nullptr) << "another instance runs";
  qstest::TempFolder folder("ddeprint");
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
  for (int n = 3; n <= 5; ++n) b.Add(n, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const std::string path = folder.Write("mine.pdf", b.Build());
  const PROCESS_INFORMATION pi = shelltest::StartProgram(ProgramPath());
  ASSERT_NE(pi.hProcess, nullptr);
  DdeClient client;
  ASSERT_TRUE(client.ok());
  for (int tries = 0; tries < 600 && client.Request("System", "Status") == "<no connect>"; tries++) Sleep(100);
  const std::string name = "\"" + path + "\"";
  EXPECT_TRUE(client.Execute("[DocOpen(" + name + ")][DocDeletePages(" + name + ",0,0)]"));
  // A printer that is not there: nothing prints and nothing is asked
  // (without any printer, the others tell the user so and wait).
  (void)client.Execute("[FilePrintTo(" + name + ",nowhere,none,none)]");
  EXPECT_TRUE(client.Execute("[DocGoTo(" + name + ",1)]")) << client.Request("System", "ReturnMessage");
  EXPECT_TRUE(client.Execute("[DocClose(" + name + ")][AppExit]"));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

}  // namespace

#endif
