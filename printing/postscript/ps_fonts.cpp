// Fonts and their encodings in the PostScript output, and the download of
// embedded Type 1 programs.
#include <algorithm>
#include <cstring>

#include "pd_cjkfonts.h"
#include "pd_fontsys.h"
#include "pd_page_records.h"
#include "ps_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"

using namespace psw;

namespace {

// Decides by the font's name alone, so an embedded font of one of these names also follows the
// standardFonts option in PSFontPlacement.
bool IsStandard(QSAtom a) {
  switch (a) {
    case QSAtom_Courier:
    case QSAtom_Courier_Bold:
    case QSAtom_Courier_Oblique:
    case QSAtom_Courier_BoldOblique:
    case QSAtom_Helvetica:
    case QSAtom_Helvetica_Bold:
    case QSAtom_Helvetica_Oblique:
    case QSAtom_Helvetica_BoldOblique:
    case QSAtom_Times_Roman:
    case QSAtom_Times_Bold:
    case QSAtom_Times_Italic:
    case QSAtom_Times_BoldItalic:
    case QSAtom_Symbol: return true;
    default: return false;
  }
}

std::string BaseName(PDFont font) {
  char name[100] = "";
  PDFontGetName(font, name, sizeof name);
  return name;
}

// The name of the program in use, else the base name; at most 99 bytes.
std::string UsedName(PDFont font) {
  char name[100] = "";
  if (PDFontGetUsedFontName(font, name, sizeof name) > 0 && name[0]) return name;
  return BaseName(font);
}

bool ProgramIsTrueType(PDFont font) {
  // If the query fails and the error is dropped, the type stays 0 and the font counts as not
  // TrueType.
  QSAtom type = 0;
  char name[100];
  QSTryIgnoreButNoMemory([&] { PDFontGetSubstInfo(font, name, sizeof name, &type); });
  return type == QSAtom_TrueType;
}

// Groups 1 and 2 part fonts by the program in use, group 3 takes the Type 3 subtype. Groups 0 and
// 4 pass no font: 0 is the state outside the groups, 4 is for encodings.
bool PassesGroup(PDFont font, QSInt16 group) {
  const QSAtom subtype = PDFontGetSubtype(font);
  switch (group) {
    case 0:
    case 4: return false;
    case 1: return ProgramIsTrueType(font);
    case 2: return !ProgramIsTrueType(font) && subtype != QSAtom_Type3;
    case 3: return subtype == QSAtom_Type3;
    default: return true;
  }
}

PDFont EntryFont(PSResourceEntry *entry, PSWriterState *state) {
  return PSFindResourceFont(state->job->document, entry->object);
}

const char *StyleClass(PDFont descendant) {
  CJKClassification c{};
  CJKFontClassify(BaseName(descendant).c_str(), nullptr, PDFontGetCharCollection(descendant), &c);
  // The rounded class is tested first, so a font that meets both tests gets it; one that meets
  // neither is written as Serif.
  if (CJKFontIsSansSub9(&c)) return "/RoundSansSerif ";
  if (CJKFontIsSans(&c)) return "/SansSerif ";
  return "/Serif ";
}

// The character collection is the Japan1 one (read from the descendant
// when the composite font does not name it).
bool IsJapan1(PDFont font) {
  QSAtom collection = PDFontGetCharCollection(font);
  if ((collection == 0 || collection == QSAtomNull) && PDFontGetNumDescendants(font) > 0)
    collection = PDFontGetCharCollection(PDFontGetDescendant(font, 0));
  if (collection == QSAtom_CID_Japan1) return true;
  // Files name the registry themselves: the ordering decides.
  const char *text = collection == 0 || collection == QSAtomNull ? nullptr : QSAtomGetString(collection);
  // The name must end in "-Japan1", which is seven characters. "Foo-Japan1" passes, while
  // "Foo-Japan12" does not.
  const size_t n = text ? std::strlen(text) : 0;
  return n >= 7 && std::strcmp(text + n - 7, "-Japan1") == 0;
}

// What one program download carries from segment to segment. With holding set, clear text is
// gathered and not written, until a segment of another type or the end of the program releases it.
struct SinkData {
  QSStream stream;
  QSBool binaryOK;
  std::string clear;  // the start of the clear text, where the FontName is
  // When set, the program is defined under this name: its clear text is
  // held until the binary part starts and its FontName replaced.
  std::string rename;
  bool holding = false;
};

void ReleaseClear(SinkData *d);

// Receives a program piece by piece, from a sink or from SendOwnProgram directly, and writes each
// to the stream. The start of the clear text is also copied, because the FontName has to be read
// from it later. Returning 1 asks for the next piece.
QSInt16 Segment(QSInt32 type, const void *data, QSInt32 count, void *client) {
  auto *d = static_cast<SinkData *>(client);
  const bool text = type == PDSegmentText && data && count > 0;
  // Held clear text is bounded by the programs' limit.
  if (text && (d->holding || d->clear.size() < 65536)) d->clear.append(static_cast<const char *>(data), (size_t)count);
  // Clear text that is held stops here. The first segment of another type releases it, so the
  // renamed text is written ahead of the binary part even if that part is empty.
  if (d->holding) {
    if (type == PDSegmentText) return 1;
    ReleaseClear(d);
  }
  PSWriteFontProgramChunk(data, type, count, d->stream, d->binaryOK);
  return 1;
}

// The lower bound also keeps out the zero byte, which strchr would otherwise find as the end of
// its list.
bool IsNameByte(unsigned char c) { return c > ' ' && c < 127 && !std::strchr("()<>[]{}/%", c); }

bool IsPlainName(const std::string &name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!IsNameByte(c)) return false;
  return true;
}

// The FontName of a Type 1 program's clear text; empty when not found.
std::string ProgramFontName(const std::string &clear) {
  const size_t key = clear.find("/FontName");
  if (key == std::string::npos) return "";
  // The name is the token after the key and its slash: in "/FontName /Foo def" the key is 9
  // characters long, the slash is at 10 and the name runs from 11 to 13. Text that ends before a
  // delimiter gives no name, as the token may have been cut off.
  size_t at = clear.find_first_not_of(" \t\r\n", key + 9);
  if (at == std::string::npos || clear[at] != '/') return "";
  const size_t end = clear.find_first_of(" \t\r\n()<>[]{}/%", at + 1);
  if (end == std::string::npos) return "";
  const std::string name = clear.substr(at + 1, end - at - 1);
  return IsPlainName(name) ? name : "";
}

// Writes the held clear text with its FontName replaced.
void ReleaseClear(SinkData *d) {
  // Holding ends first, so that later segments go straight to the stream. If no complete FontName
  // is found, the text is written as it is.
  d->holding = false;
  std::string text = d->clear;
  const size_t key = text.find("/FontName");
  size_t at = key == std::string::npos ? key : text.find_first_not_of(" \t\r\n", key + 9);
  if (at != std::string::npos && text[at] == '/') {
    const size_t end = text.find_first_of(" \t\r\n()<>[]{}/%", at + 1);
    if (end != std::string::npos) text.replace(at + 1, end - at - 1, d->rename);
  }
  PSWriteFontProgramChunk(text.data(), PDSegmentText, (QSInt32)text.size(), d->stream, d->binaryOK);
}

// The program stream of a font dictionary's descriptor; null for none.
LymObj ProgramOf(LymObj dict) {
  // The keys are tried in this order, and the first that holds a stream is taken.
  const LymObj fd = Get(dict, QSAtom_FontDescriptor);
  for (QSAtom key : {QSAtom_FontFile, QSAtom_FontFile2, QSAtom_FontFile3}) {
    const LymObj program = Get(fd, key);
    if (LymObjGetType(program) == LymTypeStream) return program;
  }
  return LymObjGetNull();
}

// A font dictionary that shares its document font with another of the
// same name (the font table keeps one record for them) but embeds a
// program of its own: that program is sent under a name of its own.
bool HasOwnProgram(PDFont font, LymObj dict) {
  // The dictionary that the document font was made from is the shared record itself and never
  // counts as having its own program. Another one does only if its program is a different object,
  // so two dictionaries that point to one stream share a single download.
  const LymObj first = PDFontGetLymObj(font);
  if (LymObjGetType(dict) == LymTypeNull || LymObjEqual(dict, first)) return false;
  const LymObj own = ProgramOf(dict);
  return LymObjGetType(own) == LymTypeStream && !LymObjEqual(own, ProgramOf(first));
}

// The name a font resource is shown under.
std::string EntryFontName(PDFont font, LymObj dict, PSPrintJob *job) {
  std::string name = PSFontNameInUse(font, job);
  // The reference of the dictionary makes the name unique among fonts that share a name. Download,
  // encoding and header comment use this function, so the three agree.
  if (HasOwnProgram(font, dict)) name += "-" + RefName(dict, false);
  return name;
}

// Bytes of a Length entry; -1 when absent or not a count.
QSInt32 LengthOf(LymObj program, QSAtom key) {
  const LymObj v = Get(program, key);
  return LymObjGetType(v) == LymTypeInteger && LymIntegerGetValue(v) >= 0 ? LymIntegerGetValue(v) : -1;
}

// The dictionary's own program under the name: Type 1 (clear and binary
// parts by their lengths), compact (converted) or TrueType.
bool SendOwnProgram(QSStream stream, PDFont font, LymObj dict, const std::string &name, PSPrintJob *job) {
  const LymObj program = ProgramOf(dict);
  const LymObj fd = Get(dict, QSAtom_FontDescriptor);
  // The key under which the program stands decides the format, not the font's subtype. A result of
  // false means that the program could not be used in the form its key promises.
  if (LymObjEqual(program, Get(fd, QSAtom_FontFile2))) {
    std::vector<uint8_t> bytes;
    return ReadFontProgram(program, &bytes) && WriteTrueTypeProgram(stream, font, bytes, name, job);
  }
  // Renaming needs the clear text as a whole, so these two formats start with holding on.
  SinkData data{stream, static_cast<QSBool>(job && job->options ? job->options->binaryOK : 1), {}, name, true};
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Segment};
  if (LymObjEqual(program, Get(fd, QSAtom_FontFile3))) {
    if (!IsName(Get(program, QSAtom_Subtype), QSAtom_Type1C)) return false;
    // The stream is closed before an error from the conversion is raised again.
    QSStream in = LymStreamOpenData(program, 2);
    const QSErrorCode err = QSTry([&] { PDFontWriteCompactProgram(in, 0, &sink, &data); });
    QSStreamClose(in);
    QSRaiseIfError(err);
  } else {
    std::vector<uint8_t> bytes;
    const QSInt32 first = LengthOf(program, QSAtom_Length1), second = LengthOf(program, QSAtom_Length2);
    // The clear part needs at least one byte, the binary part may be empty, and both must fit into
    // the data. The sum is taken as size_t, so two large lengths do not overflow.
    if (!ReadFontProgram(program, &bytes) || first < 1 || second < 0 || (size_t)first + second > bytes.size())
      return false;
    Segment(PDSegmentText, bytes.data(), first, &data);
    Segment(PDSegmentBinary, bytes.data() + first, second, &data);
    // Bytes after the two parts are the program's own trailer. Without them the usual one is
    // written: eight lines of 64 zeros, 512 in all, and cleartomark, which end the encrypted part
    // of a Type 1 program.
    if (bytes.size() > (size_t)first + second)
      Segment(PDSegmentText, bytes.data() + first + second, (QSInt32)(bytes.size() - first - second), &data);
    else
      for (int line = 0; line <= 8; ++line)
        QSStreamPrintf(stream, line < 8 ? "%s\n" : "cleartomark\n", std::string(64, '0').c_str());
  }
  // A program that came without a binary segment is still held at this point and would otherwise
  // never be written.
  if (data.holding) ReleaseClear(&data);
  return true;
}

}  // namespace

// Walks the font resources and returns the names of those sent with a program of their own, each
// name once and in the order met. Only fonts that the survey marked as supplied count, so the list
// matches what PSWriteFontResource sends.
std::vector<std::string> psw::OwnProgramFontNames(PSWriterState *st) {
  struct Walk {
    PSWriterState *st;
    std::vector<std::string> names;
  } walk{st, {}};
  auto entry = [](PSResourceEntry *e, void *data) -> QSBool {
    auto *w = static_cast<Walk *>(data);
    PDFont font = EntryFont(e, w->st);
    const auto found = Fonts(w->st).find(font);
    if (found == Fonts(w->st).end() || !found->second || !HasOwnProgram(font, e->object)) return 1;
    std::string name = EntryFontName(font, e->object, w->st->job);
    if (std::find(w->names.begin(), w->names.end(), name) == w->names.end()) w->names.push_back(std::move(name));
    return 1;
  };
  PSCollectorEnum(st->collector, QSAtom_Font, entry, &walk);
  return walk.names;
}

// Looks the dictionary up in the document's font table, so different dictionaries can give the
// same font; HasOwnProgram tells those apart. The result is never null, since a missing font
// raises an error.
extern "C" PDFont PSFindResourceFont(PDDoc doc, LymObj dict) {
  auto *table = static_cast<PDDocFontTable>(PDDocGetFontTable(doc));
  const QSInt16 index = PDDocFindFont(table, dict, "Helvetica");
  PDFont font = PDDocFontTableGetFont(table, index);
  if (!font) QSRaiseNoReturn(QSErrBadParm);
  return font;
}

// Says where a font goes: 0 is the document setup, 1 the page setup, 2 means it is not sent. The
// callers compare it with the writer's pageLevel, which is 0 or 1, so 2 never matches for the font
// itself. The tests run from the special to the general: a standard name wins over embedding, and
// embedding over the subtype.
extern "C" QSInt16 PSFontPlacement(PDFont font, const PSPrintOptions *o) {
  const QSAtom subtype = PDFontGetSubtype(font);
  if (IsStandard(PDFontGetNameAtom(font))) return o->standardFonts;
  if (PDFontIsEmbedded(font)) return o->embeddedFonts;
  if (subtype == QSAtom_Type1 || subtype == QSAtom_MMType1) return o->type1Fonts;
  // A Type 3 font exists only in the document, so the choice not to send it becomes page
  // placement.
  if (subtype == QSAtom_Type3) return o->type3Fonts == 2 ? 1 : o->type3Fonts;
  if (subtype == QSAtom_TrueType) return o->trueTypeFonts;
  if (PDFontIsCIDFont(font)) return o->cidFonts;
  return 0;
}

// Writes one font at the place its placement asks for, and returns without output when the current
// group or level is not the font's. The survey's table decides between sending a font and only
// naming it.
extern "C" void PSWriteFontResource(PSResourceEntry *entry, PSWriterState *state) {
  const PSPrintOptions *o = state->job->options;
  PDFont font = EntryFont(entry, state);
  const QSInt16 placement = PSFontPlacement(font, o);
  const auto found = Fonts(state).find(font);
  const QSUns16 supplied = found == Fonts(state).end() ? 0 : found->second;
  if (o->groupFonts && !PassesGroup(font, state->fontGroup)) return;
  if (placement != state->pageLevel) return;
  QSStream s = state->stream;
  const char *nameText = QSAtomGetString(PDFontGetNameAtom(font));
  const bool own = supplied && HasOwnProgram(font, entry->object);
  const std::string name = own ? EntryFontName(font, entry->object, state->job) : PSPlainName(nameText ? nameText : "");
  // A font the output does not supply is only named, so that whoever processes the file can
  // include it.
  if (!supplied) {
    if (o->dscComments) QSStreamPrintf(s, "%%%%IncludeResource: font %s\n", name.c_str());
    return;
  }
  if (o->dscComments) QSStreamPrintf(s, "%%%%BeginResource: font %s\n", name.c_str());
  if (PDFontGetSubtype(font) == QSAtom_Type3) {
    PSDefineResource(entry->object, QSAtom_Font, state->job->document, s, state->job->options, nullptr,
                     state->collector);
  } else if (own) {
    SendOwnProgram(s, font, entry->object, name, state->job);
  } else {
    // The resource comment must be out before the callback writes the font, even if that does not
    // go through this stream.
    QSStreamFlush(s);
    state->job->downloadFont(s, font, state->job);
    QSTryIgnoreButNoMemory([&] { PDFontGetFontServerID(font); });
  }
  if (o->dscComments) QSStreamPrintf(s, "%%%%EndResource\n");
}

// Replaces each byte that cannot stand in a PostScript name by an underscore, keeping the length:
// "My Font(1)" becomes "My_Font_1_". Different names can become equal this way.
std::string psw::PSPlainName(std::string name) {
  for (char &c : name)
    if (!IsNameByte(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// File names may hold any byte: what is written is one name token.
std::string psw::PSFontNameInUse(PDFont font, PSPrintJob *job) {
  std::string name = job && job->options && job->options->fontNames ? BaseName(font) : UsedName(font);
  if (name.size() > 99) name.resize(99);
  return PSPlainName(std::move(name));
}

// Writes the line that builds a composite font from its descendants, with their names in one array
// and their style classes in another. The style loop keeps the order of the names, so entries at
// the same place belong together. Without descendants both arrays are left out.
extern "C" void PSWriteCompositeEncoding(QSStream s, PDFont font, const char *ref, const char *composed,
                                         const char *cmap) {
  QSStreamPrintf(s, "%%PDF_BeginEncoding: %s ", ref);
  WriteCommentLine(s, "", composed, composed ? (QSInt32)std::strlen(composed) : 0);
  QSStreamPrintf(s, "/%s %S /%s", ref, composed, cmap);
  const QSInt16 n = PDFontGetNumDescendants(font);
  if (n > 0) {
    QSStreamWriteCString(s, " [ ");
    for (QSInt16 i = 0; i < n; ++i) {
      const std::string name = BaseName(PDFontGetDescendant(font, i));
      QSStreamWritePSString(s, name.data(), static_cast<QSInt32>(name.size()), 0);
      QSStreamWriteCString(s, " ");
    }
    QSStreamWriteCString(s, "] [ ");
    for (QSInt16 i = 0; i < n; ++i) QSStreamWriteCString(s, StyleClass(PDFontGetDescendant(font, i)));
    QSStreamWriteCString(s, "]");
  }
  QSStreamWriteCString(s, " TZzero\n");
}

namespace {

// The re-encoding of the font resource of the dictionary.
void WriteEncodingDelta(QSStream s, PDFont font, LymObj dict, PSPrintJob *job) {
  // The kind chooses the source of the encoding: 2 is the host map, 1 the font's built-in
  // encoding, anything else the encoding index. Type 3 fonts are always kind 1, and the job's
  // callback may decide for the rest.
  const bool type3 = PDFontGetSubtype(font) == QSAtom_Type3;
  const PDEncodingIndex index = PDFontGetEncodingIndex(font);
  QSInt16 kind;
  if (type3)
    kind = 1;
  else if (job && job->encodingFontTest)
    kind = job->encodingFontTest(font, job);
  else
    kind = index == PDEncodingBuiltIn ? 1 : 0;
  const std::string ref = RefName(dict, false);
  std::string name = EntryFontName(font, dict, job);
  // A font without a name (Type 3 fonts may have none) goes by its key: an
  // empty name would make "//" of the TZ line.
  if (name.empty()) name = ref;

  QSStreamWriteCString(s, "[");
  int mode;
  if (kind == 2)
    mode = 3;
  else if (kind == 1)
    mode = 2;
  else if (index == PDEncodingMacRoman)
    mode = 0;
  else if (index == PDEncodingWinAnsi)
    mode = 1;
  else if (index == PDEncodingBuiltIn || index == PDEncodingStandard)
    mode = 2;
  else
    mode = 4;
  if (mode == 3) {
    const QSInt16 *map = PDFontAcquireHostMap(font);
    // Without a host map the bracket stays empty and the line falls back to the built-in encoding,
    // number -1.
    if (!map) {
      mode = 2;
    } else {
      const QSErrorCode err = QSTry([&] {
        for (int i = 0; i < 256; ++i) {
          QSStreamPrintf(s, "%d ", map[i]);
          // Eighteen numbers go on a line, so the 256 codes fill fourteen lines and leave four for
          // the last.
          if (i % 18 == 17) QSStreamPrintf(s, "\n");
        }
        QSStreamPrintf(s, "\n");
      });
      // The map is given back before an error from the stream is raised; the glyph names below are
      // handled alike.
      PDFontReleaseHostMap(map);
      QSRaiseIfError(err);
    }
  } else if (mode == 4) {
    const char *const *names = PDFontAcquireGlyphNames(font);
    if (names) {
      const QSErrorCode err = QSTry([&] {
        // Starting at -2 makes even code 0 differ from last + 1, so the first name always has its
        // code in front.
        int last = -2, onLine = 0;
        for (int code = 0; code < 256; ++code) {
          // A glyph name that is not one name token keeps the base encoding's.
          if (!names[code] || !IsPlainName(names[code])) continue;
          // A code is written only where a run starts: names for 65, 66 and 200 come out as 65
          // /A/B 200 /x.
          if (code != last + 1) QSStreamPrintf(s, " %d ", code);
          QSStreamPrintf(s, "/%s", names[code]);
          last = code;
          if (++onLine == 6) QSStreamPrintf(s, "\n"), onLine = 0;
        }
        if (onLine) QSStreamPrintf(s, "\n");
      });
      PDFontReleaseGlyphNames(names);
      QSRaiseIfError(err);
    }
  }
  // Indexed by mode. MacRoman gives 0, WinAnsi 1 and the host map -2; the built-in encoding and
  // the list of names both give -1 and differ only in what the bracket holds.
  static const int kNumber[] = {0, 1, -1, -2, -1};
  // Type 3 fonts have the two names the other way round: the shown name comes first and the
  // reference second.
  if (type3)
    QSStreamPrintf(s, "/%s/%s %d TZ\n", name.c_str(), ref.c_str(), kNumber[mode]);
  else
    QSStreamPrintf(s, "/%s/%s %d TZ\n", ref.c_str(), name.c_str(), kNumber[mode]);
}

}  // namespace

extern "C" void PSWriteEncodingDelta(QSStream s, PDFont font, PSPrintJob *job) {
  WriteEncodingDelta(s, font, PDFontGetLymObj(font), job);
}

// Writes the encoding of one font resource, either as a delta for a simple font or as the
// composition of a Type 0 font. It shares the placement rule with PSWriteFontResource but adds one
// case, the fonts that are not sent.
extern "C" void PSWriteFontEncoding(PSResourceEntry *entry, PSWriterState *state) {
  const PSPrintOptions *o = state->job->options;
  PDFont font = EntryFont(entry, state);
  const QSInt16 placement = PSFontPlacement(font, o);
  if (o->groupFonts && state->fontGroup != 4) return;
  // A font of placement 2 is not sent, yet the contents still refer to its encoding, so that goes
  // into the document setup.
  if (!(placement == state->pageLevel || (placement == 2 && state->pageLevel == 0))) return;
  QSStream s = state->stream;
  if (PDFontGetSubtype(font) != QSAtom_Type0) {
    QSStreamPrintf(s, "%% Begin encoding-delta\n");
    WriteEncodingDelta(s, font, entry->object, state->job);
    QSStreamPrintf(s, "%% End encoding-delta\n");
    return;
  }
  const QSAtom encoding = PDFontGetEncodingAtom(font);
  const bool comment = o->dscComments && encoding != 0 && encoding != QSAtomNull;
  if (comment)
    QSStreamPrintf(s, "%%%%BeginResource: encoding\n%% %s\n", PSPlainName(QSAtomGetString(encoding)).c_str());
  const std::string ref = RefName(entry->object, false);
  const char *cmapText = PDFontGetEncodingName(font);
  const std::string cmap = PSPlainName(cmapText ? cmapText : "");
  std::string descendant;
  if (PDFontGetNumDescendants(font) > 0) descendant = BaseName(PDFontGetDescendant(font, 0));
  // Outline fonts sent for level 1 stand for the composite font.
  const bool outlines = ComposesCIDOutlines(font, state->job);
  // The composition runs only if no font of this name is defined, so it does not replace one
  // already built from outlines.
  if (outlines) QSStreamPrintf(s, "FontDirectory /%s known not {\n", ref.c_str());
  if (!IsJapan1(font)) {
    PSWriteCompositeEncoding(s, font, ref.c_str(), (descendant + "-" + cmap).c_str(), cmap.c_str());
  } else {
    const char *first = cmap.c_str(), *second = nullptr;
    // Some encodings are composed from two fonts. Identity-H gives one with 83pv-RKSJ-H under the
    // plain reference and a second with Ext-RKSJ-H under the reference with AJ3 added.
    if (cmap == "Identity-H" || cmap == "90ms-RKSJ-H") first = "83pv-RKSJ-H", second = "Ext-RKSJ-H";
    if (cmap == "Identity-V" || cmap == "90pv-RKSJ-H") first = "RKSJ-V", second = "Ext-RKSJ-V";
    PSWriteCompositeEncoding(s, font, ref.c_str(), (descendant + "-" + first).c_str(), first);
    if (second) PSWriteCompositeEncoding(s, font, (ref + "AJ3").c_str(), (descendant + "-" + second).c_str(), second);
  }
  if (outlines) QSStreamPrintf(s, "} if\n");
  if (comment) QSStreamPrintf(s, "%%%%EndResource\n");
}

// Kind 1 is clear text and copied as it is; kind 2 is binary and goes out raw or as hexadecimal.
// Null or empty data and other kinds write nothing and still return 1, so a download goes on.
extern "C" QSBool PSWriteFontProgramChunk(const void *bytes, QSInt32 kind, QSInt32 count, QSStream s, QSBool binaryOK) {
  if (!bytes || count <= 0) return 1;
  if (kind == 1 || (kind == 2 && binaryOK)) {
    QSStreamWriteBytes(s, bytes, count);
  } else if (kind == 2) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    // Each line takes 32 bytes, 64 digits: 70 bytes give lines of 32, 32 and 6. The encrypted part
    // of a Type 1 font may be read in either form.
    for (QSInt32 at = 0; at < count; at += 32) {
      QSStreamWriteHexBytes(s, p + at, count - at < 32 ? count - at : 32);
      QSStreamPutChar(s, '\r');
    }
  }
  return 1;
}

extern "C" QSBool PSIsEmbeddedType1(PDFont font, PSPrintJob *) {
  return PDFontGetSubtype(font) == QSAtom_Type1 && PDFontHasEmbeddedProgram(font);
}

// Returns 0 and writes nothing for a font without an embedded Type 1 program, so the caller can
// try something else. The sink writes the program while it also collects the clear text for the
// name check below.
extern "C" QSBool PSDownloadEmbeddedType1(QSStream stream, PDFont font, PSPrintJob *job) {
  if (!PSIsEmbeddedType1(font, job)) return 0;
  SinkData data{stream, static_cast<QSBool>(job && job->options ? job->options->binaryOK : 1), {}, {}, false};
  PDFontProgramSink sink{sizeof(PDFontProgramSink), nullptr, nullptr, Segment};
  PDFontWriteEmbeddedProgram(font, 0, &sink, &data);
  // Programs name themselves (a subset's name has no prefix there): the
  // font is also defined under the name the encodings refer to.
  const std::string program = ProgramFontName(data.clear);
  const std::string used = PSFontNameInUse(font, job);
  // The copy leaves out FID, which definefont adds by itself. The alias is written only when the
  // names differ and both are plain name tokens, as they are put into the PostScript text
  // directly.
  if (!program.empty() && program != used && IsPlainName(used))
    QSStreamPrintf(stream,
                   "\n/%s findfont dup length dict begin\n{1 index /FID ne {def} {pop pop} ifelse} forall\n"
                   "/FontName /%s def currentdict end /%s exch definefont pop\n",
                   program.c_str(), used.c_str(), used.c_str());
  return 1;
}

extern "C" QSBool PSIsEmbeddedFont(PDFont font, PSPrintJob *job) {
  return PSIsEmbeddedType1(font, job) || PSIsEmbeddedTrueType(font, job);
}

extern "C" QSBool PSDownloadEmbeddedFont(QSStream stream, PDFont font, PSPrintJob *job) {
  // TrueType is tested first; anything else goes to the Type 1 path, which checks for itself and
  // returns 0 if the font does not fit.
  if (PSIsEmbeddedTrueType(font, job)) return PSDownloadEmbeddedTrueType(stream, font, job);
  return PSDownloadEmbeddedType1(stream, font, job);
}
