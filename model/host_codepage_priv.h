// Conversion through a code page on the platform: UTF-16 units to host
// bytes and back. size 0 answers the length needed; never writes past size.
#ifndef HOST_CODEPAGE_PRIV_H
#define HOST_CODEPAGE_PRIV_H

#include "qs_types.h"

QSInt32 PDPlatWideToHost(QSUns32 codePage, const QSUns16 *units, QSInt32 count, char *dst, QSInt32 size);
QSInt32 PDPlatHostToWide(QSUns32 codePage, const char *src, QSInt32 n, QSUns16 *dst, QSInt32 size);

#endif
