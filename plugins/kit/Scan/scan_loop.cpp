// The scan loop: what happens after Open, after each Scan call and after
// each acknowledged page, and the dialog's choices from its settings.
#include "scan_loop.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "plugin_kit.h"

// Drives a scan from reported outcomes: Reset prepares a job, Opened takes the result of opening
// the device, and Scanned and Acknowledged take what follows. They answer through ScanLoopActions
// by posting another step, prompting, showing an error or finishing. The page paths gather in one
// growing list, while the flip flag, the native flag and the page balance decide how a
// double-sided job goes on. The free functions translate between document types, buttons, settings
// and string numbers, and keep track of the acknowledgement records handed to the dialog.
const char *const kScanProduct = "Quillon";
const char *const kScanSection = "Scan";

ScanLoopActions::~ScanLoopActions() = default;

bool CheckStringAlloc(char **buffer, QSUns16 *capacity, QSUns32 needed) {
  PLUGIN_LOG("CheckStringAlloc", 1);
  // A null buffer goes with capacity 0, so the first real request always allocates.
  if (needed <= *capacity) return true;
  char line[64];
  std::snprintf(line, sizeof line, "CheckStringAlloc current=%d needed=%d", static_cast<int>(*capacity),
                static_cast<int>(needed));
  PLUGIN_LOG(line, 1);
  // The capacity is a 16-bit count: a list that would pass it stops growing.
  // What the buffer holds stays when it cannot grow: only the newcomer is
  // refused.
  char *grown = needed + 1000 <= 0xFFFFu ? static_cast<char *>(PlugInAlloc(needed + 1000)) : nullptr;
  if (!grown) return false;
  // The whole old capacity is copied, because this function does not know how much of it is in
  // use. The old buffer is freed only afterwards. A first request for 40 bytes gives a capacity of
  // 1040.
  if (*buffer) std::memcpy(grown, *buffer, *capacity);
  PlugInFree(*buffer);
  *buffer = grown;
  *capacity = static_cast<QSUns16>(needed + 1000);
  return true;
}

ScanLoop::~ScanLoop() { FreeFiles(); }

// Pointer and both counts are cleared together, so the next AddFile starts a new buffer.
void ScanLoop::FreeFiles() {
  PlugInFree(files_);
  files_ = nullptr;
  capacity_ = used_ = 0;
}

// Must run before Opened, which compares the library's answer with the type stored here.
void ScanLoop::Reset(QSUns16 documentType) {
  FreeFiles();
  errorShown_ = flipped_ = native_ = false;
  balance_ = 0;
  type_ = documentType;
}

void ScanLoop::Opened(QSUns16 status, QSUns16 answeredType, const char *error) {
  if (status != TovikStatusSuccess) {
    actions_.Log("ScanDlgProc.Start failed");
    actions_.ShowError(status, error);
    actions_.Finish(false, false);
    return;
  }
  // An unchanged type means the device does the job itself; a changed one means this loop must
  // simulate it. Only the double-sided types look at the flag.
  native_ = answeredType == type_;
  actions_.Log(ScanTypeName(type_));
  actions_.PostScanStep(false);
}

void ScanLoop::Scanned(QSUns16 status, const char *error) {
  // Esc during the call: what was scanned before is kept.
  if (status == TovikStatusCancelled) {
    actions_.Log("Scan cancelled");
    actions_.Finish(true, false);
    return;
  }
  // 1 is a delivered page with more of the same request to come.
  if (status != TovikStatusSuccess && status != TovikStatusPagePending) {
    actions_.Log("Scan failure!");
    actions_.ShowError(status, error);
    actions_.Finish(false, false);
    return;
  }
  // Success posts nothing here: the next step comes from Acknowledged, when the page itself is
  // reported.
  actions_.Log("Scan end");
}

void ScanLoop::AddFile(const char *file) {
  char line[600];
  std::snprintf(line, sizeof line, "Ack file %s", file);
  actions_.Log(line);
  const QSUns32 length = static_cast<QSUns32>(std::strlen(file));
  // The buffer pointer may change: the list moves with it.
  // A list that cannot grow keeps the pages it has; the new one is dropped.
  if (!CheckStringAlloc(&files_, &capacity_, used_ + length + 3)) {
    actions_.ShowListFull(file);
    return;
  }
  // Overwrites the extra NUL of the list so far. After "a.pdf" used_ is 6 and the extra NUL sits
  // at index 6, where the next path begins.
  std::memcpy(files_ + used_, file, length + 1);
  used_ = static_cast<QSUns16>(used_ + length + 1);
  files_[used_] = 0;
}

void ScanLoop::Acknowledged(const TovikAckRecord &r) {
  char line[40];
  std::snprintf(line, sizeof line, "Ack status = %d", r.status);
  actions_.Log(line);
  // The record's text fields may be filled to the last byte without a NUL, so each is copied into
  // a buffer one byte longer and ended there.
  char file[sizeof r.file + 1];
  std::memcpy(file, r.file, sizeof r.file);
  file[sizeof r.file] = 0;
  char error[sizeof r.errorText + 1];
  std::memcpy(error, r.errorText, sizeof r.errorText);
  error[sizeof r.errorText] = 0;

  switch (r.status) {
    case TovikStatusSuccess:
    case TovikStatusPagePending: {
      // A page got through, so a later paper jam is reported afresh.
      errorShown_ = false;
      // Fronts count up and backs count down: three fronts bring it to 3, and three backs return
      // it to 0, when the stack is complete.
      balance_ = static_cast<QSInt16>(flipped_ ? balance_ - 1 : balance_ + 1);
      AddFile(file);
      if (r.pending) {
        actions_.Log("Ack pending so auto spawn next scan...");
        // With pages pending, nobody is prompted; a new step is posted only for the page-pending
        // status, not for plain success.
        if (r.status == TovikStatusPagePending) actions_.PostScanStep(false);
        return;
      }
      switch (type_) {
        case TovikSingleSidedStack: {
          actions_.Log("Ack SingleSidedStack");
          if (actions_.Prompt(ScanPromptOk | ScanPromptDone) == ScanAnswerDone)
            actions_.Finish(true, false);
          else
            actions_.PostScanStep(false);
          return;
        }
        case TovikDoubleSidedPage:
          // A native device ends the job with this page. Otherwise the first page prompts for
          // turning the sheet and posts a flipped step, and the second page finishes. That
          // prompt's answer is not needed, since OK is its only button.
          if (native_) {
            actions_.Log("Ack DoubleSidedPage native");
            actions_.Finish(true, false);
          } else if (!flipped_) {
            actions_.Log("Ack DoubleSidedPage simulated");
            actions_.Prompt(ScanPromptOk);
            flipped_ = true;
            actions_.PostScanStep(true);
          } else {
            actions_.Log("Ack DoubleSidedPage simulated");
            actions_.Finish(true, false);
          }
          return;
        case TovikDoubleSidedStack: {
          if (native_) {
            actions_.Log("Ack DoubleSidedStack native");
            if (actions_.Prompt(ScanPromptOk | ScanPromptDone) == ScanAnswerDone)
              actions_.Finish(true, false);
            else
              actions_.PostScanStep(false);
            return;
          }
          // Reached only after the flip, because until then each page raises the balance above 0.
          // As many backs as fronts have arrived, so the job ends unasked, with the list
          // reordered.
          if (balance_ <= 0) {
            actions_.Finish(true, true);
            return;
          }
          actions_.Log("Ack DoubleSidedStack simulated");
          // Flip is offered while the fronts are being scanned, and Done takes its place once the
          // stack is turned.
          const int answer = actions_.Prompt(flipped_ ? ScanPromptOk | ScanPromptDone : ScanPromptOk | ScanPromptFlip);
          if (answer == ScanAnswerDone) {
            actions_.Finish(true, true);
          } else if (answer == ScanAnswerFlip) {
            flipped_ = true;
            actions_.PostScanStep(true);
          } else {
            actions_.PostScanStep(false);
          }
          return;
        }
        default:
          actions_.Log("Ack SingleSidedPage");
          actions_.Finish(true, false);
          return;
      }
    }
    case TovikStatusPaperJam:
      // The first jam is shown and the step repeated; another one before a page gets through ends
      // the job without pages.
      if (errorShown_) {
        actions_.Finish(false, false);
      } else {
        errorShown_ = true;
        actions_.ShowError(TovikStatusPaperJam, nullptr);
        Retry();
      }
      return;
    case TovikStatusNoPage: {
      const bool simulatedStack = type_ == TovikDoubleSidedStack && !native_;
      // Only a simulated double-sided stack not yet turned offers Flip; every other case offers
      // Done.
      const QSUns16 flags = simulatedStack && !flipped_ ? ScanPromptOk | ScanPromptFlip : ScanPromptOk | ScanPromptDone;
      const int answer = actions_.Prompt(flags);
      if (answer == ScanAnswerDone) {
        actions_.Finish(true, false);
      } else {
        // The flag has to change before Retry, which posts the step with its current value.
        if (answer == ScanAnswerFlip && simulatedStack) flipped_ = true;
        Retry();
      }
      return;
    }
    case TovikStatusCancelled: actions_.Finish(true, false); return;
    default:
      actions_.ShowError(r.status, error);
      actions_.Finish(false, false);
      return;
  }
}

namespace {
// The records handed out and not yet taken; one thread uses them (the
// callback object's calls arrive on the dialog's thread).
std::set<const void *> &HandedOut() {
  static std::set<const void *> records;
  return records;
}
}  // namespace

void ScanAckHandOut(TovikAckRecord *record) {
  if (record) HandedOut().insert(record);
}

// The pointer is only compared, never read, so an unknown one does no harm here. Taking erases it,
// and a repeated message with the same pointer gets false.
bool ScanAckTake(const void *record) { return record && HandedOut().erase(record) == 1; }

// The set is emptied after the frees, so no record can be taken or freed a second time.
void ScanAckFreeAll() {
  for (const void *record : HandedOut()) PlugInFree(const_cast<void *>(record));
  HandedOut().clear();
}

QSUns32 ScanCountFiles(const char *files) {
  QSUns32 n = 0;
  if (files)
    for (const char *p = files; *p; p += std::strlen(p) + 1) ++n;
  return n;
}

// Even positions take fronts from the start, odd ones take backs from the end. With count 6,
// positions 0 to 5 read files 0, 5, 1, 4, 2, 3. The index i must be below count.
QSUns32 ScanSourceIndex(QSUns32 i, QSUns32 count, bool reorder) {
  if (!reorder) return i;
  return i % 2 == 0 ? i / 2 : count - 1 - i / 2;
}

void ScanParseSupport(const char *text, ScanFlavors *flavors) {
  if (!text || !flavors) return;
  QSUns16 *fields[3] = {&flavors->documentFlavor, &flavors->pixelFlavor, &flavors->pluginFlavor};
  const char *p = text;
  for (QSUns16 *field : fields) {
    // Only the end of the text counts as a missing part; an empty part between commas is read as
    // 0. So "3,,2" gives 3, 0, 2, while "3," leaves the second and third fields alone.
    if (!*p) return;
    *field = static_cast<QSUns16>(std::atoi(p));
    const char *comma = std::strchr(p, ',');
    if (!comma) return;
    p = comma + 1;
  }
}

int ScanButtonOfType(QSUns16 type) {
  switch (type) {
    case TovikSingleSidedStack: return ScanButtonSingleSidedStack;
    case TovikDoubleSidedPage: return ScanButtonDoubleSidedPage;
    case TovikDoubleSidedStack: return ScanButtonDoubleSidedStack;
    default: return ScanButtonSingleSidedPage;
  }
}

QSUns16 ScanTypeOfButton(int button) {
  switch (button) {
    case ScanButtonSingleSidedStack: return TovikSingleSidedStack;
    case ScanButtonDoubleSidedPage: return TovikDoubleSidedPage;
    case ScanButtonDoubleSidedStack: return TovikDoubleSidedStack;
    default: return TovikSingleSidedPage;
  }
}

bool ScanTypeEnabled(QSUns16 documentFlavor, int button) {
  // The flavor is a mask tested with the type's own bits, and 0 restricts nothing.
  return documentFlavor == 0 || (documentFlavor & ScanTypeOfButton(button)) != 0;
}

QSUns16 ScanStartType(QSInt32 stored, QSUns16 documentFlavor) {
  // Only the low byte of the stored number counts: 0x0102 is read as 2.
  const QSUns16 type = static_cast<QSUns16>(stored & 0xFF);
  const bool other = type == TovikDoubleSidedPage || type == TovikSingleSidedStack || type == TovikDoubleSidedStack;
  if (other && ScanTypeEnabled(documentFlavor, ScanButtonOfType(type))) return type;
  // The fallback is returned without checking that its own button is enabled.
  return TovikSingleSidedPage;
}

const char *ScanTypeName(QSUns16 type) {
  switch (type) {
    case TovikSingleSidedPage: return "SingleSidedPage";
    case TovikDoubleSidedPage: return "DoubleSidedPage";
    case TovikSingleSidedStack: return "SingleSidedStack";
    case TovikDoubleSidedStack: return "DoubleSidedStack";
    default: return "";
  }
}

// Statuses 5 to 14 are mapped to string numbers in a different order, such as 9 to string 1.
// Others pass unchanged, which lets callers hand in a string number directly, as
// ScanDocumentAllowsScan does with 21.
QSInt32 ScanErrorStringId(QSUns16 status) {
  switch (status) {
    case 5: return 5;
    case 6: return 7;
    case 7: return 6;
    case 8: return 8;
    case 9: return 1;
    case 10: return 3;
    case 11: return 4;
    case 12: return 9;
    case 13: return 10;
    case 14: return 2;
    default: return status;
  }
}

QSUns16 ScanLanguageNumber(const char *code) {
  if (!code) return 0;
  // Lower-cases the given code only, so the names compared must be lower case. Both texts have to
  // end together: "DEU" matches "deu", but "de" does not and yields 0.
  const auto same = [code](const char *other) {
    for (int i = 0;; ++i) {
      if (std::tolower(static_cast<unsigned char>(code[i])) != other[i]) return false;
      if (!other[i]) return true;
    }
  };
  if (same("deu")) return 3;
  if (same("fra")) return 1;
  if (same("esp")) return 2;
  return 0;
}
