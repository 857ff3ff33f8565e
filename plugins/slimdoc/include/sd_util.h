// Small helpers of slimdoc32's passes: the progress monitor's calls, and
// holders that give back a page or a data stream on every way out. The
// passes run under QSPlugInTry, which answers a failed allocation as the
// out-of-memory code.
#ifndef SD_UTIL_H
#define SD_UTIL_H

#include "sd_host.h"

struct SDMonitor {
  PDProgressMonitor m;
  void *data;
  void Begin() const {
    if (m && m->beginOperation) m->beginOperation(data);
  }
  void End() const {
    if (m && m->endOperation) m->endOperation(data);
  }
  void Duration(QSInt32 v) const {
    if (m && m->setDuration) m->setDuration(v, data);
  }
  void Value(QSInt32 v) const {
    if (m && m->setCurrValue) m->setCurrValue(v, data);
  }
};

// A page held between acquire and release.
class SDPage {
 public:
  SDPage(PDDoc doc, QSInt32 index) : page_(SD_MODEL(PDDocAcquirePage)(doc, index)) {}
  ~SDPage() {
    if (page_) SD_MODEL(PDPageRelease)(page_);
  }
  SDPage(const SDPage &) = delete;
  SDPage &operator=(const SDPage &) = delete;
  PDPage get() const { return page_; }
  LymObj Dict() const { return SD_MODEL(PDPageGetLymObj)(page_); }

 private:
  PDPage page_;
};

// A stream's data open for reading (mode as LymStreamOpenData).
class SDData {
 public:
  SDData(LymObj stream, QSInt32 mode) : s_(SD_LYM(LymStreamOpenData)(stream, mode)) {}
  ~SDData() {
    if (s_) SD_SUPPORT(StreamClose, QSStreamClose)(s_);
  }
  SDData(const SDData &) = delete;
  SDData &operator=(const SDData &) = delete;
  QSStream get() const { return s_; }
  QSInt32 Read(void *buffer, QSInt32 count) {
    return s_ ? SD_SUPPORT(StreamRead, QSStreamRead)(buffer, 1, count, s_) : 0;
  }
  // Skips count bytes; false when the data end first.
  bool Skip(QSInt32 count) {
    char buffer[256];
    while (count > 0) {
      QSInt32 n = Read(buffer, count < (QSInt32)sizeof buffer ? count : (QSInt32)sizeof buffer);
      if (n <= 0) return false;
      count -= n;
    }
    return true;
  }

 private:
  QSStream s_;
};

#endif
