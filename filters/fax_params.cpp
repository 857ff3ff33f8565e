// Fax parameters: defaults, checks and the size of the line memory.
#include "fax_codec_priv.h"

extern "C" void CCITTParamsSetDefaults(CCITTParams *params) {
  if (!params) return;
  params->K = 0;
  params->Columns = 1728;
  params->Rows = 0;
  params->EndOfLine = 0;
  params->EncodedByteAlign = 0;
  params->EndOfBlock = 1;
  params->BlackIs1 = 0;
  params->Uncompressed = 0;
}

extern "C" QSBool CCITTParamsValid(const CCITTParams *params) {
  return params && params->Columns >= 1 && params->Columns <= CCITT_MAX_COLUMNS && params->Rows >= 0;
}

QSUns32 CCITTLineBytes(QSInt32 columns) {
  // Two line arrays of 16-bit positions, then one packed row.
  const QSUns32 lines = 2u * static_cast<QSUns32>(CCITTLineCapacity(columns)) * sizeof(QSUns16);
  return lines + static_cast<QSUns32>(CCITTBytesPerRow(columns));
}
