// Helpers of the object tests: a read stream over bytes, a builder of small
// PDF files that computes offsets itself, and documents over them.
#ifndef OBJ_TEST_UTIL_H
#define OBJ_TEST_UTIL_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lym_doc.h"
#include "lym_parse.h"
#include "qs_atom.h"
#include "obj_priv.h"
#include "qs_error.h"
#include "qs_mem.h"
#include "qs_test_pdf.h"

namespace objtest {

// A seekable read stream over a copy of `data`, refilled `chunk` bytes at a
// time so that tokens cross buffer boundaries. Counts its closes.
struct MemSourcePriv {
  QSStreamPrivHead h;
  std::string *data;
  QSInt32 pos;  // bytes handed to the buffer
  QSInt32 chunk;
  int *closes;
  unsigned char buf[256];
};

inline QSInt32 QSCALL MemFill(QSStream s) {
  auto *p = static_cast<MemSourcePriv *>(s->priv);
  s->avail = 0;
  if (p->pos >= (QSInt32)p->data->size()) {
    s->eof = 1;
    return -1;
  }
  QSInt32 n = std::min<QSInt32>(p->chunk, (QSInt32)p->data->size() - p->pos);
  memcpy(p->buf, p->data->data() + p->pos, (size_t)n);
  p->pos += n;
  s->base = p->buf;
  s->cur = p->buf + 1;
  s->avail = (QSInt16)(n - 1);
  return p->buf[0];
}
inline QSInt32 QSCALL MemTell(QSStream s) { return static_cast<MemSourcePriv *>(s->priv)->pos - s->avail; }
inline QSInt32 QSCALL MemSeek(QSStream s, QSInt32 offset, QSInt32 whence) {
  auto *p = static_cast<MemSourcePriv *>(s->priv);
  QSInt32 size = (QSInt32)p->data->size();
  QSInt32 t = whence == 2 ? size + offset : whence == 1 ? MemTell(s) + offset : offset;
  p->pos = std::max(0, std::min(t, size));
  s->avail = 0;
  s->eof = 0;
  return 0;
}
inline void QSCALL MemClose(QSStream s) {
  auto *p = static_cast<MemSourcePriv *>(s->priv);
  if (p->closes) ++*p->closes;
  delete p->data;
  QSStreamCloseUnderlying(s);
}
inline const QSStreamProcs kMemProcs = {nullptr, MemFill, nullptr, MemClose, MemSeek, MemTell};

inline QSStream MemStream(const std::string &data, QSInt32 chunk = 256, int *closes = nullptr) {
  auto *p = static_cast<MemSourcePriv *>(QSMemCallocChecked(1, sizeof(MemSourcePriv)));
  p->data = new std::string(data);
  p->chunk = std::min<QSInt32>(chunk, (QSInt32)sizeof p->buf);
  p->closes = closes;
  return QSStreamInitPriv(&p->h, &kMemProcs, nullptr);
}

// The shared builder of small PDF files.
using qstest::PdfBuilder;

// A document reading `bytes` with lazily read entry lines from firstEntryPos.
struct FileDoc {
  LymDoc doc = nullptr;
  QSStream stream = nullptr;
  FileDoc(const std::string &bytes, int size, int firstEntryPos, QSInt32 chunk = 256) {
    Init(bytes, size, firstEntryPos, chunk);
  }
  explicit FileDoc(PdfBuilder &b, QSInt32 chunk = 256) {
    if (b.bytes.empty()) b.Build();
    Init(b.bytes, b.count, b.firstEntryPos, chunk);
  }
  void Init(const std::string &bytes, int size, int firstEntryPos, QSInt32 chunk) {
    stream = MemStream(bytes, chunk);
    doc = LymDocAlloc(0);
    LymDocSetStream(doc, stream);
    LymDocSetXrefStart(doc, size, firstEntryPos, 0);
  }
  ~FileDoc() {
    LymDocDestroy(doc);
    QSStreamClose(stream);
  }
  LymObj Ref(int number, int gen = 0) const {
    return LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, gen), LymIdOf(doc, true, number));
  }
};

inline QSAtom A(const char *text) { return QSAtomFromString(text); }

inline std::string Bytes(LymObj str) {
  QSInt32 n = 0;
  const unsigned char *p = LymStringGetBytes(str, &n);
  return std::string(reinterpret_cast<const char *>(p), (size_t)n);
}

inline std::string ReadAll(QSStream s) {
  std::string out;
  for (QSInt32 c; (c = QSStreamGetc(s)) >= 0;) out += (char)c;
  return out;
}

// The code raised by body, 0 when none.
template <class F>
QSErrorCode Raised(F &&f) {
  return QSTry(std::forward<F>(f));
}

// Sets up the object layer once for the whole program.
class ObjectsEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    QSAtomTableInit();
    LymInit(nullptr, nullptr, 0);
    QSSetLastChanceProc([](QSErrorCode code) {
      fprintf(stderr, "raised outside any frame: %08x\n", (unsigned)code);
      abort();
    });
  }
  void TearDown() override {
    LymTerminate();
    QSAtomTableDestroy();
  }
};

}  // namespace objtest

#endif
