// Program resources by row number.
#include "qs_resource.h"

#include <string.h>

#include "qs_mem.h"
#include "resource_table_priv.h"

namespace {

// Hands out heap copies of resources addressed by row number. A row gives the type and name to
// look up; for the library the name is a prefix that the caller's suffix completes. The look-up
// itself is the platform's part, which copies what it finds through QSResourceCopy. The caller
// owns the copy and returns it with QSFreeResourceData.
struct Row {
  const char *type;
  const char *name;
};

// The position in the table is the row number callers pass, so reordering or inserting rows
// changes what they get.
const Row kProgramRows[QSResProgramRows] = {
    {"GLYPHDATA", "glyphPDFDocEncoding"},
    {"GLYPHDATA", "glyphMacRomanString"},
    {"GLYPHDATA", "glyphMacExpertString"},
    {"GLYPHDATA", "glyphEncodeString"},
    {"GLYPHDATA", "glyphStdEncodingString"},
    {"GLYPHDATA", "glyphHostEncoding"},
    {"RCDATA", "Courier"},
    {"RCDATA", "Courier-Oblique"},
    {"RCDATA", "Courier-Bold"},
    {"RCDATA", "Courier-BoldOblique"},
    {"RCDATA", "Helvetica"},
    {"RCDATA", "Helvetica-Oblique"},
    {"RCDATA", "Helvetica-Bold"},
    {"RCDATA", "Helvetica-BoldOblique"},
    {"RCDATA", "Times-Roman"},
    {"RCDATA", "Times-Italic"},
    {"RCDATA", "Times-Bold"},
    {"RCDATA", "Times-BoldItalic"},
    {"RCDATA", "Symbol"},
    {"RCDATA", "ZapfDingbats"},
    {"GLYPHRES", "glyphNameStringList"},
    {"GLYPHRES", "hostExpertEncoding"},
    {"GLYPHRES", "pdfDocEncoding"},
    {"TEXT", "psHeader"},
    {"RCDATA", "KQTEncInfo"},
    {"GLYPHDATA", "glyphFullStdEncoding"},
    {"GLYPHDATA", "glyphExpertEncoding"},
};

const Row kLibraryRows[QSLibResRows] = {
    {"CMAPDATA", "CMAP_"}, {"CHARTYPEDATA", "CHARTYPE_"}, {"FONTPROPDATA", "OS2"},
    {"TEXT", "CJKNormal"}, {"TEXT", "CJKBold"},           {"TEXT", "CJKOblique"},
};

// Longest resource name the library is asked for (prefix and suffix).
constexpr size_t kMaxName = 256;

}  // namespace

void *QSResourceCopy(const void *data, size_t size, QSInt32 *outSize) {
  // The upper limit leaves room for the added zero byte and lets the size fit a QSInt32. The size
  // reported leaves that byte out; on failure outSize is not written.
  if (!data || size == 0 || size >= 0x7FFFFFFF) return nullptr;
  auto *copy = static_cast<unsigned char *>(QSMemAlloc((QSUns32)size + 1));
  if (!copy) return nullptr;
  memcpy(copy, data, size);
  copy[size] = 0;
  if (outSize) *outSize = (QSInt32)size;
  return copy;
}

extern "C" void *QSCALL QSLoadProgramResource(QSInt32 row, QSInt32 *size) {
  if (row < 0 || row >= QSResProgramRows) return nullptr;
  return QSPlatformResourceCopy(QSResourceModule::Program, kProgramRows[row].type, kProgramRows[row].name, size);
}

extern "C" void *QSCALL QSLoadLibraryResource(const char *suffix, QSInt32 row, QSInt32 *size) {
  if (row < 0 || row >= QSLibResRows) return nullptr;
  char name[kMaxName];
  const size_t prefix = strlen(kLibraryRows[row].name);
  const size_t tail = suffix ? strlen(suffix) : 0;
  // Leaves one byte for the terminating zero: after the 5 characters of "CMAP_" a suffix may have
  // up to 250. A longer name is refused, not cut.
  if (prefix + tail >= sizeof name) return nullptr;
  memcpy(name, kLibraryRows[row].name, prefix);
  if (tail) memcpy(name + prefix, suffix, tail);
  name[prefix + tail] = 0;
  return QSPlatformResourceCopy(QSResourceModule::Library, kLibraryRows[row].type, name, size);
}

extern "C" void QSCALL QSFreeResourceData(void *copy) { QSMemFree(copy); }
