// The contents writer's XObjects and images: forms by their lookup or in
// place, images and inline images through the image writer, PostScript
// XObjects copied, OPI comments around what carries them.
#include <algorithm>
#include <cmath>
#include <string>

#include "pd_content.h"
#include "ps_content_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_format.h"
#include "qs_stream_kinds.h"

using namespace psw;

namespace {

LymObj MakeValue(const Operand &o, LymDoc doc) {
  switch (o.kind) {
    case Tok::Number:
      return o.number == std::floor(o.number) && std::fabs(o.number) < 1e9
                 ? LymIntegerNew(doc, 0, (QSInt32)o.number)
                 : LymFixedNew(doc, 0, (QSFixed)std::clamp(o.number * 65536.0, -2147483648.0, 2147483647.0));
    case Tok::Name: return LymNameNew(doc, 0, QSAtomFromString(o.text.c_str()));
    case Tok::String: return LymStringNew(doc, 0, o.text.data(), (QSInt32)std::min<size_t>(o.text.size(), 0xFFFF));
    case Tok::ArrayBegin: {
      LymObj a = LymArrayNew(doc, 0, (QSInt32)o.items.size());
      for (size_t i = 0; i < o.items.size(); ++i) LymArrayPutElem(a, (QSInt32)i, MakeValue(o.items[i], doc));
      return a;
    }
    case Tok::Operator:
      if (o.text == "true" || o.text == "false") return LymBooleanNew(doc, 0, o.text == "true");
      return LymObjGetNull();
    default: return LymObjGetNull();
  }
}

struct Samples {
  std::string data;
  bool kept = true;
};

}  // namespace

void ContentWriter::Do(LymObj x, LymObj resources, int depth) {
  const QSAtom kind = XObjectSubtype(x);
  const LymObj opi = Get(x, QSAtom_OPI);
  const LymObj opi13 = Get(opi, Atom("1.3"));
  const bool comments = LymObjGetType(opi13) == LymTypeDict;
  if (kind == QSAtom_Image || kind == QSAtom_Form) {
    if (comments) {
      PSResContext ctx = Ctx();
      PSWriteOPIComments(opi13, &ctx);
    }
    if (kind == QSAtom_Image)
      Image(x, resources, nullptr, 0);
    else
      FormUse(x, LymObjGetType(opi) != LymTypeNull, resources, depth);
    if (comments) {
      Raw("%%EndObject");
      Line();
    }
  } else if (kind == QSAtom_PS) {
    PostScript(x);
  }
}

// A PostScript XObject: its data (or that of its level-1 or PS stream)
// copied as it is.
void ContentWriter::PostScript(LymObj x) {
  LymObj source = x;
  if (Level1() && LymObjGetType(Get(x, QSAtom_Level1)) != LymTypeNull)
    source = Get(x, QSAtom_Level1);
  else if (LymObjGetType(Get(x, QSAtom_Subtype2)) != LymTypeNull)
    source = Get(x, QSAtom_PS);
  if (LymObjGetType(source) != LymTypeStream) return;
  const LymObj len = Get(source, QSAtom_Length);
  QSInt32 chunk = LymObjGetType(len) == LymTypeInteger ? LymIntegerGetValue(len) : 1024;
  if (chunk > 1024 || chunk <= 0) chunk = 1024;
  Flush();
  QSStream data = LymStreamOpenData(source, 2);
  const QSErrorCode err = QSTry([&] {
    char buffer[1024];
    for (QSInt32 got; (got = QSStreamRead(buffer, 1, chunk, data)) > 0;) QSStreamWriteBytes(s_, buffer, got);
  });
  QSStreamClose(data);
  QSRaiseIfError(err);
}

// One use of a form: its lookup run by EF, or its content in place when
// it is large, carries OPI information or has no definition.
void ContentWriter::FormUse(LymObj form, bool inPlace, LymObj resources, int depth) {
  PSResourceEntry *entry = collector_ ? PSCollectorFindEntry(collector_, form) : nullptr;
  if (entry && !inPlace && LymObjIsIndirect(form) && PSEntryGetTotalSize(entry) <= PSFormDefineLimit) {
    PSResContext ctx = Ctx();
    PSWriteResourceRef(form, QSAtom_Form, &ctx);
    End("EF");
    return;
  }
  if (depth >= kMaxFormDepth || !active_.insert(LymObjHashKey(form)).second) return;
  const QSErrorCode err = QSTry([&] {
    std::string content = ContentOrNone(form, collector_, "Do");
    // q and Q rather than gsave and grestore: the colours and text
    // state the procedure sets keep come back after the form.
    Save();
    const LymObj matrix = Get(form, QSAtom_Matrix);
    if (!IdentityMatrix(matrix)) {
      for (QSInt32 i = 0; i < 6; ++i) Number(NumberOf(LymArrayGetElem(matrix, i)));
      End("cm");
    }
    const LymObj position = Get(Get(Get(form, QSAtom_OPI), Atom("1.3")), QSAtom_Position);
    if (LymObjGetType(position) == LymTypeArray && LymArrayGetLength(position) >= 8) {
      for (QSInt32 i = 0; i < 8; ++i) {
        Number(NumberOf(LymArrayGetElem(position, i)));
        if (i % 2) Raw(i == 1 ? "m " : "l ");
      }
      End("W n");
    } else {
      const LymObj bbox = Get(form, QSAtom_BBox);
      double b[4] = {0, 0, 0, 0};
      if (LymObjGetType(bbox) == LymTypeArray && LymArrayGetLength(bbox) == 4)
        for (QSInt32 i = 0; i < 4; ++i) b[i] = NumberOf(LymArrayGetElem(bbox, i));
      Number(std::fmin(b[0], b[2])), Number(std::fmin(b[1], b[3]));
      Number(std::fabs(b[2] - b[0])), Number(std::fabs(b[3] - b[1]));
      End("rectclip");
    }
    const LymObj own = Get(form, QSAtom_Resources);
    Content(content, LymObjGetType(own) == LymTypeDict ? own : resources, depth + 1,
            Budget{0, 400, Split::None, false});
    Restore();
  });
  active_.erase(LymObjHashKey(form));
  QSRaiseIfError(err);
}

// An image through the image writer; one that cannot be read is left out.
void ContentWriter::Image(LymObj dict, LymObj resources, const unsigned char *data, QSUns32 length) {
  PSResContext ctx = Ctx();
  PSImage img;
  const QSErrorCode err = QSTry([&] { PSImageInit(&img, dict, resources, data != nullptr, &ctx); });
  if (err) {
    if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    Skip(err, data ? "BI" : "Do");
    return;
  }
  // A glyph that declares its box has no colour of its own: only masks
  // paint there, and the printer refuses other images.
  if (colourless_ && !img.mask) return Skip(PDErrContentBadImage, "image in a glyph without colour");
  img.data = data;
  img.length = length;
  PSWriteImage(&img, budget_.inProc, &ctx);
  QSStreamWriteCRLF(s_);
}

// An inline image: unfiltered samples as they stand, filtered ones
// decoded first; the data are passed over in every case.
void ContentWriter::InlineImage(ContentReader &rd, const std::vector<Operand> &entries, LymObj resources,
                                size_t afterBI) {
  for (size_t i = 0; i + 1 < entries.size(); i += 2)
    if (entries[i].kind == Tok::Name && (entries[i].text == "F" || entries[i].text == "Filter")) {
      FilteredImage(rd, entries, resources, afterBI);
      return;
    }
  LymObj dict = LymDictNew(doc_, 0, (QSInt32)entries.size() / 2 + 1);
  size_t at = rd.Offset();
  const QSErrorCode err = QSTry([&] {
    bool filtered = false;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
      if (entries[i].kind != Tok::Name) continue;
      const QSAtom key = QSAtomFromString(entries[i].text.c_str());
      if (key == QSAtom_F || key == QSAtom_Filter) filtered = true;
      const LymObj v = MakeValue(entries[i + 1], doc_);
      if (LymObjGetType(v) != LymTypeNull) LymDictPutValue(dict, key, v);
    }
    if (at < rd.Size()) ++at;  // the white space after ID
    const unsigned char *data = rd.Data() + at;
    PSResContext ctx{s_, nullptr, nullptr, 0, options_, collector_};
    PSImage probe;
    QSUns32 length = 0;
    const QSErrorCode bad = filtered ? 0 : QSTry([&] { PSImageInit(&probe, dict, resources, 1, &ctx); });
    if (bad) {
      if (QSErrorIsNoMemory(bad)) QSRaiseNoReturn(bad);
      Skip(bad, "BI");
    } else if (!filtered) {
      length = probe.rowBytes * (QSUns32)probe.height;
      if (length > rd.Size() - at) length = (QSUns32)(rd.Size() - at);
      if (length > 0) Image(dict, resources, data, length);
      at += length;
    }
  });
  rd.SetOffset(at);
  LymObjDestroyDeep(dict);
  rd.SkipInlineData();
  QSRaiseIfError(err);
}

namespace {

// The end-of-data mark of the image's first filter when it is one of the
// text encodings, which a producer may leave out before EI.
const char *EndMark(const std::vector<Operand> &entries) {
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    if (entries[i].kind != Tok::Name || (entries[i].text != "F" && entries[i].text != "Filter")) continue;
    const Operand &v = entries[i + 1];
    const Operand *first = v.kind == Tok::ArrayBegin ? (v.items.empty() ? nullptr : &v.items[0]) : &v;
    if (!first || first->kind != Tok::Name) return nullptr;
    if (first->text == "AHx" || first->text == "ASCIIHexDecode") return ">";
    if (first->text == "A85" || first->text == "ASCII85Decode") return "~>";
    return nullptr;
  }
  return nullptr;
}

}  // namespace

// A filtered inline image read again from just after BI by the content
// reader, which decodes its data; one that cannot be read is left out.
// Text-encoded data whose end mark is missing ends at EI.
void ContentWriter::FilteredImage(ContentReader &rd, const std::vector<Operand> &entries, LymObj resources,
                                  size_t afterBI) {
  Samples samples;
  LymObj dict = LymObjGetNull();
  QSInt32 consumed = 0;
  auto read = [&](unsigned char *bytes, size_t size) {
    QSStream in = QSMemStreamOpen(bytes, static_cast<QSInt32>(size));
    samples = Samples{};
    const QSErrorCode err = QSTry([&] {
      consumed = PDContentStmReadInlineImage(
          in, 0, doc_, resources,
          [](const void *piece, QSInt32 n, void *data) -> QSBool {
            auto *got = static_cast<Samples *>(data);
            if (got->data.size() + (size_t)n > kMaxContentBytes) return got->kept = false;
            got->data.append(static_cast<const char *>(piece), (size_t)n);
            return 1;
          },
          &samples, nullptr, nullptr, &dict);
    });
    QSStreamClose(in);
    return err;
  };
  QSErrorCode err = read(rd.Data() + afterBI, rd.Size() - afterBI);
  const char *mark = EndMark(entries);
  if ((err == PDErrContentNoEI || err == PDErrContentEndInImage) && mark) {
    // Again with the mark put before the EI that ends the data.
    const size_t id = rd.Offset();
    rd.SkipInlineData();
    const size_t ei = rd.Offset() >= 2 ? rd.Offset() - 2 : 0;
    rd.SetOffset(id);
    if (ei > afterBI && rd.Data()[ei] == 'E' && rd.Data()[ei + 1] == 'I') {
      std::string copy(reinterpret_cast<const char *>(rd.Data()) + afterBI, ei - afterBI);
      copy += mark;
      copy += " EI\n";
      err = read(reinterpret_cast<unsigned char *>(copy.data()), copy.size());
      consumed = static_cast<QSInt32>(ei + 2 - afterBI);
    }
  }
  if (err) {
    if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    Skip(err, "BI");
    rd.SkipInlineData();  // from the keyword ID on
    return;
  }
  rd.SetOffset(afterBI + static_cast<size_t>(consumed));
  const QSErrorCode werr = QSTry([&] {
    // The samples go decoded.
    for (QSAtom key : {QSAtom_F, QSAtom_Filter, QSAtom_DP, QSAtom_DecodeParms})
      if (LymDictHasKey(dict, key)) LymDictRemoveKey(dict, key);
    if (samples.kept && !samples.data.empty())
      Image(dict, resources, reinterpret_cast<const unsigned char *>(samples.data.data()),
            static_cast<QSUns32>(samples.data.size()));
  });
  // The space may be shared with the resources: it leaves the dictionary
  // before the dictionary goes.
  for (QSAtom k : {QSAtom_CS, QSAtom_ColorSpace})
    QSTryIgnore([&] {
      if (LymDictHasKey(dict, k)) LymDictPutValue(dict, k, LymObjGetNull());
    });
  LymObjDestroyDeep(dict);
  QSRaiseIfError(werr);
}
