// Shared between the recording port and the pattern cell built on it.
#ifndef DEVICES_RECORD_PRIV_H
#define DEVICES_RECORD_PRIV_H

#include "gport_record.h"

struct GPortRecorder {
  GPort base;
  GPortRecordSink *sink;
};

// The recorder's operation table (Destroy is the base destruction).
const GPortProcs *GPortRecorderProcs();
void GPortRecorderConstruct(GPortRecorder *r, const GPortProcs *procs, const GPortAllocator *alloc, QSInt32 kind,
                            GPortRecordSink *sink);
// Copies the cell's whole list into out (length bytes) without moving its
// stream position.
void GPortPatternCellReadAll(GPort *cell, uint8_t *out);

// Whether two cells have the same geometry, flags and list.
bool GPortPatternCellSame(GPort *a, GPort *b);

// Writes a SetPattern record (opcode 41) of source onto the recorder.
void GPortRecordSetPattern(GPort *recorder, void *source, const void *matrix, QSInt32 form);

#endif
