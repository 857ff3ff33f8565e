// Helpers of the reader tests: documents read from bytes, and a walk over
// every object of a document.
#ifndef READER_TEST_UTIL_H
#define READER_TEST_UTIL_H

#include <string>

#include "filter_chain.h"
#include "lym_reader.h"
#include "obj_test_util.h"

namespace readertest {

// A document read from `bytes`; code is what LymDocRead raised.
struct ReadDoc {
  LymDoc doc = nullptr;
  QSStream stream = nullptr;
  QSErrorCode code = 0;
  ReadDoc(const std::string &bytes, bool rebuild, QSInt32 chunk = 256) {
    stream = objtest::MemStream(bytes, chunk);
    doc = LymDocAlloc(0);
    code = QSTry([&] { LymDocRead(doc, stream, nullptr, rebuild ? 1 : 0, 0, 0, 0); });
  }
  ~ReadDoc() {
    LymDocDestroy(doc);
    QSStreamClose(stream);
  }
  ReadDoc(const ReadDoc &) = delete;
  ReadDoc &operator=(const ReadDoc &) = delete;
  LymObj Ref(int number) const {
    LymEntry *e = LymDocGetEntry(doc, number, 1);
    return LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, e->gen), LymIdOf(doc, true, number));
  }
};

// Reads a whole stream, at most `limit` bytes; *error gets its error flag.
inline std::string Drain(QSStream s, bool *error = nullptr, size_t limit = 64u << 20) {
  std::string out;
  char buf[4096];
  for (;;) {
    QSInt32 n = QSStreamRead(buf, 1, (QSInt32)sizeof buf, s);
    if (n <= 0) break;
    out.append(buf, (size_t)n);
    if (out.size() > limit) break;
  }
  if (error) *error = s->error != 0;
  return out;
}

// The data of a stream object in a mode of LymStreamOpenData.
inline std::string StreamData(LymObj stream, QSInt32 mode, bool *error = nullptr) {
  QSStream s = LymStreamOpenData(stream, mode);
  std::string out;
  QSErrorCode err = QSTry([&] { out = Drain(s, error); });
  QSStreamClose(s);
  QSRaiseIfError(err);
  return out;
}

// Loads every object and reads every stream raw and decoded; answers how
// many objects were read without an error.
inline int WalkAll(LymDoc doc) {
  int good = 0;
  QSInt32 count = LymDocGetObjCount(doc);
  for (QSInt32 n = 1; n < count; ++n) {
    QSErrorCode err = QSTry([&] {
      LymEntry *e = LymDocGetEntry(doc, n, 1);
      if (e->location == LymLocFree) return;
      LymObj ref = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, e->gen), LymIdOf(doc, true, n));
      if (LymObjGetType(ref) == LymTypeStream) {
        StreamData(ref, 0);
        StreamData(ref, 2);
      }
    });
    if (!err) ++good;
  }
  return good;
}

}  // namespace readertest

#endif
