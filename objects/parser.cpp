// The object parser: values are collected on the document's parser stack
// between marks; closing brackets turn them into arrays and dictionaries.
#include "obj_priv.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include "qs_atom.h"
#include "lym_security.h"
#include "qs_mem.h"
#include "qs_text.h"

namespace {

bool IsRegularChar(QSInt32 c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%': return false;
    default: return true;
  }
}

}  // namespace

bool LymSkipPastEndstream(QSStream s) {
  static const char kEnd[] = "endstream";
  int matched = 0;
  for (;;) {
    QSInt32 c = QSStreamGetc(s);
    if (matched == 9) {
      // The keyword ends there ("endstreamx" is another word).
      if (c < 0 || !IsRegularChar(c)) {
        if (c >= 0) QSStreamUngetc(c, s);
        return true;
      }
      matched = 0;
    }
    if (c < 0) return false;
    // A failed match falls back to the longest prefix that is also a
    // suffix of what matched: only "endstre" has one ("e").
    for (;;) {
      if (c == kEnd[matched]) {
        ++matched;
        break;
      }
      if (matched == 0) break;
      matched = matched == 7 ? 1 : 0;
    }
  }
}

namespace {

// The length of stream data starting at `start` (the stream stands there):
// up to the next "endstream", wherever it stands, less the one line end
// (CR LF, LF or CR) written before it; -1 when no "endstream" follows.
QSInt32 MeasureStreamData(QSStream s, QSInt32 start) {
  if (!LymSkipPastEndstream(s)) return -1;
  QSInt32 n = QSStreamTell(s) - 9 - start;
  unsigned char before[2] = {0, 0};
  if (n >= 2) {
    QSStreamSeek(s, start + n - 2, 0);
    QSStreamRead(before, 1, 2, s);
  } else if (n == 1) {
    QSStreamSeek(s, start, 0);
    QSStreamRead(before + 1, 1, 1, s);
  }
  if (n > 0 && before[1] == '\n') {
    --n;
    if (n > 0 && before[0] == '\r') --n;
  } else if (n > 0 && before[1] == '\r') {
    --n;
  }
  return n;
}

// The words the parser acts on, found by one lookup per token.
enum class Keyword : uint8_t {
  None,  // a name, another word, or not a word at all
  Null,
  True,
  False,
  Ref,
  Free,
  ArrayOpen,
  ArrayClose,
  DictOpen,
  DictClose,
  InlineData,
  Stream,
  Endstream,
  Startxref,
  Endobj,
  // Words that end an object or stand between objects.
  Obj,
  Xref,
  Trailer,
  BeginImage,
  EndImage,
};

struct KeywordRow {
  const char *text;
  Keyword keyword;
};

constexpr KeywordRow kKeywords[] = {
    {"null", Keyword::Null},
    {"true", Keyword::True},
    {"false", Keyword::False},
    {"R", Keyword::Ref},
    {"F", Keyword::Free},
    {"[", Keyword::ArrayOpen},
    {"]", Keyword::ArrayClose},
    {"<<", Keyword::DictOpen},
    {">>", Keyword::DictClose},
    {"ID", Keyword::InlineData},
    {"stream", Keyword::Stream},
    {"endstream", Keyword::Endstream},
    {"startxref", Keyword::Startxref},
    {"endobj", Keyword::Endobj},
    {"obj", Keyword::Obj},
    {"xref", Keyword::Xref},
    {"trailer", Keyword::Trailer},
    {"BI", Keyword::BeginImage},
    {"EI", Keyword::EndImage},
};

Keyword KeywordOf(const LymToken *tok) {
  if (tok->kind != LymTokenName || tok->text[0] == '/') return Keyword::None;
  for (const KeywordRow &row : kKeywords)
    if (row.text[0] == tok->text[0] && std::strcmp(row.text, tok->text) == 0) return row.keyword;
  return Keyword::None;
}

struct Parser {
  LymDoc doc;
  QSStream s;
  LymStack st;
  LymToken *tok;
  QSInt32 base;
  QSInt32 location;
  bool indirect;
  bool trackPos;
  QSUns16 gen;
  QSInt32 number;
  LymEntry *entry;
  Keyword kw = Keyword::None;  // of the current token
  QSInt32 tokStart = -3;
  QSInt32 tokEnd = -3;
  QSInt32 nesting = 0;
  QSInt32 marks[LymMaxNesting + 1];   // stack index of each open mark
  std::vector<QSUns32> damagedWords;  // ids of the words read as strings

  void Next() {
    QSInt32 before = trackPos ? QSStreamTell(s) : -3;
    QSInt32 skipped = LymReadToken(doc, s, 1, 0, tok, nullptr);
    kw = KeywordOf(tok);
    if (trackPos) {
      tokStart = before + skipped;
      tokEnd = QSStreamTell(s);
    }
  }
  bool IsName() const { return tok->kind == LymTokenName && tok->text[0] == '/'; }

  // Values above the nearest open mark (or above the base).
  QSInt32 ValuesAboveMark() const {
    QSInt32 mark = nesting > 0 ? marks[nesting - 1] : base - 1;
    return LymStackCount(st) - mark - 1;
  }

  void Push(LymObj v) {
    if (LymStackCount(st) - base >= LymMaxParseValues || ValuesAboveMark() >= LymObjMaxValues)
      QSRaiseNoReturn(LymErrTooManyValues);
    LymStackPush(st, v);
  }

  static QSInt32 RefOperand(LymObj v) {
    if (!LymObjIsDirectScalar(v)) QSRaiseNoReturn(LymErrNeedNumber);
    return LymIntegerGetValue(v);
  }

  void PushMark(QSInt32 pos) {
    if (nesting >= LymMaxNesting) QSRaiseNoReturn(LymErrIncomplete);  // nested too deep
    Push(LymObjMake(LymTypeMark, (QSUns32)pos));
    marks[nesting++] = LymStackCount(st) - 1;
  }

  LymObj StringValue(bool own) {
    if (tok->kind != LymTokenString) QSRaiseNoReturn(LymErrNeedString);
    void *block = tok->stringData;
    tok->stringData = nullptr;
    if (!block) block = LymStringDataNew(doc, tok->text, tok->length);
    // Strings of an indirect object read from an encrypted file are
    // decrypted as they are read.
    // Strings paged out to the scratch file were encrypted by position.
    bool fromScratch = s == doc->scratchRead && tokStart >= 0;
    if (((indirect && s == doc->readStream) || fromScratch) && doc->cryptKeyLength > 0) {
      unsigned char key[LymObjKeyMax];
      QSInt32 keyLength = fromScratch ? LymScratchKeyFor(doc, tokStart, key, (QSInt32)sizeof key)
                                      : LymCryptKeyFor(doc, number, gen, s, key, (QSInt32)sizeof key);
      if (keyLength > 0) {
        auto *str = static_cast<LymStringData *>(block);
        QSErrorCode err = QSTry([&] { LymCryptBytes(str->bytes, str->count, str->bytes, key, keyLength); });
        QSMemSecureClear(key, sizeof key);
        if (err) {
          LymDocFreeData(doc, block, LymDataSize(LymTypeString, block));
          QSRaiseNoReturn(err);
        }
      }
    }
    bool dup = false;
    bool asIndirect = own && indirect;
    return LymDocRegisterParsed(doc, asIndirect, gen, number, s, asIndirect ? location : (trackPos ? tokStart : -3),
                                block, LymTypeString, &dup);
  }

  bool IsDamagedWord(LymObj v) const {
    return LymObjIsDirectComposite(v) &&
           std::find(damagedWords.begin(), damagedWords.end(), v.id) != damagedWords.end();
  }

  // A dictionary's values without the damaged words that stand where keys
  // must be: such a word goes with the value after it, or alone when that
  // makes the count of values even.
  void DropDamagedKeys(std::vector<LymObj> &vals, std::vector<LymObj> &dropped) const {
    std::vector<LymObj> kept;
    bool odd = (vals.size() & 1) != 0;
    for (size_t i = 0; i < vals.size(); ++i) {
      bool keyPos = (kept.size() & 1) == 0;
      if (!keyPos || !IsDamagedWord(vals[i])) {
        kept.push_back(vals[i]);
        continue;
      }
      dropped.push_back(vals[i]);
      if (odd) {
        odd = false;
      } else if (i + 1 < vals.size()) {
        dropped.push_back(vals[++i]);
      }
    }
    vals.swap(kept);
  }

  // Turns the values above the innermost mark into an array or dictionary.
  LymObj Make(QSInt32 type) {
    QSInt32 markIndex = marks[--nesting];
    QSInt32 count = LymStackCount(st) - markIndex - 1;
    std::vector<LymObj> vals, dropped;
    if (type == LymTypeDict && !damagedWords.empty()) {
      vals.resize((size_t)count);
      LymStackCopyTop(vals.data(), st, count);
      DropDamagedKeys(vals, dropped);
    }
    QSInt32 kept = dropped.empty() ? count : (QSInt32)vals.size();
    if (type == LymTypeDict && (kept & 1)) QSRaiseNoReturn(LymErrOddDict);
    QSInt32 capacity = kept == 0 ? 2 : kept;
    LymObj mark = LymStackPeek(st, count);
    bool own = markIndex == base;
    LymArrayData *a = LymArrayDataNew(doc, capacity);
    bool dup = false;
    bool asIndirect = own && indirect;
    LymObj obj =
        LymDocRegisterParsed(doc, asIndirect, gen, number, s, asIndirect ? location : (QSInt32)mark.id, a, type, &dup);
    if (!dup) {
      if (dropped.empty())
        LymStackCopyTop(a->slots, st, count);
      else
        std::copy(vals.begin(), vals.end(), a->slots);
      a->count = (QSUns16)kept;
      for (QSInt32 i = 0; i < kept; ++i) {
        LymObj v = a->slots[i];
        if (!LymObjIsDirectComposite(v)) continue;
        LymEntry *ce = LymObjFindEntry(v, nullptr);
        if (ce) ce->container = obj.id;
      }
    }
    LymStackPopN(st, count + 1);
    for (LymObj v : dropped)
      if (LymObjIsDirectComposite(v)) LymObjDestroyDirectDeep(v);
    return obj;
  }

  void StoreScalar(LymObjType type, QSInt32 value) {
    entry->typeMarks = (uint8_t)((entry->typeMarks & 0xF0) | type);
    entry->value.i = value;
    entry->realTag = type == LymTypeFixed ? LymRealTagFromText(tok->text, value) : 0;
    entry->flags |= LymEntryTypeKnown | LymEntryDataPresent;
  }

  // A scalar token as a value; false when the token is not one.
  bool Scalar(LymObjType *type, QSInt32 *value) {
    if (tok->kind == LymTokenInteger)
      *type = LymTypeInteger, *value = tok->value;
    else if (tok->kind == LymTokenFixed)
      *type = LymTypeFixed, *value = tok->value;
    else if (IsName())
      *type = LymTypeName, *value = QSAtomFromString(tok->text + 1);
    else if (kw == Keyword::Null)
      *type = LymTypeNull, *value = 0;
    else if (kw == Keyword::True)
      *type = LymTypeBoolean, *value = 1;
    else if (kw == Keyword::False)
      *type = LymTypeBoolean, *value = 0;
    else
      return false;
    return true;
  }

  // A word: a letter, then printable characters. Damaged numbers and
  // binary runs are not taken for one.
  bool IsWord() const {
    unsigned char first = (unsigned char)tok->text[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
    for (const char *p = tok->text; *p; ++p)
      if ((unsigned char)*p < 0x21 || (unsigned char)*p > 0x7E) return false;
    return true;
  }

  LymObj KeywordAsString() {
    QSInt32 n = (QSInt32)std::strlen(tok->text);
    void *block = LymStringDataNew(doc, tok->text, n);
    bool dup = false;
    return LymDocRegisterParsed(doc, false, gen, number, s, trackPos ? tokStart : -3, block, LymTypeString, &dup);
  }

  LymObj Stream();
  LymObj MakeDirectDict();
  bool Act(QSInt32 expected, bool dictOrStream, LymObj *result);
  bool DictEnd(QSInt32 expected, bool dictOrStream, LymObj *result);
  LymObj Run(QSInt32 expected);
};

// Reads "stream" and its line end; the dictionary is on the stack.
LymObj Parser::Stream() {
  QSInt32 c = QSStreamGetc(s);
  while (c >= 0 && c != '\r' && c != '\n') c = QSStreamGetc(s);
  if (c == '\r') c = QSStreamGetc(s);
  if (c == '\n') c = QSStreamGetc(s);
  QSInt32 start = QSStreamTell(s) - (c >= 0 ? 1 : 0);
  // The dictionary stays on the stack until the stream holds it, so that a
  // failure on the way releases it with the rest of the stack.
  LymObj dict = LymStackTop(st);
  if (LymObjGetType(dict) != LymTypeDict) QSRaiseNoReturn(LymErrNotDict);
  QSInt32 measured = -1;
  QSAtom lengthKey = QSAtom_Length;
  // A stream read from the file has its Length checked against
  // "endstream" (in a rebuilt file, and in a sound one: writers get Length
  // wrong or leave it out); when it does not lead there the data are
  // measured up to "endstream" and the document records the repair.
  if (doc->repaired || s == doc->readStream) {
    // A Length that cannot be read (a reference to this very object, a
    // cycle, a damaged object) is measured like a missing one.
    QSInt32 given = -1;
    QSErrorCode err = QSTry([&] {
      LymObj len = LymDictGetValue(dict, lengthKey);
      LymObjType lt = LymObjGetType(len);
      if (lt == LymTypeInteger || lt == LymTypeFixed) {
        QSInt32 n = LymIntegerGetValue(len);
        if (n >= 0 && n <= 0x7FFFFFFF - start) given = n;
      }
    });
    if (err == LymErrByteRangeNotHere || QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
    bool good = false;
    if (given >= 0) {
      QSStreamSeek(s, start + given, 0);
      LymReadTokenQuiet(doc, s, 1, 1, tok, nullptr);
      good = KeywordOf(tok) == Keyword::Endstream;
    }
    if (!good) {
      QSStreamSeek(s, start, 0);
      measured = MeasureStreamData(s, start);
      // Without any "endstream" a file that was not rebuilt is read by its
      // Length, as long as the data lie in the file.
      if (measured < 0 && (doc->rebuilt || given < 0 || given > QSStreamGetLength(s) - start))
        QSRaiseNoReturn(LymErrNoStream);
      if (measured >= 0) doc->repaired = 1;
    }
  }
  LymStreamData *sd = LymStreamDataNew(doc);
  sd->dict = dict;
  sd->source = s;
  sd->start = start;
  sd->length = -1;
  bool dup = false;
  LymObj obj = LymDocRegisterParsed(doc, true, gen, number, s, location, sd, LymTypeStream, &dup);
  LymEntry *de = LymObjFindEntry(dict, nullptr);
  if (de) de->container = obj.id;
  LymStackPop(st);
  if (measured >= 0) {
    QSInt16 dirty = doc->dirty;
    LymDictPutValue(dict, lengthKey, LymIntegerNew(doc, 0, measured));
    doc->dirty = dirty;
  }
  return obj;
}

// Acts on a word inside an object; true when it completed the object,
// which is then in *result.
bool Parser::Act(QSInt32 expected, bool dictOrStream, LymObj *result) {
  switch (kw) {
    case Keyword::Ref: {
      if (ValuesAboveMark() < 2) QSRaiseNoReturn(LymErrStackUnderflow);
      // Checked before popping, so that a string operand stays on the stack
      // and is released with it. Only numbers written here count: a
      // reference is not loaded in the middle of a parse.
      QSInt32 gv = RefOperand(LymStackPeek(st, 0));
      QSInt32 nv = RefOperand(LymStackPeek(st, 1));
      LymStackPopN(st, 2);
      // A number that does not fit the id's number field would spill into
      // the table bit and the document slot: refused like a negative one.
      if (nv < 0 || gv < 0 || nv > LymObjMaxNumber || gv > 0xFFFF) QSRaiseNoReturn(LymErrBadReference);
      if (nv >= doc->indirect.count) LymDocGrowIndirect(doc, nv);
      Push(LymObjMake(LymObjMakeHead(LymTypeUnknown, 1, gv), LymIdOf(doc, true, nv)));
      return false;
    }
    case Keyword::Free:
      if (ValuesAboveMark() < 3) QSRaiseNoReturn(LymErrStackUnderflow);
      for (int i = 0; i < 3; ++i) {
        LymObj v = LymStackPop(st);
        if (LymObjIsDirectComposite(v)) LymObjDestroyDirectDeep(v);
      }
      Push(LymObjGetNull());
      return false;
    case Keyword::ArrayOpen: PushMark(nesting == 0 || !trackPos ? location : tokEnd); return false;
    case Keyword::DictOpen: {
      // At the object's own level the dictionary is the object, found by
      // the object's location, or a stream's dictionary: a direct object
      // that is found again by its own position (after "<<", where the
      // writers place it), never by the stream's header.
      bool atObject = nesting == 0 && indirect && expected == LymTypeDict && !dictOrStream;
      PushMark(atObject || !trackPos || (nesting == 0 && !indirect) ? location : tokEnd);
      return false;
    }
    case Keyword::ArrayClose: {
      if (nesting == 0) QSRaiseNoReturn(LymErrStrayArrayEnd);
      bool completes = marks[nesting - 1] == base;
      if (completes && expected != LymTypeArray) QSRaiseNoReturn(LymErrStrayArrayEnd);
      LymObj a = Make(LymTypeArray);
      if (completes) {
        *result = a;
        return true;
      }
      Push(a);
      return false;
    }
    case Keyword::DictClose: return DictEnd(expected, dictOrStream, result);
    case Keyword::InlineData:
      if (nesting == 0) QSRaiseNoReturn(LymErrStrayDictEnd);
      if (indirect || nesting != 1 || expected != LymTypeDict) QSRaiseNoReturn(LymErrBadKeyword);
      *result = Make(LymTypeDict);
      return true;
    case Keyword::Stream: QSRaiseNoReturn(indirect ? LymErrBadKeyword : LymErrStreamInDirect);
    case Keyword::Endstream: QSRaiseNoReturn(LymErrStrayEndstream);
    case Keyword::Startxref:
    case Keyword::Endobj: QSRaiseNoReturn(LymErrBadExpectedType);
    case Keyword::None:
      if (nesting > 0 && s == doc->readStream && IsWord()) {
        // A damaged word inside an array or dictionary of the file ("tru",
        // a name that lost its slash) is read as a string of its text, as
        // tolerant readers do, so that the rest of the object is not lost.
        // Page content (an inline image's dictionary) stops at the word,
        // and braces stay errors.
        LymObj word = KeywordAsString();
        Push(word);
        damagedWords.push_back(word.id);
        return false;
      }
      QSRaiseNoReturn(LymErrBadKeyword);
    default:
      // A word that ends an object or stands between objects: no value is
      // taken from it.
      QSRaiseNoReturn(LymErrBadKeyword);
  }
}

// ">>": a nested dictionary, the object itself, or the dictionary of a
// stream when "stream" follows.
bool Parser::DictEnd(QSInt32 expected, bool dictOrStream, LymObj *result) {
  if (nesting == 0) QSRaiseNoReturn(LymErrStrayDictEnd);
  bool completes = marks[nesting - 1] == base;
  if (!completes) {
    Push(Make(LymTypeDict));
    return false;
  }
  if (!indirect || (expected == LymTypeDict && !dictOrStream)) {
    if (expected != LymTypeDict) QSRaiseNoReturn(LymTypeError((LymObjType)expected));
    *result = Make(LymTypeDict);
    return true;
  }
  if (expected == LymTypeStream || dictOrStream) {
    // The dictionary's values stay on the stack until we know whether a
    // stream follows.
    Next();
    if (kw == Keyword::Stream) {
      // Made as a direct dictionary, registered at its own position.
      Push(MakeDirectDict());
      *result = Stream();
      return true;
    }
    if (!dictOrStream) QSRaiseNoReturn(LymErrNoStream);
    *result = Make(LymTypeDict);
    return true;
  }
  // Not the object after all: a direct dictionary; the end check reports
  // what is wrong.
  Push(MakeDirectDict());
  return false;
}

// The innermost dictionary as a direct one, even where it stands at the
// object's own level.
LymObj Parser::MakeDirectDict() {
  QSInt32 saveBase = base;
  base = -1;
  LymObj d = Make(LymTypeDict);
  base = saveBase;
  return d;
}

LymObj Parser::Run(QSInt32 expected) {
  base = LymStackCount(st);
  if (indirect) {
    Next();
    if (tok->kind != LymTokenInteger || tok->value != number) QSRaiseNoReturn(LymErrBadObjHeader);
    Next();
    if (tok->kind != LymTokenInteger || (QSUns16)tok->value != gen) QSRaiseNoReturn(LymErrBadObjHeader);
    Next();
    if (kw != Keyword::Obj) QSRaiseNoReturn(LymErrBadObjHeader);
  }
  Next();
  bool dictOrStream = false;
  if (indirect && (expected == LymTypeUnknown || expected <= LymTypeName)) {
    LymObjType type;
    QSInt32 value;
    if (Scalar(&type, &value)) {
      if (expected != LymTypeUnknown && expected != type) QSRaiseNoReturn(LymTypeError((LymObjType)expected));
      if (number == 0 || entry->location == LymLocFree) QSRaiseNoReturn(LymErrFreeObject);
      StoreScalar(type, value);
      return LymObjMake(LymObjMakeHead(type, 1, gen), LymIdOf(doc, true, number));
    }
    if (expected != LymTypeUnknown) QSRaiseNoReturn(LymTypeError((LymObjType)expected));
  }
  if (expected == LymTypeUnknown) {
    if (kw == Keyword::ArrayOpen)
      expected = LymTypeArray;
    else if (kw == Keyword::DictOpen)
      expected = indirect ? (dictOrStream = true, LymTypeDict) : LymTypeDict;
    else if (tok->kind == LymTokenString)
      expected = LymTypeString;
    else if (tok->kind == LymTokenEnd)
      QSRaiseNoReturn(LymErrNoValue);
    else
      QSRaiseNoReturn(LymErrBadKeyword);
    if (!indirect && expected != LymTypeString) {
      // The bracket just read opens the object itself.
      PushMark(trackPos ? tokEnd : location);
      Next();
    }
  } else if (!indirect) {
    if (expected == LymTypeStream || expected <= LymTypeName) QSRaiseNoReturn(LymErrBadExpectedType);
    if (expected != LymTypeString) PushMark(location);
  }
  if (expected == LymTypeString) return StringValue(true);

  LymObj result = LymObjGetNull();
  for (;;) {
    LymObjType type;
    QSInt32 value;
    if (tok->kind == LymTokenInteger) {
      Push(LymObjMake(LymTypeInteger, (QSUns32)tok->value));
    } else if (tok->kind == LymTokenFixed) {
      Push(LymRealMake(tok->value, LymRealTagFromText(tok->text, tok->value)));
    } else if (tok->kind == LymTokenString) {
      Push(StringValue(false));
    } else if (tok->kind != LymTokenName) {
      QSRaiseNoReturn(LymErrNoValue);
    } else if (Scalar(&type, &value)) {
      Push(LymObjMake(type, (QSUns32)value));
    } else if (Act(expected, dictOrStream, &result)) {
      break;
    }
    Next();
  }
  if (nesting != 0 || LymStackCount(st) != base) QSRaiseNoReturn(LymErrIncomplete);
  return result;
}

}  // namespace

LymObj LymParseObj(LymDoc doc, QSStream stream, QSInt32 expected, QSInt32 location, QSBool indirect, QSUns16 gen,
                   QSInt32 number, LymEntry *entry, LymToken *token) {
  if (indirect && !entry) QSRaiseNoReturn(QSErrBadParm);
  Parser p;
  p.doc = doc;
  p.s = stream;
  p.st = doc->parserStack;
  p.tok = token;
  p.base = 0;
  p.location = location;
  p.indirect = indirect != 0;
  p.trackPos = location != LymLocMemory;
  p.gen = gen;
  p.number = number;
  p.entry = entry;
  return p.Run(expected);
}

void LymParserStackCutBack(LymDoc doc, QSInt32 base) {
  LymStack st = doc->parserStack;
  while (LymStackCount(st) > base) {
    LymObj v = LymStackPop(st);
    // Parts made before the failure belong to nothing: release them.
    QSUns32 type = LymObjHeadType(v.head);
    if (!(v.head & LymObjIndirectFlag) && type >= LymTypeString && type <= LymTypeStream)
      QSTryIgnore([&] { LymObjDestroyDirectDeep(v); });
  }
}

LymObj LymDocParseObj(LymDoc doc, QSStream stream) {
  LymObj obj = LymObjGetNull();
  LymParseWithToken(doc, nullptr, 0, [&](LymToken *tok) {
    obj = LymParseObj(doc, stream, LymTypeDict, LymLocMemory, 0, 0, 0, nullptr, tok);
  });
  return obj;
}

LymObj LymDocReadObjAt(LymDoc doc, QSInt32 expected, QSInt32 offset) {
  QSStream s = doc->readStream;
  if (!s || offset < 0) QSRaiseNoReturn(LymErrBadObjHeader);
  int64_t where = (int64_t)offset + doc->headerOffset;
  if (where > 0x7FFFFFFF) QSRaiseNoReturn(LymErrBadObjHeader);
  LymObj obj = LymObjGetNull();
  LymParseWithToken(doc, s, (QSInt32)where, [&](LymToken *tok) {
    std::optional<LymEntryLock> lock;  // held while the object is read
    LymReadToken(doc, s, 1, 1, tok, nullptr);
    QSInt32 n = tok->value;
    if (tok->kind != LymTokenInteger || n <= 0 || n > LymObjMaxNumber) QSRaiseNoReturn(LymErrBadObjHeader);
    LymReadToken(doc, s, 1, 1, tok, nullptr);
    QSInt32 g = tok->value;
    if (tok->kind != LymTokenInteger || g < 0 || g > 0xFFFF) QSRaiseNoReturn(LymErrBadObjHeader);
    if (n >= doc->indirect.count) LymDocGrowIndirect(doc, n);
    LymEntry *e = LymDocGetEntry(doc, n, 1);
    if ((e->flags & LymEntryTypeKnown) && (e->flags & LymEntryDataPresent)) {
      obj = LymObjMake(LymObjMakeHead(e->typeMarks & 0x0F, 1, e->gen), LymIdOf(doc, true, n));
      return;
    }
    if (e->flags & LymEntryLocked) QSRaiseNoReturn(LymErrIncomplete);
    if (e->location == LymLocFree && n >= doc->xrefSize && !(e->flags & LymEntryChangedSinceOpen)) {
      // A number the file's entry lines never listed: it is in use here.
      e->location = offset;
      e->gen = (QSUns16)g;
    }
    lock.emplace(e);
    QSStreamSeek(s, (QSInt32)where, 0);
    obj = LymParseObj(doc, s, expected, offset, 1, (QSUns16)g, n, e, tok);
  });
  return obj;
}

LymObj LymDocRegisterParsed(LymDoc doc, bool indirect, QSUns16 gen, QSInt32 number, QSStream stream, QSInt32 location,
                            void *block, QSInt32 type, bool *duplicate) {
  *duplicate = false;
  LymObj obj = LymObjGetNull();
  QSErrorCode err = QSTry([&] {
    if (indirect) {
      LymEntry *e = LymDocGetEntry(doc, number, 1);
      if (number == 0 || e->location == LymLocFree) QSRaiseNoReturn(LymErrFreeObject);
      doc->indirect.pages[number / doc->entriesPerPage].loadedEntries++;
      e->value.block = block;
      e->typeMarks = (uint8_t)((e->typeMarks & 0xF0) | type);
      e->flags |= LymEntryTypeKnown | LymEntryDataPresent;
      obj = LymObjMake(LymObjMakeHead(type, 1, gen), LymIdOf(doc, true, number));
      return;
    }
    // A part read again where it was paged out from takes its old id back.
    if (location >= 0 && stream && stream == doc->scratchRead) location = LymScratchLoc(location);
    QSUns32 old = location >= 0 || LymIsScratchLoc(location) ? LymScratchMapTake(doc, location, type) : 0;
    if (old) {
      LymEntry *oe = LymDocGetEntry(doc, (QSInt32)(old & LymObjNumberMask), 0);
      if (oe->flags & LymEntryDataPresent) {
        // Loaded again meanwhile: the caller keeps the loaded one.
        *duplicate = true;
        if (type == LymTypeStream)
          LymDocFreeData(doc, block, 32);
        else
          LymDocFreeData(doc, block, LymDataSize(type, block));
      } else {
        oe->value.block = block;
        oe->flags |= LymEntryTypeKnown | LymEntryDataPresent;
        doc->direct.pages[(old & LymObjNumberMask) / doc->entriesPerPage].loadedEntries++;
      }
      obj = LymObjMake(LymObjMakeHead(type, 0, oe->gen), old);
      return;
    }
    QSUns32 id = 0;
    LymEntry *e = LymDocNewEntry(doc, 0, &id, 1);
    e->typeMarks = (uint8_t)type;
    e->flags = LymEntryTypeKnown | LymEntryDataPresent;
    e->value.block = block;
    e->location = location >= 0 || LymIsScratchLoc(location) ? location : LymLocMemory;
    obj = LymObjMake(LymObjMakeHead(type, 0, e->gen), id);
  });
  if (err) {
    if (type == LymTypeStream) {
      LymDocFreeData(doc, block, 32);
    } else {
      LymDocFreeData(doc, block, LymDataSize(type, block));
    }
    QSRaiseNoReturn(err);
  }
  return obj;
}
