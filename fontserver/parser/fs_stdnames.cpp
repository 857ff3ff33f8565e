// The standard glyph-name list: the names of the standard Latin set in
// byte order, each with the code an encoding gives it.
#include <cstring>

#include "fs_load.h"

namespace {

const char *const kNames[] = {
#include "fs_stdnames.inc"
};
constexpr QSInt32 kCount = (QSInt32)(sizeof kNames / sizeof kNames[0]);

// The first entry whose name is not below the given one.
QSInt32 LowerBound(const FSEncodingEntry *e, QSInt32 n, const char *name) {
  QSInt32 lo = 0, hi = n;
  while (lo < hi) {
    QSInt32 mid = lo + (hi - lo) / 2;
    if (std::strcmp(e[mid].name, name) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

const char *const *FSStandardNameList(QSInt32 *count) {
  if (count) *count = kCount;
  return kNames;
}

QSInt32 FSStandardNamesBuild(const char *const *names, QSInt32 count, FSStandardNames *out) {
  if (!out) return -1;
  out->entries = nullptr;
  out->count = 0;
  if (count < 0 || count > 256 || (count > 0 && !names)) return -1;
  // Room for every name once and every code a second time.
  auto *e = static_cast<FSEncodingEntry *>(FSCalloc((QSUns32)(kCount + count), sizeof(FSEncodingEntry)));
  if (!e) return -1;
  QSInt32 n = kCount;
  for (QSInt32 i = 0; i < kCount; ++i) e[i] = FSEncodingEntry{kNames[i], -1};
  for (QSInt32 code = 0; code < count; ++code) {
    const char *name = names[code];
    if (!name) continue;
    QSInt32 at = LowerBound(e, n, name);
    if (at >= n || std::strcmp(e[at].name, name) != 0) continue;  // not a standard name
    if (e[at].code == -1) {
      e[at].code = code;
      continue;
    }
    // A second code for the same name: a duplicate entry after the others.
    QSInt32 end = at;
    while (end < n && std::strcmp(e[end].name, name) == 0) ++end;
    std::memmove(e + end + 1, e + end, sizeof(FSEncodingEntry) * (size_t)(n - end));
    e[end] = FSEncodingEntry{e[at].name, code};
    ++n;
  }
  out->entries = e;
  out->count = n;
  return 0;
}

void FSStandardNamesFree(FSStandardNames *list) {
  if (!list) return;
  FSFree(list->entries);
  list->entries = nullptr;
  list->count = 0;
}
