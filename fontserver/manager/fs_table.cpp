// The manager's table of fonts by name and by ID.
#include "fs_table_priv.h"

#include <cstring>

#include "qs_containers.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// Keeps font records by value in arrays chosen by the first letter of the name, with a second set
// of hash chains that leads from an ID to a record. A chain entry holds no pointer, only the first
// character and the slot number, so it stays good when an array grows and moves. Removal marks
// record and entry free in place, which keeps the other slot numbers valid, and insertion fills
// such gaps before appending. The functions share gTable: before FSFontTableCreate and after
// FSFontTableDestroy, lookups give null and insertion gives -1.
constexpr int kBuckets = 7;
constexpr int kChains = 23;
constexpr QSUns16 kFreeIndex = 0xFFFF;

struct FSFontIDEntry {
  FSFontID id;
  // One character is enough to find the bucket again, because FSFontBucketOf looks at nothing else
  // of the name.
  char firstChar;
  QSUns16 index;
};

struct FSFontTable {
  QSArray buckets[kBuckets];
  QSArray *chains;
  int chainCount;
};

FSFontTable *gTable = nullptr;
FSFontID gLastID = 0;  // never reset

// The pointer leads into the array's own storage, so an append to that bucket can leave it
// dangling.
FSFontRecord *Slot(int bucket, QSUns16 index) {
  QSArray a = gTable->buckets[bucket];
  if (!a || index >= QSArrayCount(a)) return nullptr;
  return &QSArrayElem(a, FSFontRecord, index);
}

}  // namespace

bool FSFontNameFits(const char *name) { return name && std::strlen(name) <= FSFontNameMax; }

int FSFontBucketOf(const char *name) {
  // The cast fixes the sign whatever plain char is on the platform. With it "times" is raised to
  // 'T' and goes to bucket 5, "Zapf" goes to 6, and a null or empty name to 0.
  signed char c = name ? (signed char)name[0] : 0;
  if (c >= 'a' && c <= 'z') c = (signed char)(c - 'a' + 'A');
  if (c < 'C') return 0;  // bytes 0x80 and above are negative
  if (c <= 'D') return 1;
  if (c <= 'G') return 2;
  if (c <= 'L') return 3;
  if (c <= 'P') return 4;
  if (c <= 'T') return 5;
  return 6;
}

int FSFontIDHash(FSFontID id) {
  QSUns32 v = (QSUns32)id;
  QSUns16 h = 0;
  // Takes the bytes low first. ID 1 gives 1, 9, 12, 16 and so lands in chain 16, and ID 24 joins
  // it there, because 24 % 23 is 1 too.
  for (int i = 0; i < 4; ++i) h = (QSUns16)((h * 32 + ((v >> (8 * i)) & 0xFF)) % kChains);
  return h;
}

bool FSFontTableExists() { return gTable != nullptr; }

void FSFontTableCreate() {
  // A second call keeps the table and the fonts already in it.
  if (gTable) return;
  auto *t = static_cast<FSFontTable *>(QSMemCalloc(1, sizeof(FSFontTable)));
  if (!t) return;
  QS_DURING
    for (auto &b : t->buckets) b = QSArrayNew(sizeof(FSFontRecord));
    t->chains = static_cast<QSArray *>(QSMemCalloc(kChains, sizeof(QSArray)));
    // Without chains chainCount stays 0, and insertion and lookup by ID then refuse before they
    // touch the null pointer.
    if (t->chains) {
      for (int i = 0; i < kChains; ++i) t->chains[i] = QSArrayNew(sizeof(FSFontIDEntry));
      t->chainCount = kChains;
    }
    QS_HANDLER
    for (auto &b : t->buckets)
      if (b) QSArrayDestroy(b);
    // The table was zeroed when allocated, so null marks the arrays that were not made before the
    // raise. gTable is still unset here and nobody else can hold t.
    if (t->chains) {
      for (int i = 0; i < kChains; ++i)
        if (t->chains[i]) QSArrayDestroy(t->chains[i]);
      QSMemFree(t->chains);
    }
    QSMemFree(t);
    QS_RERAISE();
  QS_END_HANDLER
  gTable = t;
}

void FSFontTableDestroy() {
  if (!gTable) return;
  for (int c = 0; c < gTable->chainCount; ++c) {
    for (QSUns16 i = 0; gTable->chains[c] && i < QSArrayCount(gTable->chains[c]); ++i) {
      FSFontIDEntry e = QSArrayElem(gTable->chains[c], FSFontIDEntry, i);
      if (e.id == -1) continue;
      FSFontRecord *r = FSFontTableFindByID(e.id);
      if (!r) continue;
      char name[FSFontNameMax + 1];
      // The name is copied out because removing a record clears the start of its name in place.
      std::memcpy(name, r->name, sizeof name);
      FSundefinefont(name);
      // A record the undefine could not reach by name still goes.
      if ((r = FSFontTableFindByID(e.id)) != nullptr && r->nodes == nullptr) FSFontTableRemove(e.id);
    }
  }
  FSFontTable *t = gTable;
  // Cleared before the arrays go, so that a lookup from here on finds no table instead of freed
  // storage.
  gTable = nullptr;
  for (int c = 0; c < t->chainCount; ++c)
    if (t->chains[c]) QSArrayDestroy(t->chains[c]);
  QSMemFree(t->chains);
  for (auto &b : t->buckets)
    if (b) QSArrayDestroy(b);
  QSMemFree(t);
}

FSFontRecord *FSFontTableFindByName(const char *name) {
  if (!gTable || !FSFontNameFits(name)) return nullptr;
  QSArray b = gTable->buckets[FSFontBucketOf(name)];
  if (!b) return nullptr;
  for (QSUns16 i = 0; i < QSArrayCount(b); ++i) {
    FSFontRecord *r = &QSArrayElem(b, FSFontRecord, i);
    // The ID test skips free slots, and also a slot whose insertion failed after the record was
    // copied in.
    if (r->id != -1 && std::strcmp(r->name, name) == 0) return r;
  }
  return nullptr;
}

FSFontRecord *FSFontTableFindByID(FSFontID id) {
  // Free entries carry -1, so a search for -1 would match one of them.
  if (!gTable || id == -1 || !gTable->chainCount) return nullptr;
  QSArray chain = gTable->chains[FSFontIDHash(id)];
  if (!chain) return nullptr;
  for (QSUns16 i = 0; i < QSArrayCount(chain); ++i) {
    const FSFontIDEntry &e = QSArrayElem(chain, FSFontIDEntry, i);
    if (e.id == id) return Slot(FSFontBucketOf(&e.firstChar), e.index);
  }
  return nullptr;
}

FSFontID FSFontTableInsert(const FSFontRecord &record) {
  if (!gTable || !FSFontNameFits(record.name) || !gTable->chainCount) return -1;
  int bucket = FSFontBucketOf(record.name);
  QSArray b = gTable->buckets[bucket];
  if (!b) return -1;
  // A known name keeps its slot and its ID. The old nodes pointer is overwritten, not freed, so
  // the caller has to deal with that list first.
  if (FSFontRecord *same = FSFontTableFindByName(record.name)) {
    FSFontID id = same->id;
    *same = record;
    same->id = id;
    return id;
  }
  FSFontID result = -1;
  QS_DURING
    QSUns16 slot = 0;
    while (slot < QSArrayCount(b) && QSArrayElem(b, FSFontRecord, slot).id != -1) ++slot;
    if (slot == QSArrayCount(b)) slot = QSArrayAppend(b, nullptr);
    // Taken after the append, which may have moved the array.
    FSFontRecord *r = &QSArrayElem(b, FSFontRecord, slot);
    *r = record;
    r->id = -1;  // unreachable until the ID entry exists
    // If the chain append below raises, this number is simply skipped, and the slot still reads as
    // free.
    FSFontID id = ++gLastID;
    QSArray chain = gTable->chains[FSFontIDHash(id)];
    QSUns16 e = 0;
    while (e < QSArrayCount(chain) && QSArrayElem(chain, FSFontIDEntry, e).index != kFreeIndex) ++e;
    if (e == QSArrayCount(chain)) e = QSArrayAppend(chain, nullptr);
    FSFontIDEntry &entry = QSArrayElem(chain, FSFontIDEntry, e);
    entry.id = id;
    entry.index = slot;
    entry.firstChar = record.name[0];
    // The last step makes the record visible, once its ID entry is complete.
    QSArrayElem(b, FSFontRecord, slot).id = id;
    result = id;
    QS_HANDLER
    result = -1;
  QS_END_HANDLER
  return result;
}

void FSFontTableRemove(FSFontID id) {
  if (!gTable || id == -1 || !gTable->chainCount) return;
  QSArray chain = gTable->chains[FSFontIDHash(id)];
  for (QSUns16 i = 0; chain && i < QSArrayCount(chain); ++i) {
    FSFontIDEntry &e = QSArrayElem(chain, FSFontIDEntry, i);
    if (e.id != id) continue;
    if (FSFontRecord *r = Slot(FSFontBucketOf(&e.firstChar), e.index)) {
      r->id = -1;
      std::memset(r->name, 0, 4);
      // The node list is dropped here, not freed.
      r->nodes = nullptr;
      r->clientData = nullptr;
    }
    e.id = -1;
    // Insertion looks for this mark when it wants an entry to reuse, while lookups go by the ID of
    // -1.
    e.index = kFreeIndex;
    return;
  }
}

QSInt32 FSFontTableEnum(const char *pattern, FSFontEnumProc proc, void *client) {
  if (!proc || !gTable) return 0;
  for (int c = 0; gTable && c < gTable->chainCount; ++c) {
    // The procedure may undefine or define fonts: re-read the chain each step.
    for (QSUns16 i = 0; gTable && gTable->chains[c] && i < QSArrayCount(gTable->chains[c]); ++i) {
      FSFontIDEntry e = QSArrayElem(gTable->chains[c], FSFontIDEntry, i);
      if (e.id == -1) continue;
      FSFontRecord *r = FSFontTableFindByID(e.id);
      if (!r || !FSFontNameMatches(r->name, pattern)) continue;
      FSFontEnumEntry entry;
      entry.id = r->id;
      // The procedure gets a copy, so it can neither change the record nor be left with a pointer
      // that moves.
      std::memcpy(entry.name, r->name, sizeof entry.name);
      if (proc(&entry, client) == 0) return 1;
    }
  }
  return 0;
}

// One backtracking point at the last "*": linear in practice, and the same
// answer as trying the rest of the pattern at every position.
bool FSFontNameMatches(const char *name, const char *pattern) {
  if (!name || !pattern) return false;
  const char *starPattern = nullptr, *starName = nullptr;
  for (;;) {
    if (*pattern == '*') {
      while (*pattern == '*') ++pattern;
      if (*pattern == '\0') return true;
      starPattern = pattern;
      starName = name;
      continue;
    }
    bool ok = false;
    int step = 1;
    if (*pattern == '\0') {
      if (*name == '\0') return true;
    } else if (*pattern == '?') {
      ok = *name != '\0';
    } else if (*pattern == '\\') {
      // A lone backslash at the end of the pattern stands for nothing and matches only the end of
      // the name.
      if (pattern[1] == '\0') {
        if (*name == '\0') return true;
      } else {
        ok = *name == pattern[1];
        step = 2;
      }
    } else {
      ok = *name == *pattern;
    }
    if (ok) {
      pattern += step;
      ++name;
      continue;
    }
    // On a mismatch the last star takes one more character and the rest is tried again. For "abab"
    // against "*ab" the first "ab" leaves name over, the try at 'b' fails, and the try at the
    // second "ab" ends both together.
    if (!starPattern || *starName == '\0') return false;
    name = ++starName;
    pattern = starPattern;
  }
}
