// The operators of Type 1 and Type 2 charstrings, listed once for every
// reader and writer of charstrings (the font server's interpreter, the
// compact-font converter) and their tests.
//
// FS_CHARSTRING_OPS(X) calls X(Name, text, escape, byte, type1, type2):
//   escape  0 for a one-byte operator, 1 for the two bytes 12 byte;
//   type1, type2  the operands the operator takes in that format: a count,
//           FSCharVaries when the count varies (Type 2 widths, repeated
//           groups), FSCharAbsent when the format has no such operator.
// Names in parentheses have none of their own in the formats.
#ifndef FS_CHARSTRING_OPS_H
#define FS_CHARSTRING_OPS_H

#define FS_CHARSTRING_OPS(X)                                           \
  X(Hstem, "hstem", 0, 1, 2, FSCharVaries)                             \
  X(Vstem, "vstem", 0, 3, 2, FSCharVaries)                             \
  X(Vmoveto, "vmoveto", 0, 4, 1, FSCharVaries)                         \
  X(Rlineto, "rlineto", 0, 5, 2, FSCharVaries)                         \
  X(Hlineto, "hlineto", 0, 6, 1, FSCharVaries)                         \
  X(Vlineto, "vlineto", 0, 7, 1, FSCharVaries)                         \
  X(Rrcurveto, "rrcurveto", 0, 8, 6, FSCharVaries)                     \
  X(Closepath, "closepath", 0, 9, 0, FSCharAbsent)                     \
  X(Callsubr, "callsubr", 0, 10, 1, FSCharVaries)                      \
  X(Return, "return", 0, 11, 0, 0)                                     \
  X(Hsbw, "hsbw", 0, 13, 2, FSCharAbsent)                              \
  X(Endchar, "endchar", 0, 14, 0, FSCharVaries)                        \
  X(Moveto, "(moveto)", 0, 15, 2, FSCharAbsent)                        \
  X(Blend, "blend", 0, 16, FSCharAbsent, FSCharVaries)                 \
  X(Curveto, "(curveto)", 0, 17, 6, FSCharAbsent)                      \
  X(Hstemhm, "hstemhm", 0, 18, FSCharAbsent, FSCharVaries)             \
  X(Hintmask, "hintmask", 0, 19, FSCharAbsent, FSCharVaries)           \
  X(Cntrmask, "cntrmask", 0, 20, FSCharAbsent, FSCharVaries)           \
  X(Rmoveto, "rmoveto", 0, 21, 2, FSCharVaries)                        \
  X(Hmoveto, "hmoveto", 0, 22, 1, FSCharVaries)                        \
  X(Vstemhm, "vstemhm", 0, 23, FSCharAbsent, FSCharVaries)             \
  X(Rcurveline, "rcurveline", 0, 24, FSCharAbsent, FSCharVaries)       \
  X(Rlinecurve, "rlinecurve", 0, 25, FSCharAbsent, FSCharVaries)       \
  X(Vvcurveto, "vvcurveto", 0, 26, FSCharAbsent, FSCharVaries)         \
  X(Hhcurveto, "hhcurveto", 0, 27, FSCharAbsent, FSCharVaries)         \
  X(Callgsubr, "callgsubr", 0, 29, FSCharAbsent, FSCharVaries)         \
  X(Vhcurveto, "vhcurveto", 0, 30, 4, FSCharVaries)                    \
  X(Hvcurveto, "hvcurveto", 0, 31, 4, FSCharVaries)                    \
  X(Dotsection, "dotsection", 1, 0, 0, 0)                              \
  X(Vstem3, "vstem3", 1, 1, 6, FSCharAbsent)                           \
  X(Hstem3, "hstem3", 1, 2, 6, FSCharAbsent)                           \
  X(And, "and", 1, 3, FSCharAbsent, 2)                                 \
  X(Or, "or", 1, 4, FSCharAbsent, 2)                                   \
  X(Not, "not", 1, 5, FSCharAbsent, 1)                                 \
  X(Seac, "seac", 1, 6, 5, FSCharAbsent)                               \
  X(Sbw, "sbw", 1, 7, 4, FSCharAbsent)                                 \
  X(Store, "store", 1, 8, FSCharAbsent, 4)                             \
  X(Abs, "abs", 1, 9, FSCharAbsent, 1)                                 \
  X(Add, "add", 1, 10, FSCharAbsent, 2)                                \
  X(Sub, "sub", 1, 11, FSCharAbsent, 2)                                \
  X(Div, "div", 1, 12, 2, 2)                                           \
  X(Load, "load", 1, 13, FSCharAbsent, 3)                              \
  X(Neg, "neg", 1, 14, FSCharAbsent, 1)                                \
  X(Eq, "eq", 1, 15, FSCharAbsent, 2)                                  \
  X(Callothersubr, "callothersubr", 1, 16, FSCharVaries, FSCharAbsent) \
  X(Pop, "pop", 1, 17, 0, FSCharAbsent)                                \
  X(Drop, "drop", 1, 18, FSCharAbsent, 1)                              \
  X(Put, "put", 1, 20, FSCharAbsent, 2)                                \
  X(Get, "get", 1, 21, FSCharAbsent, 1)                                \
  X(Ifelse, "ifelse", 1, 22, FSCharAbsent, 4)                          \
  X(Random, "random", 1, 23, FSCharAbsent, 0)                          \
  X(Mul, "mul", 1, 24, FSCharAbsent, 2)                                \
  X(Quotient, "(quotient)", 1, 25, FSCharAbsent, 2)                    \
  X(Sqrt, "sqrt", 1, 26, FSCharAbsent, 1)                              \
  X(Dup, "dup", 1, 27, FSCharAbsent, 1)                                \
  X(Exch, "exch", 1, 28, FSCharAbsent, 2)                              \
  X(Index, "index", 1, 29, FSCharAbsent, FSCharVaries)                 \
  X(Roll, "roll", 1, 30, FSCharAbsent, FSCharVaries)                   \
  X(Setcurrentpoint, "setcurrentpoint", 1, 33, 2, FSCharAbsent)        \
  X(Hflex, "hflex", 1, 34, FSCharAbsent, 7)                            \
  X(Flex, "flex", 1, 35, FSCharAbsent, 13)                             \
  X(Hflex1, "hflex1", 1, 36, FSCharAbsent, 9)                          \
  X(Flex1, "flex1", 1, 37, FSCharAbsent, 11)                           \
  X(Restart, "(restart)", 1, 38, FSCharAbsent, 0)

enum : int { FSCharVaries = -1, FSCharAbsent = -2 };

// The byte that makes the next byte an escape operator, and the Type 2
// byte that starts a 16-bit number.
enum : int { FSCharEscapeByte = 12, FSCharShortInt = 28 };

// The one-byte operators by their byte (FSOpHstem is 1), the escape
// operators by their second byte (FSEscDotsection is 0).
#define FS_CHAROP_0(Name, byte) FSOp##Name = byte,
#define FS_CHAROP_1(Name, byte)
#define FS_CHAROP(Name, text, escape, byte, type1, type2) FS_CHAROP_##escape(Name, byte)
enum FSCharOp : int { FS_CHARSTRING_OPS(FS_CHAROP) };
#undef FS_CHAROP
#undef FS_CHAROP_0
#undef FS_CHAROP_1
#define FS_CHARESC_0(Name, byte)
#define FS_CHARESC_1(Name, byte) FSEsc##Name = byte,
#define FS_CHARESC(Name, text, escape, byte, type1, type2) FS_CHARESC_##escape(Name, byte)
enum FSCharEscape : int { FS_CHARSTRING_OPS(FS_CHARESC) };
#undef FS_CHARESC
#undef FS_CHARESC_0
#undef FS_CHARESC_1

// Every operator as one 16-bit code: a one-byte operator b as b * 256, an
// escape 12 b as 12 * 256 + b (FSCodeHstem is 256, FSCodeFlex 3107).
#define FS_CHARCODE(Name, text, escape, byte, type1, type2) \
  FSCode##Name = (escape) ? FSCharEscapeByte * 256 + (byte) : (byte)*256,
enum FSCharCode : int { FS_CHARSTRING_OPS(FS_CHARCODE) };
#undef FS_CHARCODE

// The operands an operator (by its 16-bit code) takes in Type 1 (format 1)
// or Type 2 (format 2) charstrings, as the list gives them.
constexpr int FSCharOperands(int code, int format) {
#define FS_CHARARGS(Name, text, escape, byte, type1, type2) \
  case FSCode##Name: return format == 1 ? (type1) : (type2);
  switch (code) { FS_CHARSTRING_OPS(FS_CHARARGS) }
#undef FS_CHARARGS
  return FSCharAbsent;
}

#endif
