// Fuzz target: an image XObject from random bytes, drawn through Do. The
// input is the image dictionary's text, a line "stream", then the data;
// its first byte picks the reading route (cache or buffered, small
// buffer), reduction and the erase.
#include <cstdint>
#include <cstring>
#include <string>

#include "content_priv.h"
#include "logging_port.h"
#include "lym_doc.h"
#include "lym_parse.h"
#include "pd_model.h"
#include "qs_atom.h"
#include "qs_startup.h"
#include "qs_stream_kinds.h"

namespace {

bool gUp = false;

void QSCALL Quiet(void *, QSErrorCode, const char *) {}

QSBool QSCALL CopyKey(LymObj key, LymObj value, void *clientData) {
  LymDictPutValue(*static_cast<LymObj *>(clientData), LymNameGetAtom(key), value);
  return 1;
}

void Init() {
  QSSupportStartup();
  PDStartup();
  PDContentModuleInit();
  for (QSInt16 r = 1; r <= PDOpRowCount; ++r) PDContentSetAction(r, PDContentDefaultAction(r));
  gUp = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!gUp) Init();
  if (size < 1 || size > 200000) return 0;
  const std::string input(reinterpret_cast<const char *>(data), size);
  size_t split = input.find("stream\n");
  if (split == std::string::npos) split = input.size();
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
    if (parsed || LymObjGetType(dict) != LymTypeDict) return;
    QSStream src = QSMemStreamOpen(samples.data(), (QSInt32)samples.size());
    LymObj image = LymStreamNew(doc, 1, src, 0, 0, LymObjGetNull(), LymObjGetNull(), (QSInt32)samples.size());
    QSStreamClose(src);
    LymObjEnum(dict, CopyKey, &image);
    LymObj xobjects = LymDictNew(doc, 0, 1);
    LymDictPutValue(xobjects, QSAtomFromString("Im"), image);
    LymObj resources = LymDictNew(doc, 0, 1);
    LymDictPutValue(resources, QSAtom_XObject, xobjects);
    const std::string content = "q 40 0 0 30 5 5 cm /Im Do Q /Im Do 0 0 10 10 re W n q 300 0 0 300 0 0 cm /Im Do Q";
    QSStream cs = QSMemStreamOpen(content.data(), (QSInt32)content.size());
    LymObj stream = LymStreamNew(doc, 1, cs, 0, 0, LymObjGetNull(), LymObjGetNull(), (QSInt32)content.size());
    QSStreamClose(cs);
    LymObj page = LymDictNew(doc, 1, 2);
    LymDictPutValue(page, QSAtom_Contents, stream);
    LymDictPutValue(page, QSAtom_Resources, resources);
    static int renderer;
    static GPort *port = LoggingPortCreate();
    static GPort *rendering = LoggingPortCreate();
    const bool asRendering = mode & 0x01;
    GPort *target = asRendering ? rendering : port;
    const GPortMatrix toDevice = {0x10000, 0, 0, -0x10000, 0, 400 << 16};
    if (asRendering) LoggingPortPoseAsRendering(target, &toDevice);
    LoggingPortClear(target);
    PDSetSecondDisplayThreshold((mode & 0x02) ? 6 : 0);
    PDSetDisplayLargeImages((mode & 0x04) ? 0 : 1);
    const QSInt32 buffer = (mode & 0x08) ? 64 : 0;
    QSUns16 options = (QSUns16)(((mode & 0x10) ? PDRunForPageCache : 0) | (asRendering ? PDRunEraseBackground : 0));
    PDContentMachine m = PDContentMachineNew(doc, buffer, nullptr, page, LymObjGetNull(), 1);
    PDContentMachineSetup(m, nullptr, nullptr, nullptr, nullptr, nullptr, target, &renderer, 0, nullptr, nullptr,
                          nullptr, 0x10000, 0, options);
    PDContentMachineSetErrorProc(m, Quiet, nullptr);
    QSTryIgnore([&] {
      PDContentMachineRun(m, nullptr);
      PDContentMachineReset(m);
      PDContentMachineRun(m, nullptr);
    });
    PDContentMachineFree(m);
  });
  LymDocClose(doc);
  return 0;
}
