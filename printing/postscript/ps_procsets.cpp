// The procedure sets of the prolog and the two encoding-difference arrays.
//
// Dictionaries at run time: PDFVars holds every variable (the sets define
// with dd, since PDF is made read-only at the end of the prolog); PDF holds
// the page operators; PDFText and PDFImage are begun by InitAll and ended
// by TermAll, so a page runs with PDFVars PDF PDFText PDFImage on the
// dictionary stack.
#include <mutex>
#include <string>

#include "pd_docfont.h"
#include "ps_print.h"
#include "qs_error.h"
#include "qs_format.h"

namespace {

// clang-format off
const char kL2Check[] =
    "%%BeginFile: l2check\n"
    "%%Copyright: quiltess32\n"
    "/Level2? systemdict /languagelevel known {systemdict /languagelevel get 2 ge} {false} ifelse def\n"
    "%%EndFile\n";

// Gives the text and colour state its starting values; initgs in pdf.prc sets most of them again,
// so a changed default belongs in both places. The colours _fc and _sc are executable procedures:
// naming one runs it, and code that wants the value must use load. _encs has two slots, so TE can
// store encodings only under 0 and 1. Plain def is used because dd and bd do not exist until
// pdfutil.prc has run. At level 1 a dictionary cannot grow, so variables added by any set must fit
// within the 100 entries.
const char kPdfVars[] =
    "%%BeginFile: pdfvars.prc\n"
    "%%Copyright: quiltess32\n"
    "userdict /PDFVars 100 dict put\n"
    "PDFVars begin\n"
    "/_Res 16 dict def /_encs 2 array def /_qstk null def /_clip 0 def\n"
    "/_fc {0 setgray} def /_sc {0 setgray} def /_fcs /DeviceGray def /_scs /DeviceGray def\n"
    "/_Tc 0 def /_Tw 0 def /_Tz 100 def /_TL 0 def /_Tf null def /_Tfs 1 def /_Tr 0 def /_Ts 0 def\n"
    "/_Tcl false def\n"
    "/_Tm matrix def /_Tlm matrix def\n"
    "/InitAll {} def /TermAll {} def\n"
    "end\n"
    "%%EndFile\n";

// The defining shorthands that the later sets are written in, so this one has to run before them.
// dd takes key and value and puts them in PDFVars whatever dictionary is current, which lets an
// operator change state from inside a font or image dictionary; xdd takes them the other way
// round, as in "5 /_Tc xdd". bd binds the procedure first, so operators inside it keep their
// meaning even if their names are redefined later.
const char kPdfUtil[] =
    "%%BeginFile: pdfutil.prc\n"
    "%%Copyright: quiltess32\n"
    "/bd {bind def} bind def\n"
    "/ld {load def} bd\n"
    "/dd {PDFVars 3 1 roll put} bd\n"
    "/xdd {exch dd} bd\n"
    "%%EndFile\n";

const char kL2Compat[] =
    "%%BeginFile: l2compat\n"
    "%%Copyright: quiltess32\n"
    "/cshow where {pop} {/cshow {exch {1 string dup 0 4 -1 roll put 1 index exch\n"
    " dup stringwidth pop 0 3 -1 roll exec} forall pop} bd} ifelse\n"
    "/setcmykcolor where {pop} {/setcmykcolor {1 sub 4 1 roll 3 {3 index add neg dup 0 lt {pop 0} if 3 1 roll}\n"
    " repeat setrgbcolor pop} bd} ifelse\n"
    "/selectfont where {pop} {/selectfont {exch findfont exch scalefont setfont} bd} ifelse\n"
    "/rectclip where {pop} {/rectclip {newpath 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto\n"
    " closepath clip newpath} bd} ifelse\n"
    "%%EndFile\n";

// Needs pdfvars.prc and pdfutil.prc run before it, since dd executes while it loads. Colour
// operators only store a procedure, "0.5 g" making {0.5 setgray}; painting runs it through sfc or
// ssc, which keeps fill and stroke colours apart. W and W* merely set _clip, and the next painting
// operator goes through pnt, which paints inside gsave so that the path survives for the clip. q
// chains states by storing the old _qstk first in the new array; Q unpacks in exactly the reverse
// order, so a variable added to one must be added to the other.
const char kPdf[] =
    "%%BeginFile: pdf.prc\n"
    "%%Copyright: quiltess32\n"
    "/initialize {} bd /terminate {} bd\n"
    "/initgs {/_fc {0 setgray} dd /_sc {0 setgray} dd /_fcs /DeviceGray dd /_scs /DeviceGray dd\n"
    " /_qstk null dd /_clip 0 dd /_Tc 0 dd /_Tw 0 dd /_Tz 100 dd /_TL 0 dd /_Tf null dd /_Tfs 1 dd\n"
    " /_Ts 0 dd /_Tr 0 dd /_Tcl false dd 0 setgray 1 setlinewidth 0 setlinecap 0 setlinejoin 10 setmiterlimit [] 0 setdash} bd\n"
    "/findRes {PDFVars /_Res get exch get exch get} bd\n"
    "/defineRes {PDFVars /_Res get exch 2 copy known {get} {20 dict dup 4 1 roll put} ifelse\n"
    " 3 1 roll dup 4 1 roll put} bd\n"
    "% the paint colours in PDFVars, where an uncoloured pattern cell may store empty ones\n"
    "/sfc {_fc} dd /ssc {_sc} dd\n"
    "% q and Q also keep the colour procedures, which an uncoloured pattern cell empties\n"
    "/q {gsave [_qstk /_fc load /_sc load _fcs _scs _Tc _Tw _Tz _TL _Tf _Tfs _Tr _Ts /sfc load /ssc load]\n"
    " /_qstk xdd} bd\n"
    "/Q {_qstk null ne {_qstk aload pop /ssc exch store /sfc exch store /_Ts xdd /_Tr xdd /_Tfs xdd /_Tf xdd\n"
    " /_TL xdd /_Tz xdd /_Tw xdd /_Tc xdd /_scs xdd /_fcs xdd /_sc xdd /_fc xdd /_qstk xdd grestore} if} bd\n"
    "/cm {6 array astore concat} bd\n"
    "/m {moveto} bd /l {lineto} bd /c {curveto} bd /h {closepath} bd\n"
    "/v {currentpoint 6 2 roll curveto} bd /y {2 copy curveto} bd\n"
    "/re {4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath} bd\n"
    "/pnt {_clip 0 eq {exec} {gsave exec grestore _clip 1 eq {clip} {eoclip} ifelse newpath /_clip 0 dd}\n"
    " ifelse} bd\n"
    "/f {{sfc fill} pnt} bd /F {f} bd /f* {{sfc eofill} pnt} bd\n"
    "/S {{ssc stroke} pnt} bd /s {h S} bd\n"
    "/B {{gsave sfc fill grestore ssc stroke} pnt} bd /B* {{gsave sfc eofill grestore ssc stroke} pnt} bd\n"
    "/b {h B} bd /b* {h B*} bd\n"
    "/n {{newpath} pnt} bd /W {/_clip 1 dd} bd /W* {/_clip 2 dd} bd\n"
    "/w {setlinewidth} bd /J {setlinecap} bd /j {setlinejoin} bd /M {setmiterlimit} bd\n"
    "/d {setdash} bd /i {setflat} bd /ri {pop} bd\n"
    "/gs {dup type /dicttype eq {begin\n"
    " currentdict /SA known {SA /setstrokeadjust where {pop setstrokeadjust} {pop} ifelse} if\n"
    " currentdict /OP known {OP /setoverprint where {pop setoverprint} {pop} ifelse} if\n"
    " currentdict /BG known {/BG load setblackgeneration} if\n"
    " currentdict /UCR known {/UCR load setundercolorremoval} if\n"
    " currentdict /HT known {HT /sethalftone where {pop sethalftone} {pop} ifelse} if\n"
    " currentdict /TR known {/TR load dup type /arraytype eq dup {1 index xcheck not and} if\n"
    "  {aload pop /setcolortransfer where {pop setcolortransfer} {pop pop pop settransfer} ifelse}\n"
    "  {settransfer} ifelse} if\n"
    " end} {pop} ifelse} bd\n"
    "/g {/setgray load 2 array astore cvx /_fc xdd /DeviceGray /_fcs xdd} bd\n"
    "/G {/setgray load 2 array astore cvx /_sc xdd /DeviceGray /_scs xdd} bd\n"
    "/rg {/setrgbcolor load 4 array astore cvx /_fc xdd /DeviceRGB /_fcs xdd} bd\n"
    "/RG {/setrgbcolor load 4 array astore cvx /_sc xdd /DeviceRGB /_scs xdd} bd\n"
    "/k {/setcmykcolor load 5 array astore cvx /_fc xdd /DeviceCMYK /_fcs xdd} bd\n"
    "/K {/setcmykcolor load 5 array astore cvx /_sc xdd /DeviceCMYK /_scs xdd} bd\n"
    "/cs {dup /DeviceRGB eq {pop 0 0 0 rg} {/DeviceCMYK eq {0 0 0 1 k} {0 g} ifelse} ifelse} bd\n"
    "/CS {dup /DeviceRGB eq {pop 0 0 0 RG} {/DeviceCMYK eq {0 0 0 1 K} {0 G} ifelse} ifelse} bd\n"
    "/sc {_fcs /DeviceRGB eq {rg} {_fcs /DeviceCMYK eq {k} {g} ifelse} ifelse} bd\n"
    "/SC {_scs /DeviceRGB eq {RG} {_scs /DeviceCMYK eq {K} {G} ifelse} ifelse} bd\n"
    "/sh {pop} bd /Do {pop} bd /d0 {setcharwidth} bd /d1 {setcachedevice} bd\n"
    "/MP {} bd /DP {} bd /BMC {} bd /BDC {} bd /EMC {} bd /BX {} bd /EX {} bd /PS {cvx exec} bd\n"
    "/RC {rectclip} bd\n"
    "% form EF: the form's matrix and box, its PaintProc run with the form\n"
    "/EF {q dup /Matrix known {dup /Matrix get concat} if\n"
    " dup /BBox get aload pop 2 index sub exch 3 index sub exch rectclip dup /PaintProc get exec Q} bd\n"
    "% level 1 keeps the pattern dictionary as its value and paints in the current colour\n"
    "/makePat {pop} bd /makeShPat {pop pop null} bd\n"
    "/scn {dup type /dicttype eq {pop} {dup null eq {pop} {sc} ifelse} ifelse} bd\n"
    "/SCN {dup type /dicttype eq {pop} {dup null eq {pop} {SC} ifelse} ifelse} bd\n"
    "% level 2: colour spaces of every family, and patterns\n"
    "/setcolorspace where {pop\n"
    " /cspr {[3 1 roll exch /setcolorspace load 3 -1 roll aload pop /setcolor load] cvx} bd\n"
    " /ncomp {gsave setcolorspace [currentcolor] length grestore} bd\n"
    " /ispat {dup type /arraytype eq {0 get} if /Pattern eq} bd\n"
    " /csv {dup ispat {pop null} {gsave dup setcolorspace [currentcolor] grestore cspr} ifelse} bd\n"
    " /cs {dup /_fcs xdd csv dup null eq {pop} {/_fc xdd} ifelse} bd\n"
    " /CS {dup /_scs xdd csv dup null eq {pop} {/_sc xdd} ifelse} bd\n"
    " /sc {_fcs ispat not {_fcs ncomp array astore _fcs exch cspr /_fc xdd} if} bd\n"
    " /SC {_scs ispat not {_scs ncomp array astore _scs exch cspr /_sc xdd} if} bd\n"
    " % comps pattern space patv proc: an uncoloured pattern in the base of the space\n"
    " /patv {1 index /PaintType known {1 index /PaintType get 2 eq} {false} ifelse\n"
    "  {dup type /arraytype eq {dup length 1 gt {1 get} {pop /DeviceGray} ifelse} {pop /DeviceGray} ifelse\n"
    "   dup ncomp 1 add exch [/Pattern 3 -1 roll] /_pts xdd array astore _pts exch cspr}\n"
    "  {pop /Pattern exch 1 array astore cspr} ifelse} bd\n"
    " /scn {dup type /dicttype eq {_fcs patv /_fc xdd} {dup null eq {pop} {sc} ifelse} ifelse} bd\n"
    " /SCN {dup type /dicttype eq {_scs patv /_sc xdd} {dup null eq {pop} {SC} ifelse} ifelse} bd\n"
    " /makePat {makepattern} bd\n"
    " % a shading pattern or shading is made by its procedure; one that fails paints nothing\n"
    " /makeShPat {mark 3 1 roll {exch exec exch makepattern} stopped {cleartomark null} {exch pop} ifelse} bd\n"
    " /sh {mark exch {exec shfill} stopped cleartomark} bd\n"
    " % proc domain range size f4s string: the function sampled at 8 bits over its domain and range\n"
    " /f4s {/_fz xdd /_fr xdd /_fd xdd /_fp xdd /_fn _fr length 2 idiv dd\n"
    "  /_fs _fz 0 get _fz length 2 eq {_fz 1 get mul} if _fn mul string dd /_fk 0 dd\n"
    "  0 1 _fz length 2 eq {_fz 1 get 1 sub} {0} ifelse {/_fy xdd\n"
    "   0 1 _fz 0 get 1 sub {_fz 0 get 1 sub div _fd 1 get _fd 0 get sub mul _fd 0 get add\n"
    "    _fz length 2 eq {_fy _fz 1 get 1 sub div _fd 3 get _fd 2 get sub mul _fd 2 get add} if _fp\n"
    "    _fn 1 sub -1 0 {/_fj xdd _fr _fj 2 mul get sub _fr _fj 2 mul 1 add get _fr _fj 2 mul get sub\n"
    "     dup 0 eq {pop pop 0} {div} ifelse 255 mul round cvi dup 0 lt {pop 0} if dup 255 gt {pop 255} if\n"
    "     _fs exch _fk _fj add exch put} for\n"
    "    /_fk _fk _fn add dd} for} for _fs} bd\n"
    "} if\n"
    "% x x0 x1 y0 y1 int: y0 + (x - x0) (y1 - y0) / (x1 - x0)\n"
    "/int {1 index sub 5 1 roll 4 1 roll 1 index sub 3 1 roll sub exch div 3 -1 roll mul add} bd\n"
    "% lo hi x limit: x within lo and hi\n"
    "/limit {2 copy gt {exch} if pop 2 copy lt {exch} if pop} bd\n"
    "%%EndFile\n";

// TEdiff walks an array where a number sets the code and each name fills it and moves on: "65 /A
// /B" sets 65 and 66. TE and TZ close the array themselves, so the caller must have opened it with
// "[". TZ leaves FID out of the copied font because definefont adds its own. Tj draws inside
// gsave, then moves _Tm by the string's width with spacing and scaling; in TJ, -250 at size 12 and
// scale 100 moves 3 units right. For modes 4 and up Tclip gathers outlines outside that gsave, so
// they last until ET clips.
const char kPdfText[] =
    "%%BeginFile: pdftext.prc\n"
    "%%Copyright: quiltess32\n"
    "/PDFText 64 dict def\n"
    "PDFText begin\n"
    "/initialize {PDFText begin} bd /terminate {end} bd\n"
    "/TEdiff {0 exch {dup type /nametype eq {3 copy put pop 1 add} {exch pop} ifelse} forall pop} bd\n"
    "/TE {/_ten xdd ] StandardEncoding 256 array copy exch TEdiff PDFVars /_encs get exch _ten exch put} bd\n"
    "/TZ {/_tzn xdd /_tzb xdd /_tzm xdd ] /_tzd xdd\n"
    " _tzb findfont dup length 1 add dict begin {1 index /FID ne {def} {pop pop} ifelse} forall\n"
    " _tzn 0 ge {PDFVars /_encs get _tzn get 256 array copy _tzd TEdiff /Encoding exch def}\n"
    " {_tzn -2 eq {/Encoding [_tzd {dup 0 ge {PDFVars /_encs get 1 get exch get} {pop /.notdef} ifelse}\n"
    "   forall] def}\n"
    "  {_tzd length 0 gt {Encoding 256 array copy _tzd TEdiff /Encoding exch def} if} ifelse} ifelse\n"
    " /FontName _tzm def currentdict end _tzm exch definefont pop} bd\n"
    "/TZzero {dup type /arraytype eq {pop /_tzd xdd} {/_tzd [] dd} ifelse\n"
    " /_tzc xdd pop /_tzm xdd\n"
    " mark {_tzm _tzc [_tzd {cvn} forall] composefont} stopped cleartomark} bd\n"
    "/nND {{/.notdef} repeat} bd\n"
    "/T3Defs {/BuildChar {1 index /Encoding get exch get 1 index /BuildGlyph get exec} def\n"
    " /BuildGlyph {exch /GlyphProcs get exch 2 copy known not {pop /.notdef} if get exec} def} bd\n"
    "/BT {/_Tm matrix dd /_Tlm matrix dd} bd\n"
    "% the glyphs of clipping modes gathered in the current path clip at ET\n"
    "/ET {_Tcl {clip newpath /_Tcl false dd} if} bd\n"
    "/Tc {/_Tc xdd} bd /Tw {/_Tw xdd} bd /Tz {/_Tz xdd} bd /TL {/_TL xdd} bd\n"
    "/Tr {/_Tr xdd} bd /Ts {/_Ts xdd} bd\n"
    "/Tf {/_Tfs xdd findfont /_Tf xdd} bd\n"
    "/Tmv {matrix translate _Tm matrix concatmatrix /_Tm xdd} bd\n"
    "/Td {matrix translate _Tlm matrix concatmatrix dup /_Tlm xdd 6 array copy /_Tm xdd} bd\n"
    "/TD {dup neg /_TL xdd Td} bd\n"
    "/Tm {6 array astore dup /_Tlm xdd 6 array copy /_Tm xdd} bd\n"
    "/T* {0 _TL neg Td} bd\n"
    "/Tshow {_Tw 0 32 _Tc 0 6 -1 roll awidthshow} bd\n"
    "/Twid {dup stringwidth pop exch dup length _Tc mul exch 0 exch {32 eq {1 add} if} forall _Tw mul add add} bd\n"
    "% the outlines of a string with its spacing, from the current point\n"
    "/Tpath {currentfont /FontType get 0 eq _Tc 0 eq _Tw 0 eq and or {false charpath}\n"
    " {{dup 32 eq {_Tw} {0} ifelse _Tc add exch 1 string dup 0 4 -1 roll put false charpath 0 rmoveto} forall}\n"
    " ifelse} bd\n"
    "/Tset {_Tm concat _Tz 100 div 1 scale _Tf _Tfs scalefont setfont} bd\n"
    "/Tclip {matrix currentmatrix exch Tset 0 _Ts moveto Tpath setmatrix /_Tcl true dd} bd\n"
    "/Tj {_Tf null eq {pop} {_Tr 4 ge {dup Tclip} if gsave newpath Tset\n"
    " dup Twid exch 0 _Ts moveto\n"
    " _Tr 3 eq _Tr 7 eq or {pop}\n"
    "  {_Tr 0 eq _Tr 4 eq or {sfc Tshow}\n"
    "   {Tpath _Tr 1 eq _Tr 5 eq or {ssc stroke} {gsave sfc fill grestore ssc stroke} ifelse} ifelse}\n"
    "  ifelse _Tz 100 div mul grestore 0 Tmv} ifelse} bd\n"
    "/TJ {{dup type /stringtype eq {Tj} {neg 1000 div _Tfs mul _Tz 100 div mul 0 Tmv} ifelse} forall} bd\n"
    "/' {T* Tj} bd /\" {3 1 roll /_Tc xdd /_Tw xdd '} bd\n"
    "end\n"
    "%%EndFile\n";

// BI leaves a mark, the image's keys and values are pushed, and IDdict turns them into a
// dictionary that it leaves open; the ID operator of the level's own set has to end it. Pairs are
// defined from the top of the stack down, so the first of two equal keys wins. ImageMatrix is
// built from Width and Height with a negative y scale, because rows arrive top first while the
// unit square's y runs upwards.
const char kPdfImage[] =
    "%%BeginFile: pdfimage.prc\n"
    "%%Copyright: quiltess32\n"
    "userdict /PDFIVars 20 dict put\n"
    "/PDFImage 32 dict def\n"
    "PDFImage begin\n"
    "/initialize {PDFImage begin} bd /terminate {end} bd\n"
    "/nulldict 0 dict def\n"
    "% BI, the entries, ID: the image dictionary begun and the mark gone; EI ends nothing\n"
    "/BI {mark} bd /EI {} bd\n"
    "/IDdict {counttomark 2 idiv dup dict begin {def} repeat pop\n"
    " currentdict /ImageMask known not {/ImageMask false def} if\n"
    " currentdict /BitsPerComponent known not {/BitsPerComponent 1 def} if\n"
    " /ImageType 1 def /ImageMatrix [Width 0 0 Height neg 0 Height] def} bd\n"
    "end\n"
    "%%EndFile\n";

// An ID built on the operand forms of image, imagemask and colorimage. A Decode starting with 1
// becomes the true polarity of imagemask, so samples of 1 are painted. The colour space's family
// sets the component count: 3 for DeviceRGB, 4 for DeviceCMYK, 1 for all others, which then go
// through image as gray. DataSource must be among the image's entries, as no default is made here,
// and it is fetched with load because naming a procedure would run it. pdfimg2.prc defines the
// same ID, so whichever set runs later takes effect.
const char kPdfImg1b[] =
    "%%BeginFile: pdfimg1b.prc\n"
    "%%Copyright: quiltess32\n"
    "PDFImage begin\n"
    "/ID {IDdict ImageMask\n"
    " {sfc Width Height currentdict /Decode known {Decode 0 get 1 eq} {false} ifelse ImageMatrix\n"
    "  /DataSource load imagemask}\n"
    " {ColorSpace dup type /arraytype eq {0 get} if dup /DeviceRGB eq {pop 3} {/DeviceCMYK eq {4} {1} ifelse} ifelse\n"
    "  dup 1 eq {pop Width Height BitsPerComponent ImageMatrix /DataSource load image}\n"
    "   {/_n exch def Width Height BitsPerComponent ImageMatrix /DataSource load false _n colorimage} ifelse}\n"
    " ifelse end} bd\n"
    "end\n"
    "%%EndFile\n";

// Every row of the data holds five hex strings in the order cyan, magenta, yellow, black, gray.
// All five have to be read to keep the file position in step; two pops discard a plate's string
// and its flag, while the single last pop leaves the gray string for image. The five string
// variables must be defined before the call, and their lengths decide how many bytes each read
// takes.
const char kPdfImg1c[] =
    "%%BeginFile: pdfimg1c.prc\n"
    "%%Copyright: quiltess32\n"
    "PDFImage begin\n"
    "% w h bits matrix paintimage: the plate rows read and passed over, the gray row drawn\n"
    "/paintimage {{currentfile cyanstr readhexstring pop pop currentfile magentastr readhexstring pop pop\n"
    " currentfile yellowstr readhexstring pop pop currentfile blackstr readhexstring pop pop\n"
    " currentfile graystr readhexstring pop} image} bd\n"
    "end\n"
    "%%EndFile\n";

// Paints nothing and clears its operands down to a mark, which must therefore have been pushed
// beneath them; without one cleartomark raises an error.
const char kPdfImg1i[] =
    "%%BeginFile: pdfimg1i.prc\n"
    "%%Copyright: quiltess32\n"
    "PDFImage begin /ipaintimage {cleartomark} bd end\n"
    "%%EndFile\n";

// An ID built on image dictionaries, which must have a Decode and a DataSource, so both are filled
// in when missing. The default Decode is [0 1] for a mask, 0 to 2^bits - 1 for Indexed (255 at 8
// bits), and otherwise one 0 1 pair per component, counted by setting the space inside gsave and
// looking at currentcolor. IDsource stacks the filters on currentfile in the order listed, each
// reading from the one before; a null parameter entry is dropped, since filter takes its
// dictionary only when there is one.
const char kPdfImg2[] =
    "%%BeginFile: pdfimg2.prc\n"
    "%%Copyright: quiltess32\n"
    "PDFImage begin\n"
    "/IDdecode {ImageMask {[0 1]} {ColorSpace dup type /arraytype eq {0 get} if /Indexed eq\n"
    " {[0 1 BitsPerComponent bitshift 1 sub]}\n"
    " {gsave ColorSpace setcolorspace mark currentcolor counttomark /_n exch def cleartomark grestore\n"
    "  [_n {0 1} repeat]} ifelse} ifelse} bd\n"
    "% the data from the current file through the listed filters\n"
    "/IDsource {/_f currentdict /Filter known {Filter dup type /arraytype ne {1 array astore} if} {[]} ifelse def\n"
    " /_p currentdict /DecodeParms known {DecodeParms dup type /arraytype ne {1 array astore} if} {[]} ifelse def\n"
    " currentfile 0 1 _f length 1 sub {/_k exch def _k _p length lt {_p _k get} {null} ifelse\n"
    "  dup null eq {pop} if _f _k get filter} for} bd\n"
    "/ID {IDdict currentdict /Decode known not {/Decode IDdecode def} if\n"
    " currentdict /DataSource known not {/DataSource IDsource def} if\n"
    " ImageMask {sfc currentdict imagemask} {gsave ColorSpace setcolorspace currentdict image grestore} ifelse\n"
    " end} bd\n"
    "end\n"
    "%%EndFile\n";

const char kPdfAsc[] =
    "%%BeginFile: pdfasc.prc\n"
    "%%Copyright: quiltess32\n"
    "% page width and height on the stack: shrink to the imageable area, centred\n"
    "/AS {/_ash xdd /_asw xdd clippath pathbbox newpath /_asu xdd /_asr xdd /_asb xdd /_asl xdd\n"
    " _asr _asl sub _asw div _asu _asb sub _ash div 2 copy gt {exch} if pop\n"
    " dup 1 lt {_asl _asb translate dup scale} {pop} ifelse} bd\n"
    "%%EndFile\n";

const char kSepOps[] =
    "%%BeginFile: sep_ops.prc\n"
    "%%Copyright: quiltess32\n"
    "/findcmykcustomcolor where {pop} {/findcmykcustomcolor {5 array astore} bd} ifelse\n"
    "/setcustomcolor where {pop} {/setcustomcolor {exch aload pop pop 4 {4 index mul 4 1 roll} repeat\n"
    " setcmykcolor pop} bd} ifelse\n"
    "/separationimage where {pop} {/separationimage {image} bd} ifelse\n"
    "/customcolorimage where {pop} {/customcolorimage {pop image} bd} ifelse\n"
    "%%EndFile\n";
// clang-format on

// "code name name ... code name ..." for the codes where the encoding
// differs from StandardEncoding.
std::string Differences(PDEncodingIndex index) {
  // The result is the inside of the array that TE reads: a code is written only where a run of
  // differing codes starts, and the names after it take the codes that follow. Codes 39 and 96 of
  // WinAnsi come out as "39/quotesingle 96/grave".
  const PDEncodingRec *enc = PDGetPredefinedEncoding(index);
  const PDEncodingRec *std = PDGetPredefinedEncoding(PDEncodingStandard);
  std::string out;
  // An encoding that cannot be had gives an empty text, the same as one without differences.
  if (!enc || !std) return out;
  // Starting at -2 makes code 0 open a run of its own; with -1 it would pass for a continuation
  // and lose its number.
  int last = -2, onLine = 0;
  for (int code = 0; code < 256; ++code) {
    // An unassigned code counts as .notdef on both sides, so a code that only the standard
    // encoding fills is cleared explicitly.
    const char *name = enc->names[code] ? enc->names[code] : ".notdef";
    const char *base = std->names[code] ? std->names[code] : ".notdef";
    if (std::string(name) == base) continue;
    if (code != last + 1) out += (onLine ? " " : "") + std::to_string(code), ++onLine;
    out += "/";
    out += name;
    last = code;
    // Numbers and names both count towards the eight, so a line can reach nine when a number comes
    // just before the last name. A break inside a run is harmless, as TEdiff keeps counting across
    // line ends.
    if (++onLine >= 8) out += "\n", onLine = 0;
  }
  if (onLine) out += "\n";
  return out;
}

}  // namespace

// Returns text that lives as long as the program and is not the caller's to free. 1 to 13 are the
// procedure sets; 101 and 102 are the MacRoman and WinAnsi differences, built on first use; any
// other number gives null.
extern "C" const char *PSGetProcSetText(QSInt32 number) {
  // Guards only the building of diffs. The pointer is used after the lock is released, which holds
  // because a filled string is not changed again.
  static std::mutex lock;
  static std::string diffs[2];
  switch (number) {
    case 1: return kL2Check;
    case 2: return kPdfVars;
    case 3: return kPdfUtil;
    case 4: return kL2Compat;
    case 5: return kPdf;
    case 6: return kPdfText;
    case 7: return kPdfImage;
    case 8: return kPdfImg1b;
    case 9: return kPdfImg1c;
    case 10: return kPdfImg1i;
    case 11: return kPdfImg2;
    case 12: return kPdfAsc;
    case 13: return kSepOps;
    case 101:
    case 102: {
      std::lock_guard<std::mutex> hold(lock);
      std::string &d = diffs[number - 101];
      // Empty means not built yet, so a text that came out empty is computed again at the next
      // request.
      if (d.empty()) d = Differences(number == 101 ? PDEncodingMacRoman : PDEncodingWinAnsi);
      return d.c_str();
    }
    default: return nullptr;
  }
}

// Copies one text to the stream line by line. An unknown number raises QSErrNoResource before
// anything is written.
extern "C" void PSSendBuiltInProcSet(QSStream stream, QSInt32 number, PSPrintJob *) {
  const char *text = PSGetProcSetText(number);
  if (!text) QSRaiseNoReturn(QSErrNoResource);
  // Line ends of the sets are CR LF like the rest of the output.
  for (const char *p = text; *p;) {
    const char *end = p;
    while (*end && *end != '\n') ++end;
    QSStreamWriteBytes(stream, p, static_cast<QSInt32>(end - p));
    // A last line without a line end is sent as it stands. A text that does end in one stops the
    // loop at its terminator, so no extra blank line follows.
    if (!*end) break;
    QSStreamWriteCRLF(stream);
    p = end + 1;
  }
}
