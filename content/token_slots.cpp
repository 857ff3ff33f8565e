// The tokenizer and inline-image reader published to plug-ins, so that
// they read content streams exactly as the content machine does.
#include "content_priv.h"

#include "qs_error.h"

namespace {

constexpr QSInt32 kTextField = 256;

struct Pieces {
  PDContentToken *token;
  PDContentChunkProc proc;
  void *clientData;
  bool delivered = false;
  bool firstCopied = false;
};

// Texts are cut to 255 bytes so that the terminating zero stays inside.
void CopyText(PDContentToken *token, const char *text, QSInt32 length) {
  QSInt32 n = length < kTextField - 1 ? length : kTextField - 1;
  std::memcpy(token->text, text, (size_t)(n > 0 ? n : 0));
  token->text[n > 0 ? n : 0] = 0;
}

void Piece(LymToken *tok, void *clientData) {
  auto *p = static_cast<Pieces *>(clientData);
  p->delivered = true;
  if (p->proc) {
    p->proc(tok->text, tok->length, p->clientData);
  } else if (!p->firstCopied) {
    p->firstCopied = true;
    CopyText(p->token, tok->text, tok->length);
    p->token->length = tok->length;
  }
}

// Decoding streams cannot tell their position: they count as at 0.
QSInt32 Tell(QSStream stream) {
  QSInt32 pos = 0;
  QSTryIgnore([&] { pos = QSStreamTell(stream); });
  return pos;
}

}  // namespace

extern "C" QSInt32 QSCALL PDContentStmReadToken(QSStream stream, QSInt32 flags, PDContentChunkProc proc,
                                                void *clientData, PDContentToken *token) {
  QSInt32 before = Tell(stream);
  LymToken tok;
  Pieces pieces{token, proc, clientData};
  LymScanToken(stream, (flags & 1) ? 1 : 0, Piece, &pieces, &tok);
  if (tok.kind == LymTokenString) {
    // A string that does not fit the text field goes to the procedure
    // whole, even when the tokenizer kept it in one piece.
    if (proc && (pieces.delivered || tok.length > kTextField - 1)) {
      if (tok.length > 0) proc(tok.text, tok.length, clientData);
    } else {
      CopyText(token, tok.text, tok.length);
    }
    token->length = tok.length;
  } else if (tok.kind == LymTokenName || tok.kind == LymTokenInteger || tok.kind == LymTokenFixed) {
    CopyText(token, tok.text, tok.length);
    token->length = tok.length;
  } else {
    token->text[0] = 0;
    token->length = 0;
  }
  token->type = tok.kind;
  token->reserved = 0;
  token->value = tok.value;
  return Tell(stream) - before;
}

extern "C" QSInt32 QSCALL PDContentStmReadInlineImage(QSStream stream, QSInt32, LymDoc doc, LymObj resources,
                                                      PDContentChunkProc proc, void *clientData, QSInt32 *dataStart,
                                                      QSInt32 *dataEnd, LymObj *dict) {
  QSInt32 before = Tell(stream);
  PDInlineImageInfo info;
  PDInlineImageRead(stream, doc, resources, proc, clientData, &info, nullptr);
  if (dataStart) *dataStart = info.dataStart;
  if (dataEnd) *dataEnd = info.dataEnd;
  if (dict)
    *dict = info.dict;
  else
    LymObjDestroyDeep(info.dict);
  return Tell(stream) - before;
}
