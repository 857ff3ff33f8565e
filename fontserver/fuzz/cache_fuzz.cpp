// Random traffic through the font server's caches under small budgets:
// instances, glyph bitmaps, charstrings, loaded fonts held by users,
// scratch buffers, budget changes and purges from the allocator. Every
// byte handed back is checked against what was stored, and the heaps are
// walked after every step.
// Input: two budget bytes, then one operation per three bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cache/fs_caches_priv.h"
#include "cache/fs_keyed_priv.h"
#include "qs_mem.h"

namespace {

// Mixes who stored a byte with its position and cuts the sum to 8 bits, so a reader can work out
// the expected byte again and no copy has to be kept. Pattern(5, 1, 2) is 65 + 7 + 2 = 74.
unsigned char Pattern(QSInt32 a, QSInt32 b, QSInt32 i) { return (unsigned char)(a * 13 + b * 7 + i); }

// Calls abort directly instead of assert, so the checks still work in a build with NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

// Stands for one use of a font, given back with FSFontDataDone. The key is 1000 plus the value put
// in encoding[0], so the font can be checked against its key alone.
struct Held {
  FSFontData *font;
  QSUns32 key;
};

// The entry's own code gives the expected width and bytes. Code 80, for example, must have width
// 0. Where the byte count is 0, the data pointer must be null.
void CheckGlyph(const FSGlyphEntry *e) {
  const FSGlyphHandle *bm = e->bitmap;
  Check(bm && bm->width == e->code % 40 && bm->height == 7);
  QSInt32 n = FSGlyphBitmapBytes(bm->width, bm->height);
  Check(n == 0 ? bm->data == nullptr : bm->data != nullptr);
  for (QSInt32 i = 0; i < n; ++i) Check(bm->data[i] == Pattern(e->code, 1, i));
}

void CheckHeaps() {
  if (FSHeap *h = FSGlyphMemGetState().heap) Check(FSHeapCheck(h) == 1);
  if (FSHeap *h = FSCharstringCacheHeap()) Check(FSHeapCheck(h) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  FSMemSettings settings{nullptr, nullptr, 1000 + data[0] * 600, data[1] * 200, 12288};
  FSSetGlyphSink(&settings);
  if (FSCachesStart() != 0) {
    FSCachesStop();
    return 0;
  }
  FSKeyedCacheStart();
  QSInt32 slot = -1;
  FSKeyedCacheOpen(&slot, 4000, 1, 0, 20, 0, 0, 0, 0);
  std::vector<FSInstanceEntry *> instances;  // each holds one use
  std::vector<Held> held;                    // fonts a user holds
  // Only the addresses matter here: they are four distinct owners picked by x & 3. The same number
  // goes into the pattern, so a word returned for the wrong owner shows in its bytes.
  int owners[4];
  for (size_t at = 2; at + 3 <= size; at += 3) {
    const uint8_t op = data[at], x = data[at + 1], y = data[at + 2];
    switch (op % 12) {
      case 0: {
        if (instances.size() < 8) {
          const QSFixed m[4] = {0x10000 + x * 40, 0, 0, 0x10000};
          if (FSInstanceEntry *e = FSInstanceAcquire(1 + y % 3, m, 1 + x % 5, y % 2, 0, nullptr))
            instances.push_back(e);
        }
        break;
      }
      case 1:
        if (!instances.empty()) {
          FSInstanceDone(instances.back());
          instances.pop_back();
        }
        break;
      case 2: {
        if (instances.empty()) break;
        FSInstanceEntry *inst = instances[x % instances.size()];
        QSInt32 code = y;
        if (FSGlyphEntry *e = FSGlyphCacheFind(inst, code, 0)) {
          CheckGlyph(e);
          break;
        }
        FSGlyphBuffer buf{};
        FSGlyphBufferBegin(&buf);
        // With no handle the case ends without FSGlyphBufferEnd. Past this line, both ways out
        // call it.
        if (!buf.handle) break;
        FSGlyphBuildResult r{code % 40, 7, 0};
        QSInt32 n = FSGlyphBitmapBytes(r.width, r.height);
        if (n > buf.size) {
          FSGlyphBufferEnd(&buf);
          break;
        }
        for (QSInt32 i = 0; i < n; ++i) static_cast<unsigned char *>(buf.data)[i] = Pattern(code, 1, i);
        FSGlyphMetricsRec m{(x - 128) << 12, 0, 0, 0};
        FSGlyphHandle *left = nullptr;
        if (FSGlyphEntry *e = FSGlyphBufferKeep(&buf, inst, code, 0, &m, &r, &left)) CheckGlyph(e);
        // FSGlyphBufferKeep can hand a handle back through left, and it is then freed here.
        if (left) FSGlyphMemFreeHandle(left);
        FSGlyphBufferEnd(&buf);
        break;
      }
      case 3: {
        // The length carries y in its remainder: x = 3 and y = 13 give 24 + 5 = 29, and 29 % 8 is
        // 5 again. A later lookup can thus check the length of a word stored under another x.
        QSInt32 n = x * 8 + y % 8;
        // The spare byte keeps bytes.data() usable when n is 0.
        std::vector<unsigned char> bytes((size_t)n + 1);
        for (QSInt32 i = 0; i < n; ++i) bytes[(size_t)i] = Pattern(y, x & 3, i);
        // A word already kept answers its first bytes, of their own length.
        if (const unsigned char *s = FSCharstringCacheAdd(&owners[x & 3], y, bytes.data(), n)) {
          QSInt32 kept = -1;
          Check(FSCharstringCacheFind(&owners[x & 3], y, &kept) == s && kept % 8 == y % 8);
          for (QSInt32 i = 0; i < kept; ++i) Check(s[i] == Pattern(y, x & 3, i));
        }
        break;
      }
      case 4: {
        QSInt32 n = -1;
        if (const unsigned char *s = FSCharstringCacheFind(&owners[x & 3], y, &n)) {
          Check(n % 8 == y % 8);
          for (QSInt32 i = 0; i < n; ++i) Check(s[i] == Pattern(y, x & 3, i));
        }
        break;
      }
      case 5: {
        FSFontData *f = nullptr;
        if (FSFontDataCreate(&f) != 0) break;
        f->encoding[0] = (QSInt16)x;
        QSUns32 key = 1000 + x;
        FSFontCacheEntry *e = FSFontCacheInsert(f, 0, 0, key, y & 1);
        // No entry, or an entry with a different font, means this font was not taken in, so it is
        // released here. The same x gives the same key, so duplicates do occur.
        if (!e || e->font != f) {
          FSFontDataRelease(&f);
          break;
        }
        if (y & 2) {
          // The extra use must keep the font alive through later purges, which the check after
          // each step relies on.
          FSFontDataUse(f);
          held.push_back({f, key});
        }
        break;
      }
      case 6:
        if (!held.empty()) {
          // Copied out first, because the erase below removes the element.
          Held h = held[x % held.size()];
          held.erase(held.begin() + (long)(x % held.size()));
          Check(h.font->encoding[0] == (QSInt16)(h.key - 1000));
          FSFontDataDone(h.font);
        }
        break;
      case 7: QSMemPurge(x & 1 ? 0 : -1); break;
      case 8: FSGlyphCachePurgeClient(x * 4, y * 64); break;
      case 9:
        if (x & 1)
          FSInstanceCachePurge(y & 1);
        else
          FSFontCachePurge(y & 1);
        break;
      case 10: FSGlyphMemorySetBudget(1000 + x * 600); break;
      case 11: {
        std::vector<unsigned char> rec((size_t)(1 + y * 8), (unsigned char)x);
        void *stored = nullptr;
        if (FSKeyedCacheFind(slot, (QSInt16)x, nullptr, nullptr, &stored) == 0) {
          // A stored record may come from an earlier step with another y and so another length.
          // Only its first byte is compared, which exists because a record has at least 1 + 0 * 8
          // bytes.
          Check(static_cast<unsigned char *>(stored)[0] == (unsigned char)x);
        } else if (FSKeyedCacheAdd(slot, rec.data(), (QSInt16)x, (QSInt32)rec.size(), &stored) == 0) {
          Check(std::memcmp(stored, rec.data(), rec.size()) == 0);
        }
        break;
      }
    }
    for (const Held &h : held) Check(h.font->encoding[0] == (QSInt16)(h.key - 1000));
    CheckHeaps();
  }
  for (FSInstanceEntry *e : instances) FSInstanceDone(e);
  // Instances are given back before the caches stop, but held fonts are read and given back
  // afterwards: a font in use has to outlive the cache it came from.
  FSCachesStop();
  for (const Held &h : held) {
    Check(h.font->encoding[0] == (QSInt16)(h.key - 1000));
    FSFontDataDone(h.font);
  }
  FSKeyedCacheStop();
  return 0;
}
