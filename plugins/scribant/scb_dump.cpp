// The page dump: the page's image as a small raw raster file for the
// recognition server, with the extraction status dialog's progress.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "scb_recognize.h"
#include "scribant.h"

namespace {

// Writes a page's image to a file as a header, a palette for the palette type, and then the rows
// as ReadPDF delivers them. WritePageImageDump opens the file and the reader, copies rows until
// the reader reports its end, and closes both before it settles the result. Numbers go out low
// byte first, whatever the machine's own order. If a step fails once the file is open, the file is
// deleted.
void Put16(unsigned char *at, QSUns32 v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char *at, QSUns32 v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

QSInt32 ShowStatus(QSInt16 show, QSUns16 value) {
  const ScribantPlatform &p = ScribantCurrentPlatform();
  return p.showStatus ? p.showStatus(show, value) : 0;
}

}  // namespace

// Packs a resolution as 16.16 fixed point: 72.5 gives 72 * 65536 + 32767 = 4751359. Scaling the
// fraction by 65535 keeps it from carrying into the whole part. The negated test sends NaN to 0 as
// well.
QSUns32 ScbDumpResolution(double dpi) {
  if (!(dpi > 0)) return 0;
  if (dpi >= 65536) return 0xFFFFFFFFu;
  const double whole = std::floor(dpi);
  return static_cast<QSUns32>(whole) * 65536u + static_cast<QSUns32>((dpi - whole) * 65535);
}

QSInt16 WritePageImageDump(const char *path, PDPage page, QSInt16 *cancelled) {
  const ScribantPlatform &platform = ScribantCurrentPlatform();
  if (platform.escapePressed) platform.escapePressed();
  if (cancelled) *cancelled = 0;
  FILE *file = path ? std::fopen(path, "wb") : nullptr;
  if (!file) return 0;
  ShowStatus(1, 0);

  PDReadContext context;
  std::memset(&context, 0, sizeof context);
  context.page = page;
  bool opened = false, ok = false;
  unsigned char *row = nullptr;
  // Raised errors come back as a code, so the closing and freeing below still run.
  const QSErrorCode raised = QSPlugInTry([&] {
    if (OpenPDF(&context) != 0) return;
    opened = true;
    QSUns16 type = 0, bits = 8, samples = 1;
    QSInt32 rowBytes = context.width;
    switch (context.kind) {
      case 1: type = 0, bits = 1, rowBytes = (context.width + 7) / 8; break;
      case 2: type = 1; break;
      case 3: type = 2; break;
      case 4: type = 3, samples = 3, rowBytes = context.width * 3; break;
      default: return;
    }
    unsigned char header[kDumpHeaderSize] = {};
    Put16(header, type);
    Put16(header + 2, bits);
    Put16(header + 4, context.height);
    Put16(header + 6, context.width);
    Put16(header + 8, samples);
    Put32(header + 10, ScbDumpResolution(context.hRes));
    Put32(header + 14, ScbDumpResolution(context.vRes));
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) return;
    if (type == 2 &&
        (std::fwrite(context.red, 1, 256, file) != 256 || std::fwrite(context.green, 1, 256, file) != 256 ||
         std::fwrite(context.blue, 1, 256, file) != 256))
      return;
    if (rowBytes > 65535 || rowBytes <= 0) return;
    row = new (std::nothrow) unsigned char[static_cast<size_t>(rowBytes)];
    if (!row) return;
    const QSInt32 height = context.height;
    // A height of 1000 gives a step of 50 rows, one update for every 5 percent. Small heights are
    // held to a step of 1, as due is worked out by dividing by it.
    const QSInt32 step = height / 20 > 0 ? height / 20 : 1;
    QSInt32 due = step;
    // When palette entry 0 is black the bits are turned over, so black is written as 1.
    const bool invert = type == 0 && context.red[0] == 0;
    for (QSInt32 n = 1;; ++n) {
      const QSInt32 status = ReadPDF(&context, row);
      if (status == kReadEnd) {
        ok = true;
        return;
      }
      if (status != 0) return;
      if (invert)
        for (QSInt32 i = 0; i < rowBytes; ++i) row[i] = static_cast<unsigned char>(~row[i]);
      if (std::fwrite(row, 1, static_cast<size_t>(rowBytes), file) != static_cast<size_t>(rowBytes)) return;
      if (n >= due && height > 0) {
        ShowStatus(1, static_cast<QSUns16>(static_cast<long long>(n) * 100 / height));
        due = (n / step + 1) * step;
      }
    }
  });
  if (raised) ok = false;
  // Buffered bytes may not reach the disk until the close, so its result counts too.
  if (std::fclose(file) != 0) ok = false;
  if (opened) {
    // Short image data also ends the row loop with kReadEnd, which looks like success there.
    // ClosePDF compares the bytes delivered with those expected and tells the two apart.
    QSInt32 closed = 0;
    if (QSPlugInTry([&] { closed = ClosePDF(&context); }) || closed != 0) ok = false;
  }
  if (ok) ShowStatus(1, 100);
  delete[] row;
  if (!ok) {
    if (platform.deleteFile)
      platform.deleteFile(path);
    else
      std::remove(path);
  }
  ShowStatus(0, 0);
  return ok ? 1 : 0;
}
