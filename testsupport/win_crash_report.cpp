// Every Windows test program reports a crash before it ends: the exception,
// the test that was running and the return addresses of the crashed stack
// (x86_64-w64-mingw32-addr2line -f -C -e PROGRAM ADDRESS... names them).
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI ReportCrash(EXCEPTION_POINTERS *info) {
  const EXCEPTION_RECORD *record = info->ExceptionRecord;
  std::fprintf(stderr, "\ncrash: exception 0x%08lx at %p", record->ExceptionCode, record->ExceptionAddress);
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2)
    std::fprintf(stderr, " (%s %p)", record->ExceptionInformation[0] ? "writing" : "reading",
                 reinterpret_cast<void *>(record->ExceptionInformation[1]));
  std::fprintf(stderr, "\n");
  if (const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info())
    std::fprintf(stderr, "crash: in test %s.%s\n", test->test_suite_name(), test->name());
#ifdef _WIN64
  CONTEXT context = *info->ContextRecord;
  std::fprintf(stderr, "crash: stack");
  for (int depth = 0; depth < 32 && context.Rip; depth++) {
    std::fprintf(stderr, " %p", reinterpret_cast<void *>(context.Rip));
    DWORD64 base = 0;
    RUNTIME_FUNCTION *function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    if (!function) {
      // A leaf function: the return address is on top of the stack.
      context.Rip = *reinterpret_cast<DWORD64 *>(context.Rsp);
      context.Rsp += 8;
      continue;
    }
    void *handlerData = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData, &frame, nullptr);
  }
  std::fprintf(stderr, "\n");
#endif
  std::fflush(stdout);
  std::fflush(stderr);
  return EXCEPTION_EXECUTE_HANDLER;
}

const bool gInstalled = [] {
  SetUnhandledExceptionFilter(ReportCrash);
  return true;
}();

}  // namespace

#endif
