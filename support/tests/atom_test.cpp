/*
 * Checks the atom table, which gives a text a fixed small number and gives the text back for the
 * number. Predefined names take 0 to 637, and run-time names follow from 638 in order of first
 * use, leaving out one reserved number. The fixture makes a fresh table for each test, and that is
 * why the tests can expect exact run-time numbers. The later tests push the table to its limit and
 * through failed allocations, checking that numbers, texts and text addresses stay as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qs_atom.h"
#include "qs_error.h"
#include "qs_mem.h"

namespace {

// The numbering host code relies on, written out independently of the
// table in the sources.
struct Numbered {
  // The row carries its own number instead of relying on its place, so the short lists in the
  // tests below can use the same type in any order. It is an int and is cast to QSAtom where a
  // call needs one.
  int atom;
  const char *text;
};
// clang-format off
const Numbered kNumbering[] = {
    {0, ""}, {1, "startxref"}, {2, "xref"}, {3, "trailer"}, {4, "Size"}, {5, "Root"}, {6, "R"},
    {7, "F"}, {8, "f"}, {9, "n"}, {10, "obj"}, {11, "endobj"}, {12, "null"}, {13, "true"},
    {14, "false"}, {15, "stream"}, {16, "endstream"}, {17, "ID"}, {18, "Length"},
    {19, "DecodeLength"}, {20, "Filter"}, {21, "EncodeParms"}, {22, "DecodeParms"}, {23, "FFilter"},
    {24, "FEncodeParms"}, {25, "FDecodeParms"}, {26, "Width"}, {27, "Height"},
    {28, "BitsPerComponent"}, {29, "ColorSpace"}, {30, "Decode"}, {31, "ImageMask"},
    {32, "Interpolate"}, {33, "Intent"}, {34, "W"}, {35, "H"}, {36, "BPC"}, {37, "CS"}, {38, "D"},
    {39, "IM"}, {40, "I"}, {41, "G"}, {42, "RGB"}, {43, "CMYK"}, {44, "DP"}, {45, "["}, {46, "]"},
    {47, "<<"}, {48, ">>"}, {49, "%%EOF"}, {50, "Catalog"}, {51, "Pages"}, {52, "Page"},
    {53, "Outlines"}, {54, "Annots"}, {55, "Count"}, {56, "Outline"}, {57, "Kids"},
    {58, "Contents"}, {59, "Type"}, {60, "Parent"}, {61, "Annot"}, {62, "BBox"}, {63, "Thumb"},
    {64, "PageMode"}, {65, "UseOutlines"}, {66, "UseThumbs"}, {67, "ThreadView"}, {68, "UseNone"},
    {69, "FullScreen"}, {70, "OpenAction"}, {71, "Rotate"}, {72, "MaxPageHeight"},
    {73, "MaxPageWidth"}, {74, "MediaBox"}, {75, "CropBox"}, {76, "Link"}, {77, "Text"},
    {78, "Unknown"}, {79, "Rect"}, {80, "Border"}, {81, "Dest"}, {82, "Dests"}, {83, "Names"},
    {84, "Limits"}, {85, "Open"}, {86, "Color"}, {87, "ModDate"}, {88, "XYZ"}, {89, "Fit"},
    {90, "FitH"}, {91, "FitV"}, {92, "FitR"}, {93, "FitB"}, {94, "FitBH"}, {95, "FitBV"},
    {96, "First"}, {97, "Last"}, {98, "Next"}, {99, "Prev"}, {100, "Title"}, {101, "Resources"},
    {102, "Name"}, {103, "Encoding"}, {104, "BaseEncoding"}, {105, "CMap"}, {106, "Font"},
    {107, "BaseFont"}, {108, "FirstChar"}, {109, "LastChar"}, {110, "FontFile"}, {111, "FontFile2"},
    {112, "FontFile3"}, {113, "Length1"}, {114, "Length2"}, {115, "Length3"}, {116, "Type0"},
    {117, "Type1"}, {118, "Type1C"}, {119, "MMType1"}, {120, "Type3"}, {121, "TrueType"},
    {122, "CIDFontType0"}, {123, "CIDFontType2"}, {124, "MacRomanEncoding"},
    {125, "MacExpertEncoding"}, {126, "WinAnsiEncoding"}, {127, "GB-EUC-H"}, {128, "GB-EUC-V"},
    {129, "GBpc-EUC-H"}, {130, "B5pc-H"}, {131, "B5pc-V"}, {132, "ETen-B5-H"}, {133, "ETen-B5-V"},
    {134, "CNS-EUC-H"}, {135, "CNS-EUC-V"}, {136, "83pv-RKSJ-H"}, {137, "90ms-RKSJ-H"},
    {138, "90ms-RKSJ-V"}, {139, "90pv-RKSJ-H"}, {140, "Add-RKSJ-H"}, {141, "Add-RKSJ-V"},
    {142, "Ext-RKSJ-H"}, {143, "Ext-RKSJ-V"}, {144, "RKSJ-H"}, {145, "RKSJ-V"}, {146, "Hojo-EUC-H"},
    {147, "Hojo-EUC-V"}, {148, "KSC-EUC-H"}, {149, "KSC-EUC-V"}, {150, "KSCms-UHC-H"},
    {151, "KSCms-UHC-V"}, {152, "KSCpc-EUC-H"}, {153, "KSCpc-EUC-V"}, {154, "KSC-Johab-H"},
    {155, "KSC-Johab-V"}, {156, "Identity-H"}, {157, "Identity-V"}, {158, "Unicode"},
    {159, "Std-Japan1"}, {160, "Std-Japan2"}, {161, "Std-Korea1"}, {162, "Std-GB1"},
    {163, "Std-CNS1"}, {164, "PDFDocEncoding"}, {165, "CharProcs"}, {166, "Courier"},
    {167, "Courier-Bold"}, {168, "Courier-Oblique"}, {169, "Courier-BoldOblique"},
    {170, "Helvetica"}, {171, "Helvetica-Bold"}, {172, "Helvetica-Oblique"},
    {173, "Helvetica-BoldOblique"}, {174, "Symbol"}, {175, "Times-Roman"}, {176, "Times-Bold"},
    {177, "Times-Italic"}, {178, "Times-BoldItalic"}, {179, "ZapfDingbats"}, {180, "XObject"},
    {181, "Subtype"}, {182, "Image"}, {183, "Form"}, {184, "FormType"}, {185, "XUID"},
    {186, "Matrix"}, {187, "FontBBox"}, {188, "FontMatrix"}, {189, "DescendantFonts"},
    {190, "CIDMap"}, {191, "CIDSystemInfo"}, {192, "Ordering"}, {193, "Registry"},
    {194, "Supplement"}, {195, "CMapName"}, {196, "CMapType"}, {197, "CMapVersion"},
    {198, "UseCMap"}, {199, "usecmap"}, {200, "UseMatrix"}, {201, "WMode"}, {202, "begincmap"},
    {203, "endcmap"}, {204, "beginbfchar"}, {205, "endbfchar"}, {206, "beginbfrange"},
    {207, "endbfrange"}, {208, "begincidchar"}, {209, "endcidchar"}, {210, "begincidrange"},
    {211, "endcidrange"}, {212, "begincodespacerange"}, {213, "endcodespacerange"},
    {214, "beginnotdefchar"}, {215, "endnotdefchar"}, {216, "beginnotdefrange"},
    {217, "endnotdefrange"}, {218, "usefont"}, {219, "DeviceGray"}, {220, "DeviceRGB"},
    {221, "DeviceCMYK"}, {222, "Indexed"}, {223, ".notdef"}, {224, "Differences"}, {225, "ProcSet"},
    {226, "PDF"}, {227, "ImageB"}, {228, "ImageC"}, {229, "ImageI"}, {230, "FontDescriptor"},
    {231, "FontName"}, {232, "Flags"}, {233, "W2"}, {234, "DW"}, {235, "DW2"}, {236, "Widths"},
    {237, "MissingWidth"}, {238, "MissingW2"}, {239, "StemV"}, {240, "StemH"}, {241, "CapHeight"},
    {242, "XHeight"}, {243, "Ascent"}, {244, "Descent"}, {245, "Leading"}, {246, "MaxWidth"},
    {247, "AvgWidth"}, {248, "ItalicAngle"}, {249, "Info"}, {250, "Panose"}, {251, "FD"},
    {252, "Alphabetic"}, {253, "HRoman"}, {254, "Proportional"}, {255, "Uncompressed"}, {256, "K"},
    {257, "EndOfLine"}, {258, "EncodedByteAlign"}, {259, "Columns"}, {260, "Rows"},
    {261, "EndOfBlock"}, {262, "BlackIs1"}, {263, "Predictor"}, {264, "Colors"},
    {265, "EarlyChange"}, {266, "QFactor"}, {267, "HSamples"}, {268, "VSamples"},
    {269, "ColorTransform"}, {270, "Effort"}, {271, "Encrypt"}, {272, "Owner"}, {273, "User"},
    {274, "Perms"}, {275, "Standard"}, {276, "PS"}, {277, "Level1"}, {278, "Subtype2"},
    {279, "Action"}, {280, "GoTo"}, {281, "GoToR"}, {282, "Launch"}, {283, "FS"}, {284, "Mac"},
    {285, "DOS"}, {286, "Win"}, {287, "Thread"}, {288, "CalGray"}, {289, "CalRGB"},
    {290, "CalCMYK"}, {291, "Lab"}, {292, "Colorimetric"}, {293, "Perceptual"}, {294, "Saturation"},
    {295, "Gamma"}, {296, "WhitePoint"}, {297, "BlackPoint"}, {298, "Range"}, {299, "DefaultGray"},
    {300, "DefaultRGB"}, {301, "Linearized"}, {302, "A"}, {303, "B"}, {304, "C"}, {305, "CC"},
    {306, "CG"}, {307, "CR"}, {308, "CS2"}, {309, "E"}, {310, "L"}, {311, "M"}, {312, "N"},
    {313, "O"}, {314, "P"}, {315, "S"}, {316, "T"}, {317, "U"}, {318, "V"}, {319, "Annotation"},
    {320, "Bitmap"}, {321, "Thumbnail"}, {322, "Bookmark"}, {323, "EditBookmark"}, {324, "Hand"},
    {325, "Note"}, {326, "Select"}, {327, "SelectVert"}, {328, "Zoom"}, {329, "ZoomIn"},
    {330, "ZoomOut"}, {331, "Threads"}, {332, "Core"}, {333, "QuilSupport"}, {334, "Lym"},
    {335, "PDModel"}, {336, "QuilView"}, {337, "Macintosh"}, {338, "ASCIIHexDecode"}, {339, "AHx"},
    {340, "ASCII85Decode"}, {341, "A85"}, {342, "LZWDecode"}, {343, "LZW"}, {344, "DCTDecode"},
    {345, "DCT"}, {346, "CCITTFaxDecode"}, {347, "CCF"}, {348, "RunLengthDecode"}, {349, "RL"},
    {350, "FlateDecode"}, {351, "Fl"}, {352, "All"}, {353, "RTF"}, {354, "Style"},
    {355, "Reserved355"}, {356, "Reserved356"}, {357, "Host"}, {358, "PlugInFile"},
    {359, "BuiltIn"}, {360, "SelectGraphics"}, {361, "OTP"}, {362, "space"}, {363, "exclam"},
    {364, "quotedbl"}, {365, "numbersign"}, {366, "dollar"}, {367, "percent"}, {368, "ampersand"},
    {369, "parenleft"}, {370, "parenright"}, {371, "plus"}, {372, "comma"}, {373, "period"},
    {374, "slash"}, {375, "colon"}, {376, "semicolon"}, {377, "less"}, {378, "equal"},
    {379, "greater"}, {380, "question"}, {381, "at"}, {382, "bracketleft"}, {383, "braceright"},
    {384, "bar"}, {385, "bullet"}, {386, "florin"}, {387, "quotedblbase"}, {388, "ellipsis"},
    {389, "perthousand"}, {390, "quotedblleft"}, {391, "emdash"}, {392, "quotedblright"},
    {393, "endash"}, {394, "trademark"}, {395, "tilda"}, {396, "exclamdown"}, {397, "cent"},
    {398, "sterling"}, {399, "currency"}, {400, "yen"}, {401, "brokenbar"}, {402, "section"},
    {403, "copyright"}, {404, "ordfeminine"}, {405, "registered"}, {406, "guillemotleft"},
    {407, "logicalnot"}, {408, "degree"}, {409, "plusminus"}, {410, "twosuperior"},
    {411, "threesuperior"}, {412, "paragraph"}, {413, "periodcentered"}, {414, "onesuperior"},
    {415, "ordmasculine"}, {416, "onequarter"}, {417, "guillemotright"}, {418, "onehalf"},
    {419, "threequarters"}, {420, "questiondown"}, {421, "multiply"}, {422, "hyphen"},
    {423, "divide"}, {424, "tilde"}, {425, "asciitilde"}, {426, "circumflex"}, {427, "asciicircum"},
    {428, "quoteleft"}, {429, "underscore"}, {430, "guilsinglleft"}, {431, "quotesinglbase"},
    {432, "guilsinglright"}, {433, "fraction"}, {434, "asterisk"}, {435, "backslash"},
    {436, "dagger"}, {437, "braceleft"}, {438, "bracketright"}, {439, "daggerdbl"},
    {440, "ExtGState"}, {441, "Function"}, {442, "SpotFunction"}, {443, "TransferFunction"},
    {444, "Screen"}, {445, "TintTransform"}, {446, "Pattern"}, {447, "Separation"}, {448, "Cyan"},
    {449, "Magenta"}, {450, "Yellow"}, {451, "Black"}, {452, "Red"}, {453, "Green"}, {454, "Blue"},
    {455, "BitsPerSample"}, {456, "Domain"}, {457, "Encode"}, {458, "FunctionType"}, {459, "Order"},
    {460, "Proc"}, {461, "SA"}, {462, "OP"}, {463, "BG"}, {464, "UCR"}, {465, "TR"}, {466, "HT"},
    {467, "HTP"}, {468, "Halftone"}, {469, "HalftoneType"}, {470, "HalftoneName"},
    {471, "ResourceName"}, {472, "Frequency"}, {473, "Angle"}, {474, "AccurateScreens"},
    {475, "Default"}, {476, "Xsquare"}, {477, "Ysquare"}, {478, "CosineDot"}, {479, "Cross"},
    {480, "Diamond"}, {481, "DoubleDot"}, {482, "Ellipse"}, {483, "EllipseB"}, {484, "EllipseC"},
    {485, "InvertedDoubleDot"}, {486, "InvertedEllipseA"}, {487, "InvertedSimpleDot"},
    {488, "Line"}, {489, "LineY"}, {490, "Rhomboid"}, {491, "Round"}, {492, "SimpleDot"},
    {493, "Square"}, {494, "Identity"}, {495, "PatternType"}, {496, "PaintType"},
    {497, "TilingType"}, {498, "XStep"}, {499, "YStep"}, {500, "Static"}, {501, "OPI"},
    {502, "Version"}, {503, "CropRect"}, {504, "Overprint"}, {505, "Tags"}, {506, "1.3"},
    {507, "CropFixed"}, {508, "Position"}, {509, "Comments"}, {510, "Resolution"},
    {511, "ColorType"}, {512, "Tint"}, {513, "ImageType"}, {514, "GrayMap"}, {515, "Transparency"},
    {516, "2.0"}, {517, "Inks"}, {518, "MainImage"}, {519, "IncludedImageDimensions"},
    {520, "IncludedImageQuality"}, {521, "PlateColor"}, {522, "File"}, {523, "Close"},
    {524, "endFileAccessGroup"}, {525, "Save"}, {526, "SaveAs"}, {527, "endSaveGroup"},
    {528, "DocInfo"}, {529, "GeneralInfo"}, {530, "FontsInfo"}, {531, "OpenInfo"},
    {532, "SecurityInfo"}, {533, "endDocInfoGroup"}, {534, "Print"}, {535, "PageSetup"},
    {536, "endPrintGroup"}, {537, "RecentFile1"}, {538, "endRecentFileGroup"}, {539, "Quit"},
    {540, "Edit"}, {541, "Undo"}, {542, "endUndoGroup"}, {543, "Cut"}, {544, "Copy"},
    {545, "Paste"}, {546, "Clear"}, {547, "SelectAll"}, {548, "endEditGroup"}, {549, "CropPages"},
    {550, "RotatePages"}, {551, "endPageOpGroup"}, {552, "InsertPages"}, {553, "ExtractPages"},
    {554, "ReplacePages"}, {555, "DeletePages"}, {556, "Bookmarks"}, {557, "NewBookmark"},
    {558, "SetBookmarkDest"}, {559, "Thumbs"}, {560, "CreateAllThumbs"}, {561, "DeleteAllThumbs"},
    {562, "Notes"}, {563, "ImportNotes"}, {564, "ExportNotes"}, {565, "endObjectsEditGroup"},
    {566, "endPropertiesGroup"}, {567, "Properties"}, {568, "Prefs"}, {569, "GeneralPrefs"},
    {570, "NotePrefs"}, {571, "FullScreenPrefs"}, {572, "View"}, {573, "ActualSize"},
    {574, "FitPage"}, {575, "FitWidth"}, {576, "FitVisible"}, {577, "endZoomTypeGroup"},
    {578, "ZoomTo"}, {579, "endZoomGroup"}, {580, "FirstPage"}, {581, "PrevPage"},
    {582, "NextPage"}, {583, "LastPage"}, {584, "GoToPage"}, {585, "endPageNavGroup"},
    {586, "GoBack"}, {587, "GoForward"}, {588, "endGoBackGroup"}, {589, "ArticleThreads"},
    {590, "endArticlesGroup"}, {591, "ShowInvisibleLinks"}, {592, "endDisplayGroup"},
    {593, "PageOnly"}, {594, "ShowBookmarks"}, {595, "ShowThumbs"}, {596, "Tools"},
    {597, "endToolsGroup"}, {598, "LinkFromText"}, {599, "endActionGroup"}, {600, "Find"},
    {601, "FindAgain"}, {602, "endFindGroup"}, {603, "FindNextNote"}, {604, "CreateNotesFile"},
    {605, "Extensions"}, {606, "Window"}, {607, "ShowHideToolBar"}, {608, "ShowHideClipboard"},
    {609, "endShowHideGroup"}, {610, "NewWindow"}, {611, "Cascade"}, {612, "TileHorizontal"},
    {613, "TileVertical"}, {614, "CloseAll"}, {615, "Help"}, {616, "UsingViewer"},
    {617, "UsingExtensions"}, {618, "endUsingGroup"}, {619, "About"}, {620, "AboutExtensions"},
    {621, "CloseBox"}, {622, "AnnotResizeBox"}, {623, "SplitterBar"}, {624, "DragButton"},
    {625, "SinglePage"}, {626, "OneColumn"}, {627, "TwoColumns"}, {628, "PageLayout"},
    {629, "KioskOptions"}, {630, "NoteTitle"}, {631, "ButtonFace"}, {632, "DefaultNoteText"},
    {633, "ThumbBoxText"}, {634, "System"}, {635, "None"}, {636, "InvisibleRect"}, {637, "X"},
};
// clang-format on

class Atoms : public ::testing::Test {
 protected:
  // Run-time numbering restarts with the table, so a test sees 638 for its first new name whatever
  // ran before it. A test that destroys the table itself has to make it again before it ends, as
  // TableStartsAfreshAfterDestroy does, so that TearDown finds one.
  void SetUp() override { QSAtomTableInit(); }
  void TearDown() override { QSAtomTableDestroy(); }
};

}  // namespace

TEST_F(Atoms, PredefinedNamesHaveTheirNumbers) {
  // Ties the length of the list to the count the library declares, so a name added to the
  // predefined set needs a row here too. It is an ASSERT because the row checks mean little
  // against a list of the wrong length.
  ASSERT_EQ(sizeof kNumbering / sizeof kNumbering[0], (size_t)QSAtomPredefinedCount);
  for (const Numbered &n : kNumbering) {
    SCOPED_TRACE(n.atom);
    // The row is checked in both directions: number to text here, then text to number through the
    // look-up that only asks and through the call that would add a missing text.
    ASSERT_STREQ(QSAtomGetString((QSAtom)n.atom), n.text);
    QSAtom found = 0;
    EXPECT_TRUE(QSAtomExistsForString(n.text, &found));
    EXPECT_EQ(found, n.atom);
    EXPECT_EQ(QSAtomFromString(n.text), n.atom);
  }
  // Looking them all up again added nothing.
  EXPECT_EQ(QSAtomFromString("first run-time name"), QSAtomPredefinedCount);
}

// Spot checks on a few numbers, among them both ends of the predefined range, 0 and 637. They
// repeat rows of the big list on purpose: a renumbering that changed the table and kNumbering
// together would still fail here.
TEST_F(Atoms, WellKnownNumbers) {
  const Numbered known[] = {{0, ""},
                            {35, "H"},
                            {38, "D"},
                            {79, "Rect"},
                            {81, "Dest"},
                            {302, "A"},
                            {309, "E"},
                            {317, "U"},
                            {357, "Host"},
                            {358, "PlugInFile"},
                            {636, "InvisibleRect"},
                            {637, "X"},
                            {159, "Std-Japan1"},
                            {163, "Std-CNS1"}};
  for (const Numbered &n : known) {
    EXPECT_EQ(QSAtomFromString(n.text), n.atom) << n.text;
    EXPECT_STREQ(QSAtomGetString((QSAtom)n.atom), n.text);
  }
  // The null atom has a text too, the empty one, so printing it needs no special case.
  EXPECT_STREQ(QSAtomGetString(QSAtomNull), "");
  EXPECT_STREQ(QS_CID_REGISTRY, "Std");
}

// The rows pair a compile-time constant with its text and name no numbers, so this catches
// constants and table drifting apart even where the numbering tests are not concerned. The sample
// favours texts whose constant is spelled differently, such as "<<" or "1.3".
TEST_F(Atoms, ConstantsHaveTheNumbersOfTheirTexts) {
  const Numbered known[] = {{QSAtom_Empty, ""},
                            {QSAtom_startxref, "startxref"},
                            {QSAtom_DictBegin, "<<"},
                            {QSAtom_EOFMarker, "%%EOF"},
                            {QSAtom_Kids, "Kids"},
                            {QSAtom_Rect, "Rect"},
                            {QSAtom_GB_EUC_H, "GB-EUC-H"},
                            {QSAtom_83pv_RKSJ_H, "83pv-RKSJ-H"},
                            {QSAtom_CID_Japan1, "Std-Japan1"},
                            {QSAtom_CID_CNS1, "Std-CNS1"},
                            {QSAtom_notdef, ".notdef"},
                            {QSAtom_1_3, "1.3"},
                            {QSAtom_Host, "Host"},
                            {QSAtom_X, "X"}};
  for (const Numbered &n : known) {
    SCOPED_TRACE(n.text);
    QSAtom found = QSAtomNull;
    // The result is checked as well as the number, since for the empty text found would equal 0
    // even if the look-up had failed.
    EXPECT_TRUE(QSAtomExistsForString(n.text, &found));
    EXPECT_EQ(found, n.atom);
  }
  // X closes the predefined range at 637, which makes the count 638 and so the first run-time
  // number.
  EXPECT_EQ(QSAtom_X, QSAtomPredefinedCount - 1);
}

// Every constant is named after its text: dashes and dots become
// underscores; the few texts that are no identifier have names of their own.
TEST_F(Atoms, ConstantNamesSpellTheirTexts) {
  struct Entry {
    const char *id;
    const char *text;
  };
  // The list is built by including the names file with QS_ATOM defined to yield a row, so a name
  // added there is checked here without an edit. The # operator takes the identifier as spelled,
  // without expanding it should it also be a macro.
  const Entry entries[] = {
#define QS_ATOM(id, text) {#id, text},
#include "qs_atom_names.def"
#undef QS_ATOM
  };
  // Exceptions to the spelling rule, matched by text. Some texts are pure punctuation, and
  // ".notdef" would turn into "_notdef" by the rule; the Std- texts would give Std_Japan1 and the
  // like, but their constants start with CID_.
  const Entry special[] = {{"Empty", ""},
                           {"ArrayBegin", "["},
                           {"ArrayEnd", "]"},
                           {"DictBegin", "<<"},
                           {"DictEnd", ">>"},
                           {"EOFMarker", "%%EOF"},
                           {"notdef", ".notdef"},
                           {"CID_Japan1", "Std-Japan1"},
                           {"CID_Japan2", "Std-Japan2"},
                           {"CID_Korea1", "Std-Korea1"},
                           {"CID_GB1", "Std-GB1"},
                           {"CID_CNS1", "Std-CNS1"}};
  for (const Entry &e : entries) {
    SCOPED_TRACE(e.text);
    std::string expected = e.text;
    // The general rule comes first: "GB-EUC-H" becomes "GB_EUC_H" and "1.3" becomes "1_3". A row
    // in the special list then replaces the result outright.
    for (char &c : expected)
      if (c == '-' || c == '.') c = '_';
    for (const Entry &s : special)
      if (std::string(s.text) == e.text) expected = s.id;
    // With a std::string on one side this compares characters, not addresses.
    EXPECT_EQ(e.id, expected);
  }
}

TEST_F(Atoms, NewTextsNumberedInOrderOfFirstUse) {
  QSAtom atom = 0;
  // Asking whether a text exists must not add it. "Zebra" is asked for twice before "type" is
  // made, yet "type" gets 638 and "Zebra" only 639.
  EXPECT_FALSE(QSAtomExistsForString("Zebra", &atom));
  EXPECT_EQ(atom, QSAtomNull);
  // The out pointer may be null when only the yes or no matters.
  EXPECT_FALSE(QSAtomExistsForString("Zebra", nullptr));
  // Texts are matched with regard to case, so this is a new name beside the predefined one.
  EXPECT_EQ(QSAtomFromString("type"), 638);  // not "Type" (59)
  EXPECT_EQ(QSAtomFromString("Type"), 59);
  EXPECT_EQ(QSAtomFromString("Zebra"), 639);
  // A repeated text gets its first number back, and the numbering does not move on.
  EXPECT_EQ(QSAtomFromString("type"), 638);
  EXPECT_TRUE(QSAtomExistsForString("Zebra", &atom));
  EXPECT_EQ(atom, 639);
  EXPECT_STREQ(QSAtomGetString(639), "Zebra");
}

TEST_F(Atoms, ReservedKeyNeverNamesARunTimeText) {
  // The texts spell the number they should get, so a failure shows at once how far the numbering
  // has slipped. Four steps from 638 lead to 642 because the reserved number is passed over.
  EXPECT_EQ(QSAtomFromString("n638"), 638);
  EXPECT_EQ(QSAtomFromString("n639"), 639);
  EXPECT_EQ(QSAtomFromString("n640"), 640);
  EXPECT_EQ(QSAtomFromString("n642"), 642);  // 641 is skipped
  EXPECT_EQ(QSAtomFromString("n643"), 643);
  // Whatever 641 holds, asking for that text does not answer 641.
  std::string held = QSAtomGetString(QSAtomReservedKey);
  // Both ways of asking are tried. The text may be known under another number or become a new
  // name, but neither call may answer with the reserved number.
  EXPECT_NE(QSAtomFromString(held.c_str()), QSAtomReservedKey);
  QSAtom atom = 0;
  QSAtomExistsForString(held.c_str(), &atom);
  EXPECT_NE(atom, QSAtomReservedKey);
  // A further hundred names show that the numbering does not come back to the reserved number once
  // it has gone past it.
  for (int i = 0; i < 100; ++i) {
    std::string text = "more" + std::to_string(i);
    EXPECT_NE(QSAtomFromString(text.c_str()), QSAtomReservedKey);
  }
  // A name made after the gap still has the number it was given, with over a hundred texts now in
  // the table.
  EXPECT_EQ(QSAtomFromString("n642"), 642);
}

TEST_F(Atoms, TableStartsAfreshAfterDestroy) {
  EXPECT_EQ(QSAtomFromString("gone"), 638);
  // A second init must leave a live table alone; if it rebuilt the table, the next line would
  // still give 638, so the name's survival shows only in its not being refused.
  QSAtomTableInit();  // already made: nothing
  EXPECT_EQ(QSAtomFromString("gone"), 638);
  QSAtomTableDestroy();
  // Without a table, making an atom raises an error, while the calls that only ask answer quietly:
  // false for a predefined name and an empty text for its number. Code running after the table has
  // gone can therefore still ask, but not add.
  EXPECT_EQ(QSTry([] { QSAtomFromString("x"); }), QSErrFailed);
  EXPECT_FALSE(QSAtomExistsForString("Rect", nullptr));
  EXPECT_STREQ(QSAtomGetString(79), "");
  QSAtomTableInit();
  EXPECT_FALSE(QSAtomExistsForString("gone", nullptr));
  // The number 638 is given out again, now for another text. An atom kept from before the destroy
  // would silently name the wrong thing, so run-time atoms must not be held across it.
  EXPECT_EQ(QSAtomFromString("fresh"), 638);
}

// Far more names than the table has chains, up to its limit: each keeps
// its number and its text (at the same address) however the table grows,
// and the names made before are found by every look-up.
TEST_F(Atoms, EveryNameKeepsItsNumberAndTextUpToTheLimit) {
  // The address is taken before the table grows and compared at the end, since callers may hold on
  // to a returned text.
  const char *rect = QSAtomGetString(QSAtom_Rect);
  // The three vectors run in parallel: index i holds a text, its atom and the address the table
  // gave for it.
  std::vector<std::string> texts;
  std::vector<QSAtom> atoms;
  std::vector<const char *> stored;
  QSErrorCode err = 0;
  // next follows the number the coming text should get and steps over the reserved one. The loop
  // is meant to end by the table refusing a name; the 20000 is a stop in case it never does.
  for (QSUns32 next = QSAtomPredefinedCount; !err && texts.size() < 20000; ++next) {
    if (next == QSAtomReservedKey) ++next;
    std::string text = "Fm" + std::to_string(texts.size());
    QSAtom atom = QSAtomNull;
    // The refused name never reaches the vectors, so afterwards they hold just the names that were
    // made.
    err = QSTry([&] { atom = QSAtomFromString(text.c_str()); });
    if (err) break;
    ASSERT_EQ(atom, next) << text;
    texts.push_back(text);
    atoms.push_back(atom);
    stored.push_back(QSAtomGetString(atom));
  }
  // 16,320 texts, the reserved key among them.
  EXPECT_EQ(err, QSErrArrayNoMemory);
  // 16,320 less the 638 predefined names and the reserved number leaves 15,681. The figure and the
  // error code match the array test's case of 4-byte elements growing by 64, where the next step
  // would be exactly 0x10000 bytes.
  EXPECT_EQ(texts.size(), 16320u - QSAtomPredefinedCount - 1);
  // This is the name that was just refused, "Fm15681" at the expected size. It must not have been
  // left half made, findable by text but without a number.
  EXPECT_FALSE(QSAtomExistsForString(("Fm" + std::to_string(texts.size())).c_str(), nullptr));
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    QSAtom found = QSAtomNull;
    // ASSERT stops at the first bad name; with over 15,000 names to check, EXPECT could bury the
    // cause in output.
    ASSERT_TRUE(QSAtomExistsForString(texts[i].c_str(), &found));
    ASSERT_EQ(found, atoms[i]);
    // A full table still answers for names it has, as finding one needs no new room.
    ASSERT_EQ(QSAtomFromString(texts[i].c_str()), atoms[i]);
    // Two pointers are compared here, so the text must lie at the same address as when it was
    // made. The next line compares the characters, which shows that nothing has overwritten them.
    ASSERT_EQ(QSAtomGetString(atoms[i]), stored[i]);
    ASSERT_EQ(texts[i], stored[i]);
  }
  EXPECT_EQ(QSAtomGetString(QSAtom_Rect), rect);
  EXPECT_EQ(QSAtomFromString("Rect"), QSAtom_Rect);
  EXPECT_EQ(QSAtomFromString("X"), QSAtom_X);
  EXPECT_EQ(QSAtomFromString(""), 0);
  // A look-up in a full table still keeps case apart: "Fm0" exists, "fm0" does not.
  EXPECT_FALSE(QSAtomExistsForString("fm0", nullptr));
}

// An atom that cannot be made for want of memory (the table's arrays and
// chunks, or its index, failing to grow) leaves the text absent and the
// numbering as it was.
TEST_F(Atoms, NameRefusedForMemoryIsAbsentAndTheNextGetsTheNumber) {
  // The number the next new name should get. It moves on once per name, whether that name was made
  // at first try or only after a refusal.
  QSAtom next = QSAtomPredefinedCount;
  int refused = 0;
  for (int i = 0; i < 3000; ++i) {
    if (next == QSAtomReservedKey) ++next;
    const std::string text = "n" + std::to_string(i);
    // Allocations fail just while this one name is being made. A name that fits into room the
    // table already has goes through untouched; one that needs the table to grow is refused.
    QSPlatMemFailNext(1000);
    const QSErrorCode err = QSTry([&] { EXPECT_EQ(QSAtomFromString(text.c_str()), next); });
    // Switched off before anything else is checked, because the second try below needs the memory
    // to be there.
    QSPlatMemFailNext(0);
    if (err) {
      ++refused;
      // The test accepts the no-memory codes as a group, so it does not depend on which part of
      // the table failed to grow.
      EXPECT_TRUE(QSErrorIsNoMemory(err)) << err;
      EXPECT_FALSE(QSAtomExistsForString(text.c_str(), nullptr)) << text;
      // The second try must get the very number the first one was after. A refusal that used up a
      // number would shift this name and the ones after it.
      EXPECT_EQ(QSAtomFromString(text.c_str()), next) << text;
    }
    ++next;
  }
  // If no name had been refused, the checks in the branch above would not have run and the test
  // would prove nothing.
  EXPECT_GT(refused, 0);
  // A last pass over the finished table finds names made before a refusal as well as after it, so
  // a failed growth has not cut off older entries.
  for (int i = 0; i < 3000; ++i) EXPECT_TRUE(QSAtomExistsForString(("n" + std::to_string(i)).c_str(), nullptr));
}
