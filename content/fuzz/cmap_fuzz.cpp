// Fuzz target: CMap text up to its first "endcmap" is parsed (usecmap
// reaches the CMaps of the library); the bytes after it are shown strings,
// decoded, measured, transcoded (also through a library CMap chosen by
// their first byte) and broken into words through the code maps.
// Errors are expected; crashes, hangs, unbounded memory and a decoder that
// steps wrongly are not.
#include <cstdint>
#include <cstring>
#include <string>

#include "pd_code_map.h"
#include "pd_content_register.h"
#include "qs_error.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"

namespace {

// Traps instead of raising, so the QSTryIgnore around the callers cannot swallow a failed check.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Steps through the text twice. In the first pass Decode must move p and left by exactly the
// codeLength it reports: from 5 bytes, a two-byte code leaves left at 3 and p at text + 2. The
// second pass bounds what CopyCode returns.
void Walk(PDCodeMap map, const unsigned char *text, QSInt32 length) {
  const unsigned char *p = text;
  QSInt32 left = length;
  PDDecodedCode code;
  while (left > 0) {
    const QSInt32 n = map->procs->CodeLength(map, p, left);
    Check(n >= 1 && n <= left);
    const QSInt32 before = left;
    Check(map->procs->Decode(map, &p, &left, 0, &code));
    Check(before - left == code.codeLength && code.codeLength >= 1 && p == text + (length - left));
  }
  unsigned char bytes[PDCodeMaxValueBytes];
  p = text, left = length;
  QSInt16 font = 0;
  while (left > 0) Check(map->procs->CopyCode(map, &p, &left, bytes, &font) <= PDCodeMaxValueBytes);
}

// A null target selects PDCodeMapTranscodeRun, which is given the source map alone. size goes in
// as the 40-byte capacity and must come back between 0 and 40. A call that uses no input ends the
// loop, and runs caps it at length + 1 calls.
void Transcode(PDCodeMap source, PDCodeMap target, const unsigned char *text, QSInt32 length) {
  const unsigned char *p = text;
  QSInt32 left = length;
  unsigned char out[40];
  PDTextPosition where[40];
  for (int runs = 0; left > 0 && runs <= length; ++runs) {
    QSInt32 font = -1, size = sizeof out, count = 0;
    const QSInt32 before = left;
    const bool ok = target
                        ? PDCodeMapTranscode(&source, &target, &p, nullptr, &left, &font, out, where, &size, &count, 1)
                        : PDCodeMapTranscodeRun(&source, &p, nullptr, &left, &font, out, where, &size, &count, 0);
    Check(size >= 0 && size <= (QSInt32)sizeof out && left >= 0 && left <= before);
    if (!ok || left == before) break;
  }
  // The call without a buffer asks for the size; the one with 16 bytes must answer with the same
  // count or its negative, so a need of 20 allows 20 or -20.
  QSInt32 need = PDCodeMapEncode(source, text, length, nullptr, 0);
  Check(need >= 0);
  unsigned char small[16];
  const QSInt32 got = PDCodeMapEncode(source, text, length, small, sizeof small);
  Check(got == need || got == -need);
}

void Break(PDCodeMap map, const unsigned char *text, QSInt32 length) {
  PDTextBreaker b = PDTextBreakerCreateForCollection(map, "Japan1");
  for (QSInt32 mode = 0; mode < 2; ++mode) {
    const unsigned char *p = text;
    QSInt32 left = length, offset = 0;
    while (left > 0) {
      const QSInt32 before = left;
      b->procs->NextBreak(b, &p, &left, &offset, mode);
      Check(left < before && offset >= 0 && offset < before + 1);
    }
  }
  // In a text of 5 bytes the last code may start at offset 4 at the latest; for an empty text the
  // limit is 0.
  Check(b->procs->LastCodeOffset(b, text, length) <= (length > 0 ? length - 1 : 0));
  b->procs->Release(b);
}

// The first shown byte modulo 6 is the index, so that 6 must follow the number of names: byte 65
// gives index 5, Ext-RKSJ-V.
const char *const kLibrary[] = {"90ms-RKSJ-H", "Identity-H", "KSCms-UHC-H", "GB-EUC-H", "ETen-B5-V", "Ext-RKSJ-V"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  QSSupportStartup();
  PDContentRegister();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  const size_t end = input.find("endcmap");
  // The 7 is the length of "endcmap", which stays with the CMap. Without that word the whole input
  // serves as both CMap and shown text.
  const std::string cmapText = end == std::string::npos ? input : input.substr(0, end + 7);
  const std::string shown = end == std::string::npos ? input : input.substr(end + 7);
  const auto *text = reinterpret_cast<const unsigned char *>(shown.data());
  const QSInt32 length = (QSInt32)shown.size();
  PDCMap cmap = nullptr;
  QSStream s = QSMemStreamOpen(cmapText.data(), (QSInt32)cmapText.size());
  QSTryIgnore([&] { cmap = PDCMapParse(s); });
  QSStreamClose(s);
  PDCMap library = nullptr;
  QSTryIgnore([&] { library = PDCMapAcquire(kLibrary[(length ? text[0] : 0) % 6]); });
  for (PDCMap c : {cmap, library}) {
    if (!c) continue;
    PDCodeMap map = PDCMapAsCodeMap(c);
    // Guarded per map, so an error raised through the parsed CMap still lets the library one run.
    QSTryIgnore([&] {
      Walk(map, text, length);
      Transcode(map, nullptr, text, length);
      Break(map, text, length);
    });
  }
  if (cmap && library) QSTryIgnore([&] { Transcode(PDCMapAsCodeMap(cmap), PDCMapAsCodeMap(library), text, length); });
  for (PDCMap c : {cmap, library})
    if (c) PDCMapAsCodeMap(c)->procs->Release(PDCMapAsCodeMap(c));
  PDCharTypeCacheDestroy();
  return 0;
}
