// The survey of what the printed contents use, made before the document
// is written: the codes each Type 3 font shows, whether an inline image
// is painted and whether text operators are.
#include <unordered_map>
#include <utility>

#include "pd_annot.h"
#include "ps_content_priv.h"
#include "qs_atom.h"

using namespace psw;

namespace {

// The operators the text procedure set defines.
bool TextRow(QSInt16 row) {
  switch (row) {
    case PDOp_BT:
    case PDOp_ET:
    case PDOp_Tc:
    case PDOp_Td:
    case PDOp_TD:
    case PDOp_Tf:
    case PDOp_Tj:
    case PDOp_TJ:
    case PDOp_TL:
    case PDOp_Tm:
    case PDOp_Tr:
    case PDOp_Ts:
    case PDOp_Tw:
    case PDOp_Tz:
    case PDOp_TStar:
    case PDOp_Quote:
    case PDOp_DoubleQuote: return true;
    default: return false;
  }
}

// What the printed contents use, surveyed before the document is written:
// the codes shown with each Type 3 font, and whether any inline image is
// painted. Forms and tiling patterns are followed; a Type 3 font's glyphs
// are surveyed whole the first time it shows a code.
class UsageSurvey {
 public:
  explicit UsageSurvey(PSResCollector c) : c_(c) {}

  void Content(std::string content, LymObj resources, LymObj font, int depth) {
    if (depth > kMaxFormDepth) return;
    ContentReader rd(content);
    std::vector<LymObj> saved;  // the font at each q
    Operand last{Tok::End, 0, {}, {}};
    std::string lastName;
    for (Tok t; (t = rd.Next()) != Tok::End;) {
      if (t == Tok::Name) lastName = rd.text();
      if (t == Tok::ArrayBegin) {
        last = ReadArray(rd);
        continue;
      }
      if (t != Tok::Operator) {
        last = Operand{t, rd.number(), rd.text(), {}};
        continue;
      }
      const QSInt16 op = rd.row();
      if (TextRow(op)) c_->textOperators = true;
      if (op == PDOp_BI) {
        c_->inlineImages = true;
        while ((t = rd.Next()) != Tok::End && !(t == Tok::Operator && rd.text() == "ID")) {
        }
        rd.SkipInlineData();
      } else if (op == PDOp_q) {
        if (saved.size() < 256) saved.push_back(font);
      } else if (op == PDOp_Q) {
        if (!saved.empty()) {
          font = saved.back();
          saved.pop_back();
        }
      } else if (op == PDOp_Tf) {
        font = LookupResource(resources, QSAtom_Font, lastName);
      } else if (op == PDOp_Tj || op == PDOp_Quote || op == PDOp_DoubleQuote) {
        if (last.kind == Tok::String) Show(font, last.text, depth);
      } else if (op == PDOp_TJ) {
        for (const Operand &item : last.items)
          if (item.kind == Tok::String) Show(font, item.text, depth);
      } else if (op == PDOp_Do) {
        const LymObj form = LookupResource(resources, QSAtom_XObject, lastName);
        if (XObjectSubtype(form) == QSAtom_Form && First(form, font)) {
          const LymObj own = Get(form, QSAtom_Resources);
          Content(StreamContent(form), LymObjGetType(own) == LymTypeDict ? own : resources, font, depth + 1);
        }
      } else if (op == PDOp_scn || op == PDOp_SCN) {
        const LymObj pattern = LookupResource(resources, QSAtom_Pattern, lastName);
        if (LymObjGetType(pattern) == LymTypeStream && First(pattern, LymObjGetNull()))
          Content(StreamContent(pattern), Get(pattern, QSAtom_Resources), LymObjGetNull(), depth + 1);
      }
      last = Operand{Tok::End, 0, {}, {}};
      lastName.clear();
    }
  }

 private:
  static Operand ReadArray(ContentReader &rd) {
    Operand a{Tok::ArrayBegin, 0, {}, {}};
    int nested = 0;
    for (Tok t; (t = rd.Next()) != Tok::End;) {
      if (t == Tok::ArrayBegin) ++nested;
      if (t == Tok::ArrayEnd && nested-- == 0) break;
      if (t == Tok::String && a.items.size() < 65536) a.items.push_back({t, 0, rd.text(), {}});
    }
    return a;
  }

  // True the first time a stream is met with this font.
  bool First(LymObj stream, LymObj font) {
    auto range = seen_.equal_range(LymObjHashKey(stream));
    for (auto it = range.first; it != range.second; ++it)
      if (LymObjEqual(it->second.first, stream) && LymObjEqual(it->second.second, font)) return false;
    seen_.emplace(LymObjHashKey(stream), std::make_pair(stream, font));
    return true;
  }

  void Show(LymObj font, const std::string &bytes, int depth) {
    if (LymObjGetType(font) != LymTypeDict || NameOf(Get(font, QSAtom_Subtype)) != QSAtom_Type3) return;
    PSResourceEntry *e = PSCollectorFindEntry(c_, font);
    if (!e) return;
    if (e->codes.empty()) {
      e->codes.assign(256, 0);
      Glyphs(font, depth);
    }
    for (unsigned char b : bytes) e->codes[b] = 1;
  }

  // The glyph procedures' own text and images.
  void Glyphs(LymObj font, int depth) {
    const LymObj procs = Get(font, Atom("CharProcs"));
    if (LymObjGetType(procs) != LymTypeDict) return;
    struct Args {
      UsageSurvey *self;
      LymObj resources;
      int depth;
    } a{this, Get(font, QSAtom_Resources), depth + 1};
    LymObjEnum(
        procs,
        [](LymObj, LymObj proc, void *data) -> QSBool {
          auto *a = static_cast<Args *>(data);
          if (LymObjGetType(proc) == LymTypeStream)
            a->self->Content(StreamContent(proc), a->resources, LymObjGetNull(), a->depth);
          return 1;
        },
        &a);
  }

  PSResCollector c_;
  std::unordered_multimap<QSUns32, std::pair<LymObj, LymObj>> seen_;
};

}  // namespace

void psw::SurveyPageUsage(PSResCollector c, PDPage page, bool annots) {
  UsageSurvey survey(c);
  if (!annots) {
    survey.Content(PageContent(page), PDPageGetResources(page), LymObjGetNull(), 0);
  } else {
    for (QSInt32 i = 0, n = PDPageGetNumAnnots(page); i < n; ++i) {
      const PDAnnot annot = PDPageGetAnnot(page, i);
      LymObj appearance;
      if (LymObjGetType(annot) == LymTypeDict && PDAnnotGetAppearance(annot, &appearance) &&
          LymObjGetType(appearance) == LymTypeStream)
        survey.Content(StreamContent(appearance), Get(appearance, QSAtom_Resources), LymObjGetNull(), 1);
    }
  }
}
