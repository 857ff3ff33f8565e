// Fuzz target: an image XObject from random bytes, drawn through Do. The
// input is the image dictionary's text, a line "stream", then the data;
// its first byte picks the reading route (cache or buffered, small
// buffer), reduction and the erase.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_page.h"
#include "lym_parse.h"
#include "qs_atom.h"

namespace {

// Enumeration callback: clientData points to the image stream object, which receives each entry of
// the parsed dictionary.
QSBool QSCALL CopyKey(LymObj key, LymObj value, void *clientData) {
  LymDictPutValue(*static_cast<LymObj *>(clientData), LymNameGetAtom(key), value);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  contentfuzz::StartUp(nullptr);
  // The lower bound matters twice: data[0] is read below, and substr(1) would throw on an empty
  // string.
  if (size < 1 || size > 200000) return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find("stream\n");
  if (split == std::string::npos) split = input.size();
  // For "A<<>>stream\nXY" split is 5, so the dictionary text is the 4 characters "<<>>" and the
  // samples start at 12 with "XY". Without a "stream" line, everything after the first byte is
  // dictionary text and the samples are empty.
  const std::string dictText = input.substr(1, split > 0 ? split - 1 : 0);
  const std::string samples = split + 7 <= input.size() ? input.substr(split + 7) : std::string();
  const uint8_t mode = data[0];
  LymDoc doc = nullptr;
  if (QSTry([&] { doc = LymDocNew(0); })) return 0;
  QSTryIgnore([&] {
    QSStream text = QSMemStreamOpen(dictText.data(), (QSInt32)dictText.size());
    LymObj dict = LymObjGetNull();
    QSErrorCode parsed = QSTry([&] { dict = LymDocParseObj(doc, text); });
    QSStreamClose(text);
    // Leaves the lambda only, so the document is still closed below.
    if (parsed || LymObjGetType(dict) != LymTypeDict) return;
    LymObj image = contentfuzz::StreamOf(doc, samples.data(), samples.size());
    LymObjEnum(dict, CopyKey, &image);
    LymObj xobjects = LymDictNew(doc, 0, 1);
    LymDictPutValue(xobjects, QSAtomFromString("Im"), image);
    LymObj resources = LymDictNew(doc, 0, 1);
    LymDictPutValue(resources, QSAtom_XObject, xobjects);
    // Draws the image three times: at 40 by 30, in the unit square, and at 300 by 300 under a 10
    // by 10 clip.
    const std::string content = "q 40 0 0 30 5 5 cm /Im Do Q /Im Do 0 0 10 10 re W n q 300 0 0 300 0 0 cm /Im Do Q";
    LymObj page = contentfuzz::PageOf(doc, content.data(), content.size());
    LymDictPutValue(page, QSAtom_Resources, resources);
    const bool asRendering = mode & 0x01;
    const GPortMatrix toDevice = {0x10000, 0, 0, -0x10000, 0, 400 << 16};
    // These settings outlive the input, so both branches set a value and no input inherits the
    // previous one's choice.
    PDSetSecondDisplayThreshold((mode & 0x02) ? 6 : 0);
    PDSetDisplayLargeImages((mode & 0x04) ? 0 : 1);
    const QSInt32 buffer = (mode & 0x08) ? 64 : 0;
    QSUns16 options = (QSUns16)(((mode & 0x10) ? PDRunForPageCache : 0) | (asRendering ? PDRunEraseBackground : 0));
    contentfuzz::RunPage(doc, page, buffer, asRendering, toDevice, options);
  });
  LymDocClose(doc);
  return 0;
}
