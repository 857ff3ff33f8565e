// A file read through a byte-range file system whose bytes arrive only when
// the test pushes them: what a reader asks for is recorded, and Deliver
// runs a step again after pushing what it asked for, until the step stops
// raising the not-yet error.
#ifndef QS_TEST_REMOTE_H
#define QS_TEST_REMOTE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"

namespace qstest {

class RemoteFile {
 public:
  RemoteFile();
  ~RemoteFile();
  RemoteFile(const RemoteFile &) = delete;
  RemoteFile &operator=(const RemoteFile &) = delete;

  // Opens a remote file holding `bytes` (closing the one before); false
  // when the file system refused it.
  bool Load(const std::string &bytes);
  void Close();
  QSFile file() const { return file_; }
  const std::string &content() const { return content_; }
  // Every range asked for since Load, in order, and those from index on.
  const std::vector<std::pair<QSInt32, QSInt32>> &asked() const { return asked_; }
  std::vector<std::pair<QSInt32, QSInt32>> AskedSince(size_t index) const;
  // Pushes what was asked for since the last push.
  void PushAsked();

  // Runs f (which answers an error code) until it answers something other
  // than the not-yet error, pushing what was asked for after each try;
  // stops when nothing new was asked. *tries gets the number of runs.
  template <class F>
  QSErrorCode Deliver(F &&f, int *tries = nullptr) {
    QSErrorCode err = 0;
    int n = 0;
    for (; n < 200; ++n) {
      const size_t askedBefore = asked_.size();
      err = f();
      if (err != QSErrFileNotYet) break;
      const size_t pushedBefore = pushed_;
      PushAsked();
      // Nothing new asked or pushed (a yield may have pushed it): it would never come.
      if (pushed_ == pushedBefore && asked_.size() == askedBefore) break;
    }
    if (tries) *tries = n + 1;
    return err;
  }

  // For tests of the file layer itself: the content without an open, an
  // open of the caller's in any mode (the file is the caller's to close),
  // the file system record, and what the file system saw and answers.
  void SetContent(const std::string &bytes) { content_ = bytes; }
  QSErrorCode OpenWith(QSFileMode mode, QSFile *out);
  QSFileSys fileSys() { return &fs_; }
  void ClearAsked() { asked_.clear(), pushed_ = 0; }
  QSInt32 knownLength = -1;  // the length the file system tells (-1: the content's; 0: unknown)
  QSUns32 status = 0;        // what the status procedure answers
  std::function<void()> onYield;
  int yields = 0, requestCalls = 0, emptyRequests = 0;
  QSFile requestedFor = nullptr;  // the file the last request came with

  // Whether a range of the list holds byte `at`.
  static bool Covers(const std::vector<std::pair<QSInt32, QSInt32>> &ranges, long at);

 private:
  friend struct RemoteFileSys;
  std::string content_;
  std::vector<std::pair<QSInt32, QSInt32>> asked_;
  QSFileSysRec fs_;
  QSFile file_ = nullptr;
  size_t pushed_ = 0;
};

}  // namespace qstest

#endif
