// The remote file of the tests: a byte-range file system over a string.
#include "qs_test_remote.h"

#include <algorithm>

#include "qs_mem.h"
#include "qs_text.h"

namespace qstest {

// The file system's procedures; the handle is the RemoteFile.
struct RemoteFileSys {
  static RemoteFile *Of(QSFileHandle h) { return static_cast<RemoteFile *>(h); }
  // The open procedure is given just a path and a mode, so OpenWith leaves its RemoteFile here for
  // the length of the call. The slot is shared by the whole class: one open at a time.
  static RemoteFile *opening;
  static QSErrorCode QSCALL Open(QSPathName, QSFileMode, QSFileHandle *h) {
    *h = opening;
    return 0;
  }
  static QSErrorCode QSCALL Noop(QSFileHandle) { return 0; }
  // Serves both setPos and setEOF; the position is ignored because Read delivers nothing.
  static QSErrorCode QSCALL SetPos(QSFileHandle, QSInt32) { return 0; }
  static QSErrorCode QSCALL GetPos(QSFileHandle, QSInt32 *p) {
    *p = 0;
    return 0;
  }
  static QSErrorCode QSCALL GetEOF(QSFileHandle h, QSInt32 *p) {
    // A knownLength of 0 is passed on as 0; only a negative one falls back to the content's size.
    RemoteFile *r = Of(h);
    *p = r->knownLength >= 0 ? r->knownLength : (QSInt32)r->content_.size();
    return 0;
  }
  // Direct reads fail with an I/O error, so bytes reach the reader only through PushAsked.
  static QSInt32 QSCALL Read(void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
    *e = QSErrFileIO;
    return 0;
  }
  static QSInt32 QSCALL Write(const void *, QSInt32, QSInt32, QSFileHandle, QSErrorCode *e) {
    *e = QSErrFileIO;
    return 0;
  }
  // The copy comes from QSStrDup and goes back through QSMemFree in Dispose; the two must stay a
  // pair.
  static QSPathName QSCALL Copy(QSPathName p) { return QSStrDup(static_cast<const char *>(p)); }
  static void QSCALL Dispose(QSPathName p) { QSMemFree(p); }
  static QSAtom QSCALL Name(void) { return 702; }
  static QSInt32 QSCALL Free(QSPathName) { return -1; }
  static QSUns32 QSCALL Flags(QSFileHandle) { return QSFileFlagByteRanges | QSFileFlagSlow; }
  static void QSCALL Yield(QSFileHandle h) {
    RemoteFile *r = Of(h);
    r->yields++;
    if (r->onYield) r->onYield();
  }
  // Only notes the ranges and reports success; nothing is pushed from here.
  static QSErrorCode QSCALL Requests(QSFileHandle h, QSFile file, const QSByteRange *ranges, QSInt32 count) {
    RemoteFile *r = Of(h);
    r->requestCalls++;
    r->requestedFor = file;
    if (count == 0) r->emptyRequests++;
    for (QSInt32 i = 0; i < count; ++i) r->asked_.push_back({ranges[i].start, ranges[i].length});
    return 0;
  }
  static QSUns32 QSCALL Status(QSFileHandle h) { return Of(h)->status; }
};
RemoteFile *RemoteFileSys::opening = nullptr;

RemoteFile::RemoteFile() : fs_() {
  using R = RemoteFileSys;
  fs_.size = sizeof fs_;
  fs_.open = R::Open;
  fs_.close = fs_.flush = R::Noop;
  fs_.setPos = fs_.setEOF = R::SetPos;
  fs_.getPos = R::GetPos;
  fs_.getEOF = R::GetEOF;
  fs_.read = R::Read;
  fs_.write = R::Write;
  fs_.copyPath = R::Copy;
  fs_.disposePath = R::Dispose;
  fs_.getFileSysName = R::Name;
  fs_.getFreeSpace = R::Free;
  fs_.getFileFlags = R::Flags;
  fs_.yield = R::Yield;
  fs_.readRequests = R::Requests;
  fs_.getStatus = R::Status;
}

RemoteFile::~RemoteFile() { Close(); }

bool RemoteFile::Load(const std::string &bytes) {
  Close();
  content_ = bytes;
  // pushed_ is an index into asked_, so both are reset together, and before the open, whose own
  // requests then stay recorded.
  asked_.clear();
  pushed_ = 0;
  QSErrorCode err = OpenWith(QSFileModeRead, &file_);
  // Keeps Close from closing a file that never opened.
  if (err) file_ = nullptr;
  return !err;
}

QSErrorCode RemoteFile::OpenWith(QSFileMode mode, QSFile *out) {
  char name[] = "remote.pdf";
  RemoteFileSys::opening = this;
  QSErrorCode err = QSFileSysOpenFile(&fs_, name, mode, out);
  RemoteFileSys::opening = nullptr;
  return err;
}

void RemoteFile::Close() {
  if (file_) QSFileClose(file_);
  file_ = nullptr;
}

std::vector<std::pair<QSInt32, QSInt32>> RemoteFile::AskedSince(size_t index) const {
  // An index past the end gives an empty list.
  return {asked_.begin() + (long)std::min(index, asked_.size()), asked_.end()};
}

// pushed_ moves on with each range, so a range is handed over once. The size is read again on each
// turn, and the pair is copied, so asked_ may grow during a push.
void RemoteFile::PushAsked() {
  for (; pushed_ < asked_.size(); ++pushed_) {
    auto [start, length] = asked_[pushed_];
    // The sum is made in 64 bits and cut at the content's end: with 100 bytes, a range of 50 from
    // 90 pushes 10, and one starting at 100 pushes nothing.
    QSInt32 end = (QSInt32)std::min<int64_t>((int64_t)start + length, (int64_t)content_.size());
    if (start < end) QSFilePushData(file_, content_.data() + start, start, end - start);
  }
}

bool RemoteFile::Covers(const std::vector<std::pair<QSInt32, QSInt32>> &ranges, long at) {
  // Ranges are half open: start 10 with length 5 covers 10 to 14.
  for (auto [s, l] : ranges)
    if (at >= s && at < (long)s + l) return true;
  return false;
}

}  // namespace qstest
