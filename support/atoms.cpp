// The global atom table and the predefined names.
#include "qs_atom.h"

#include <cstring>

#include "nametable_priv.h"
#include "qs_error.h"

namespace {

// Registered in this order at start-up: host code compares with these
// numbers (35 "H", 79 "Rect", 357 "Host", ...), so the order is fixed.
constexpr const char *kPredefinedNames[] = {
    /* 0 */ "", "startxref", "xref", "trailer", "Size", "Root", "R", "F", "f", "n",
    /* 10 */ "obj", "endobj", "null", "true", "false", "stream", "endstream", "ID", "Length",
        "DecodeLength",
    /* 20 */ "Filter", "EncodeParms", "DecodeParms", "FFilter", "FEncodeParms", "FDecodeParms",
        "Width", "Height", "BitsPerComponent", "ColorSpace",
    /* 30 */ "Decode", "ImageMask", "Interpolate", "Intent", "W", "H", "BPC", "CS", "D", "IM",
    /* 40 */ "I", "G", "RGB", "CMYK", "DP", "[", "]", "<<", ">>", "%%EOF",
    /* 50 */ "Catalog", "Pages", "Page", "Outlines", "Annots", "Count", "Outline", "Kids",
        "Contents", "Type",
    /* 60 */ "Parent", "Annot", "BBox", "Thumb", "PageMode", "UseOutlines", "UseThumbs",
        "ThreadView", "UseNone", "FullScreen",
    /* 70 */ "OpenAction", "Rotate", "MaxPageHeight", "MaxPageWidth", "MediaBox", "CropBox", "Link",
        "Text", "Unknown", "Rect",
    /* 80 */ "Border", "Dest", "Dests", "Names", "Limits", "Open", "Color", "ModDate", "XYZ", "Fit",
    /* 90 */ "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV", "First", "Last", "Next", "Prev",
    /* 100 */ "Title", "Resources", "Name", "Encoding", "BaseEncoding", "CMap", "Font", "BaseFont",
        "FirstChar", "LastChar",
    /* 110 */ "FontFile", "FontFile2", "FontFile3", "Length1", "Length2", "Length3", "Type0",
        "Type1", "Type1C", "MMType1",
    /* 120 */ "Type3", "TrueType", "CIDFontType0", "CIDFontType2", "MacRomanEncoding",
        "MacExpertEncoding", "WinAnsiEncoding", "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H",
    /* 130 */ "B5pc-H", "B5pc-V", "ETen-B5-H", "ETen-B5-V", "CNS-EUC-H", "CNS-EUC-V", "83pv-RKSJ-H",
        "90ms-RKSJ-H", "90ms-RKSJ-V", "90pv-RKSJ-H",
    /* 140 */ "Add-RKSJ-H", "Add-RKSJ-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "RKSJ-H", "RKSJ-V",
        "Hojo-EUC-H", "Hojo-EUC-V", "KSC-EUC-H", "KSC-EUC-V",
    /* 150 */ "KSCms-UHC-H", "KSCms-UHC-V", "KSCpc-EUC-H", "KSCpc-EUC-V", "KSC-Johab-H",
        "KSC-Johab-V", "Identity-H", "Identity-V", "Unicode", QS_CID_REGISTRY "-Japan1",
    /* 160 */ QS_CID_REGISTRY "-Japan2", QS_CID_REGISTRY "-Korea1", QS_CID_REGISTRY "-GB1",
        QS_CID_REGISTRY "-CNS1", "PDFDocEncoding", "CharProcs", "Courier", "Courier-Bold",
        "Courier-Oblique", "Courier-BoldOblique",
    /* 170 */ "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Symbol",
        "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "ZapfDingbats",
    /* 180 */ "XObject", "Subtype", "Image", "Form", "FormType", "XUID", "Matrix", "FontBBox",
        "FontMatrix", "DescendantFonts",
    /* 190 */ "CIDMap", "CIDSystemInfo", "Ordering", "Registry", "Supplement", "CMapName",
        "CMapType", "CMapVersion", "UseCMap", "usecmap",
    /* 200 */ "UseMatrix", "WMode", "begincmap", "endcmap", "beginbfchar", "endbfchar",
        "beginbfrange", "endbfrange", "begincidchar", "endcidchar",
    /* 210 */ "begincidrange", "endcidrange", "begincodespacerange", "endcodespacerange",
        "beginnotdefchar", "endnotdefchar", "beginnotdefrange", "endnotdefrange", "usefont",
        "DeviceGray",
    /* 220 */ "DeviceRGB", "DeviceCMYK", "Indexed", ".notdef", "Differences", "ProcSet", "PDF",
        "ImageB", "ImageC", "ImageI",
    /* 230 */ "FontDescriptor", "FontName", "Flags", "W2", "DW", "DW2", "Widths", "MissingWidth",
        "MissingW2", "StemV",
    /* 240 */ "StemH", "CapHeight", "XHeight", "Ascent", "Descent", "Leading", "MaxWidth",
        "AvgWidth", "ItalicAngle", "Info",
    /* 250 */ "Panose", "FD", "Alphabetic", "HRoman", "Proportional", "Uncompressed", "K",
        "EndOfLine", "EncodedByteAlign", "Columns",
    /* 260 */ "Rows", "EndOfBlock", "BlackIs1", "Predictor", "Colors", "EarlyChange", "QFactor",
        "HSamples", "VSamples", "ColorTransform",
    /* 270 */ "Effort", "Encrypt", "Owner", "User", "Perms", "Standard", "PS", "Level1", "Subtype2",
        "Action",
    /* 280 */ "GoTo", "GoToR", "Launch", "FS", "Mac", "DOS", "Win", "Thread", "CalGray", "CalRGB",
    /* 290 */ "CalCMYK", "Lab", "Colorimetric", "Perceptual", "Saturation", "Gamma", "WhitePoint",
        "BlackPoint", "Range", "DefaultGray",
    /* 300 */ "DefaultRGB", "Linearized", "A", "B", "C", "CC", "CG", "CR", "CS2", "E",
    /* 310 */ "L", "M", "N", "O", "P", "S", "T", "U", "V", "Annotation",
    /* 320 */ "Bitmap", "Thumbnail", "Bookmark", "EditBookmark", "Hand", "Note", "Select",
        "SelectVert", "Zoom", "ZoomIn",
    /* 330 */ "ZoomOut", "Threads", "Core", "QuilSupport", "Lym", "PDModel", "QuilView",
        "Macintosh", "ASCIIHexDecode", "AHx",
    /* 340 */ "ASCII85Decode", "A85", "LZWDecode", "LZW", "DCTDecode", "DCT", "CCITTFaxDecode",
        "CCF", "RunLengthDecode", "RL",
    /* 350 */ "FlateDecode", "Fl", "All", "RTF", "Style", "Reserved355", "Reserved356", "Host",
        "PlugInFile", "BuiltIn",
    /* 360 */ "SelectGraphics", "OTP", "space", "exclam", "quotedbl", "numbersign", "dollar",
        "percent", "ampersand", "parenleft",
    /* 370 */ "parenright", "plus", "comma", "period", "slash", "colon", "semicolon", "less",
        "equal", "greater",
    /* 380 */ "question", "at", "bracketleft", "braceright", "bar", "bullet", "florin",
        "quotedblbase", "ellipsis", "perthousand",
    /* 390 */ "quotedblleft", "emdash", "quotedblright", "endash", "trademark", "tilda",
        "exclamdown", "cent", "sterling", "currency",
    /* 400 */ "yen", "brokenbar", "section", "copyright", "ordfeminine", "registered",
        "guillemotleft", "logicalnot", "degree", "plusminus",
    /* 410 */ "twosuperior", "threesuperior", "paragraph", "periodcentered", "onesuperior",
        "ordmasculine", "onequarter", "guillemotright", "onehalf", "threequarters",
    /* 420 */ "questiondown", "multiply", "hyphen", "divide", "tilde", "asciitilde", "circumflex",
        "asciicircum", "quoteleft", "underscore",
    /* 430 */ "guilsinglleft", "quotesinglbase", "guilsinglright", "fraction", "asterisk",
        "backslash", "dagger", "braceleft", "bracketright", "daggerdbl",
    /* 440 */ "ExtGState", "Function", "SpotFunction", "TransferFunction", "Screen",
        "TintTransform", "Pattern", "Separation", "Cyan", "Magenta",
    /* 450 */ "Yellow", "Black", "Red", "Green", "Blue", "BitsPerSample", "Domain", "Encode",
        "FunctionType", "Order",
    /* 460 */ "Proc", "SA", "OP", "BG", "UCR", "TR", "HT", "HTP", "Halftone", "HalftoneType",
    /* 470 */ "HalftoneName", "ResourceName", "Frequency", "Angle", "AccurateScreens", "Default",
        "Xsquare", "Ysquare", "CosineDot", "Cross",
    /* 480 */ "Diamond", "DoubleDot", "Ellipse", "EllipseB", "EllipseC", "InvertedDoubleDot",
        "InvertedEllipseA", "InvertedSimpleDot", "Line", "LineY",
    /* 490 */ "Rhomboid", "Round", "SimpleDot", "Square", "Identity", "PatternType", "PaintType",
        "TilingType", "XStep", "YStep",
    /* 500 */ "Static", "OPI", "Version", "CropRect", "Overprint", "Tags", "1.3", "CropFixed",
        "Position", "Comments",
    /* 510 */ "Resolution", "ColorType", "Tint", "ImageType", "GrayMap", "Transparency", "2.0",
        "Inks", "MainImage", "IncludedImageDimensions",
    /* 520 */ "IncludedImageQuality", "PlateColor", "File", "Close", "endFileAccessGroup", "Save",
        "SaveAs", "endSaveGroup", "DocInfo", "GeneralInfo",
    /* 530 */ "FontsInfo", "OpenInfo", "SecurityInfo", "endDocInfoGroup", "Print", "PageSetup",
        "endPrintGroup", "RecentFile1", "endRecentFileGroup", "Quit",
    /* 540 */ "Edit", "Undo", "endUndoGroup", "Cut", "Copy", "Paste", "Clear", "SelectAll",
        "endEditGroup", "CropPages",
    /* 550 */ "RotatePages", "endPageOpGroup", "InsertPages", "ExtractPages", "ReplacePages",
        "DeletePages", "Bookmarks", "NewBookmark", "SetBookmarkDest", "Thumbs",
    /* 560 */ "CreateAllThumbs", "DeleteAllThumbs", "Notes", "ImportNotes", "ExportNotes",
        "endObjectsEditGroup", "endPropertiesGroup", "Properties", "Prefs", "GeneralPrefs",
    /* 570 */ "NotePrefs", "FullScreenPrefs", "View", "ActualSize", "FitPage", "FitWidth",
        "FitVisible", "endZoomTypeGroup", "ZoomTo", "endZoomGroup",
    /* 580 */ "FirstPage", "PrevPage", "NextPage", "LastPage", "GoToPage", "endPageNavGroup",
        "GoBack", "GoForward", "endGoBackGroup", "ArticleThreads",
    /* 590 */ "endArticlesGroup", "ShowInvisibleLinks", "endDisplayGroup", "PageOnly",
        "ShowBookmarks", "ShowThumbs", "Tools", "endToolsGroup", "LinkFromText", "endActionGroup",
    /* 600 */ "Find", "FindAgain", "endFindGroup", "FindNextNote", "CreateNotesFile", "Extensions",
        "Window", "ShowHideToolBar", "ShowHideClipboard", "endShowHideGroup",
    /* 610 */ "NewWindow", "Cascade", "TileHorizontal", "TileVertical", "CloseAll", "Help",
        "UsingViewer", "UsingExtensions", "endUsingGroup", "About",
    /* 620 */ "AboutExtensions", "CloseBox", "AnnotResizeBox", "SplitterBar", "DragButton",
        "SinglePage", "OneColumn", "TwoColumns", "PageLayout", "KioskOptions",
    /* 630 */ "NoteTitle", "ButtonFace", "DefaultNoteText", "ThumbBoxText", "System", "None",
        "InvisibleRect", "X",
};
static_assert(sizeof kPredefinedNames / sizeof kPredefinedNames[0] == QSAtomPredefinedCount,
              "every predefined name has its number");

constexpr QSInt32 kBuckets = 523;
constexpr QSInt32 kEntries = 1024;
constexpr QSInt32 kFirstChunk = 8192;
constexpr QSInt32 kLaterChunk = 4096;

QSNameTable gAtoms = nullptr;

}  // namespace

extern "C" void QSAtomTableInit(void) {
  if (gAtoms) return;
  QSNameTable t = QSNameTableNew(kBuckets, kEntries, kFirstChunk, kLaterChunk);
  QSErrorCode err = QSTry([&] {
    for (const char *name : kPredefinedNames) {
      QSUns16 bucket = 0;
      if (QSNameTableLookup(t, name, &bucket) == QSAtomNull) QSNameTableAdd(t, name, bucket);
    }
  });
  if (err) {
    QSNameTableDestroy(t);
    QSRaiseNoReturn(err);
  }
  gAtoms = t;
}

extern "C" void QSAtomTableDestroy(void) {
  QSNameTableDestroy(gAtoms);
  gAtoms = nullptr;
}

extern "C" QSAtom QSCALL QSAtomFromString(const char *text) {
  if (!gAtoms) QSRaiseNoReturn(QSErrFailed);
  QSUns16 bucket = 0;
  QSUns16 atom = QSNameTableLookup(gAtoms, text, &bucket);
  if (atom != QSAtomNull) return atom;
  // The reserved key is spent on a text that no lookup finds.
  if (QSNameTableFieldsOf(gAtoms)->entries->count == QSAtomReservedKey)
    QSNameTableAddHidden(gAtoms, "");
  return QSNameTableAdd(gAtoms, text, bucket);
}

extern "C" QSBool QSCALL QSAtomExistsForString(const char *text, QSAtom *atom) {
  QSUns16 found = gAtoms ? QSNameTableLookup(gAtoms, text, nullptr) : QSAtomNull;
  if (atom) *atom = found;
  return found != QSAtomNull;
}

extern "C" const char *QSCALL QSAtomGetString(QSAtom atom) {
  if (atom == QSAtomNull || !gAtoms) return "";
  return QSNameTableGetString(gAtoms, atom);
}
