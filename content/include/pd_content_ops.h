// The content operators, one line each, in row order. The row numbers are
// part of the recorded form of a content: never reorder or insert.
//   X(row, enum suffix, name, signature or null, check family, paint flags)
#ifndef PD_CONTENT_OPS_H
#define PD_CONTENT_OPS_H

// clang-format off
#define PD_CONTENT_OPERATORS(X)                 \
  X(1, b, "b", nullptr, Paint, 0x54)            \
  X(2, B, "B", nullptr, Paint, 0x14)            \
  X(3, bStar, "b*", nullptr, Paint, 0x58)       \
  X(4, BStar, "B*", nullptr, Paint, 0x18)       \
  X(5, BI, "BI", "X", InlineImage, 0)           \
  X(6, BT, "BT", nullptr, Generic, 0)           \
  X(7, c, "c", "ffffff", PathSegment, 0)        \
  X(8, cs, "cs", "L", Generic, 0)               \
  X(9, CS, "CS", "L", Generic, 0)               \
  X(10, cm, "cm", "ffffff", Generic, 0)         \
  X(11, d, "d", "af", Dash, 0)                  \
  X(12, d0, "d0", "ff", Generic, 0)             \
  X(13, d1, "d1", "ffffff", Generic, 0)         \
  X(14, Do, "Do", "X", Generic, 0)              \
  X(15, ET, "ET", nullptr, Generic, 0)          \
  X(16, f, "f", nullptr, Paint, 0x04)           \
  X(17, fStar, "f*", nullptr, Paint, 0x08)      \
  X(18, F, "F", nullptr, Paint, 0x04)           \
  X(19, g, "g", "C", Colour, 0)                 \
  X(20, G, "G", "C", Colour, 0)                 \
  X(21, gs, "gs", "L", Generic, 0)              \
  X(22, h, "h", nullptr, PathSegment, 0)        \
  X(23, i, "i", "f", Flatness, 0)               \
  X(24, j, "j", "2", Generic, 0)                \
  X(25, J, "J", "2", Generic, 0)                \
  X(26, k, "k", "C", Colour, 0)                 \
  X(27, K, "K", "C", Colour, 0)                 \
  X(28, l, "l", "ff", PathSegment, 0)           \
  X(29, m, "m", "ff", PathSegment, 0)           \
  X(30, M, "M", "f", MiterLimit, 0)             \
  X(31, n, "n", nullptr, Paint, 0x80)           \
  X(32, q, "q", nullptr, Generic, 0)            \
  X(33, Q, "Q", nullptr, Generic, 0)            \
  X(34, re, "re", "ffff", PathSegment, 0)       \
  X(35, ri, "ri", "L", Generic, 0)              \
  X(36, rg, "rg", "C", Colour, 0)               \
  X(37, RG, "RG", "C", Colour, 0)               \
  X(38, s, "s", nullptr, Paint, 0x50)           \
  X(39, S, "S", nullptr, Paint, 0x10)           \
  X(40, sc, "sc", "C", Colour, 0)               \
  X(41, SC, "SC", "C", Colour, 0)               \
  X(42, scn, "scn", "P", PatternColour, 0)      \
  X(43, SCN, "SCN", "P", PatternColour, 0)      \
  X(44, Tc, "Tc", "f", Generic, 0)              \
  X(45, Td, "Td", "ff", Generic, 0)             \
  X(46, TD, "TD", "ff", Generic, 0)             \
  X(47, Tf, "Tf", "Ff", Generic, 0)             \
  X(48, Tj, "Tj", "t", TextShow, 0)             \
  X(49, TJ, "TJ", "T", TextArray, 0)            \
  X(50, TL, "TL", "f", Generic, 0)              \
  X(51, Tm, "Tm", "ffffff", Generic, 0)         \
  X(52, Tr, "Tr", "9", Generic, 0)              \
  X(53, Ts, "Ts", "f", Generic, 0)              \
  X(54, Tw, "Tw", "f", Generic, 0)              \
  X(55, Tz, "Tz", "f", Generic, 0)              \
  X(56, TStar, "T*", nullptr, Generic, 0)       \
  X(57, v, "v", "ffff", PathSegment, 0)         \
  X(58, w, "w", "f", LineWidth, 0)              \
  X(59, W, "W", nullptr, Clip, 0)               \
  X(60, WStar, "W*", nullptr, Clip, 0)          \
  X(61, y, "y", "ffff", PathSegment, 0)         \
  X(62, Quote, "'", "t", TextShow, 0)           \
  X(63, DoubleQuote, "\"", "fft", TextShow, 0)  \
  X(64, ArrayOpen, "[", nullptr, ArrayOpen, 0)  \
  X(65, ArrayClose, "]", nullptr, ArrayClose, 0) \
  X(66, PS, "PS", "s", String, 0)               \
  X(67, BX, "BX", nullptr, CompatOpen, 0)       \
  X(68, EX, "EX", nullptr, CompatClose, 0)      \
  X(69, Path, "%path", "p", None, 0)            \
  X(70, ChunkSwitch, "%2", "AAA", None, 0)      \
  X(71, BMC, "BMC", nullptr, Ignored, 0)        \
  X(72, BDC, "BDC", nullptr, Ignored, 0)        \
  X(73, EMC, "EMC", nullptr, Ignored, 0)        \
  X(74, MP, "MP", nullptr, Ignored, 0)          \
  X(75, DP, "DP", nullptr, Ignored, 0)          \
  X(76, DictOpen, "<<", nullptr, Ignored, 0)    \
  X(77, DictClose, ">>", nullptr, Ignored, 0)   \
  X(78, True, "true", nullptr, Ignored, 0)      \
  X(79, False, "false", nullptr, Ignored, 0)    \
  X(80, Null, "null", nullptr, Ignored, 0)
// clang-format on

#define PD_CONTENT_OP_ENUM(row, id, name, sig, check, flags) PDOp_##id = row,
// Each table line becomes one enumerator with its row written out: X(3, bStar, "b*", ...) gives
// PDOp_bStar = 3, and the name, signature, check family and flags are dropped here. The suffix
// exists because operators such as b*, ' and [ cannot be part of an identifier. Each expansion
// ends in its own comma, so PDOpRowCount follows without one. Rows run from 1 to 80 without gaps,
// so PDOpRowCount equals the last row (PDOp_Null), not one past it; 0 names no operator, and an
// array indexed directly by row needs 81 entries. The count is a literal: a row appended at the
// end must raise it too.
enum PDContentOpRow { PD_CONTENT_OPERATORS(PD_CONTENT_OP_ENUM) PDOpRowCount = 80 };
#undef PD_CONTENT_OP_ENUM

#endif
