// Records that begin with their byte count (`size`), shared with plug-ins
// and callers built against other versions: such a record may be shorter
// than ours, and a field its size does not cover whole is never read.
#ifndef QS_RECORD_H
#define QS_RECORD_H

#include <stddef.h>

// Whether the record carries `field` whole. A negative size covers nothing.
#define QSSizeCovers(rec, Type, field) \
  ((long long)(rec)->size >= (long long)(offsetof(Type, field) + sizeof(((Type *)0)->field)))

#ifdef __cplusplus
#include <cstring>

// Procedure records that a higher layer registers with a lower one: a
// `size` field, then procedures only. Resolving fills `out` with the
// defaults, then takes every slot that `given` covers whole and fills (null
// given: the defaults alone).
template <class Rec>
void QSResolveProcRecord(Rec &out, const Rec &defaults, const Rec *given) {
  out = defaults;
  if (!given) return;
  using Slot = void (*)(void);
  constexpr size_t first = offsetof(Rec, size) + sizeof(given->size);
  constexpr size_t start = (first + alignof(Slot) - 1) / alignof(Slot) * alignof(Slot);
  static_assert((sizeof(Rec) - start) % sizeof(Slot) == 0, "a procedure record holds only procedures");
  for (size_t at = start; at + sizeof(Slot) <= sizeof(Rec) && at + sizeof(Slot) <= given->size; at += sizeof(Slot)) {
    Slot slot;
    std::memcpy(&slot, reinterpret_cast<const char *>(given) + at, sizeof slot);
    if (slot) std::memcpy(reinterpret_cast<char *>(&out) + at, &slot, sizeof slot);
  }
}

// Registers `given` (null, or a record too short for its size field,
// withdraws) and resolves it; answers the record registered before.
template <class Rec>
const Rec *QSRegisterProcRecord(const Rec *&registered, Rec &resolved, const Rec &defaults, const Rec *given) {
  const Rec *old = registered;
  if (given && given->size < sizeof(given->size)) given = nullptr;
  registered = given;
  QSResolveProcRecord(resolved, defaults, given);
  return old;
}

// One registration slot: the record registered (kept by pointer) and its
// resolved form, whose every procedure can be called.
template <class Rec>
class QSProcRegistration {
 public:
  explicit QSProcRegistration(const Rec &defaults) : defaults_(defaults), resolved_(defaults) {}
  const Rec *Register(const Rec *given) { return QSRegisterProcRecord(registered_, resolved_, defaults_, given); }
  const Rec &InForce() const { return resolved_; }

 private:
  const Rec &defaults_;
  const Rec *registered_ = nullptr;
  Rec resolved_;
};
#endif

#endif
