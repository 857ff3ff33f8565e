// Pieces shared by the file-syntax and PostScript object writers.
#ifndef OBJ_WRITE_PRIV_H
#define OBJ_WRITE_PRIV_H

#include <string>

#include "obj_priv.h"
#include "qs_stream.h"

#define LymCopyBufferMax 4096
#define LymSpareBufferSize 1024
// Values one PostScript-form write may visit; shared references could
// otherwise expand a small hostile file without bound.
#define LymWriteMaxVisits 4000000

// A copy buffer of min(count, 4,096) bytes (4,096 for an unknown count),
// or the spare buffer when memory is short; QSErrArrayNoMemory when that is in
// use too.
class LymCopyBuffer {
 public:
  explicit LymCopyBuffer(QSInt32 count);
  ~LymCopyBuffer();
  unsigned char *data() const { return data_; }
  QSInt32 size() const { return size_; }
  LymCopyBuffer(const LymCopyBuffer &) = delete;
  LymCopyBuffer &operator=(const LymCopyBuffer &) = delete;

 private:
  unsigned char *data_ = nullptr;
  QSInt32 size_ = 0;
  bool spare_ = false;
};

// Writes a fixed number and a space with five decimals, enough for the
// text to read back as the same 16.16 value; whole values are written as
// integers.
void LymWriteFixedSpace(QSStream s, QSFixed value);
// A real as text: the file's decimal when the tag holds one, else as
// LymWriteFixedSpace writes the 16.16 value.
std::string LymRealText(QSFixed value, QSUns32 tag);
void LymWriteRealSpace(QSStream s, QSFixed value, QSUns32 tag);

// Copies count bytes (all of them for a negative count) from src to dst;
// data that end early raise LymErrWriteDataShort unless the count is unknown.
void LymCopyStreamData(QSStream src, QSStream dst, QSInt32 count);

// Opens the encode filters that the Filter of a stream (or of a stream
// dictionary) names over `below`, with the given encoding parameters, else
// the dictionary's EncodeParms; a filter without an encoder, or an encoder
// that refuses its parameters, raises FilterErrUnknown.
QSStream LymStreamOpenEncoders(QSStream below, LymObj streamOrDict, LymObj encodeParms);

// Finishes every layer from top down to, not including, stop, and
// checks what they wrote: a failing layer raises QSErrShortWrite. The layers
// are then closed; stop and what lies below stay open.
void LymFinishLayers(QSStream top, QSStream stop);
// Closes the layers from top down to stop after a failure; errors are
// swallowed and stop stays open.
void LymAbandonLayers(QSStream top, QSStream stop);

#endif
