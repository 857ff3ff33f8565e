// File specifications, their handlers, and actions.
#include "nav_test_util.h"
#include "pd_action.h"
#include "pd_filespec.h"
#include "qs_file.h"

using namespace modeltest;

namespace {

// A second file system: the default one under another name.
QSAtom QSCALL OtherName() { return QSAtomFromString("TestFS"); }
// Each call refills the same static record from the default file system and changes only the name
// procedure. The address therefore stays the same between calls but differs from the default's,
// and paths made by the default system work with it.
QSFileSys OtherFileSys() {
  static QSFileSysRec rec;
  rec = *QSGetDefaultFileSys();
  rec.getFileSysName = OtherName;
  return &rec;
}

// Shared by the three handler procedures below: each adds a line to calls, and made is the object
// that MakeFirst hands out, so a test must set it before a specification is created.
struct HandlerLog {
  std::vector<std::string> calls;
  LymObj made;
};
HandlerLog gLog;

LymObj QSCALL MakeFirst(void *data, PDDoc, QSPathName, QSPathName) {
  // The data pointer is the text given at registration, so the log shows which registration was
  // used as well as which procedure ran.
  gLog.calls.push_back(std::string("new ") + static_cast<const char *>(data));
  return gLog.made;
}
QSPathName QSCALL PathFirst(void *data, PDFileSpec, QSPathName) {
  gLog.calls.push_back(std::string("path ") + static_cast<const char *>(data));
  // A fresh path on each call; in these tests whoever receives it releases it through Text.
  return QSPathFromCString("plugin.pdf");
}
QSInt16 QSCALL ActFirst(void *data, PDDoc, LymObj) {
  gLog.calls.push_back(std::string("act ") + static_cast<const char *>(data));
  // The result 1 tells a handled action from the 0 that comes back when no procedure is available.
  return 1;
}

class FileSpecs : public NavTest {
 protected:
  void SetUp() override {
    NavTest::SetUp();
    // The log is global and may still hold an object of a document from an earlier test, so it is
    // replaced before each test.
    gLog = HandlerLog{};
  }
  // The path's text, released.
  static std::string Text(QSPathName p) {
    if (!p) return "(none)";
    std::string s = static_cast<const char *>(p);
    QSFileSysReleasePath(nullptr, p);
    return s;
  }
  static std::string DocPath(PDDoc doc) { return Text(QSFileGetPath(PDDocGetFile(doc))); }
  static std::string DI(QSPathName p) {
    // The device-independent text is released the same way as a path, after it has been copied.
    char *text = QSFileSysDIPathFromPath(nullptr, p, nullptr);
    std::string s = text ? text : "(none)";
    QSFileSysReleasePath(nullptr, text);
    return s;
  }
  // A path under the test's folder written with slashes.
  std::string Under(const std::string &rel) const {
    // Gives the platform's own separators, so the result can be compared with paths that the file
    // system returns.
    std::string s = dir.dir() + qstest::kPathSeparator + rel;
    for (char &ch : s)
      if (ch == '/') ch = qstest::kPathSeparator;
    return s;
  }
  static std::string DIPath(LymObj spec) {
    char buf[256];
    PDFileSpecGetDIPath(spec, buf, sizeof buf);
    return buf;
  }
};

TEST_F(FileSpecs, PathsBecomeStringsInTheDocumentsFileSystemAndDictionariesElsewhere) {
  PDDoc doc = Open(Doc(""), "base.pdf");
  Path same(Under("sub/other.pdf")), base(DocPath(doc));
  // The file system is the document's own and a base is given, so the result is a plain string
  // relative to the base's folder, with slashes on every platform.
  LymObj s = PDFileSpecNewFromPath(doc, nullptr, same.p, base.p);
  ASSERT_EQ(LymObjGetType(s), LymTypeString);
  EXPECT_TRUE(LymObjIsIndirect(s));
  EXPECT_EQ(Str(s), "sub/other.pdf");
  EXPECT_EQ(PDFileSpecGetFileSys(s), QSGetDefaultFileSys());
  EXPECT_EQ(PDFileSpecGetFileSysName(s), QSAtomDefaultFileSys);
  EXPECT_EQ(PDFileSpecGetDoc(s), doc);
  // The way back: with the same base, the relative string must give the path it was made from.
  EXPECT_EQ(Text(PDFileSpecAcquirePath(s, base.p)), Under("sub/other.pdf"));

  // Another file system needs its name stored with the path, which only a dictionary can hold: /FS
  // has the name and /F the device-independent path.
  LymObj d = PDFileSpecNewFromPath(doc, OtherFileSys(), same.p, nullptr);
  ASSERT_EQ(LymObjGetType(d), LymTypeDict);
  EXPECT_EQ(Name(Get(d, "FS")), "TestFS");
  EXPECT_TRUE(LymObjIsIndirect(Get(d, "F")));
  EXPECT_EQ(Str(Get(d, "F")), DI(same.p));
  EXPECT_EQ(PDFileSpecGetFileSysName(d), A("TestFS"));
  EXPECT_EQ(PDFileSpecGetFileSys(d), nullptr);  // no handler registered for it

  // The right is taken away directly in the document's record, since creating a specification adds
  // an object to the document and must then be refused.
  doc->perms &= ~PDPermEdit;
  EXPECT_EQ(Raised([&] { PDFileSpecNewFromPath(doc, nullptr, same.p, nullptr); }), PDErrNoPermission);
}

TEST_F(FileSpecs, DeviceIndependentTextPicksItsKeyAndCopiesByLength) {
  struct Case {
    const char *spec;
    const char *text;
  };
  // /DOS wins over /F, while /Mac is passed over. With /FS /URL the order turns round and /F is
  // used. A value that is not a string, or no key at all, gives empty text and no error.
  const Case cases[] = {
      {"(plain.pdf)", "plain.pdf"},
      {"<< /DOS (a.pdf) /F (b.pdf) >>", "a.pdf"},
      {"<< /Mac (m.pdf) /F (b.pdf) >>", "b.pdf"},
      {"<< /FS /URL /F (http://x) /DOS (a.pdf) >>", "http://x"},
      {"<< /F 5 >>", ""},
      {"<< >>", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    PDDoc doc = Open(Doc(std::string("/S ") + c.spec));
    LymObj spec = PDFileSpecFromLymObj(Get(PDDocGetCatalog(doc), "S"));
    EXPECT_EQ(DIPath(spec), c.text);
    char one[1] = {'x'};
    // The result is the whole length, not the number copied: "plain.pdf" gives 9, though the one
    // byte has room only for the terminator.
    EXPECT_EQ(PDFileSpecGetDIPath(spec, one, 1), (QSInt32)std::strlen(c.text));
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(PDFileSpecGetDIPath(spec, nullptr, 0), (QSInt32)std::strlen(c.text));
  }
  PDDoc doc = Open(Doc("/S 5"));
  LymObj five = Get(PDDocGetCatalog(doc), "S");
  // The validity check answers without raising; the four calls below raise for the same integer.
  EXPECT_FALSE(PDFileSpecIsValid(five));
  for (auto op : std::vector<std::function<void()>>{
           [&] { PDFileSpecFromLymObj(five); }, [&] { PDFileSpecGetDIPath(five, nullptr, 0); },
           [&] { PDFileSpecAcquirePath(five, nullptr); }, [&] { PDFileSpecGetDoc(five); }})
    EXPECT_EQ(Raised(op), PDErrBadFileSpec);
}

TEST_F(FileSpecs, ResolvedPathsNeverClimbAboveTheBaseFolder) {
  struct Case {
    const char *spec;
    const char *path;  // under the folder, "(none)" when refused
  };
  // What counts is the depth reached on the way. "sub/../x.pdf" goes down one and up one and stays
  // in the folder, while "sub/../../x.pdf" ends one above it and is refused. A refused /DOS entry
  // does not fall back to a harmless /F.
  const Case cases[] = {
      {"(other.pdf)", "other.pdf"},
      {"(sub/../x.pdf)", "x.pdf"},
      {"(./sub/./x.pdf)", "sub/x.pdf"},
      {"(../x.pdf)", "(none)"},
      {"(sub/../../x.pdf)", "(none)"},
      {"(\\.\\./x.pdf)", "(none)"},  // escaped dots still climb
      {"(x.pdf\\000/../../y)", "(none)"},
      {"()", "(none)"},
      {"<< /DOS (../a.pdf) /F (b.pdf) >>", "(none)"},
      {"<< /DOS (a.pdf) /F (b.pdf) >>", "a.pdf"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.spec);
    PDDoc doc = Open(Doc(std::string("/S ") + c.spec));
    Path base(DocPath(doc));
    std::string got = Text(PDFileSpecAcquirePath(Get(PDDocGetCatalog(doc), "S"), base.p));
    // Refused rows are compared with the mark itself; accepted ones must lie under the test's
    // folder.
    EXPECT_EQ(got, std::string(c.path) == "(none)" ? "(none)" : Under(c.path));
  }
#ifndef _WIN32
  // Without a base there is no folder to stay in, and an absolute path comes back unchanged.
  PDDoc doc = Open(Doc("/S (/elsewhere/x.pdf)"));
  EXPECT_EQ(Text(PDFileSpecAcquirePath(Get(PDDocGetCatalog(doc), "S"), nullptr)), "/elsewhere/x.pdf");
#endif
}

TEST_F(FileSpecs, HandlersAreFoundByFileSystemAndNameAndReplacedOnReRegistering) {
  PDDoc doc = Open(Doc("/S (x.pdf) /A << /S /Launch /F (x.pdf) >>"));
  // 42 is a value no real file specification has, so getting it back proves that the handler made
  // the result.
  gLog.made = LymIntegerNew(PDDocGetLymDoc(doc), 0, 42);
  Path p(dir.Path("y.pdf"));
  PDFileSpecHandlerProcsRec first = {sizeof(PDFileSpecHandlerProcsRec), MakeFirst, PathFirst, ActFirst};
  // Static, so that the pointers given at registration remain valid after the test returns.
  static char one[] = "one", two[] = "two";
  PDRegisterFileSpecHandler(QSAtomDefaultFileSys, nullptr, &first, one);
  EXPECT_EQ(LymIntegerGetValue(PDFileSpecNewFromPath(doc, nullptr, p.p, nullptr)), 42);
  // Registering by file system reaches the same entry as registering by name: from here on the log
  // says "two" and never "one".
  PDRegisterFileSpecHandlerByFileSys(QSGetDefaultFileSys(), &first, two);
  EXPECT_EQ(LymIntegerGetValue(PDFileSpecNewFromPath(doc, QSGetDefaultFileSys(), p.p, nullptr)), 42);
  LymObj spec = Get(PDDocGetCatalog(doc), "S");
  // The handler's path is returned as it is. The expected one goes through the same conversion, so
  // both have the same form.
  EXPECT_EQ(Text(PDFileSpecAcquirePath(spec, nullptr)), Text(QSPathFromCString("plugin.pdf")));
  EXPECT_EQ(PDFileSpecHandlerPerformAction(doc, Get(PDDocGetCatalog(doc), "A")), 1);
  EXPECT_EQ(gLog.calls, (std::vector<std::string>{"new one", "new two", "path two", "act two"}));

  // A record of 8 bytes on 32-bit Windows covers only the first procedure.
  PDFileSpecHandlerProcsRec shortRec = first;
  // All three pointers are still set in the record, but its size ends after the first. The model
  // must go by the size: the path is then resolved in the default way and the action gives 0.
  shortRec.size = offsetof(PDFileSpecHandlerProcsRec, newFromPath) + sizeof(shortRec.newFromPath);
  PDRegisterFileSpecHandler(QSAtomDefaultFileSys, nullptr, &shortRec, one);
  gLog.calls.clear();
  PDFileSpecNewFromPath(doc, nullptr, p.p, nullptr);
  Path base(DocPath(doc));
  EXPECT_EQ(Text(PDFileSpecAcquirePath(spec, base.p)), dir.Path("x.pdf"));
  EXPECT_EQ(PDFileSpecHandlerPerformAction(doc, Get(PDDocGetCatalog(doc), "A")), 0);
  // Only the creation reached the handler; a path or act entry would mean that a procedure beyond
  // the size was called.
  EXPECT_EQ(gLog.calls, (std::vector<std::string>{"new one"}));

  // Sizes 0 and 3 cannot cover a single procedure, and 0x10000 is far larger than the record; each
  // is refused at registration.
  for (QSUns32 size : {0u, 3u, 0x10000u}) {
    PDFileSpecHandlerProcsRec bad = first;
    bad.size = size;
    EXPECT_EQ(Raised([&] { PDRegisterFileSpecHandler(QSAtom_X, nullptr, &bad, nullptr); }), QSErrBadParm) << size;
  }
}

class Actions : public FileSpecs {};

TEST_F(Actions, KindsAndValidityOfStoredActions) {
  struct Case {
    const char *action;
    bool valid;
    QSAtom subtype;  // 0: raises
  };
  // A bare name, a string or an array is a destination and counts as GoTo. A dictionary is valid
  // once it has /S, even if that is not a name, but its subtype is then 0xFFFF. Without /S it is
  // invalid and still gives 0xFFFF, whereas an integer raises.
  const Case cases[] = {
      {"/Chapter1", true, PDActionGoTo},
      {"(Chapter1)", true, PDActionGoTo},
      {"[3 0 R /Fit]", true, PDActionGoTo},
      {"<< /S /Launch /F (run.exe) >>", true, PDActionLaunch},
      {"<< /S /Thread /D 0 >>", true, PDActionThread},
      {"<< /S /JavaScript >>", true, A("JavaScript")},
      {"<< /S (GoTo) >>", true, 0xFFFF},
      {"<< /D [3 0 R /Fit] >>", false, 0xFFFF},
      {"5", false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.action);
    PDDoc doc = Open(Doc(std::string("/OpenAction ") + c.action));
    LymObj a = Get(PDDocGetCatalog(doc), "OpenAction");
    EXPECT_EQ(PDActionIsValid(a) != 0, c.valid);
    if (c.subtype)
      EXPECT_EQ(PDActionGetSubtype(a), c.subtype);
    else
      EXPECT_EQ(Raised([&] { PDActionGetSubtype(a); }), PDErrBadDest);
    // The null object comes back for exactly the rows that are not valid, so this call and
    // PDActionIsValid must agree.
    EXPECT_EQ(LymObjGetType(PDActionFromLymObjOrNull(a)) == LymTypeNull, !c.valid);
  }
}

TEST_F(Actions, DestinationsNamesAndFileSpecificationsReadBack) {
  PDDoc doc =
      Open(Doc("/A << /S /GoTo /D /Chapter1 >> /B << /S /GoToR /D (Part) /F (b.pdf) >> "
               "/C << /S /Launch /F (x.pdf) >> /N /Chapter1 "
               "/R << /S /GoToR /F << /DOS (a.pdf) /F (b.pdf) >> /D [0 /Fit] >>"));
  LymObj cat = PDDocGetCatalog(doc);
  char buf[4];
  EXPECT_TRUE(PDActionHasNamedDest(Get(cat, "A")));
  // Here the result is the number copied, "Cha" in a buffer of 4, unlike PDFileSpecGetDIPath,
  // which gives the whole length. The full length of 8 comes only from the call with a null
  // buffer.
  EXPECT_EQ(PDActionGetNamedDestText(Get(cat, "A"), buf, 4), 3);
  EXPECT_STREQ(buf, "Cha");
  EXPECT_EQ(PDActionGetNamedDestText(Get(cat, "A"), nullptr, 0), 8);
  // A size of 0 with a real buffer copies nothing and gives 0, not the length.
  EXPECT_EQ(PDActionGetNamedDestText(Get(cat, "B"), buf, 0), 0);
  EXPECT_EQ(PDActionGetNamedDestText(Get(cat, "B"), buf, 4), 3);
  EXPECT_STREQ(buf, "Par");
  EXPECT_FALSE(PDActionHasNamedDest(Get(cat, "C")));
  EXPECT_FALSE(PDActionHasNamedDest(Get(cat, "N")));  // a bare name is no dictionary
  // A bare name is its own destination, although it does not count as an action that has a named
  // one.
  EXPECT_TRUE(LymObjEqual(PDActionGetDest(Get(cat, "N")), Get(cat, "N")));
  EXPECT_EQ(LymObjGetType(PDActionGetDest(Get(cat, "C"))), LymTypeNull);
  EXPECT_EQ(LymObjGetType(PDActionGetFileSpec(Get(cat, "N"))), LymTypeNull);
  PDActionPrefetch(Get(cat, "R"));
  // GoToR: the DOS entry wins over F, relative to the document's file.
  LymObj r = Get(cat, "R");
  EXPECT_EQ(PDActionGetSubtype(r), PDActionGoToR);
  Path base(DocPath(doc));
  EXPECT_EQ(Text(PDFileSpecAcquirePath(PDActionGetFileSpec(r), base.p)), dir.Path("a.pdf"));
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(PDActionGetDest(r), 0)), 0);
}

TEST_F(Actions, NewActionsFromDestinationsAndFileSpecifications) {
  PDDoc a = Open(Doc(""), "a.pdf");
  PDDoc b = Open(Doc("", 2), "b.pdf");
  PDPage pa = PDDocAcquirePage(a, 0), pb = PDDocAcquirePage(b, 1);
  QSFixedRect r = {0, 0, 0, 0};
  // The target is the same document, so /D can refer to the page object directly.
  LymObj here = PDActionNewFromDest(a, PDViewDestCreate(a, pa, PDFitFit, &r, 0, 0), a);
  EXPECT_EQ(Name(Get(here, "S")), "GoTo");
  EXPECT_TRUE(LymObjIsIndirect(here));
  EXPECT_TRUE(LymObjEqual(LymArrayGetElem(Get(here, "D"), 0), PDPageGetLymObj(pa)));
  // The page belongs to the other file, whose object numbers mean nothing here. The action
  // therefore names the file in /F, relative to the first document, and gives the page by its
  // index, 1.
  LymObj there = PDActionNewFromDest(a, PDViewDestCreate(a, pb, PDFitFit, &r, 0, 0), b);
  EXPECT_EQ(Name(Get(there, "S")), "GoToR");
  EXPECT_EQ(Str(Get(there, "F")), "b.pdf");
  EXPECT_EQ(LymIntegerGetValue(LymArrayGetElem(Get(there, "D"), 0)), 1);

  LymObj spec = PDFileSpecFromLymObj(Get(there, "F"));
  LymObj launch = PDActionNewFromFileSpec(a, PDActionLaunch, spec);
  EXPECT_EQ(PDActionGetSubtype(launch), PDActionLaunch);
  EXPECT_TRUE(LymObjEqual(PDActionGetFileSpec(launch), spec));
  EXPECT_EQ(PDActionGetSubtype(PDActionNew(a, A("Named"))), A("Named"));

  a->perms &= ~PDPermEdit;
  EXPECT_EQ(Raised([&] { PDActionNew(a, PDActionGoTo); }), PDErrNoPermission);
  // The destination is null as well, so this also shows that the right is checked before the
  // destination is looked at.
  EXPECT_EQ(Raised([&] { PDActionNewFromDest(a, LymObjGetNull(), a); }), PDErrNoPermission);
  // The same specification worked above, so the missing right is the cause, but this call reports
  // it with a different code from the two before it.
  EXPECT_EQ(Raised([&] { PDActionNewFromFileSpec(a, PDActionLaunch, spec); }), PDErrBadDest);
  PDPageRelease(pa);
  PDPageRelease(pb);
}

// A page with a ring of n beads b0..b(n-1) (objects 10..), a thread 9
// titled "T<n>", and actions A (B 2), C (B 7) and D (B as a bead).
PdfFile ThreadDoc(int n) {
  PdfFile f;
  f.Add(1,
        "<< /Type /Catalog /Pages 2 0 R /Threads [9 0 R] /A << /S /Thread /D 0 /B 2 >> "
        "/C << /S /Thread /D (T" +
            std::to_string(n) + ") /B 7 >> /D << /S /Thread /D 9 0 R /B 11 0 R >> >>");
  f.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  f.Add(9, "<< /F 10 0 R /I << /Title (T" + std::to_string(n) + ") >> >>");
  // Links the beads both ways and closes the ring. Adding n before the remainder keeps the index
  // from going negative: with n = 3, bead 10 has 11 as next and 12 as previous. Only the first
  // bead refers to the thread.
  for (int i = 0; i < n; ++i)
    f.Add(10 + i, "<< " + std::string(i == 0 ? "/T 9 0 R " : "") + "/P 3 0 R /R [0 0 10 10] /N " +
                      std::to_string(10 + (i + 1) % n) + " 0 R /V " + std::to_string(10 + (i + n - 1) % n) + " 0 R >>");
  return f;
}

TEST_F(Actions, ThreadTargetsFindTheirThreadAndBead) {
  struct Case {
    int ring;
    const char *action;
    int bead;  // object number
  };
  // The bead index wraps round the ring: /B 7 is 7 mod 3 = 1 with three beads, object 11, and 7
  // mod 4 = 3 with four, object 13. Action D refers to bead 11 directly and needs no counting.
  const Case cases[] = {{4, "A", 12}, {3, "A", 12}, {3, "C", 11}, {4, "C", 13}, {4, "D", 11}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ring) + c.action);
    PDDoc doc = Open(ThreadDoc(c.ring));
    LymObj action = Get(PDDocGetCatalog(doc), c.action);
    PDThread t = PDThreadActionGetThread(action, doc);
    EXPECT_TRUE(LymObjEqual(t, Ref(doc, 9)));
    EXPECT_EQ(LymObjGetNumber(PDThreadActionGetBead(action, t)), c.bead);
  }
  PDDoc doc = Open(ThreadDoc(3));
  LymObj cat = PDDocGetCatalog(doc);
  // Changes the title in /D to one that no thread has. That gives the null object, whereas a
  // dictionary that is no thread action raises.
  LymDictPutValue(Get(cat, "C"), QSAtom_D, LymStringNew(PDDocGetLymDoc(doc), 0, "nope", 4));
  EXPECT_EQ(LymObjGetType(PDThreadActionGetThread(Get(cat, "C"), doc)), LymTypeNull);
  EXPECT_EQ(Raised([&] { PDThreadActionGetThread(Get(cat, "Pages"), doc); }), PDErrBadDest);
}

TEST_F(Actions, ThreadTargetsAreSetAndClearedWithTheModifyRight) {
  PDDoc doc = Open(ThreadDoc(2), "a.pdf");
  PDDoc other = Open(ThreadDoc(3), "b.pdf");
  LymObj action = PDActionNew(doc, PDActionThread);
  // Within one document the thread is stored as a reference, and a bead index of -1 leaves /B out.
  PDThreadActionSetTarget(action, doc, doc, 0, -1);
  EXPECT_TRUE(LymObjEqual(Get(action, "D"), Ref(doc, 9)));
  EXPECT_FALSE(LymDictHasKey(action, QSAtom_B));
  // For a thread of another document the same action is rewritten: /D becomes the index, /B is
  // added and /F names the file.
  PDThreadActionSetTarget(action, doc, other, 0, 1);
  EXPECT_EQ(Int(Get(action, "D")), 0);
  EXPECT_EQ(Int(Get(action, "B")), 1);
  EXPECT_EQ(Str(Get(action, "F")), "b.pdf");
  EXPECT_EQ(Name(Get(action, "S")), "Thread");
  PDThreadActionSetTarget(action, doc, other, 5, 1);  // no such thread: nothing
  EXPECT_EQ(Int(Get(action, "D")), 0);
  // Removes the three target entries, /F included, so nothing is left that points to the other
  // document.
  PDThreadActionClearTarget(action);
  for (const char *k : {"D", "B", "F"}) EXPECT_FALSE(LymDictHasKey(action, A(k))) << k;
  EXPECT_EQ(Raised([&] { PDThreadActionClearTarget(LymObjGetNull()); }), LymErrNeedDict);
  // Setting and clearing both change the action, so both must be refused without the edit right.
  doc->perms &= ~PDPermEdit;
  EXPECT_EQ(Raised([&] { PDThreadActionSetTarget(action, doc, doc, 0, -1); }), PDErrNoPermission);
  EXPECT_EQ(Raised([&] { PDThreadActionClearTarget(action); }), PDErrNoPermission);
}

}  // namespace
