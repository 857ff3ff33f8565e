// The token readers published to plug-ins through the "PDModel" table.
#include <string>
#include <vector>

#include "content_test_util.h"
#include "pd_content_register.h"
#include "pd_services.h"
#include "qs_stream_kinds.h"

namespace contenttest {
namespace {

class TokenSlots : public ContentTest {};

struct Pieces {
  std::vector<size_t> sizes;
  std::string bytes;
  int stopAfter = -1;
};

QSBool QSCALL TakePiece(const void *piece, QSInt32 length, void *clientData) {
  auto *p = static_cast<Pieces *>(clientData);
  p->sizes.push_back((size_t)length);
  p->bytes.append(static_cast<const char *>(piece), (size_t)length);
  return p->stopAfter < 0 || (int)p->sizes.size() < p->stopAfter;
}

struct MemIn {
  std::string bytes;
  QSStream s;
  explicit MemIn(std::string b) : bytes(std::move(b)), s(QSMemStreamOpen(bytes.data(), (QSInt32)bytes.size())) {}
  ~MemIn() { QSStreamClose(s); }
};

TEST_F(TokenSlots, ReadTokensAsTheMachineDoes) {
  const std::string name20 = "/" + std::string(20, 'n');
  const std::string name300 = "/" + std::string(299, 'k');
  MemIn in("  12 -3.5 " + name20 + " Tj (a\\(b) <414243> % note\n" + name300 + " ");
  struct Want {
    QSInt32 type, value, length;
    std::string text;
  };
  const Want wants[] = {
      {1, 12, 2, "12"},
      {2, -0x38000, 4, "-3.5"},
      {4, 0, 21, name20},
      {4, 0, 2, "Tj"},
      {5, 0, 3, "a(b"},
      {5, 0, 3, "ABC"},
      {4, 0, 300, name300.substr(0, 255)},  // cut so that its zero fits
      {0, 0, 0, ""},
      {0, 0, 0, ""},  // the end stays the end
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.text);
    PDContentToken t;
    std::memset(&t, 0x5A, sizeof t);
    PDContentStmReadToken(in.s, 1, nullptr, nullptr, &t);
    EXPECT_EQ(t.first, 0x5A5A5A5A);
    EXPECT_EQ(t.type, w.type);
    EXPECT_EQ(t.reserved, 0);
    if (w.type != 4 && w.type != 5) {
      EXPECT_EQ(t.value, w.value);
    }
    EXPECT_EQ(t.length, w.length);
    EXPECT_EQ(std::string(t.text), w.text);
  }
  // Without skipping, a comment is a token of its own.
  MemIn c("%note\n1");
  PDContentToken t;
  EXPECT_EQ(PDContentStmReadToken(c.s, 0, nullptr, nullptr, &t), 5);
  EXPECT_EQ(std::string(t.text), "%note");
}

TEST_F(TokenSlots, LongStringsArriveInPieces) {
  std::string body(2000, 'q');
  for (size_t i = 0; i < body.size(); i += 7) body[i] = (char)('a' + i % 26);
  MemIn in("(" + body + ") x");
  Pieces pieces;
  PDContentToken t;
  std::memset(&t, 0x5A, sizeof t);
  QSInt32 used = PDContentStmReadToken(in.s, 1, TakePiece, &pieces, &t);
  EXPECT_EQ(used, 2002);
  EXPECT_EQ(pieces.bytes, body);
  EXPECT_EQ(pieces.sizes, (std::vector<size_t>{511, 511, 511, 467}));
  EXPECT_EQ(t.text[0], 0x5A);  // the text field is left as it was
  EXPECT_EQ(t.length, 467);
  // Without a procedure the text holds the final piece, cut to fit.
  MemIn again("(" + body + ")");
  PDContentStmReadToken(again.s, 1, nullptr, nullptr, &t);
  EXPECT_EQ(std::string(t.text), body.substr(1533, 255));
}

// A string that does not fit the text field reaches the procedure whole,
// whether or not the tokenizer cut it into pieces; shorter ones stay in
// the text field.
TEST_F(TokenSlots, StringsPastTheTextFieldReachTheProcedureWhole) {
  struct Case {
    size_t size;
    bool hex;
    std::vector<size_t> pieces;  // empty: the text field holds the string
    QSInt32 length;
  };
  const Case cases[] = {
      {255, false, {}, 255},  {256, false, {256}, 256},      {300, false, {300}, 300}, {510, false, {510}, 510},
      {511, false, {511}, 0}, {700, false, {511, 189}, 189}, {300, true, {300}, 300},  {1022, true, {511, 511}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.hex ? " hex" : " literal"));
    std::string body(c.size, 'q');
    for (size_t i = 0; i < body.size(); i += 5) body[i] = (char)('a' + i % 26);
    std::string written;
    if (c.hex) {
      static const char kDigits[] = "0123456789ABCDEF";
      for (unsigned char b : body) written += {kDigits[b >> 4], kDigits[b & 15]};
      written = "<" + written + ">";
    } else {
      written = "(" + body + ")";
    }
    MemIn in(written + " x");
    Pieces pieces;
    PDContentToken t;
    std::memset(&t, 0x5A, sizeof t);
    EXPECT_EQ(PDContentStmReadToken(in.s, 1, TakePiece, &pieces, &t), (QSInt32)written.size());
    EXPECT_EQ(t.type, 5);
    EXPECT_EQ(t.length, c.length);
    EXPECT_EQ(pieces.sizes, c.pieces);
    if (c.pieces.empty()) {
      EXPECT_EQ(std::string(t.text), body);
    } else {
      EXPECT_EQ(pieces.bytes, body);
      EXPECT_EQ(t.text[0], 0x5A);  // the text field is left as it was
    }
  }
}

TEST_F(TokenSlots, InlineImagesAreReadThroughTheirFilters) {
  MemIn in("/W 3 /H 2 /BPC 8 /CS /G /F /AHx ID 010203040506> EI rest");
  Pieces pieces;
  QSInt32 start = -2, end = -2;
  LymObj dict = LymObjGetNull();
  QSInt32 used = PDContentStmReadInlineImage(in.s, 0, doc_, LymObjGetNull(), TakePiece, &pieces, &start, &end, &dict);
  EXPECT_EQ(pieces.bytes, std::string("\x01\x02\x03\x04\x05\x06", 6));
  EXPECT_EQ(start, 35);
  EXPECT_EQ(end, 48);
  EXPECT_EQ(used, (QSInt32)std::string("/W 3 /H 2 /BPC 8 /CS /G /F /AHx ID 010203040506> EI").size());
  ASSERT_EQ(LymObjGetType(dict), LymTypeDict);
  EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(dict, QSAtom_W)), 3);

  // A procedure that stops early: the data are still read to their end.
  std::string data(2000, '\x07');
  MemIn big("/W 2000 /H 1 /BPC 8 ID " + data + " EI");
  Pieces few;
  few.stopAfter = 2;
  PDContentStmReadInlineImage(big.s, 0, doc_, LymObjGetNull(), TakePiece, &few, nullptr, nullptr, nullptr);
  EXPECT_EQ(few.sizes, (std::vector<size_t>{512, 512}));

  MemIn noEI("/W 1 /H 1 /BPC 8 ID x a b EI");
  EXPECT_EQ(Hex(Raised([&] {
              PDContentStmReadInlineImage(noEI.s, 0, doc_, LymObjGetNull(), nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
            })),
            Hex(PDErrContentNoEI));
}

TEST_F(TokenSlots, RegistrationPutsTheReadersIntoTheModelTable) {
  HFT table = HFTNew(nullptr, 300);
  PDModelFillNeighbourSlots(table);  // nothing registered: the slots stay empty
  EXPECT_FALSE(HFTEntryIsValid(table, PDContentStmReadTokenSEL) &&
               table[PDContentStmReadTokenSEL] != reinterpret_cast<HFTEntry>(&HFTEmptySlotProc));
  PDContentRegister();
  PDModelFillNeighbourSlots(table);
  // The model's calibration calls now reach page content's record, which
  // refuses what it cannot use.
  PDColorCalibration bad{};
  EXPECT_FALSE(PDSetColorCalibration(&bad));
  EXPECT_EQ(table[PDContentStmReadTokenSEL], reinterpret_cast<HFTEntry>(&PDContentStmReadToken));
  EXPECT_EQ(table[PDContentStmReadInlineImageSEL], reinterpret_cast<HFTEntry>(&PDContentStmReadInlineImage));
  for (const PDContentModelSlot &s : PDContentModelSlots) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(table[s.selector], s.entry);
  }
  PDSetContentProcs(nullptr);
  HFTDestroy(table);
}

}  // namespace
}  // namespace contenttest
