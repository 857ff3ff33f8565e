// Fuzz target: the tokenizer and the object parser over arbitrary bytes.
//
// The input is read as a file: every "n g obj" header is read in place,
// the objects named by an entry section (when the input has "xref") are
// looked up, and every value reached is walked, its strings and stream data
// read. Separately the bytes are tokenized and parsed as inline-image
// dictionary contents. Errors are expected; crashes, leaks and hangs are not.
#include <cstdint>
#include <cstring>
#include <utility>

#include "lym_doc.h"
#include "lym_parse.h"
#include "qs_atom.h"
#include "obj_fuzz.h"
#include "obj_priv.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

struct Walk {
  int budget = 4000;
};

void Visit(LymObj v, int depth, Walk &w) {
  if (--w.budget < 0 || depth > 12) return;
  QSTryIgnore([&] {
    switch (LymObjGetType(v)) {
      case LymTypeInteger: (void)LymIntegerGetValue(v); break;
      case LymTypeFixed: (void)LymFixedGetValue(v); break;
      case LymTypeBoolean: (void)LymBooleanGetValue(v); break;
      case LymTypeName: (void)QSAtomGetString(LymNameGetAtom(v)); break;
      case LymTypeString: {
        QSInt32 n = 0;
        const unsigned char *p = LymStringGetBytes(v, &n);
        volatile unsigned sum = 0;
        for (QSInt32 i = 0; i < n; ++i) sum = sum + p[i];
        break;
      }
      case LymTypeArray: {
        QSInt32 n = LymArrayGetLength(v);
        for (QSInt32 i = 0; i < n && w.budget > 0; ++i) Visit(LymArrayGetElem(v, i), depth + 1, w);
        break;
      }
      case LymTypeDict: {
        std::pair<Walk *, int> ctx(&w, depth);
        LymObjEnum(
            v,
            [](LymObj k, LymObj val, void *data) -> QSBool {
              auto *pw = static_cast<std::pair<Walk *, int> *>(data);
              Visit(k, pw->second + 1, *pw->first);
              Visit(val, pw->second + 1, *pw->first);
              return pw->first->budget > 0;
            },
            &ctx);
        break;
      }
      case LymTypeStream: {
        Visit(LymStreamGetDict(v), depth + 1, w);
        QSStream s = LymStreamOpenData(v, 2);
        unsigned char buf[512];
        for (int i = 0; i < 64 && QSStreamRead(buf, 1, sizeof buf, s) > 0; ++i) {
        }
        QSStreamClose(s);
        break;
      }
      default: break;
    }
  });
}

// Position of the first entry line after "xref", the subsection line and
// its count; -1 when there is none.
QSInt32 FindEntries(const uint8_t *data, size_t size, QSInt32 *count) {
  const char *key = "xref";
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (memcmp(data + i, key, 4) != 0) continue;
    size_t p = i + 4;
    int lines = 0;
    while (p < size && lines < 2) {
      if (data[p] == '\n') ++lines;
      ++p;
    }
    if (lines < 2) return -1;
    // The count is the second number of the subsection line.
    size_t q = i + 4;
    while (q < size && data[q] != '\n') ++q;
    ++q;
    long n = 0;
    while (q < size && data[q] >= '0' && data[q] <= '9') ++q;
    while (q < size && data[q] == ' ') ++q;
    while (q < size && data[q] >= '0' && data[q] <= '9' && n < 100000) n = n * 10 + (data[q++] - '0');
    *count = (QSInt32)(n < 1 ? 1 : n > 4096 ? 4096 : n);
    return (QSInt32)p;
  }
  return -1;
}

}  // namespace

void objfuzz::FuzzOne(const uint8_t *data, size_t size, QSInt32 len) {
  // Tokens, with string collection.
  QSTryIgnore([&] {
    LymDoc doc = LymDocAlloc(0);
    QSStream s = LymBytesStreamOpen(data, len);
    LymToken *tok = static_cast<LymToken *>(QSMemCallocChecked(1, sizeof(LymToken)));
    QSTryIgnore([&] {
      for (int i = 0; i < 100000; ++i) {
        QSAtom atom;
        LymReadToken(doc, s, i & 1, 0, tok, &atom);
        if (tok->kind == LymTokenEnd) break;
      }
    });
    if (tok->stringData) LymStringDataFree(doc, tok->stringData);
    QSMemFree(tok);
    QSStreamClose(s);
    // Inline-image dictionary contents.
    s = LymBytesStreamOpen(data, len);
    QSTryIgnore([&] {
      for (int i = 0; i < 8; ++i) LymDocParseObj(doc, s);
    });
    QSStreamClose(s);
    LymDocDestroy(doc);
  });

  // Objects of a file.
  QSTryIgnore([&] {
    QSStream s = LymBytesStreamOpen(data, len);
    LymDoc doc = nullptr;
    QSErrorCode err = QSTry([&] {
      doc = LymDocAlloc(size > 0 && (data[0] & 1));
      LymDocSetStream(doc, s);
      QSInt32 count = 0;
      QSInt32 first = FindEntries(data, size, &count);
      LymDocSetXrefStart(doc, first >= 0 ? count : 1, first, 0);
      if (size > 1 && (data[1] & 1)) LymDocSetRepaired(doc, 1);
      Walk w;
      // Every object header in the input.
      for (size_t i = 0; i + 3 <= size && w.budget > 0; ++i) {
        if (memcmp(data + i, "obj", 3) != 0) continue;
        size_t p = i;
        int numbers = 0;
        while (p > 0 && numbers < 2) {
          while (p > 0 && (data[p - 1] == ' ' || data[p - 1] == '\n' || data[p - 1] == '\r')) --p;
          size_t e = p;
          while (p > 0 && data[p - 1] >= '0' && data[p - 1] <= '9') --p;
          if (p == e) break;
          ++numbers;
        }
        if (numbers != 2) continue;
        LymObj o = LymObjGetNull();
        QSTryIgnore([&] { o = LymDocReadObjAt(doc, LymTypeUnknown, (QSInt32)p); });
        Visit(o, 0, w);
      }
      // Objects through the entry lines.
      QSInt32 n = LymDocGetObjCount(doc);
      for (QSInt32 i = 1; i < n && i < 4096 && w.budget > 0; ++i) {
        LymObj ref = LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, 0), LymIdOf(doc, true, i));
        QSTryIgnore([&] {
          LymEntry *e = LymDocGetEntry(doc, i, 1);
          ref.head = LymObjMakeHead(LymTypeUnknown, 1, e->gen);
        });
        Visit(ref, 0, w);
        if (i < 4) QSTryIgnore([&] { LymObjDestroyDeep(ref); });
      }
      // The store still answers after all that.
      LymObj fresh = LymDictNew(doc, 1, 0);
      LymDictPutValue(fresh, QSAtom_Length, LymIntegerNew(doc, 0, 1));
    });
    (void)err;
    LymDocDestroy(doc);
    QSStreamClose(s);
  });
}
