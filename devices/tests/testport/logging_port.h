// A port kind for tests: every operation writes one short line of text
// (operation, arguments, colours, path points), so that a test compares a
// drawing with a readable transcript, e.g.
//   MoveTo 1 2
//   CurveTo 1 2 3 4 5 6.5
//   SetColor rgb 1 0 0.5
//   Fill
// Numbers are 16.16 values printed as decimals (at most 4 places).
#ifndef LOGGING_PORT_H
#define LOGGING_PORT_H

#include <string>
#include <vector>

#include "gport.h"

enum { GPortKindLogging = 100 };

// alloc null: the C heap. The port keeps a sticky error flag (SetError
// sets it, CheckError answers and clears it) and answers ResumeBatch with
// the value set by LoggingPortSetResumeAnswer (true at first).
GPort *LoggingPortCreate(const GPortAllocator *alloc = nullptr, GPortDestroyHook hook = nullptr);
const std::vector<std::string> &LoggingPortLines(GPort *port);
std::string LoggingPortTranscript(GPort *port);  // lines joined by '\n'
void LoggingPortClear(GPort *port);
void LoggingPortSetResumeAnswer(GPort *port, bool answer);
// With detail on, lines also carry what a short line leaves out: a hash
// of image samples, decode, palette and space records, comment bytes, the
// nodes of a mask chain, and a pattern cell's geometry and list.
void LoggingPortSetDetail(GPort *port, bool detail);
// From now on the port answers as a rendering port: kind 0, GPortGetMatrix
// with the matrix given (16.16 form, identity for null; or the float form),
// which follows ConcatMatrix, GSave and GRestore, and GPortFillRegion logged
// as "FillRegion left top right bottom".
void LoggingPortPoseAsRendering(GPort *port, const GPortMatrix *fixedForm, const GPortFloatMatrix *floatForm = nullptr);
// The allocator of LoggingPortCreate(nullptr).
const GPortAllocator *LoggingPortHeap();

#endif
