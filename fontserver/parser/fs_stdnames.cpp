// The standard glyph-name list: the names of the standard Latin set in
// byte order, each with the code an encoding gives it.
#include "fs_load_priv.h"
#include "fs_parse_priv.h"

#include <cstring>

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

namespace {
// The engine's standard encoding when the host gave one.
FSStandardNames gHostStandard;
}  // namespace

QSInt32 FSStandardEncodingSet(const char *const *names, QSInt32 count) {
  FSStandardNames built;
  if (FSStandardNamesBuild(names, count, &built) != 0) return -1;
  FSStandardNamesFree(&gHostStandard);
  gHostStandard = built;
  return 0;
}

void FSStandardEncodingForget() { FSStandardNamesFree(&gHostStandard); }

void FSStandardEncodingPut(const char *name, QSInt16 glyph, QSInt16 *encoding) {
  if (!name || !encoding) return;
  if (!gHostStandard.entries) {
    QSInt32 n = 0;
    const FSStdEncodingEntry *std_ = FSStandardEncoding(&n);
    for (QSInt32 i = 0; i < n; ++i)
      if (std::strcmp(std_[i].name, name) == 0) encoding[std_[i].code] = glyph;
    return;
  }
  const FSEncodingEntry *e = gHostStandard.entries;
  const QSInt32 n = gHostStandard.count;
  for (QSInt32 at = LowerBound(e, n, name); at < n && std::strcmp(e[at].name, name) == 0; ++at)
    if (e[at].code >= 0 && e[at].code < 256) encoding[e[at].code] = glyph;
}

void FSStandardEncodingEach(void (*each)(const char *name, QSInt32 code, void *data), void *data) {
  if (!gHostStandard.entries) {
    QSInt32 n = 0;
    const FSStdEncodingEntry *std_ = FSStandardEncoding(&n);
    for (QSInt32 i = 0; i < n; ++i) each(std_[i].name, std_[i].code, data);
    return;
  }
  for (QSInt32 i = 0; i < gHostStandard.count; ++i)
    if (gHostStandard.entries[i].code >= 0 && gHostStandard.entries[i].code < 256)
      each(gHostStandard.entries[i].name, gHostStandard.entries[i].code, data);
}
