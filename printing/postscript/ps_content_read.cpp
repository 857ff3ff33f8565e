// Reading contents for the PostScript writer: tokens through the tokenizer
// the content machine reads with, operators through page content's
// operator list, inline image data passed over, the streams' data.
#include <algorithm>
#include <cstring>

#include "pd_content.h"
#include "ps_content_priv.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_stream_kinds.h"

using namespace psw;

namespace {

// Gives the length of a signature made of f letters alone, so "ffffff" yields 6 and an empty one
// 0; a null signature or a different letter yields -1, meaning no fixed count of numbers.
constexpr int FloatCount(const char *signature) {
  if (!signature) return -1;
  int n = 0;
  for (; signature[n]; ++n)
    if (signature[n] != 'f') return -1;
  return n;
}

// A null signature counts as 0 letters here, where FloatCount gives -1.
constexpr int Letters(const char *signature) {
  int n = 0;
  while (signature && signature[n]) ++n;
  return n;
}

// The device colour operators take their space's count of numbers.
constexpr int Numbers(int row, const char *signature) {
  switch (row) {
    case PDOp_g:
    case PDOp_G: return 1;
    case PDOp_rg:
    case PDOp_RG: return 3;
    case PDOp_k:
    case PDOp_K: return 4;
    default: return FloatCount(signature);
  }
}

// The rows that are not operators of their own: the array brackets, the
// values and dictionary brackets, and the recorded form's own rows.
constexpr bool Written(int row) {
  switch (row) {
    case PDOp_ArrayOpen:
    case PDOp_ArrayClose:
    case PDOp_Path:
    case PDOp_ChunkSwitch:
    case PDOp_DictOpen:
    case PDOp_DictClose:
    case PDOp_True:
    case PDOp_False:
    case PDOp_Null: return false;
    default: return true;
  }
}

// By row: row 0 for names the list does not hold, then the list's rows,
// then the shading operator.
#define PS_OPERATOR_INFO(row, id, name, sig, check, flags) \
  {name, Written(row) ? Letters(sig) : -1, Written(row) ? Numbers(row, sig) : -1, (flags) != 0},
// The leading entry fills row 0, so the list's rows must follow in the order of their PDOp_ values
// for a row to index its own entry.
constexpr OperatorInfo kOperators[kRowShading + 1] = {{"", -1, -1, false},
                                                      PD_CONTENT_OPERATORS(PS_OPERATOR_INFO){"sh", 1, -1, false}};
#undef PS_OPERATOR_INFO

// These checks stop the build if the table and the PDOp_ values drift apart at the rows tested.
static_assert(kOperators[PDOp_F].paint && kOperators[PDOp_n].paint && !kOperators[PDOp_W].paint);
static_assert(kOperators[PDOp_k].numbers == 4 && kOperators[PDOp_cm].numbers == 6 && kOperators[PDOp_Tf].numbers < 0);
static_assert(kOperators[PDOp_DoubleQuote].letters == 3 && kOperators[PDOp_True].letters < 0);

// Numbers as producers write them: signs, a point anywhere, no exponent.
bool NumberText(const char *s, double *number) {
  bool neg = false, digits = false, point = false;
  double v = 0, scale = 1;
  // Each minus flips the sign, so "--5" reads as 5.
  for (; *s == '+' || *s == '-'; ++s) neg = neg != (*s == '-');
  for (; *s; ++s) {
    if (*s >= '0' && *s <= '9') {
      digits = true;
      // After the point each digit weighs a tenth of the one before: "12.5" reaches 12, then adds
      // 5 * 0.1.
      if (point)
        scale /= 10, v += (*s - '0') * scale;
      else
        v = v * 10 + (*s - '0');
    } else if (*s == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Text without a digit, such as "-" or ".", is refused and leaves *number as it was.
  if (!digits) return false;
  *number = neg ? -v : v;
  return true;
}

// Around the EI that ends inline image data.
bool Space(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
// strchr also finds the terminating zero, so c == 0 has to be ruled out first; Space accepts that
// byte instead.
bool Delim(int c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

}  // namespace

const OperatorInfo &psw::OperatorOf(QSInt16 row) { return kOperators[row > 0 && row <= kRowShading ? row : 0]; }

// The reader works on the string's own bytes without copying them, so the string must outlive it
// and must not be resized meanwhile.
ContentReader::ContentReader(std::string &content)
    : data_(reinterpret_cast<unsigned char *>(content.data())), size_(content.size()) {
  stream_ = QSMemStreamOpen(data_, static_cast<QSInt32>(std::min<size_t>(size_, kMaxContentBytes)));
  // Clipped like the stream's length, so that offsets checked against size_ stay inside the
  // stream.
  size_ = std::min<size_t>(size_, kMaxContentBytes);
  tok_.stringData = nullptr;
}

ContentReader::~ContentReader() { QSStreamClose(stream_); }

// Collects the parts of a string that the tokenizer hands over during the scan; Next then appends
// the final part.
void ContentReader::Piece(LymToken *tok, void *clientData) {
  static_cast<std::string *>(clientData)->append(tok->text, static_cast<size_t>(tok->length));
}

Tok ContentReader::Next() {
  // Must come before the scan, because Piece appends to text_ while it runs.
  text_.clear();
  row_ = 0;
  if (ended_) return Tok::End;
  const QSErrorCode err = QSTry([&] { LymScanToken(stream_, 1, Piece, &text_, &tok_); });
  if (err) {
    // A syntax error ends the content quietly, and ended_ keeps later calls at End even after
    // SetOffset; errors of other systems are raised again.
    if (QSErrorSystemOf(err) != QSErrSysFileFormat) QSRaiseNoReturn(err);
    ended_ = true;
    text_.clear();
    return Tok::End;
  }
  const char *t = tok_.text;
  const size_t length = tok_.length > 0 ? static_cast<size_t>(tok_.length) : 0;
  switch (tok_.kind) {
    case LymTokenEnd: return Tok::End;
    case LymTokenString: text_.append(t, length); return Tok::String;
    case LymTokenInteger:
    case LymTokenFixed:
      text_.assign(t, length);
      // A numeric token that NumberText refuses goes out as an operator with row 0, keeping its
      // spelling in text_.
      if (NumberText(t, &number_)) return Tok::Number;
      return Tok::Operator;
    default: break;
  }
  if (t[0] == '/') {
    text_.assign(t + 1, length - 1);
    return Tok::Name;
  }
  text_.assign(t, length);
  if (length == 1) {
    switch (t[0]) {
      case '[': return Tok::ArrayBegin;
      case ']': return Tok::ArrayEnd;
      case '>': return Tok::DictEnd;
      default: break;
    }
  }
  if (text_ == "<<") return Tok::DictBegin;
  if (text_ == ">>") return Tok::DictEnd;
  // "sh" has its own row after the list's, so it is matched before the lookup. Callers can still
  // tell words without a row apart by text_, as the survey does with ID.
  row_ = text_ == "sh" ? kRowShading : PDContentOperatorLookup(t, static_cast<QSInt32>(length));
  return Tok::Operator;
}

size_t ContentReader::Offset() const { return static_cast<size_t>(QSStreamTell(stream_)); }

void ContentReader::SetOffset(size_t offset) {
  QSStreamSeek(stream_, static_cast<QSInt32>(std::min(offset, size_)), 0);
}

void ContentReader::SkipInlineData(bool afterID) {
  const unsigned char *p = data_ + std::min(Offset(), size_), *end = data_ + size_;
  if (afterID && p < end) ++p;  // the white space after ID
  for (; p + 1 < end; ++p) {
    // EI counts when white space precedes it and white space, a delimiter or the end follows, so
    // the letters inside "xEIy" are passed over. The byte before may lie ahead of the starting
    // offset, which lets empty data end at once.
    if (p[0] == 'E' && p[1] == 'I' && p > data_ && Space(p[-1]) && (p + 2 >= end || Space(p[2]) || Delim(p[2]))) {
      SetOffset(static_cast<size_t>(p + 2 - data_));
      return;
    }
  }
  // Without a closing EI the rest of the content is taken as image data.
  SetOffset(size_);
}

void psw::ReadStream(LymObj stream, std::string *out) {
  if (LymObjGetType(stream) != LymTypeStream) return;
  QSStream data = LymStreamOpenData(stream, 2);
  const QSErrorCode err = QSTry([&] {
    char buffer[8192];
    for (QSInt32 got; (got = QSStreamRead(buffer, 1, sizeof buffer, data)) > 0;) {
      // The limit covers what out already held; the block that would pass it is dropped whole and
      // reading stops without an error.
      if (out->size() + got > kMaxContentBytes) break;
      out->append(buffer, got);
    }
  });
  // Closed before the error is raised again, so a failed read does not leak the stream.
  QSStreamClose(data);
  QSRaiseIfError(err);
  // Keeps the last token of one stream from joining the first of the next when page contents are
  // strung together.
  out->push_back('\n');
}

std::string psw::StreamContent(LymObj stream) {
  std::string content;
  ReadStream(stream, &content);
  return content;
}

std::string psw::ContentOrNone(LymObj stream, PSResCollector collector, const char *what) {
  std::string content;
  // On failure the part already read is discarded with the local string; running out of memory is
  // raised rather than warned about.
  const QSErrorCode err = QSTry([&] { ReadStream(stream, &content); });
  if (!err) return content;
  if (QSErrorIsNoMemory(err)) QSRaiseNoReturn(err);
  Warn(collector, err, what);
  return std::string();
}

std::string psw::PageContent(PDPage page, PSResCollector collector) {
  std::string content;
  const LymObj contents = LymDictGetValue(PDPageGetLymObj(page), QSAtom_Contents);
  auto read = [&](LymObj stream) {
    // Without a collector a read error leaves PageContent; with one, the failing stream adds
    // nothing and the others are kept.
    if (!collector) return ReadStream(stream, &content);
    content += ContentOrNone(stream, collector, "page contents");
  };
  if (LymObjGetType(contents) == LymTypeArray) {
    for (QSInt32 i = 0, n = LymArrayGetLength(contents); i < n; ++i) read(LymArrayGetElem(contents, i));
  } else {
    read(contents);
  }
  return content;
}

// Stops at the first operator token, which includes unknown words and values such as true, since
// Next reports those as operators too.
bool psw::HasOperators(std::string &content) {
  ContentReader rd(content);
  for (Tok t; (t = rd.Next()) != Tok::End;)
    if (t == Tok::Operator) return true;
  return false;
}

LymObj psw::LookupResource(LymObj resources, QSAtom category, const std::string &name) {
  const LymObj dict = Get(resources, category);
  if (LymObjGetType(dict) != LymTypeDict || name.empty()) return LymObjGetNull();
  return LymDictGetValue(dict, QSAtomFromString(name.c_str()));
}

double psw::NumberOf(LymObj v) {
  if (LymObjGetType(v) == LymTypeInteger) return LymIntegerGetValue(v);
  // Fixed values carry 16 fraction bits: 98304 becomes 1.5.
  if (LymObjGetType(v) == LymTypeFixed) return LymFixedGetValue(v) / 65536.0;
  return 0;
}

bool psw::IdentityMatrix(LymObj matrix) {
  // A missing or malformed matrix counts as identity, so FormUse writes no cm for it.
  if (LymObjGetType(matrix) != LymTypeArray || LymArrayGetLength(matrix) != 6) return true;
  static const double kIdentity[6] = {1, 0, 0, 1, 0, 0};
  for (QSInt32 i = 0; i < 6; ++i)
    if (NumberOf(LymArrayGetElem(matrix, i)) != kIdentity[i]) return false;
  return true;
}
