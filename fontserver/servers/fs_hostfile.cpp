// The font-file procedures the host hands the font servers.
#include "fs_hostfile_priv.h"

#include <string>
#include <vector>

#include "core/fs_shims_priv.h"
#include "qs_resource.h"

namespace {

// Runs a file operation; false when it raised.
template <class Body>
bool FileOp(Body &&body) {
  return FSTrap<bool>(
      [&] {
        body();
        return true;
      },
      false);
}

QSInt32 WriteAll(QSFile file, const void *data, QSInt32 length) {
  // Null data counts as written, whatever the length.
  if (!data) return 1;
  if (!file || length < 0) return 0;
  QSInt32 written = 0;
  if (!FileOp([&] { written = QSFileWrite(file, data, length); })) return 0;
  return written == length ? 1 : 0;
}

// ---- PFB writer ----
struct PFBWriter {
  QSInt32 lengthPos = -1;  // of the open binary segment's length field
  // The total over all binary segments merged so far; PatchLength writes it.
  QSInt32 length = 0;
};
PFBWriter gWriter;

// Only forgets the segment; its header in the file stays as written.
void DropOpenSegment() { gWriter = PFBWriter{}; }

void PutLE32(unsigned char *p, QSInt32 v) {
  // Least significant byte first: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)((QSUns32)v >> (8 * i));
}

// Writes the open binary segment's length into its header.
bool PatchLength(QSFile file) {
  const QSInt32 p = gWriter.lengthPos, n = gWriter.length;
  // A field position of 2 means the segment starts the file. That is refused, as is a total of
  // zero.
  if (n <= 0 || p == 2) return false;
  return FileOp([&] {
    // Remembered so that writing goes on where it stood after the patch.
    const QSInt32 here = QSFileGetPos(file);
    unsigned char header[6];
    QSFileSetPos(file, p - 2);
    // The header is read back to make sure a binary segment starts there before its length is
    // overwritten, so the file must be readable as well. The raise leaves the trap as false.
    if (QSFileRead(file, header, 6) != 6 || header[0] != 0x80 || header[1] != FSSegBinary) FSRaise(-1);
    unsigned char len[4];
    PutLE32(len, n);
    QSFileSetPos(file, p);
    QSFileWrite(file, len, 4);
    QSFileSetPos(file, here);
  });
}

QSInt32 StartSegment(QSFile file, QSInt32 kind, QSInt32 n) {
  // A segment of another kind ends the run of binary ones; only now is its total length known.
  if (kind != FSSegBinary && gWriter.lengthPos >= 0) {
    if (!PatchLength(file)) return 0;
    DropOpenSegment();
  }
  unsigned char header[6] = {0x80, (unsigned char)kind, 0, 0, 0, 0};
  switch (kind) {
    case FSSegText: PutLE32(header + 2, n); return WriteAll(file, header, 6);
    // The end marker is two bytes and carries no length.
    case FSSegEnd: return WriteAll(file, header, 2);
    case FSSegBinary: {
      // A further binary segment writes no header. Segments of 100 and 50 bytes share one header
      // that first says 100 and is patched to 150 when the next text or end segment starts.
      if (gWriter.lengthPos >= 0) {
        gWriter.length += n;
        return 1;
      }
      QSInt32 pos = 0;
      if (!FileOp([&] { pos = QSFileGetPos(file); })) return 0;
      PutLE32(header + 2, n);
      if (!WriteAll(file, header, 6)) return 0;
      gWriter.lengthPos = pos + 2;
      gWriter.length = n;
      return 1;
    }
    default: return 0;
  }
}

// ---- PFB reader ----
struct PFBReader {
  QSInt32 type = 0;
  // Bytes of the current segment not yet handed out; at 0 the next read expects a header.
  QSInt32 left = 0;
};
PFBReader gReader;

QSInt32 ReadSome(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count) {
  // One call gives at most the rest of the segment, the caller's capacity or 65535 bytes,
  // whichever is least.
  QSInt32 want = gReader.left < capacity ? gReader.left : capacity;
  if (want > 0xFFFF) want = 0xFFFF;
  QSInt32 got = 0;
  if (want <= 0 || !FileOp([&] { got = QSFileRead(file, buffer, want); }) || got <= 0) {
    // A failed or empty read resets the reader, so the next call looks for a header again.
    gReader = PFBReader{};
    return 0;
  }
  *count = got;
  gReader.left -= got;
  return 1;
}

// ---- Windows glyph names ----
std::vector<std::string> *gWinNames = nullptr;

}  // namespace

extern "C" QSInt32 QSCALL TTWriteSeg(QSFile file, QSInt32, const void *data, QSInt32 length) {
  return WriteAll(file, data, length);
}

extern "C" QSInt32 QSCALL FSPFBWriteSeg(QSFile file, QSInt32 kind, const void *data, QSInt32 length) {
  QSInt32 ok = 0;
  // With data the kind is not looked at: the segment must have been started by an earlier call
  // without data.
  if (data) {
    ok = WriteAll(file, data, length);
  } else if (!file && kind == 0 && length == 0) {
    DropOpenSegment();
    return 1;
  } else if (file && length >= 0) {
    ok = StartSegment(file, kind, length);
  }
  if (!ok) DropOpenSegment();
  return ok;
}

extern "C" QSInt32 QSCALL FSPFBReadSeg(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count,
                                       QSInt32 *headerBytes, QSInt32 *type) {
  // Outputs the caller left out point here, so the code below can store without testing each one.
  QSInt32 scratch[3];
  if (!count) count = &scratch[0];
  if (!headerBytes) headerBytes = &scratch[1];
  if (!type) type = &scratch[2];
  *count = 0;
  // A call without a file, buffer or capacity also serves to reset the reader before another file
  // is read.
  if (!file || !buffer || capacity <= 0) {
    gReader = PFBReader{};
    return 0;
  }
  *headerBytes = 0;
  *type = gReader.type;
  // Still inside a segment, so headerBytes stays 0. With a large buffer, a segment of 100000 bytes
  // comes as 65535 bytes with headerBytes 6, then 34465 with 0.
  if (gReader.left > 0) return ReadSome(file, buffer, capacity, count);
  unsigned char header[6];
  QSInt32 got = 0;
  // The end marker, an unknown kind and a short header all end the reading in the same way.
  if (!FileOp([&] { got = QSFileRead(file, header, 6); }) || got != 6 || header[0] != 0x80 || header[1] >= FSSegEnd ||
      header[1] == 0) {
    gReader = PFBReader{};
    return 0;
  }
  const QSUns32 n =
      (QSUns32)header[2] | ((QSUns32)header[3] << 8) | ((QSUns32)header[4] << 16) | ((QSUns32)header[5] << 24);
  if (n == 0 || n > 0x7FFFFFFF) {  // an empty or absurd segment ends the file
    gReader = PFBReader{};
    return 0;
  }
  gReader.type = header[1];
  gReader.left = (QSInt32)n;
  *type = gReader.type;
  if (!ReadSome(file, buffer, capacity, count)) return 0;
  *headerBytes = 6;
  return 1;
}

// The file is read as a plain run of bytes, reported as type 1 with no headers; no state is kept
// between calls.
extern "C" QSInt32 QSCALL FSCIDReadChunk(QSFile file, void *buffer, QSInt32 capacity, QSInt32 *count,
                                         QSInt32 *headerBytes, QSInt32 *type) {
  if (!file || !buffer || capacity <= 0 || !count) return 0;
  if (headerBytes) *headerBytes = 0;
  if (type) *type = 1;
  if (capacity > 0xFFFF) capacity = 0xFFFF;
  QSInt32 got = 0;
  if (!FileOp([&] { got = QSFileRead(file, buffer, capacity); })) got = 0;
  *count = got > 0 ? got : 0;
  return got > 0 ? 1 : 0;
}

QSInt32 FSFileReadAt(QSFile file, QSInt32 position, void *buffer, QSInt32 length) {
  if (!file || length < 0 || (length > 0 && !buffer) || position < -1) return -1;
  QSInt32 got = 0;
  const bool ok = FileOp([&] {
    if (position != -1) QSFileSetPos(file, position);
    // A length of 0 still sets the position and succeeds without reading.
    got = length ? QSFileRead(file, buffer, length) : 0;
  });
  return ok && got == length ? 0 : -1;
}

QSInt32 FSFileReadNew(QSFile file, QSInt32 position, void **out, QSInt32 length) {
  if (!out) return -1;
  *out = nullptr;
  if (length < 0 || length > 0xFFFF) return -1;
  // One byte is allocated for a length of 0, so that *out is not null after success.
  void *block = FSCalloc(1, (QSUns32)(length ? length : 1));
  if (!block) return -1;
  if (FSFileReadAt(file, position, block, length) != 0) {
    FSFree(block);
    return -1;
  }
  *out = block;
  return 0;
}

const char *FSWinGlyphNameOfCode(QSInt32 code) {
  if (code == 1) return "dotlessi";
  if (code == 2) return "caron";
  if (code < 0 || code > 255) return nullptr;
  // The table is built at the first request and kept; the returned names point into it.
  if (!gWinNames) {
    // The host encoding's vector: 256 lines, a glyph name or nothing each.
    QSInt32 size = 0;
    char *text = static_cast<char *>(QSLoadProgramResource(QSResHostEncoding, &size));
    if (!text) return nullptr;
    auto *names = new (std::nothrow) std::vector<std::string>(256);
    if (names) {
      QSInt32 pos = 0;
      // If the text ends before 256 lines, the remaining codes keep empty names and are answered
      // with null.
      for (int c = 0; c < 256 && pos < size; ++c) {
        QSInt32 end = pos;
        while (end < size && text[end] != '\n') ++end;
        (*names)[(size_t)c].assign(text + pos, (size_t)(end - pos));
        pos = end + 1;
      }
    }
    // The names are copies, so the text can be released whether or not the table could be
    // allocated.
    QSFreeResourceData(text);
    if (!names) return nullptr;
    gWinNames = names;
  }
  const std::string &name = (*gWinNames)[(size_t)code];
  return name.empty() ? nullptr : name.c_str();
}
