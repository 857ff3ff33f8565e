// The linearization record shared by the preparation, the hint tables and
// the linearized write.
#ifndef LIN_PRIV_H
#define LIN_PRIV_H

#include <functional>
#include <vector>

#include "lym_lin.h"
#include "obj_priv.h"

struct LymLinSharedRef {
  QSInt32 number;     // old object number
  QSInt32 index;      // its entry in the shared object hint table
  QSInt32 numerator;  // where the page's content first needs it, over 8
};

struct LymLinPage {
  QSInt32 first = 0;   // list position of the page's first object
  QSInt32 count = 0;   // its objects (the first page without the document-level ones)
  QSInt32 thumbs = 0;  // its own thumbnail objects
  std::vector<LymLinSharedRef> refs;
};

// A run of list positions.
struct LymLinSection {
  QSInt32 first = 0;
  QSInt32 count = 0;
};

struct LymLinRecordRec {
  LymDoc doc = nullptr;
  std::vector<QSInt32> list;  // old object numbers in file order; the hint
                              // stream and its Length join after the write renumbers
  QSInt32 K = 0;              // first-page section, document-level objects included
  QSInt32 D = 0;              // document-level objects at its head
  QSInt32 firstPageObj = 0;   // old number of the first page
  std::vector<LymLinPage> pages;
  LymLinSection shared;       // shared section (other pages' shared objects)
  QSInt32 sharedEntries = 0;  // first page's objects + shared section
  LymLinSection thumbs, thumbsShared, outlines, threads, form, names, other;
  bool outlinesInFirstPage = false;
  LymObj linDict{};
  LymObj hint{}, hintLength{};
  bool reread = false;  // the document's tables went with the write

  // Filled by the write.
  std::vector<QSInt32> offset, length;  // per list position, in the temporary file
  std::vector<QSInt32> renumber;        // old number -> new number
  QSInt32 slotStart = 0, slotLength = 0;
  QSInt32 firstXref = 0, firstAreaEnd = 0;
  QSInt32 mainXref = 0, mainFirstEntry = 0;
  QSInt32 hintOffset = 0, hintBytes = 0;  // of the hint stream and its Length, in the output
  QSInt32 hintSize = 0;
  bool largeHints = false;
  QSInt32 tableS = 0, tableT = -1, tableO = -1, tableA = -1, tableV = -1, tableE = -1;
};

// Hint data above this size put the hint stream after the first page.
constexpr QSInt32 LymLinLargeHints = 1000000;

// The indirect object `n` of the document as a value.
LymObj LymLinRef(LymDoc doc, QSInt32 n);
// New number of list position i, after the write's renumbering.
inline QSInt32 LymLinNewNumber(const LymLinRecordRec &r, QSInt32 i) {
  QSInt32 N = (QSInt32)r.list.size();
  // The first-page section (and the two hint objects after it) carry the
  // highest numbers.
  return i < r.K - 2 ? N - r.K + 1 + i : (i >= N - 2 ? i + 1 : i - (r.K - 2) + 1);
}

// Builds the hint data from the first pass's offsets and lengths and
// creates the hint stream and its Length; answers the data's size.
QSInt32 LymHintBuild(LymLinRecordRec &r);

// What the linearized write borrows from the file writer: the header
// lines, one object written with its progress report and cancel check, a
// step of the running count, and a progress report.
struct LymLinWriteEnv {
  std::function<void(QSStream)> header;
  std::function<void(QSInt32 number, QSStream)> writeObj;
  std::function<void()> step;
  std::function<void()> report;
};

// Writes the linearized file to `out` (LymDocWrite with a record).
// Every object's copy position becomes its place in the output. The
// temporary file is removed and the renumbering dropped in every case.
void LymLinWrite(LymLinRecordRec &r, QSStream out, const LymLinWriteEnv &env);

#endif
