// Linearized save, first step: the page tree flattened, invalid
// destinations dropped, a large first-page content cut into parts, and
// every object put in file order by who uses it: the document-level
// objects, the first page, each other page, the objects several pages
// share, outlines, threads, the form, thumbnails, names and the rest.
#include "lym_lin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "lin_priv.h"
#include "lym_parse.h"
#include "qs_atom.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_mem.h"
#include "qs_stream_kinds.h"

namespace {

// Who reaches an object; the section it goes to follows from these.
struct Use {
  QSInt32 seq = 0;  // order of first sight, 0 when never reached
  bool outlines = false, openDoc = false, firstPage = false;
  QSInt32 otherPages = 0, page = -1;
  QSInt32 thumbs = 0, thumbPage = -1;
  QSInt32 others = 0;
  uint8_t group = 0;  // the walk that saw it first
};

enum Walker : uint8_t { ByPage, ByThumb, ByOpenDoc, ByOutlines, ByOther };
enum Group : uint8_t { GroupNone, GroupThreads, GroupForm, GroupNames, GroupOther };

constexpr QSInt32 kMaxTreeDepth = 256;
// Contents larger than this are left whole rather than held in memory.
constexpr QSInt32 kMaxSplitBytes = 64 << 20;
constexpr QSInt32 kSplitThreshold = 8192;
constexpr QSInt32 kSplitParts = 8;

bool IsFileDamage(QSErrorCode err) { return (err >> 16) == 0x2001 || (err >> 16) == 0x2002; }

// An object that cannot be read counts as null.
LymObjType SafeType(LymObj v) {
  LymObjType t = LymTypeNull;
  QSErrorCode err = QSTry([&] { t = LymObjGetType(v); });
  if (err && !IsFileDamage(err)) QSRaiseNoReturn(err);
  return err ? LymTypeNull : t;
}

bool IsComposite(LymObjType t) { return t == LymTypeDict || t == LymTypeArray || t == LymTypeStream; }

LymObj Get(LymObj dict, QSAtom key) {
  LymObjType t = SafeType(dict);
  if (t == LymTypeStream)
    dict = LymStreamGetDict(dict);
  else if (t != LymTypeDict)
    return LymObjGetNull();
  LymObj v{};
  QSErrorCode err = QSTry([&] { v = LymDictGetValue(dict, key); });
  if (err && !IsFileDamage(err)) QSRaiseNoReturn(err);
  return err ? LymObjGetNull() : v;
}

bool HasTypeName(LymObj dict, QSAtom type) {
  LymObj t = Get(dict, QSAtom_Type);
  return SafeType(t) == LymTypeName && LymNameGetAtom(t) == type;
}

QSInt32 NumberOf(LymDoc doc, LymObj v) {
  if (!(v.head & LymObjIndirectFlag) || (v.id >> 24) != (QSUns32)doc->slot) return 0;
  QSInt32 n = (QSInt32)(v.id & LymObjNumberMask);
  return n > 0 && n < doc->indirect.count ? n : 0;
}

// A copy of a value for another holder: direct composites are copied,
// indirect objects stay shared.
LymObj CopyDirect(LymDoc doc, LymObj v, int depth = 0) {
  if (depth > LymMaxNesting) QSRaiseNoReturn(LymErrTooManyValues);
  if (v.head & LymObjIndirectFlag) return v;
  LymObjType t = SafeType(v);
  if (t == LymTypeArray) {
    QSInt32 n = LymArrayGetLength(v);
    LymObj a = LymArrayNew(doc, 0, n);
    for (QSInt32 i = 0; i < n; ++i) LymArrayPutElem(a, i, CopyDirect(doc, LymArrayGetElem(v, i), depth + 1));
    return a;
  }
  if (t == LymTypeDict) {
    LymObj d = LymDictNew(doc, 0, 4);
    struct Ctx {
      LymDoc doc;
      LymObj d;
      int depth;
    } c{doc, d, depth};
    LymObjEnum(
        v,
        [](LymObj key, LymObj value, void *cd) -> QSBool {
          auto *c = static_cast<Ctx *>(cd);
          LymDictPutValue(c->d, LymNameGetAtom(key), CopyDirect(c->doc, value, c->depth + 1));
          return 1;
        },
        &c);
    return d;
  }
  if (t == LymTypeName) return LymNameNew(doc, 0, LymNameGetAtom(v));
  if (t == LymTypeInteger) return LymIntegerNew(doc, 0, LymIntegerGetValue(v));
  if (t == LymTypeFixed) return LymFixedCopy(doc, 0, v);
  if (t == LymTypeBoolean) return LymBooleanNew(doc, 0, LymBooleanGetValue(v));
  if (t == LymTypeString) {
    QSInt32 n = 0;
    const unsigned char *b = LymStringGetBytes(v, &n);
    return LymStringNew(doc, 0, b, n);
  }
  return LymObjGetNull();
}

// A new indirect object holding a copy of the indirect one for a holder of
// its own: the parts it holds directly are copied, the indirect objects
// below stay shared. Names, strings and streams stay shared as they are.
LymObj CopyIndirect(LymDoc doc, LymObj v) {
  LymObjType t = SafeType(v);
  if (t == LymTypeArray) {
    QSInt32 n = LymArrayGetLength(v);
    LymObj a = LymArrayNew(doc, 1, n);
    for (QSInt32 i = 0; i < n; ++i) LymArrayPutElem(a, i, CopyDirect(doc, LymArrayGetElem(v, i), 1));
    return a;
  }
  if (t == LymTypeDict) {
    LymObj d = LymDictNew(doc, 1, 4);
    struct Ctx {
      LymDoc doc;
      LymObj d;
    } c{doc, d};
    LymObjEnum(
        v,
        [](LymObj key, LymObj value, void *cd) -> QSBool {
          auto *c = static_cast<Ctx *>(cd);
          LymDictPutValue(c->d, LymNameGetAtom(key), CopyDirect(c->doc, value, 1));
          return 1;
        },
        &c);
    return d;
  }
  if (t == LymTypeInteger) return LymIntegerNew(doc, 1, LymIntegerGetValue(v));
  if (t == LymTypeFixed) return LymFixedCopy(doc, 1, v);
  return v;
}

struct Prep {
  Prep(LymDoc d, LymLinRecordRec &rec, LymProgressMonitor m, void *md, LymCancelProc c, void *cd)
      : doc(d), r(rec), monitor(m), monitorData(md), cancel(c), cancelData(cd) {}
  LymDoc doc;
  LymLinRecordRec &r;
  LymProgressMonitor monitor;
  void *monitorData;
  LymCancelProc cancel;
  void *cancelData;
  QSInt32 progress = 0, step = 2;

  LymObj catalog{};
  std::vector<LymObj> pages;
  std::vector<QSInt32> pageNumbers;  // sorted, for the destination check
  std::vector<char> isPageN;         // by object number
  std::vector<Use> use;
  std::vector<QSInt32> stamp;
  QSInt32 walkId = 0, seq = 0;
  std::vector<std::vector<QSInt32>> reached;  // per page: what its walk met
  std::vector<QSInt32> contentParts;          // first page: the new content streams
  LymFontClassProc nonsymbolic = nullptr;

  void Report() {
    if (monitor && monitor->setValue) monitor->setValue(progress, monitorData);
    if (cancel && cancel(cancelData)) QSRaiseNoReturn(PDErrSaveCancelled);
  }

  // Flattening: inherited attributes move down to the leaves.
  struct Inherited {
    LymObj mediaBox, cropBox, resources, rotate;
  };

  void Flatten(LymObj node, Inherited inh, int depth, std::vector<QSInt32> &path) {
    if (depth > kMaxTreeDepth || SafeType(node) != LymTypeDict) return;
    QSInt32 n = NumberOf(doc, node);
    if (n && std::find(path.begin(), path.end(), n) != path.end()) return;
    LymObj kids = Get(node, QSAtom_Kids);
    if (SafeType(kids) == LymTypeArray) {
      if (!HasTypeName(node, QSAtom_Pages)) LymDictPutValue(node, QSAtom_Type, LymNameNew(doc, 0, QSAtom_Pages));
      const std::pair<QSAtom, LymObj *> keys[] = {{QSAtom_MediaBox, &inh.mediaBox},
                                                  {QSAtom_CropBox, &inh.cropBox},
                                                  {QSAtom_Resources, &inh.resources},
                                                  {QSAtom_Rotate, &inh.rotate}};
      for (auto [key, slot] : keys) {
        LymObj v = Get(node, key);
        LymObjType t = SafeType(v);
        bool fits = key == QSAtom_Rotate ? t == LymTypeInteger
                                         : (key == QSAtom_Resources ? t == LymTypeDict : t == LymTypeArray);
        if (t != LymTypeNull && fits) *slot = (v.head & LymObjIndirectFlag) ? v : CopyDirect(doc, v);
        if (LymDictHasKey(node, key)) LymDictRemoveKey(node, key);
      }
      if (n) path.push_back(n);
      QSInt32 count = LymArrayGetLength(kids);
      for (QSInt32 i = 0; i < count; ++i) Flatten(LymArrayGetElem(kids, i), inh, depth + 1, path);
      if (n) path.pop_back();
      return;
    }
    // A leaf; a page met twice in the tree is one page.
    if (!n || isPageN[(size_t)n]) return;
    isPageN[(size_t)n] = 1;
    if (!HasTypeName(node, QSAtom_Page)) LymDictPutValue(node, QSAtom_Type, LymNameNew(doc, 0, QSAtom_Page));
    // Each leaf gets a copy of its own, indirect when the inherited value is.
    auto give = [&](QSAtom key, LymObj v) {
      if (LymDictHasKey(node, key) || SafeType(v) == LymTypeNull) return;
      LymDictPutValue(node, key, (v.head & LymObjIndirectFlag) ? CopyIndirect(doc, v) : CopyDirect(doc, v));
    };
    give(QSAtom_MediaBox, inh.mediaBox);
    give(QSAtom_CropBox, SafeType(inh.cropBox) != LymTypeNull ? inh.cropBox : Get(node, QSAtom_MediaBox));
    give(QSAtom_Resources, inh.resources);
    give(QSAtom_Rotate, inh.rotate);
    pages.push_back(node);
    pageNumbers.push_back(n);
  }

  void FlattenTree() {
    LymObj root = Get(catalog, QSAtom_Pages);
    if (SafeType(root) != LymTypeDict) return;
    Inherited inh{};
    LymObj box = LymArrayNew(doc, 0, 4);
    const QSInt32 letter[] = {0, 0, 612, 792};
    for (QSInt32 i = 0; i < 4; ++i) LymArrayPutElem(box, i, LymIntegerNew(doc, 0, letter[i]));
    inh.mediaBox = box;
    inh.cropBox = LymObjGetNull();
    inh.resources = LymDictNew(doc, 0, 1);
    inh.rotate = LymIntegerNew(doc, 0, 0);
    std::vector<QSInt32> path;
    isPageN.assign((size_t)doc->indirect.count, 0);
    Flatten(root, inh, 0, path);
    std::sort(pageNumbers.begin(), pageNumbers.end());
  }

  bool IsPage(LymObj v) {
    QSInt32 n = NumberOf(doc, v);
    return n && std::binary_search(pageNumbers.begin(), pageNumbers.end(), n);
  }

  // A destination whose page is not one of the document's own.
  bool DestInvalid(LymObj dest) {
    if (SafeType(dest) == LymTypeDict) dest = Get(dest, QSAtom_D);
    if (SafeType(dest) != LymTypeArray || LymArrayGetLength(dest) < 1) return false;
    LymObj page = LymArrayGetElem(dest, 0);
    if (SafeType(page) == LymTypeInteger) return false;  // a page number of another file
    return !IsPage(page);
  }

  bool ActionInvalid(LymObj action) {
    if (SafeType(action) != LymTypeDict) return false;
    LymObj s = Get(action, QSAtom_S);
    if (SafeType(s) != LymTypeName || LymNameGetAtom(s) != QSAtom_GoTo) return false;
    return DestInvalid(Get(action, QSAtom_D));
  }

  // Link annotations and outline items lose a destination that leads
  // nowhere, with their action.
  void CheckItemDest(LymObj item) {
    if (SafeType(item) != LymTypeDict) return;
    LymObj dest = Get(item, QSAtom_Dest);
    if ((SafeType(dest) == LymTypeArray && DestInvalid(dest)) || ActionInvalid(Get(item, QSAtom_A))) {
      if (LymDictHasKey(item, QSAtom_Dest)) LymDictRemoveKey(item, QSAtom_Dest);
      if (LymDictHasKey(item, QSAtom_A)) LymDictRemoveKey(item, QSAtom_A);
    }
  }

  void CheckDestinations() {
    LymObj open = Get(catalog, QSAtom_OpenAction);
    LymObjType t = SafeType(open);
    if ((t == LymTypeArray && DestInvalid(open)) || (t == LymTypeDict && ActionInvalid(open)))
      LymDictRemoveKey(catalog, QSAtom_OpenAction);
    for (LymObj page : pages) {
      LymObj annots = Get(page, QSAtom_Annots);
      if (SafeType(annots) != LymTypeArray) continue;
      QSInt32 n = LymArrayGetLength(annots);
      for (QSInt32 i = 0; i < n; ++i) {
        LymObj a = LymArrayGetElem(annots, i);
        LymObj sub = Get(a, QSAtom_Subtype);
        if (SafeType(sub) == LymTypeName && LymNameGetAtom(sub) == QSAtom_Link) CheckItemDest(a);
      }
    }
    // Outline items, without recursion and with a bound on the items.
    std::vector<LymObj> todo{Get(Get(catalog, QSAtom_Outlines), QSAtom_First)};
    std::vector<char> seen((size_t)doc->indirect.count, 0);
    while (!todo.empty()) {
      LymObj item = todo.back();
      todo.pop_back();
      QSInt32 n = NumberOf(doc, item);
      if (!n || seen[(size_t)n] || SafeType(item) != LymTypeDict) continue;
      seen[(size_t)n] = 1;
      CheckItemDest(item);
      todo.push_back(Get(item, QSAtom_Next));
      todo.push_back(Get(item, QSAtom_First));
    }
  }

  // Where the inline image after "BI" ends (after its "EI"), 0 when the
  // content ends first. Unfiltered data are measured from the image's
  // size; otherwise the data end at the first "EI" that stands alone.
  static size_t InlineImageEnd(QSStream s, const std::string &data) {
    LymToken tok;
    int64_t w = 0, h = 0, bpc = 8, comps = 1;
    bool filtered = false;
    std::string key;
    for (;;) {
      LymScanToken(
          s, 1, [](LymToken *, void *) {}, nullptr, &tok);
      if (tok.kind == LymTokenEnd) return 0;
      if (tok.kind == LymTokenName && !std::strcmp(tok.text, "ID")) break;
      std::string text = tok.text;
      if (tok.kind == LymTokenName && text[0] == '/' && key.empty()) {
        key = text.substr(1);
        continue;
      }
      if (key == "W" || key == "Width") w = tok.value;
      if (key == "H" || key == "Height") h = tok.value;
      if (key == "BPC" || key == "BitsPerComponent") bpc = tok.value;
      if ((key == "IM" || key == "ImageMask") && text == "true") bpc = 1;
      if (key == "F" || key == "Filter") filtered = true;
      if (key == "CS" || key == "ColorSpace") {
        if (text == "/RGB" || text == "/DeviceRGB") comps = 3;
        if (text == "/CMYK" || text == "/DeviceCMYK") comps = 4;
      }
      // An array value (a filter list, an indexed space) takes its tokens up to "]".
      if (text == "[") {
        while (tok.kind != LymTokenEnd && std::strcmp(tok.text, "]"))
          LymScanToken(
              s, 1, [](LymToken *, void *) {}, nullptr, &tok);
      }
      key.clear();
    }
    size_t total = data.size(), at = (size_t)QSStreamTell(s) + 1;
    auto white = [&](size_t i) { return i >= total || std::strchr(" \t\r\n\f", data[i]) != nullptr || data[i] == 0; };
    if (!filtered && w > 0 && h > 0 && bpc > 0 && w < 0x10000 && h < 0x10000 && bpc <= 16) {
      size_t end = at + (size_t)(((w * comps * bpc + 7) / 8) * h);
      size_t i = end;
      while (i < total && white(i)) ++i;
      if (i + 1 < total && data[i] == 'E' && data[i + 1] == 'I' && white(i + 2)) return i + 2;
    }
    for (size_t i = at; i + 1 < total; ++i)
      if (data[i] == 'E' && data[i + 1] == 'I' && white(i - 1) && white(i + 2)) return i + 2;
    return total;
  }

  // Calls op(operator token, operands, end of the operator) for each
  // operator of the content, an inline image taken whole after "BI"; the
  // operands are the (up to) two tokens before it, each with its start.
  // Stops when op answers false or the content ends.
  struct Operand {
    LymToken tok;
    size_t at = 0;
  };
  template <class Op>
  static void ForEachOperator(const std::string &data, Op &&op) {
    QSStream s = QSMemStreamOpen(data.data(), (QSInt32)data.size());
    auto close = QSScopeExit([&] { QSStreamClose(s); });
    Operand prev[2];
    LymToken tok;
    for (;;) {
      size_t start = (size_t)QSStreamTell(s);
      start += (size_t)LymScanToken(
          s, 1, [](LymToken *, void *) {}, nullptr, &tok);
      if (tok.kind == LymTokenEnd) break;
      char c = tok.text[0];
      bool isOp = tok.kind == LymTokenName &&
                  ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"') &&
                  std::strcmp(tok.text, "true") && std::strcmp(tok.text, "false") && std::strcmp(tok.text, "null");
      if (!isOp) {
        prev[0] = prev[1];
        prev[1].tok = tok;
        prev[1].at = start;
        continue;
      }
      if (!std::strcmp(tok.text, "BI")) {
        size_t end = InlineImageEnd(s, data);
        if (end == 0) break;
        QSStreamSeek(s, (QSInt32)end, 0);
      }
      if (!op(tok, prev, (size_t)QSStreamTell(s))) break;
      prev[0] = prev[1] = Operand{};
    }
  }

  // The first page's content cut at operator boundaries into at most
  // eight parts of about an eighth each; an inline image stays whole.
  static std::vector<size_t> CutPoints(const std::string &data) {
    std::vector<size_t> cuts;
    size_t total = data.size(), part = total / kSplitParts, target = part;
    ForEachOperator(data, [&](const LymToken &, const Operand *, size_t pos) {
      if (pos >= target && cuts.size() + 1 < (size_t)kSplitParts && pos < total) {
        cuts.push_back(pos);
        target = pos + part;
      }
      return true;
    });
    return cuts;
  }

  static std::vector<LymObj> ContentStreams(LymObj page) {
    LymObj contents = Get(page, QSAtom_Contents);
    std::vector<LymObj> streams;
    if (SafeType(contents) == LymTypeStream) {
      streams.push_back(contents);
    } else if (SafeType(contents) == LymTypeArray) {
      QSInt32 n = LymArrayGetLength(contents);
      for (QSInt32 i = 0; i < n; ++i) {
        LymObj c = LymArrayGetElem(contents, i);
        if (SafeType(c) == LymTypeStream) streams.push_back(c);
      }
    }
    return streams;
  }

  // The decoded content, streams joined with a line end as a reader joins
  // them; false (with what was read) past kMaxSplitBytes.
  static bool ReadContent(const std::vector<LymObj> &streams, std::string &data) {
    char buffer[8192];
    for (LymObj st : streams) {
      QSStream in = LymStreamOpenData(st, 2);
      auto close = QSScopeExit([&] { QSStreamClose(in); });
      for (;;) {
        QSInt32 got = QSStreamRead(buffer, 1, (QSInt32)sizeof buffer, in);
        if (got <= 0) break;
        if ((QSInt32)data.size() > kMaxSplitBytes - got) return false;
        data.append(buffer, (size_t)got);
      }
      data.push_back('\n');
    }
    return true;
  }

  void SplitFirstPage() {
    if (pages.empty()) return;
    LymObj page = pages[0];
    std::vector<LymObj> streams = ContentStreams(page);
    if (streams.empty()) return;
    // A content stream another page uses too stays as it is.
    for (size_t p = 1; p < pages.size(); ++p) {
      LymObj other = Get(pages[p], QSAtom_Contents);
      auto uses = [&](LymObj c) {
        for (LymObj s : streams)
          if (NumberOf(doc, s) == NumberOf(doc, c)) return true;
        return false;
      };
      if (SafeType(other) == LymTypeArray) {
        QSInt32 n = LymArrayGetLength(other);
        for (QSInt32 i = 0; i < n; ++i)
          if (uses(LymArrayGetElem(other, i))) return;
      } else if (uses(other)) {
        return;
      }
    }
    std::string data;
    if (!ReadContent(streams, data)) return;
    if (data.size() < (size_t)kSplitThreshold + streams.size()) return;
    std::vector<size_t> cuts = CutPoints(data);
    cuts.push_back(data.size());
    LymObj filter = Get(streams[0], QSAtom_Filter);
    if (SafeType(filter) == LymTypeArray && LymArrayGetLength(filter) > 0) filter = LymArrayGetElem(filter, 0);
    bool flate = SafeType(filter) == LymTypeName && LymNameGetAtom(filter) == QSAtom_FlateDecode;
    LymObj array = LymArrayNew(doc, 0, (QSInt32)cuts.size());
    size_t from = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
      LymObj attrs = LymDictNew(doc, 0, 2);
      LymDictPutValue(attrs, QSAtom_Filter, LymNameNew(doc, 0, flate ? QSAtom_FlateDecode : QSAtom_LZWDecode));
      QSStream src = QSMemStreamOpen(data.data() + from, (QSInt32)(cuts[i] - from));
      LymObj part{};
      QSErrorCode err =
          QSTry([&] { part = LymStreamNew(doc, 1, src, 0, 1, attrs, LymObjGetNull(), (QSInt32)(cuts[i] - from)); });
      QSStreamClose(src);
      QSRaiseIfError(err);
      LymArrayPutElem(array, (QSInt32)i, part);
      contentParts.push_back(NumberOf(doc, part));
      from = cuts[i];
    }
    LymDictPutValue(page, QSAtom_Contents, array);
  }

  // Records that walker `who` (page or thumbnail `page`) reaches object n.
  void Meet(QSInt32 n, Walker who, QSInt32 page, uint8_t group) {
    Use &u = use[(size_t)n];
    if (!u.seq) {
      u.seq = ++seq;
      u.group = group;
    }
    switch (who) {
      case ByPage:
        if (page == 0) {
          u.firstPage = true;
        } else {
          u.otherPages++;
          u.page = page;
        }
        reached[(size_t)page].push_back(n);
        break;
      case ByThumb:
        u.thumbs++;
        u.thumbPage = page;
        break;
      case ByOpenDoc: u.openDoc = true; break;
      case ByOutlines: u.outlines = true; break;
      case ByOther: u.others++; break;
    }
  }

  // Everything reachable from `start`, each object once per walk; pages
  // met on the way belong to their own walks, and a page's way back up the
  // tree and its thumbnail are not followed.
  void Walk(LymObj start, Walker who, QSInt32 page, uint8_t group) {
    ++walkId;
    std::vector<std::pair<LymObj, bool>> stack{{start, true}};
    while (!stack.empty()) {
      auto [v, top] = stack.back();
      stack.pop_back();
      LymObjType t = SafeType(v);
      if (t == LymTypeNull) continue;
      bool isPage = t == LymTypeDict && HasTypeName(v, QSAtom_Page);
      if (isPage && !top) continue;
      QSInt32 n = NumberOf(doc, v);
      if (n) {
        if (stamp[(size_t)n] == walkId) continue;
        stamp[(size_t)n] = walkId;
        Meet(n, who, page, group);
      }
      if (t == LymTypeArray) {
        QSInt32 len = LymArrayGetLength(v);
        for (QSInt32 i = len - 1; i >= 0; --i) {
          LymObj e = LymArrayGetElem(v, i);
          if ((e.head & LymObjIndirectFlag) || IsComposite(SafeType(e))) stack.push_back({e, false});
        }
      } else if (t == LymTypeDict || t == LymTypeStream) {
        LymObj d = t == LymTypeStream ? LymStreamGetDict(v) : v;
        std::vector<std::pair<LymObj, bool>> kids;
        struct Ctx {
          std::vector<std::pair<LymObj, bool>> *kids;
          bool page;
        } c{&kids, isPage};
        LymObjEnum(
            d,
            [](LymObj key, LymObj value, void *cd) -> QSBool {
              auto *c = static_cast<Ctx *>(cd);
              QSAtom k = LymNameGetAtom(key);
              if (c->page && (k == QSAtom_Parent || k == QSAtom_Thumb)) return 1;
              if ((value.head & LymObjIndirectFlag) || IsComposite(SafeType(value))) c->kids->push_back({value, false});
              return 1;
            },
            &c);
        stack.insert(stack.end(), kids.rbegin(), kids.rend());
      }
    }
  }

  // Beads that lack their thread get it, so that every bead leads to its
  // thread in the file written.
  void GiveBeadsTheirThreads() {
    LymObj threads = Get(catalog, QSAtom_Threads);
    if (SafeType(threads) != LymTypeArray) return;
    QSInt32 count = LymArrayGetLength(threads);
    std::vector<char> seen((size_t)doc->indirect.count, 0);
    for (QSInt32 i = 0; i < count; ++i) {
      LymObj thread = LymArrayGetElem(threads, i);
      if (!NumberOf(doc, thread) || SafeType(thread) != LymTypeDict) continue;
      // The beads form a ring from F along N; each is visited once.
      for (LymObj bead = Get(thread, QSAtom_F);;) {
        QSInt32 n = NumberOf(doc, bead);
        if (!n || seen[(size_t)n] || SafeType(bead) != LymTypeDict) break;
        seen[(size_t)n] = 1;
        if (SafeType(Get(bead, QSAtom_T)) == LymTypeNull) LymDictPutValue(bead, QSAtom_T, thread);
        bead = Get(bead, QSAtom_N);
      }
    }
  }

  void WalkAll() {
    use.assign((size_t)doc->indirect.count, Use{});
    stamp.assign((size_t)doc->indirect.count, 0);
    reached.assign(pages.size(), {});
    QSInt32 rootN = NumberOf(doc, catalog);
    if (rootN) use[(size_t)rootN].seq = ++seq;
    // What the document needs to open: its encryption, the open action,
    // threads, the form, viewer preferences and page mode.
    Walk(doc->encrypt, ByOpenDoc, -1, GroupOther);
    const QSAtom openKeys[] = {QSAtom_OpenAction, QSAtomFromString("ViewerPreferences"), QSAtom_PageMode,
                               QSAtom_Threads, QSAtomFromString("AcroForm")};
    // Everything under the form opens with the document (its widgets
    // included), as readers and checkers of the layout expect; so the form
    // group needs no object of the page or shared sections.
    for (QSAtom key : openKeys) {
      uint8_t group = key == QSAtom_Threads ? GroupThreads : (openKeys[4] == key ? GroupForm : GroupOther);
      Walk(Get(catalog, key), ByOpenDoc, -1, group);
    }
    for (size_t p = 0; p < pages.size(); ++p) {
      Walk(pages[p], ByPage, (QSInt32)p, GroupOther);
      Walk(Get(pages[p], QSAtom_Thumb), ByThumb, (QSInt32)p, GroupOther);
      progress += step;
      Report();
    }
    Walk(Get(catalog, QSAtom_Outlines), ByOutlines, -1, GroupOther);
    // The rest of the catalog, each key a user of its own, then Info.
    struct Ctx {
      Prep *p;
      std::vector<std::pair<QSAtom, LymObj>> rest;
    } c{this, {}};
    LymObjEnum(
        catalog,
        [](LymObj key, LymObj value, void *cd) -> QSBool {
          static_cast<Ctx *>(cd)->rest.push_back({LymNameGetAtom(key), value});
          return 1;
        },
        &c);
    // Names first, so that the names section gets what they reach.
    std::stable_partition(c.rest.begin(), c.rest.end(),
                          [](auto &kv) { return kv.first == QSAtom_Names || kv.first == QSAtom_Dests; });
    for (auto &[key, value] : c.rest) {
      if (key == QSAtom_Outlines || key == QSAtom_PageMode || key == QSAtom_Threads || key == QSAtom_OpenAction ||
          key == openKeys[1] || key == openKeys[4])
        continue;
      Walk(value, ByOther, -1, key == QSAtom_Names || key == QSAtom_Dests ? GroupNames : GroupOther);
    }
    Walk(doc->info, ByOther, -1, GroupOther);
  }

  // The final order and the per-page hint data.
  void Order() {
    QSInt32 count = (QSInt32)use.size();
    QSInt32 rootN = NumberOf(doc, catalog);
    std::vector<QSInt32> all;
    for (QSInt32 n = 1; n < count; ++n)
      if (use[(size_t)n].seq) all.push_back(n);
    std::sort(all.begin(), all.end(), [&](QSInt32 a, QSInt32 b) { return use[(size_t)a].seq < use[(size_t)b].seq; });
    std::vector<QSInt32> firstPage, shared, outlines, threads, form, thumbShared, names, other, openOther;
    std::vector<std::vector<QSInt32>> pageOwn(pages.size()), thumbOwn(pages.size());
    // Document-level: the catalog, then the open-document objects the
    // reader needs first.
    std::vector<QSInt32> head;
    auto isHead = [&](QSInt32 n) {
      if (n == NumberOf(doc, doc->encrypt) || n == NumberOf(doc, Get(catalog, QSAtom_OpenAction)) ||
          n == NumberOf(doc, Get(catalog, QSAtomFromString("AcroForm"))))
        return true;
      LymObj threadList = Get(catalog, QSAtom_Threads);
      if (n == NumberOf(doc, threadList)) return true;
      if (SafeType(threadList) == LymTypeArray) {
        QSInt32 len = LymArrayGetLength(threadList);
        for (QSInt32 i = 0; i < len; ++i)
          if (n == NumberOf(doc, LymArrayGetElem(threadList, i))) return true;
      }
      return false;
    };
    for (QSInt32 n : all) {
      const Use &u = use[(size_t)n];
      if (n == rootN) continue;
      if (u.outlines) {
        outlines.push_back(n);
      } else if (u.openDoc) {
        if (isHead(n))
          head.push_back(n);
        else if (u.group == GroupThreads)
          threads.push_back(n);
        else if (u.group == GroupForm)
          form.push_back(n);
        else
          openOther.push_back(n);
      } else if (u.firstPage) {
        firstPage.push_back(n);

      } else if (u.otherPages == 1 && !u.others && !u.thumbs) {
        pageOwn[(size_t)u.page].push_back(n);
      } else if (u.otherPages > 1) {
        shared.push_back(n);
      } else if (u.thumbs == 1 && !u.others) {
        thumbOwn[(size_t)u.thumbPage].push_back(n);
      } else if (u.thumbs > 1) {
        thumbShared.push_back(n);
      } else if (u.group == GroupNames) {
        names.push_back(n);
      } else {
        other.push_back(n);
      }
    }
    // The outline dictionary leads its group.
    QSInt32 outlineRoot = NumberOf(doc, Get(catalog, QSAtom_Outlines));
    auto rootAt = std::find(outlines.begin(), outlines.end(), outlineRoot);
    if (rootAt != outlines.end()) std::rotate(outlines.begin(), rootAt, rootAt + 1);
    // The page object leads its page; the content parts come right after.
    QSInt32 firstPageN = pages.empty() ? 0 : NumberOf(doc, pages[0]);
    auto lead = [&](std::vector<QSInt32> &v, QSInt32 n) {
      auto at = std::find(v.begin(), v.end(), n);
      if (at != v.end()) std::rotate(v.begin(), at, at + 1);
    };
    OrderFirstPage(firstPage, firstPageN);
    for (size_t p = 1; p < pages.size(); ++p) lead(pageOwn[p], NumberOf(doc, pages[p]));
    LymObj mode = Get(catalog, QSAtom_PageMode);
    r.outlinesInFirstPage = SafeType(mode) == LymTypeName && LymNameGetAtom(mode) == QSAtom_UseOutlines;

    auto &L = r.list;
    L.clear();
    L.push_back(NumberOf(doc, r.linDict));
    if (rootN) L.push_back(rootN);
    L.insert(L.end(), head.begin(), head.end());
    r.D = (QSInt32)L.size();
    r.pages.assign(pages.size(), LymLinPage{});
    if (!pages.empty()) {
      r.pages[0].first = r.D;
      L.insert(L.end(), firstPage.begin(), firstPage.end());
      if (r.outlinesInFirstPage) {
        r.outlines = {(QSInt32)L.size(), (QSInt32)outlines.size()};
        L.insert(L.end(), outlines.begin(), outlines.end());
      }
      r.pages[0].count = (QSInt32)L.size() - r.D;
    }
    r.K = (QSInt32)L.size();
    for (size_t p = 1; p < pages.size(); ++p) {
      r.pages[p].first = (QSInt32)L.size();
      r.pages[p].count = (QSInt32)pageOwn[p].size();
      L.insert(L.end(), pageOwn[p].begin(), pageOwn[p].end());
    }
    auto section = [&](LymLinSection &s, const std::vector<QSInt32> &v) {
      s = {(QSInt32)L.size(), (QSInt32)v.size()};
      L.insert(L.end(), v.begin(), v.end());
    };
    section(r.shared, shared);
    if (!r.outlinesInFirstPage) section(r.outlines, outlines);
    section(r.threads, threads);
    section(r.form, form);
    r.thumbs.first = (QSInt32)L.size();
    for (size_t p = 0; p < pages.size(); ++p) {
      r.pages[p].thumbs = (QSInt32)thumbOwn[p].size();
      L.insert(L.end(), thumbOwn[p].begin(), thumbOwn[p].end());
    }
    r.thumbs.count = (QSInt32)L.size() - r.thumbs.first;
    section(r.thumbsShared, thumbShared);
    section(r.names, names);
    openOther.insert(openOther.end(), other.begin(), other.end());
    section(r.other, openOther);
    r.firstPageObj = firstPageN;

    // Shared references: what a page uses from the first page's section or
    // the shared one, by its entry in the shared object table; outline
    // objects the page uses too (a link's action) count when the outlines
    // lie in the first page's section.
    std::vector<QSInt32> where((size_t)count, -1);
    QSInt32 firstCount = r.pages.empty() ? 0 : r.pages[0].count;
    for (QSInt32 i = 0; i < firstCount; ++i) where[(size_t)L[(size_t)(r.D + i)]] = i;
    for (QSInt32 i = 0; i < r.shared.count; ++i) where[(size_t)L[(size_t)(r.shared.first + i)]] = firstCount + i;
    r.sharedEntries = firstCount + r.shared.count;
    for (size_t p = 1; p < pages.size(); ++p) {
      Numerators at = MeasureUses(pages[p]);
      for (QSInt32 n : reached[p]) {
        const Use &u = use[(size_t)n];
        if (where[(size_t)n] < 0 || u.openDoc) continue;
        auto found = at.find(n);
        r.pages[p].refs.push_back({n, where[(size_t)n], found == at.end() ? kNotMeasured : found->second});
      }
      std::stable_sort(r.pages[p].refs.begin(), r.pages[p].refs.end(),
                       [](const LymLinSharedRef &a, const LymLinSharedRef &b) { return a.numerator < b.numerator; });
    }
  }

  // The page object leads the first page; each object its content needs
  // early comes right before the content part in which it is first used,
  // a part counted with its Length; then the remaining parts and the rest.
  void OrderFirstPage(std::vector<QSInt32> &firstPage, QSInt32 pageN) {
    std::vector<QSInt32> parts;  // each part, then its Length when indirect
    for (QSInt32 n : contentParts) {
      if (std::find(firstPage.begin(), firstPage.end(), n) == firstPage.end()) continue;
      parts.push_back(n);
      QSInt32 len = NumberOf(doc, Get(LymLinRef(doc, n), QSAtom_Length));
      if (len && std::find(firstPage.begin(), firstPage.end(), len) != firstPage.end()) parts.push_back(len);
    }
    std::vector<std::pair<QSInt32, QSInt32>> early;  // (numerator, object)
    if (!parts.empty()) {
      Numerators at = MeasureUses(pages[0]);
      for (QSInt32 n : firstPage)
        if (auto f = at.find(n); f != at.end() && f->second < kNotMeasured && n != pageN &&
                                 std::find(parts.begin(), parts.end(), n) == parts.end())
          early.push_back({f->second, n});
      std::stable_sort(early.begin(), early.end(), [](auto &a, auto &b) { return a.first < b.first; });
    }
    std::vector<QSInt32> fp{pageN};
    size_t e = 0;
    QSInt32 done = 0;  // content parts placed
    for (size_t i = 0; i < parts.size(); ++i) {
      bool isPart = std::find(contentParts.begin(), contentParts.end(), parts[i]) != contentParts.end();
      if (isPart) {
        for (; e < early.size() && early[e].first <= done; ++e) fp.push_back(early[e].second);
        ++done;
      }
      fp.push_back(parts[i]);
    }
    for (; e < early.size(); ++e) fp.push_back(early[e].second);
    for (QSInt32 n : firstPage)
      if (std::find(fp.begin(), fp.end(), n) == fp.end()) fp.push_back(n);
    firstPage.swap(fp);
  }

  // Where a page's content first needs the objects under its resources, as
  // a numerator over 8: a font or colour space by the position of its first
  // use in sevenths of the content, an XObject drawn at all 7, the resource
  // dictionaries 0, a colour space never named 0; what is absent was not
  // measured. The objects under a font or colour space share its value,
  // except what lies below a non-symbolic font's descriptor.
  using Numerators = std::unordered_map<QSInt32, QSInt32>;
  static constexpr QSInt32 kNotMeasured = 8;

  Numerators MeasureUses(LymObj page) {
    Numerators out;
    LymObj res = Get(page, QSAtom_Resources);
    if (SafeType(res) != LymTypeDict) return out;
    std::map<std::string, size_t> fontAt, spaceAt;
    std::set<std::string> drawn;
    std::string data;
    QSErrorCode err = QSTry([&] {
      ReadContent(ContentStreams(page), data);
      ForEachOperator(data, [&](const LymToken &op, const Operand *args, size_t) {
        auto isName = [](const Operand &a) { return a.tok.kind == LymTokenName && a.tok.text[0] == '/'; };
        auto isNumber = [](const Operand &a) { return a.tok.kind == LymTokenInteger || a.tok.kind == LymTokenFixed; };
        if (!std::strcmp(op.text, "Tf") && isName(args[0]) && isNumber(args[1]))
          fontAt.emplace(args[0].tok.text + 1, args[0].at);
        else if (!std::strcmp(op.text, "Do") && isName(args[1]))
          drawn.insert(args[1].tok.text + 1);
        else if ((!std::strcmp(op.text, "cs") || !std::strcmp(op.text, "CS")) && isName(args[1]))
          spaceAt.emplace(args[1].tok.text + 1, args[1].at);
        return true;
      });
    });
    // A content that cannot be read is measured as far as it was read.
    if (err && !IsFileDamage(err)) QSRaiseNoReturn(err);
    size_t unit = data.size() / 7;
    auto numerator = [&](size_t at) { return unit ? (QSInt32)std::min<size_t>(at / unit, 12) : 0; };
    auto lower = [&](QSInt32 n, QSInt32 v) {
      if (!n) return;
      auto [it, added] = out.emplace(n, v);
      if (!added && v < it->second) it->second = v;
    };
    lower(NumberOf(doc, res), 0);
    auto each = [&](QSAtom kind, auto &&f) {
      LymObj dict = Get(res, kind);
      if (SafeType(dict) != LymTypeDict) return;
      lower(NumberOf(doc, dict), 0);
      std::vector<std::pair<std::string, LymObj>> entries;
      LymObjEnum(
          dict,
          [](LymObj key, LymObj value, void *cd) -> QSBool {
            auto *e = static_cast<std::vector<std::pair<std::string, LymObj>> *>(cd);
            if (const char *name = QSAtomGetString(LymNameGetAtom(key))) e->push_back({std::string(name), value});
            return 1;
          },
          &entries);
      for (auto &[name, value] : entries) f(name, value);
    };
    each(QSAtom_Font, [&](const std::string &name, LymObj font) {
      auto f = fontAt.find(name);
      if (f == fontAt.end()) return;
      bool plain = nonsymbolic && SafeType(font) == LymTypeDict && nonsymbolic(font);
      Spread(font, numerator(f->second), plain, lower);
    });
    each(QSAtom_XObject, [&](const std::string &name, LymObj x) {
      if (drawn.count(name)) lower(NumberOf(doc, x), 7);
    });
    each(QSAtom_ColorSpace, [&](const std::string &name, LymObj space) {
      auto f = spaceAt.find(name);
      Spread(space, f == spaceAt.end() ? 0 : numerator(f->second), false, lower);
    });
    return out;
  }

  // Gives v to `top` and everything under it (pages and page-tree nodes
  // aside); with skipDescriptor the top's FontDescriptor is not entered.
  template <class Lower>
  void Spread(LymObj top, QSInt32 v, bool skipDescriptor, Lower &&lower) {
    ++walkId;
    std::vector<std::pair<LymObj, bool>> stack{{top, true}};
    while (!stack.empty()) {
      auto [o, isTop] = stack.back();
      stack.pop_back();
      LymObjType t = SafeType(o);
      if (!IsComposite(t)) continue;
      if (QSInt32 n = NumberOf(doc, o)) {
        if (stamp[(size_t)n] == walkId) continue;
        stamp[(size_t)n] = walkId;
        lower(n, v);
      }
      if (t == LymTypeArray) {
        QSInt32 len = LymArrayGetLength(o);
        for (QSInt32 i = 0; i < len; ++i) stack.push_back({LymArrayGetElem(o, i), false});
        continue;
      }
      if (HasTypeName(o, QSAtom_Page) || HasTypeName(o, QSAtom_Pages)) continue;
      struct Ctx {
        std::vector<std::pair<LymObj, bool>> *stack;
        bool skip;
      } c{&stack, skipDescriptor && isTop};
      LymObjEnum(
          t == LymTypeStream ? LymStreamGetDict(o) : o,
          [](LymObj key, LymObj value, void *cd) -> QSBool {
            auto *c = static_cast<Ctx *>(cd);
            if (c->skip && LymNameGetAtom(key) == QSAtom_FontDescriptor) return 1;
            c->stack->push_back({value, false});
            return 1;
          },
          &c);
    }
  }
};

// Memory the preparation asks for, by the document's object count.
QSUns32 MemoryNeed(QSInt32 n) {
  if (n < 100) return 500000;
  if (n < 500) return 1000000;
  if (n < 1000) return 2000000;
  if (n < 2000) return 3000000;
  if (n < 5000) return 4000000;
  if (n < 10000) return 5000000;
  // Beyond, 500 bytes an object.
  return (QSUns32)std::min<int64_t>((int64_t)n * 500, 0x7FFFFFFF);
}

void CheckResources(LymDoc doc, QSInt32 fileLength) {
  QSUns32 need = MemoryNeed(doc->indirect.count);
  if (QSMemAvailable() < need) {
    QSMemPurge(need);
    if (QSMemAvailable() < need) QSRaiseNoReturn(LymErrLinNoMemory);
  }
  if (!doc->scratchFile) return;
  QSInt32 free = -1;
  QSTryIgnoreButNoMemory([&] {
    QSPathName p = QSFileGetPath(doc->scratchFile);
    QSFileSys fs = QSFileGetFileSys(doc->scratchFile);
    auto release = QSScopeExit([&] {
      if (p) QSFileSysReleasePath(fs, p);
    });
    free = QSFileSysGetFreeSpace(fs, p);
  });
  if ((int64_t)free < (int64_t)std::max<QSInt32>(fileLength, 0) + 0x32000) QSRaiseNoReturn(LymErrLinNoDisk);
}

}  // namespace

LymObj LymLinRef(LymDoc doc, QSInt32 n) {
  LymEntry *e = LymDocGetEntry(doc, n, 1);
  return LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, e->gen), LymIdOf(doc, true, n));
}

extern "C" LymObj LymLinObjRef(LymDoc doc, QSInt32 number) {
  if (!doc || number <= 0 || number >= doc->indirect.count) QSRaiseNoReturn(QSErrBadParm);
  return LymLinRef(doc, number);
}

extern "C" LymLinRecord LymDocLinearizePrepare(LymDoc doc, QSInt32 fileLength, LymProgressMonitor monitor,
                                               void *monitorData, LymCancelProc cancel, void *cancelData,
                                               LymFontClassProc fontIsNonsymbolic) {
  if (!doc) QSRaiseNoReturn(QSErrBadParm);
  CheckResources(doc, fileLength);
  auto *r = new LymLinRecordRec;
  QSErrorCode err = QSTry([&] {
    r->doc = doc;
    Prep p{doc, *r, monitor, monitorData, cancel, cancelData};
    p.nonsymbolic = fontIsNonsymbolic;
    p.Report();
    p.catalog = doc->root;
    if (SafeType(p.catalog) != LymTypeDict) QSRaiseNoReturn(PDErrBadCatalog);
    p.FlattenTree();
    QSInt32 n = doc->indirect.count;
    p.step = p.pages.empty() ? 2 : n / (QSInt32)p.pages.size() + 2;
    LymObj lin = LymDictNew(doc, 1, 6);
    r->linDict = lin;
    LymDictPutValue(lin, QSAtom_Linearized, LymFixedNew(doc, 0, 0x10000));
    LymDictPutValue(lin, QSAtom_O, LymIntegerNew(doc, 0, 0));
    LymObj h = LymArrayNew(doc, 0, 2);
    LymArrayPutElem(h, 0, LymIntegerNew(doc, 0, 0));
    LymArrayPutElem(h, 1, LymIntegerNew(doc, 0, 0));
    LymDictPutValue(lin, QSAtom_H, h);
    LymDictPutValue(lin, QSAtom_L, LymIntegerNew(doc, 0, 0));
    LymDictPutValue(lin, QSAtom_E, LymIntegerNew(doc, 0, 0));
    LymDictPutValue(lin, QSAtom_N, LymIntegerNew(doc, 0, (QSInt32)p.pages.size()));
    p.CheckDestinations();
    p.SplitFirstPage();
    p.GiveBeadsTheirThreads();
    p.WalkAll();
    p.Report();
    p.Order();
  });
  if (err) {
    LymLinRecordFree(r);
    QSRaiseNoReturn(err);
  }
  return r;
}

extern "C" void LymLinRecordFree(LymLinRecord rec) {
  if (!rec) return;
  if (!rec->reread) {
    for (LymObj o : {rec->linDict, rec->hint, rec->hintLength})
      if (o.id) QSTryIgnore([&] { LymObjDestroy(o); });
  }
  delete rec;
}

extern "C" void LymLinRecordTakeRereadOffsets(LymLinRecord rec, QSInt32 *newestXref, QSInt32 *firstEntryPos) {
  rec->reread = true;
  if (newestXref) *newestXref = rec->firstXref;
  if (firstEntryPos) *firstEntryPos = rec->mainFirstEntry;
}
