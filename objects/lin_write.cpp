// Linearized save, second step: objects renumbered so that the first page's
// section carries the highest numbers, written once into a temporary file
// to learn their offsets and lengths, the hint stream built from those, and
// the objects copied into the output in order, with the linearization
// dictionary and the first-page cross-reference table filled in last.
#include <cstdio>
#include <cstring>

#include "lin_priv.h"
#include "lym_write.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"

namespace {

constexpr QSInt32 kSlotBytes = 157;
constexpr QSInt32 kCopyPiece = 1024;

void Line(QSStream s, QSInt32 offset, bool free = false) {
  char line[24];
  std::snprintf(line, sizeof line, "%010ld %05d %c\r\n", (long)offset, free ? 65535 : 0, free ? 'f' : 'n');
  QSStreamWriteBytes(s, line, 20);
}

void Key(QSStream s, const char *k) {
  QSStreamPutChar(s, '/');
  QSStreamWriteCString(s, k);
  QSStreamPutSpace(s);
}

void WriteID(QSStream s, LymDoc doc) {
  if (!(doc->id[0] && doc->id[1] && doc->idLength[0] > 0 && doc->idLength[1] > 0)) return;
  QSStreamWriteCString(s, "/ID[");
  QSStreamWriteHexString(s, doc->id[0], doc->idLength[0]);
  QSStreamWriteHexString(s, doc->id[1], doc->idLength[1]);
  QSStreamPutChar(s, ']');
}

struct LinWriter {
  LymLinRecordRec &r;
  LymDoc doc;
  const LymLinWriteEnv &env;
  QSInt32 N = 0;

  LymEntry *EntryAt(QSInt32 pos) { return LymDocGetEntry(doc, r.list[(size_t)pos], 1); }
  QSInt32 OutPos(QSInt32 pos) {
    if (pos == 0) return r.slotStart;
    QSInt32 c = EntryAt(pos)->scratchCopy;
    return c < 0 ? 0 : (QSInt32)((QSUns32)c & 0x7FFFFFFFu);
  }

  // The first-page table and its trailer; the placeholder form has the
  // same entry lines with offset 0, room for Prev and its own position as
  // startxref.
  void FirstPageTable(QSStream s, bool final) {
    QSStreamWriteCString(s, "xref");
    QSStreamPutCR(s);
    QSStreamWriteIntSpace(s, N - r.K + 1);
    QSStreamWriteIntSpace(s, r.K);
    QSStreamPutCR(s);
    for (QSInt32 i = 0; i < r.K - 2; ++i) Line(s, final ? OutPos(i) : 0);
    for (QSInt32 i = N - 2; i < N; ++i) Line(s, final ? OutPos(i) : 0);
    QSStreamWriteCString(s, "trailer");
    QSStreamPutCR(s);
    QSStreamWriteCString(s, "<<");
    QSStreamPutCR(s);
    Key(s, "Size");
    QSStreamWriteInt(s, N + 1);
    QSStreamPutCR(s);
    if (LymObjGetType(doc->info) == LymTypeDict) {
      Key(s, "Info");
      LymObjWriteValue(doc->info, s);
      QSStreamPutCR(s);
    }
    if (LymObjGetType(doc->encrypt) == LymTypeDict) {
      Key(s, "Encrypt");
      LymObjWriteValue(doc->encrypt, s);
      QSStreamPutCR(s);
    }
    Key(s, "Root");
    LymObjWriteValue(doc->root, s);
    QSStreamPutCR(s);
    Key(s, "Prev");
    if (final)
      QSStreamWriteInt(s, r.mainXref);
    else
      QSStreamWriteCString(s, "          ");
    QSStreamPutCR(s);
    WriteID(s, doc);
    QSStreamPutCR(s);
    QSStreamWriteCString(s, ">>");
    QSStreamPutCR(s);
    QSStreamWriteCString(s, "startxref");
    QSStreamPutCR(s);
    QSStreamWriteInt(s, final ? 0 : r.firstXref);
    QSStreamPutCR(s);
    QSStreamWriteCString(s, "%%EOF");
    QSStreamPutCR(s);
  }

  // Header, the empty slot of the linearization dictionary and the
  // placeholder first-page table: the same bytes in both passes.
  void Front(QSStream s) {
    env.header(s);
    r.slotStart = QSStreamTell(s);
    for (QSInt32 i = 0; i < kSlotBytes; ++i) QSStreamPutChar(s, ' ');
    r.slotLength = kSlotBytes;
    r.firstXref = QSStreamTell(s);
    FirstPageTable(s, false);
    r.firstAreaEnd = QSStreamTell(s);
  }

  void SetRenumbering() {
    r.renumber.assign((size_t)doc->indirect.count, 0);
    for (QSInt32 i = 0; i < N; ++i) {
      QSInt32 n = r.list[(size_t)i];
      if (n > 0 && n < doc->indirect.count) r.renumber[(size_t)n] = LymLinNewNumber(r, i);
    }
    LymDocSetRenumberTable(doc, r.renumber.data(), (QSInt32)r.renumber.size());
  }

  void CopyFromTemp(QSFile tmp, QSStream out, QSInt32 pos) {
    unsigned char buffer[kCopyPiece];
    QSInt32 left = r.length[(size_t)pos];
    QSFileSetPos(tmp, r.offset[(size_t)pos]);
    while (left > 0) {
      QSInt32 want = left < kCopyPiece ? left : kCopyPiece;
      QSInt32 got = QSFileRead(tmp, buffer, want);
      if (got <= 0) QSRaiseNoReturn(LymErrTempReadShort);
      QSStreamWriteBytes(out, buffer, got);
      left -= got;
    }
  }

  void WriteHint(QSStream out) {
    r.hintOffset = QSStreamTell(out);
    for (QSInt32 i = N - 2; i < N; ++i) {
      env.step();
      env.writeObj(r.list[(size_t)i], out);
    }
    r.hintBytes = QSStreamTell(out) - r.hintOffset;
  }

  void MainTable(QSStream out) {
    r.mainXref = QSStreamTell(out);
    QSStreamWriteCString(out, "xref");
    QSStreamPutCR(out);
    QSStreamWriteIntSpace(out, 0);
    QSStreamWriteIntSpace(out, N - r.K + 1);
    QSStreamPutCR(out);
    r.mainFirstEntry = QSStreamTell(out);
    Line(out, 0, true);
    for (QSInt32 i = r.K - 2; i < N - 2; ++i) Line(out, OutPos(i));
    QSStreamWriteCString(out, "trailer");
    QSStreamPutCR(out);
    QSStreamWriteCString(out, "<<");
    QSStreamPutCR(out);
    Key(out, "Size");
    QSStreamWriteInt(out, N - r.K + 1);
    QSStreamPutCR(out);
    WriteID(out, doc);
    QSStreamPutCR(out);
    QSStreamWriteCString(out, ">>");
    QSStreamPutCR(out);
    QSStreamWriteCString(out, "startxref");
    QSStreamPutCR(out);
    QSStreamWriteInt(out, r.firstXref);
    QSStreamPutCR(out);
    QSStreamWriteCString(out, "%%EOF");
    QSStreamPutCR(out);
  }

  void FillDictionary(QSInt32 fileLength) {
    LymObj d = r.linDict;
    LymDictPutValue(d, QSAtom_L, LymIntegerNew(doc, 0, fileLength));
    LymObj h = LymArrayNew(doc, 0, 2);
    LymArrayPutElem(h, 0, LymIntegerNew(doc, 0, r.hintOffset));
    LymArrayPutElem(h, 1, LymIntegerNew(doc, 0, r.hintBytes));
    LymDictPutValue(d, QSAtom_H, h);
    LymDictPutValue(d, QSAtom_O, LymIntegerNew(doc, 0, LymLinNewNumber(r, r.D)));
    // The first page's section ends after its last object (and before the
    // hint stream when that follows it).
    QSInt32 last = r.K - 3;
    LymDictPutValue(d, QSAtom_E, LymIntegerNew(doc, 0, OutPos(last) + r.length[(size_t)last]));
    LymDictPutValue(d, QSAtom_N, LymIntegerNew(doc, 0, (QSInt32)r.pages.size()));
    LymDictPutValue(d, QSAtom_T, LymIntegerNew(doc, 0, r.mainFirstEntry - 1));
  }

  void Run(QSStream out) {
    // The hint stream and its Length take the last two list positions.
    r.list.push_back(0);
    r.list.push_back(0);
    r.K += 2;
    N = (QSInt32)r.list.size();
    SetRenumbering();
    QSFile tmp = LymScratchNewFile();
    QSStream tw = nullptr;
    auto cleanup = QSScopeExit([&] {
      if (tw) QSTryIgnore([&] { QSStreamCloseNoFinish(tw); });
      QSTryIgnore([&] { QSFileCloseAndRemove(tmp); });
    });
    tw = QSFileWriteStreamOpen(tmp, 4096);
    // Pass 0: every object into the temporary file, measured.
    Front(tw);
    r.offset.assign((size_t)N, 0);
    r.length.assign((size_t)N, 0);
    for (QSInt32 i = 1; i < N - 2; ++i) {
      r.offset[(size_t)i] = QSStreamTell(tw);
      env.step();
      env.writeObj(r.list[(size_t)i], tw);
      r.length[(size_t)i] = QSStreamTell(tw) - r.offset[(size_t)i];
    }
    QSStreamFlush(tw);
    if (tw->error) QSRaiseNoReturn(QSErrShortWrite);
    r.hintSize = LymHintBuild(r);
    r.largeHints = r.hintSize > LymLinLargeHints;
    r.list[(size_t)(N - 2)] = LymObjGetNumber(r.hint);
    r.list[(size_t)(N - 1)] = LymObjGetNumber(r.hintLength);
    SetRenumbering();
    // Pass 1: the output, copied object by object.
    Front(out);
    QSInt32 hintAt = r.largeHints ? r.K - 2 : r.D;
    bool hintDone = false;
    for (QSInt32 i = 1; i < N - 2; ++i) {
      if (i == hintAt) {
        WriteHint(out);
        hintDone = true;
      }
      env.step();
      EntryAt(i)->scratchCopy = QSStreamTell(out);
      CopyFromTemp(tmp, out, i);
      env.report();
    }
    if (!hintDone) WriteHint(out);
    MainTable(out);
    QSStreamFlush(out);
    FillDictionary(QSStreamTell(out));
    // The two rewrites at the head: the dictionary in its slot, the
    // first-page table in its final form.
    QSStreamSeek(out, r.slotStart, 0);
    LymObjWriteFile(r.linDict, out);
    if (QSStreamTell(out) > r.slotStart + kSlotBytes) QSRaiseNoReturn(LymErrHintRange);
    QSStreamSeek(out, r.firstXref, 0);
    FirstPageTable(out, true);
    QSInt32 at = QSStreamTell(out);
    if (at > r.firstAreaEnd) QSRaiseNoReturn(LymErrHintRange);
    if (at < r.firstAreaEnd) {
      while (at < r.firstAreaEnd - 1) {
        QSStreamPutChar(out, ' ');
        ++at;
      }
      QSStreamPutCR(out);
    }
    QSStreamSeek(out, 0, 2);
    QSStreamFlush(out);
  }
};

}  // namespace

void LymLinWrite(LymLinRecordRec &r, QSStream out, const LymLinWriteEnv &env) {
  LymDoc doc = r.doc;
  // The tables written here are not the document's own: its numbering and
  // its newest section stay as they were (a reread sets them from the file).
  QSInt32 newest = doc->newestXref;
  auto unset = QSScopeExit([&] {
    LymDocSetRenumberTable(doc, nullptr, 0);
    doc->newestXref = newest;
  });
  LinWriter w{r, doc, env};
  w.Run(out);
}
