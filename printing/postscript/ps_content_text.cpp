// The contents writer's text: the font operator and the shown strings,
// those of composite fonts through the printer's CMap of their collection.
#include <string>

#include "pd_code_map.h"
#include "pd_docfont.h"
#include "ps_content_priv.h"
#include "qs_atom.h"
#include "qs_error.h"

using namespace psw;

namespace {

void Release(PDCMap cmap) {
  if (cmap) PDCMapAsCodeMap(cmap)->procs->Release(PDCMapAsCodeMap(cmap));
}

// The CMap of that name; null when it cannot be had.
PDCMap Acquire(const std::string &name) {
  PDCMap cmap = nullptr;
  const QSErrorCode err = QSTry([&] { cmap = PDCMapAcquire(name.c_str()); });
  if (err && QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  return err ? nullptr : cmap;
}

}  // namespace

// Tf, Tj, ', " and TJ; false for other operators.
bool ContentWriter::TextOperator(QSInt16 row, std::vector<Operand> &ops, LymObj resources) {
  const int letters = OperatorOf(row).letters;
  const Operand *last = ops.empty() ? nullptr : &ops.back();
  switch (row) {
    case PDOp_Tf: {
      if (ops.size() < 2 || ops[ops.size() - 2].kind != Tok::Name || last->kind != Tok::Number) return true;
      const LymObj font = LookupResource(resources, QSAtom_Font, ops[ops.size() - 2].text);
      if (LymObjGetType(font) != LymTypeDict) return true;
      Count(letters);
      font_ = font;
      fontSize_ = last->number;
      line_ += RefName(font, true) + " ";
      Number(last->number);
      End("Tf");
      return true;
    }
    case PDOp_Tj:
    case PDOp_Quote: {
      if (!last || last->kind != Tok::String) return true;
      Count(letters);
      // A composite font's string may go as several: the line moves first.
      const bool composite = row == PDOp_Quote && IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0);
      if (composite) Raw("T* ");
      TextString(last->text, 1, false, "Tj");
      End(composite ? "Tj" : OperatorOf(row).name);
      return true;
    }
    case PDOp_DoubleQuote: {
      if (ops.size() < 3 || last->kind != Tok::String || ops[ops.size() - 3].kind != Tok::Number ||
          ops[ops.size() - 2].kind != Tok::Number)
        return true;
      Count(letters);
      Number(ops[ops.size() - 3].number);
      Number(ops[ops.size() - 2].number);
      // A composite font's string may go as several: the spacing is set
      // and the line moves first.
      const bool composite = IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0);
      if (composite) Raw("exch Tw Tc T* ");
      TextString(last->text, 1, false, "Tj");
      End(composite ? "Tj" : "\"");
      return true;
    }
    case PDOp_TJ:
      if (!last || last->kind != Tok::ArrayBegin) return true;
      Count(letters);
      ArrayOperand(*last, "TJ");
      End("TJ");
      return true;
    default: return false;
  }
}

// A text string of Tj, ', " or TJ. Strings of composite fonts go through
// the printer's CMap of their collection when there is one, else as the
// file gives them, for the font's own CMap.
void ContentWriter::TextString(const std::string &bytes, int position, bool arrayMode, const char *separator) {
  if (Transcoded(bytes, position, arrayMode, separator)) return;
  if (position == 1 && arrayMode) line_ += "[";
  String(bytes);
}

// The string of a composite font in chunks of the printer's codes, each
// run of one font number its own string; false, with nothing written,
// when the font is not composite or a CMap is missing.
bool ContentWriter::Transcoded(const std::string &bytes, int position, bool arrayMode, const char *separator) {
  if (!IsName(Get(font_, QSAtom_Subtype), QSAtom_Type0)) return false;
  const PDDoc pd = static_cast<PDDoc>(LymDocGetClientData(doc_));
  if (!pd) return false;
  PDFont font = nullptr;
  const QSErrorCode found = QSTry([&] { font = PSFindResourceFont(pd, font_); });
  if (found && QSErrorIsNoMemory(found)) QSRaiseNoReturn(found);
  if (found || !font) return false;
  QSAtom collection = PDFontGetCharCollection(font);
  if ((collection == 0 || collection == QSAtomNull) && PDFontGetNumDescendants(font) > 0)
    collection = PDFontGetCharCollection(PDFontGetDescendant(font, 0));
  const char *encoding = PDFontGetEncodingName(font);
  if (collection == 0 || collection == QSAtomNull || !encoding) return false;
  const std::string coll = QSAtomGetString(collection), enc = encoding;
  PDCMap source = nullptr, target = nullptr;
  if (enc.find("Identity") != std::string::npos) {
    source = Acquire(enc);
    target = source ? Acquire(coll + (enc == "Identity-H" ? "-PS-H" : "-PS-V")) : nullptr;
    if (!target) {
      Release(source);
      return false;
    }
  } else {
    source = Acquire(coll + (enc.size() > 1 && enc.back() == 'V' ? "-PS-V" : "-PS-H"));
    if (!source) return false;
  }
  const bool japan = coll.size() >= 7 && coll.compare(coll.size() - 7, 7, "-Japan1") == 0;
  const QSErrorCode err = QSTry([&] {
    PDCodeMap src = PDCMapAsCodeMap(source), tgt = target ? PDCMapAsCodeMap(target) : nullptr;
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(bytes.data());
    QSInt32 left = static_cast<QSInt32>(bytes.size());
    int p = position;
    while (left > 0) {
      unsigned char out[1024];
      QSInt32 fontNumber = -1, size = sizeof out, count = 0;
      const QSBool ok = PDCodeMapTranscode(&src, tgt ? &tgt : nullptr, &cursor, nullptr, &left, &fontNumber, out,
                                           nullptr, &size, &count, 0);
      if (size <= 0) break;  // nothing more can be read
      if (p > 1) {
        if (arrayMode) line_ += "]";
        if (separator) line_ += std::string(separator) + " ";
      }
      if (japan && fontNumber >= 0 && fontNumber <= 3) {
        line_ += " /" + RefName(font_, false) + (fontNumber == 3 ? "AJ3 " : " ");
        Number(fontSize_);
        line_ += "Tf ";
      }
      if (p > 0 && arrayMode) line_ += "[";
      String(std::string(reinterpret_cast<const char *>(out), (size_t)size));
      ++p;
      if (!ok) break;
    }
  });
  Release(source);
  Release(target);
  QSRaiseIfError(err);
  return true;
}
