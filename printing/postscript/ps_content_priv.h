// The contents writer's parts: the reading of a content through page
// content's tokenizer and operator list, and the writer that turns its
// operators into procedure-set operators (operators and graphics state,
// text, XObjects and images, the page and procedure bodies).
#ifndef PS_CONTENT_PRIV_H
#define PS_CONTENT_PRIV_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "lym_parse.h"
#include "pd_content_ops.h"
#include "ps_priv.h"

namespace psw {

// No content is read past this many decoded bytes.
constexpr size_t kMaxContentBytes = 256u << 20;
constexpr int kMaxFormDepth = 16;
// Array operands are kept this many levels deep; deeper ones are read and
// dropped.
constexpr int kMaxArrayDepth = 8;

// ---- Reading ----

enum class Tok { End, Number, String, Name, ArrayBegin, ArrayEnd, DictBegin, DictEnd, Operator };

// The shading operator, which page content does not read: the writer's
// own row past the list.
constexpr QSInt16 kRowShading = PDOpRowCount + 1;

// What the writer knows of an operator row: the operand letters counted
// against a procedure's budget (-1: not written), the count of numbers of
// an operator of numbers only (-1 for others), whether it paints the path.
struct OperatorInfo {
  const char *name;
  int letters;
  int numbers;
  bool paint;
};
const OperatorInfo &OperatorOf(QSInt16 row);

// The tokens of a content held in memory, read by the tokenizer the
// content machine reads with (comments skipped, long strings whole).
// Keywords are operators with their row in the operator list (0 when
// unknown); a number the writer does not take as one (a lone sign or two
// points) is an unknown operator; NUL and form feed separate tokens. A
// token the tokenizer refuses ends the content. The content's bytes must
// stay in place and writable while it is read (the tokenizer puts back
// what it reads ahead).
class ContentReader {
 public:
  explicit ContentReader(std::string &content);
  ~ContentReader();
  ContentReader(const ContentReader &) = delete;
  ContentReader &operator=(const ContentReader &) = delete;

  Tok Next();
  // Of the last token: the name (without its slash, decoded), the string's
  // bytes or the operator's name; the number; the operator's row.
  const std::string &text() const { return text_; }
  double number() const { return number_; }
  QSInt16 row() const { return row_; }

  // Where the next token is read, in bytes from the content's start.
  size_t Offset() const;
  void SetOffset(size_t offset);
  size_t Size() const { return size_; }
  unsigned char *Data() const { return data_; }
  // Passes over inline image data from the offset (after the keyword ID,
  // one white-space byte first when afterID), up to and including EI.
  void SkipInlineData(bool afterID = true);

 private:
  static void Piece(LymToken *tok, void *clientData);

  unsigned char *data_;
  size_t size_;
  QSStream stream_;
  LymToken tok_;
  std::string text_;
  double number_ = 0;
  QSInt16 row_ = 0;
  bool ended_ = false;
};

struct Operand {
  Tok kind;
  double number = 0;
  std::string text;
  std::vector<Operand> items;  // arrays
};

// The streams' data, decoded, one after another (at most kMaxContentBytes).
void ReadStream(LymObj stream, std::string *out);
// The content of a form, pattern or glyph stream.
std::string StreamContent(LymObj stream);
// The content of a stream that cannot be read (an unknown filter) is
// none, with a warning to the collector's job.
std::string ContentOrNone(LymObj stream, PSResCollector collector, const char *what);
// The page's content streams, one after another; with a collector, one
// that cannot be read is left out with a warning to its job.
std::string PageContent(PDPage page, PSResCollector collector = nullptr);
// Whether the content holds any operator.
bool HasOperators(std::string &content);
// The name of a resource of the category; null when missing.
LymObj LookupResource(LymObj resources, QSAtom category, const std::string &name);
double NumberOf(LymObj v);
bool IdentityMatrix(LymObj matrix);

// ---- Writing ----

// The split procedure of a content written into a procedure body.
enum class Split { None, Form, Glyph };

// The token budget of one content.
struct Budget {
  int counter = 0, reset = 0;
  Split split = Split::None;
  bool inProc = false;
};

class ContentWriter {
 public:
  ContentWriter(QSStream s, LymDoc doc, PSPrintOptions *options = nullptr, PSResCollector collector = nullptr)
      : s_(s), doc_(doc), options_(options), collector_(collector) {
    line_.reserve(256);
  }

  // One content with its own budget; the caller's budget comes back after
  // it, also when an error passes.
  void Content(std::string &content, LymObj resources, int depth, const Budget &budget);

  void Flush();
  void Raw(const char *text) { line_ += text; }
  // Numbers as the fixed writer prints them: at most four decimals.
  void Number(double v);
  void Line();
  // The operator's name and the line end.
  void End(const char *op);
  // A glyph procedure that declares its box (d1) paints in the text's colour.
  void SetColourless() { colourless_ = true; }
  // The page begins in gray, as the procedure sets set it up.
  void SetPageStart() {
    colour_ = Colours{};
    colour_.fill.components = colour_.stroke.components = 1;
  }
  // q and Q written around what the writer runs in place.
  void Save();
  void Restore();

 private:
  void Run(std::string &content, LymObj resources, int depth);
  Operand ReadArray(ContentReader &rd);

  // Output (ps_content_ops.cpp).
  void Integer(double v);
  void Name(const std::string &name);
  void String(const std::string &bytes);
  void Count(int letters);
  void Lower(int n);
  PSResContext Ctx();
  bool Level1() const { return options_ && options_->psLevel == 1; }

  // The colour operands the current spaces take, as far as the writer
  // knows them: a colour whose count does not fit is not written.
  struct Paint {
    int components = -1;  // -1 unknown
    bool pattern = false;
    int base = -1;  // of a pattern space: its base's components, 0 for none
  };
  struct Colours {
    Paint fill, stroke;
  };

  // Operators: paths, graphics state and colour (ps_content_ops.cpp).
  void Operator(QSInt16 row, std::vector<Operand> &ops, LymObj resources, int depth);
  bool Colour(QSInt16 row, std::vector<Operand> &ops, LymObj resources);
  // Reports an element left out to the job.
  void Skip(QSErrorCode code, const char *what);
  void LineStyle(LymObj gs);
  void ArrayOperand(const Operand &array, const char *separator = nullptr);

  // Text (ps_content_text.cpp).
  bool TextOperator(QSInt16 row, std::vector<Operand> &ops, LymObj resources);
  void TextString(const std::string &bytes, int position, bool arrayMode, const char *separator);
  bool Transcoded(const std::string &bytes, int position, bool arrayMode, const char *separator);

  // XObjects and images (ps_content_xobjects.cpp).
  void Do(LymObj x, LymObj resources, int depth);
  void PostScript(LymObj x);
  void FormUse(LymObj form, bool inPlace, LymObj resources, int depth);
  void Image(LymObj dict, LymObj resources, const unsigned char *data, QSUns32 length);
  void InlineImage(ContentReader &rd, const std::vector<Operand> &entries, LymObj resources, size_t afterBI);
  void FilteredImage(ContentReader &rd, const std::vector<Operand> &entries, LymObj resources, size_t afterBI);

  QSStream s_;
  LymDoc doc_;
  PSPrintOptions *options_;
  PSResCollector collector_;
  std::string line_;
  Budget budget_;
  LymObj font_ = LymObjGetNull();
  double fontSize_ = 0;
  bool colourless_ = false;
  int clip_ = 0;
  Colours colour_;
  std::vector<Colours> savedColours_;
  std::unordered_set<QSUns32> active_;
};

}  // namespace psw

#endif
