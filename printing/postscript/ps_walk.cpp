// The document writer's walk procedures: the survey of the collected
// resources and the dispatcher that writes each one where it belongs.
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

using namespace psw;

namespace {

// The custom colour of a Separation space, when its alternate is a device
// space and its tint transform gives a value at tint 1.0 that can be read
// without running the function (an exponential function's C1).
void SurveySeparation(LymObj space, PSWriterState *st) {
  if (LymObjGetType(space) != LymTypeArray || LymArrayGetLength(space) < 4) return;
  if (NameOf(LymArrayGetElem(space, 0)) != QSAtom_Separation) return;
  const QSAtom colorant = NameOf(LymArrayGetElem(space, 1));
  if (colorant == QSAtomNull || colorant == QSAtom_Cyan || colorant == QSAtom_Magenta || colorant == QSAtom_Yellow ||
      colorant == QSAtom_Black || colorant == QSAtom_All || colorant == QSAtom_None)
    return;
  if (Colours(st).count(colorant)) return;
  QSAtom alt = NameOf(LymArrayGetElem(space, 2));
  const LymObj altObj = LymArrayGetElem(space, 2);
  if (alt == QSAtomNull && LymObjGetType(altObj) == LymTypeArray && LymArrayGetLength(altObj) > 1 &&
      NameOf(LymArrayGetElem(altObj, 0)) == QSAtomFromString("ICCBased")) {
    const LymObj n = Get(LymArrayGetElem(altObj, 1), QSAtom_N);
    const QSInt32 count = LymObjGetType(n) == LymTypeInteger ? LymIntegerGetValue(n) : 0;
    alt = count == 1   ? QSAtom(QSAtom_DeviceGray)
          : count == 3 ? QSAtom(QSAtom_DeviceRGB)
          : count == 4 ? QSAtom(QSAtom_DeviceCMYK)
                       : QSAtomNull;
  }
  const int components = alt == QSAtom_DeviceGray ? 1 : alt == QSAtom_DeviceRGB ? 3 : alt == QSAtom_DeviceCMYK ? 4 : 0;
  if (!components) return;
  const LymObj f = LymArrayGetElem(space, 3);
  const LymObj type = Get(f, QSAtom_FunctionType);
  if (LymObjGetType(type) != LymTypeInteger || LymIntegerGetValue(type) != 2) return;
  QSFixed out[4] = {0, 0, 0, 0};
  const LymObj c1 = Get(f, QSAtomFromString("C1"));
  if (LymObjGetType(c1) == LymTypeArray) {
    if (LymArrayGetLength(c1) < components) return;
    LymArrayGetFixedValues(c1, out, components);
  } else {
    out[0] = 0x10000;  // C1 defaults to [1.0]
    if (components != 1) return;
  }
  PSCustomColour colour{};
  if (components == 1) {
    colour.kind = 4 << 16;
    colour.values[3] = 0x10000 - out[0];
  } else {
    colour.kind = components << 16;
    for (int i = 0; i < components; ++i) colour.values[i] = out[i];
  }
  Colours(st)[colorant] = colour;
  if (colour.kind == (3 << 16))
    ++st->rgbColours;
  else
    ++st->cmykColours;
}

}  // namespace

void psw::PSNeedImageSets(PSWriterState *st) {
  for (int f : {PSProcImages, PSProcMono, PSProcColour, PSProcIndexed}) st->procSets[f] = 1;
}

void psw::Warn(PSResCollector c, QSErrorCode code, const char *what) {
  if (c && c->job && c->job->warning) c->job->warning(code, what, c->job);
}

extern "C" QSBool PSSurveyResourceEntry(PSResourceEntry *e, void *data) {
  auto *st = static_cast<PSWriterState *>(data);
  if (st->collector) {
    // The contents writers report what they leave out to the job.
    st->collector->job = st->job;
    // What the contents write, the prolog defines: text operators need the
    // text set whether or not a font can be used; a content the survey
    // could not read may hold anything.
    if (st->collector->textOperators || !st->collector->usageKnown) st->procSets[PSProcText] = 1;
    if (!st->collector->usageKnown) PSNeedImageSets(st);
  }
  if (e->kind == QSAtom_ColorSpace) {
    // A space whose colour cannot be had is left out of the custom colours.
    QSTryIgnoreButNoMemory([&] { SurveySeparation(e->object, st); });
  } else if (e->kind == QSAtom_Font) {
    // The font and encoding lines need the text set even when the
    // resources name no procedure sets.
    st->procSets[PSProcText] = 1;
    PDFont font = PSFindResourceFont(st->job->document, e->object);
    if (!Fonts(st).count(font)) {
      QSUns16 supplied = 1;
      if (PDFontGetSubtype(font) != QSAtom_Type3 && st->job->fontSupplied)
        supplied = st->job->fontSupplied(font, st->job) ? 1 : 0;
      ++(supplied ? st->suppliedFonts : st->neededFonts);
      Fonts(st)[font] = supplied;
    }
  } else if (e->kind == QSAtom_XObject && XObjectSubtype(e->object) == QSAtom_Image) {
    // Images need the image sets even when the resources name none.
    PSNeedImageSets(st);
  } else if (e->kind == QSAtom_ProcSet) {
    const QSAtom name = NameOf(e->object);
    auto set = [&](std::initializer_list<int> flags) {
      for (int f : flags) st->procSets[f] = 1;
    };
    if (name == QSAtom_PDF)
      set({PSProcPDF});
    else if (name == QSAtom_Text)
      set({PSProcText});
    else if (name == QSAtom_ImageB)
      set({PSProcImages, PSProcMono});
    else if (name == QSAtom_ImageC)
      set({PSProcImages, PSProcMono, PSProcColour});
    else if (name == QSAtom_ImageI)
      set({PSProcImages, PSProcMono, PSProcColour, PSProcIndexed});
    else
      QSRaiseNoReturn(PDErrUnknownProcSet);
  }
  return 1;
}

extern "C" QSBool PSWriteResourceEntry(PSResourceEntry *e, void *data) {
  auto *st = static_cast<PSWriterState *>(data);
  const PSPrintOptions *o = st->job->options;
  if (e->kind == QSAtom_Font) {
    PSWriteFontResource(e, st);
    PSWriteFontEncoding(e, st);
    return 1;
  }
  if (e->kind == QSAtom_XObject && XObjectSubtype(e->object) == QSAtom_Form && e->totalSize > PSFormDefineLimit)
    return 1;
  if (e->kind == QSAtom_ProcSet) return 1;
  const QSInt16 placement = o->resourcePlacement;
  if (st->pageLevel == 0) {
    if (placement == 0 && e->singlePage != 0) return 1;
    if (placement == 1 || placement == 2) return 1;
  } else {
    if (placement == 0 && e->singlePage == 0) return 1;
    if (placement == 2) return 1;
  }
  static const QSAtom kDefined[] = {
      QSAtom_ColorSpace,    QSAtom_XObject, QSAtom_ExtGState, QSAtom_SpotFunction, QSAtom_TransferFunction,
      QSAtom_TintTransform, QSAtom_Pattern, QSAtom_BG,        QSAtom_UCR,          QSAtom_HT};
  for (QSAtom k : kDefined)
    if (e->kind == k) {
      PSDefineResource(e->object, e->kind, st->job->document, st->stream, st->job->options, nullptr, st->collector);
      break;
    }
  return 1;
}

extern "C" QSBool PSWritePageFontEntry(PSResourceEntry *e, void *data) {
  if (e->kind != QSAtom_Font) return 1;
  auto *st = static_cast<PSWriterState *>(data);
  PSWriteFontResource(e, st);
  PSWriteFontEncoding(e, st);
  return 1;
}
