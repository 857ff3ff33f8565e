// Helpers shared by the navigation sources (transitions, destinations,
// actions, threads, bookmarks, annotations and object copy).
#ifndef NAV_PRIV_H
#define NAV_PRIV_H

#include "lym_obj.h"

// A number as 16.16: integers scaled and saturated, fixed numbers as they
// are; false for anything else.
bool PDReadFixedNumber(LymObj value, QSFixed *out);
// An identity for visit sets and maps: stored objects by id, generation
// and kind (direct or indirect), as LymObjEqual tells them apart.
unsigned long long PDObjIdentity(LymObj obj);

// The copy rule of text getters: 0 (buffer untouched) when the value is
// not a string; with no buffer the full length; else at most size - 1
// bytes and a zero, answering the bytes copied (0 for size < 1).
QSInt32 PDCopyStringBytes(LymObj string, char *buffer, QSInt32 size);

#endif
