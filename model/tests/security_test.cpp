// Encrypted documents in the model: the handler registry, the security step
// of the open with the built-in standard handler, rights from passwords,
// and files encrypted by qpdf read back equal to what qpdf decrypts.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "lym_security.h"
#include "lym_stack.h"
#include "lym_write.h"
#include "model_test_util.h"
#include "pd_save.h"
#include "pd_security.h"
#include "qs_mem.h"
#include "qs_test_digest.h"

using namespace modeltest;

namespace {

// Turns pairs of digits into bytes, so "4af2" gives two bytes. A single digit left at the end is
// dropped, and a pair that does not start with a hex digit makes stoul throw.
std::string Unhex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoul(hex.substr(i, 2), nullptr, 16);
  return out;
}

// The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. The byte
// 0xAB, for example, picks entries 10 and 11 and becomes "ab".
std::string Hex(const std::string &bytes) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {d[c >> 4], d[c & 15]};
  return out;
}

// The pointer belongs to the string and is valid only while the string lives unchanged.
const unsigned char *U8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// The object key of a 5-byte document key.
std::string ObjectKey(const std::string &docKey, int number) {
  // The message is the 5-byte key, three bytes of object number with the lowest first, and two
  // bytes of generation, here zero. The number must stay below 256, as just its low byte is filled
  // in. The object key is 5 + 5 = 10 bytes long.
  return qstest::Md5(docKey + std::string{(char)number, 0, 0, 0, 0}).substr(0, 10);
}

// The cipher combines the data with a key stream, so the same call encrypts and decrypts, and the
// result is as long as the input.
std::string Rc4(const std::string &key, const std::string &data) {
  std::string out(data.size(), '\0');
  LymCryptBytes(U8(data), (QSInt32)data.size(), reinterpret_cast<unsigned char *>(out.data()), U8(key),
                (QSInt32)key.size());
  return out;
}

// Builds the result from pointer and length, so decrypted bytes that include zeros are not cut
// short.
std::string StringBytes(LymObj s) {
  QSInt32 n = 0;
  const unsigned char *p = LymStringGetBytes(s, &n);
  return std::string(reinterpret_cast<const char *>(p), (size_t)n);
}

// The parentheses are part of the value. In a literal PDF string the fixtures have to escape them.
const char *const kTitle = "Secret title (text)";
const char *const kData = "BT /F1 12 Tf 72 712 Td (Hello, reader) Tj ET";

// A revision 2 file with user password "user", owner password "owner",
// P -64 and the identifier 00 01 .. 0F (entries computed independently);
// object 4 holds an encrypted string.
std::string Revision2File(const std::string &filter = "Standard", int v = 1) {
  // This key belongs together with the O, U, P and ID values written below. Changing one of them
  // alone would make the password check or the decryption fail.
  const std::string docKey = Unhex("4af232675c");
  PdfFile f;
  f.Add("<< /Type /Catalog /Pages 2 0 R /QSTest 4 0 R >>");
  f.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // The number 4 given to ObjectKey has to match the position of this object in the file, because
  // each object's strings are encrypted under a key made from its number. Adding an object in
  // front of it would make the title unreadable.
  f.Add("<< /Title <" + Hex(Rc4(ObjectKey(docKey, 4), kTitle)) + "> >>");
  f.Add("<< /Filter /" + filter + " /V " + std::to_string(v) +
        " /R 2 /P -64 /O <94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f>"
        " /U <e27c6f3f9756c9e7e75c5cf703f477d9793fcc113f979355a879ed8c0dc17f0b> >>");
  // The first identifier enters the key computation, so an encrypted file without exactly these
  // bytes would refuse its own passwords.
  f.trailerExtra = "/Encrypt 5 0 R /ID [<000102030405060708090a0b0c0d0e0f> <000102030405060708090a0b0c0d0e0f>]";
  return f.Build();
}

// What an open passes to PasswordAuth: the password to offer, null for none, and the number of
// times it was asked. The text is not copied, so it must outlive the open.
struct AuthCall {
  const char *password;
  int calls = 0;
};

// Offers the password and returns 1 whether or not it was accepted. A wrong password is therefore
// noticed by the open itself, which finds that the right to open was not granted.
QSBool QSCALL PasswordAuth(PDDoc doc, void *clientData) {
  auto *a = static_cast<AuthCall *>(clientData);
  ++a->calls;
  PDDocAuthorize(doc, PDPermOpen, const_cast<char *>(a->password));
  return 1;
}

// Fixture for encrypted documents. Test files keep their known title, and some a known stream,
// under the catalog entry QSTest, so that decryption can be judged by comparing with kTitle and
// kData.
class Security : public ModelTest {
 protected:
  TempFolder dir;

  // A null `auth` leaves out the authorization procedure altogether, unlike an AuthCall with a
  // null password, which installs the procedure but offers nothing.
  PDDoc Open(const std::string &file, AuthCall *auth) {
    Path p(file);
    return PDDocOpenEx(p.p, nullptr, auth ? PasswordAuth : nullptr, auth, 0);
  }
  LymObj Test(PDDoc doc) { return LymDictGetValue(PDDocGetCatalog(doc), QSAtomFromString("QSTest")); }
};

TEST_F(Security, BuiltInHandlerOpensWithEitherPasswordAndGrantsItsRights) {
  std::string file = dir.Write("r2.pdf", Revision2File());
  // Taken as 32 bits, -64 is 0xFFFFFFC0, and without bit 0x8000 it is 0xFFFF7FC0. The user
  // password adds the lowest bit, giving 0xFFFF7FC1, while the owner password fills the low 16
  // bits, giving 0xFFFFFFFF.
  const PDPerms p = (PDPerms)-64 & ~0x8000u;
  struct Case {
    const char *password;
    QSErrorCode error;
    PDPerms rights;
  } cases[] = {
      {"user", 0, 1u | p}, {"owner", 0, 0xFFFFu | p}, {"wrong", PDErrNotAuthorized, 0}, {"", PDErrNotAuthorized, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password);
    AuthCall auth{c.password};
    PDDoc doc = nullptr;
    // The assignment inside the lambda does not take place when the open raises an error, so `doc`
    // stays null for the refused passwords and the rest of the round is skipped.
    EXPECT_EQ(Raised([&] { doc = Open(file, &auth); }), c.error);
    EXPECT_EQ(auth.calls, 1);
    if (!doc) continue;
    EXPECT_EQ(PDDocGetPermissions(doc), c.rights);
    EXPECT_EQ(StringBytes(LymDictGetValue(Test(doc), QSAtom_Title)), kTitle);
    // The user password does not give the right to change security.
    PDPerms after = PDDocAuthorize(doc, PDPermSecure, const_cast<char *>("user"));
    // Authorizing again with the weaker password must not change the answer in either direction: a
    // document opened by its owner keeps the right, and one opened by its user does not gain it.
    EXPECT_EQ(after & PDPermSecure, c.rights & PDPermSecure);
    PDDocClose(doc);
  }
  // Also covers the refused opens, which must not leave a half-opened document in the global list.
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
  // Without an authorization procedure the open asks with no password.
  Path path(file);
  EXPECT_EQ(Raised([&] { PDDocOpen(path.p, nullptr, nullptr, 0); }), PDErrNotAuthorized);
}

TEST_F(Security, DictionariesTheModelCannotOpenFailWithTheirCodes) {
  struct Case {
    const char *what;
    std::string filter;
    int v;
    QSErrorCode error;
  } cases[] = {
      {"unknown filter", "Mystery", 1, PDErrNoCryptHandler},
      {"version 2", "Standard", 2, PDErrCryptDictVersion},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.Write("bad" + std::to_string(n++) + ".pdf", Revision2File(c.filter, c.v));
    AuthCall auth{"user"};
    EXPECT_EQ(Raised([&] { Open(file, &auth); }), c.error);
    // The dictionary is rejected before a password is asked for, since no password could help.
    EXPECT_EQ(auth.calls, 0);
  }
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
}

// A handler that grants everything without data and counts its calls.
struct Counts {
  int newData = 0, authorize = 0, freed = 0;
} gCounts;
// Ignores both the data and the requested rights and returns the same set, so an open through this
// handler succeeds without a password.
PDPerms QSCALL OpenAuthorize(PDDoc, void *, PDPerms) {
  ++gCounts.authorize;
  return 0x7FFF;
}
void *QSCALL OpenNewData(PDDoc, LymObj) {
  ++gCounts.newData;
  // Allocated with the QSMem functions because OpenFree and OtherFree release it with QSMemFree.
  return QSMemCallocChecked(1, 16);
}
void QSCALL OpenFree(PDDoc, void *data) {
  ++gCounts.freed;
  QSMemFree(data);
}
int gOtherFreed = 0;
// Keeps its own count so that the test can tell which handler was given the data to free.
void QSCALL OtherFree(PDDoc, void *data) {
  ++gOtherFreed;
  QSMemFree(data);
}

TEST_F(Security, RegisteredHandlerTakesPrecedenceAndNamesAreUnique) {
  gCounts = Counts{};
  PDCryptHandlerProcs procs{};
  procs.size = sizeof procs;
  procs.authorize = OpenAuthorize;
  procs.newSecurityData = OpenNewData;
  procs.freeSecurityData = OpenFree;
  PDCryptHandlerProcs small = procs;
  // The stated size ends one byte before freeSecurityData begins, so the record does not reach
  // that procedure and the registration is refused.
  small.size = offsetof(PDCryptHandlerProcs, freeSecurityData) - 1;
  EXPECT_EQ(Raised([&] { PDRegisterCryptHandler(&small, "Small", "Small"); }), PDErrNotOpen);
  // Takes the name of the built-in handler, so files with the Standard filter now go to these
  // procedures. The last argument is a recognizable pointer that is read back from the document
  // further down.
  PDRegisterCryptHandlerEx(&procs, "Standard", "Mine", (void *)0x1234);
  // The display name has to be unique as well as the filter name, and the two calls test one each.
  EXPECT_EQ(Raised([&] { PDRegisterCryptHandler(&procs, "Other", "Mine"); }), PDErrHandlerExists);
  EXPECT_EQ(Raised([&] { PDRegisterCryptHandler(&procs, "Standard", "Yours"); }), PDErrHandlerExists);
  EXPECT_STREQ(PDCryptHandlerGetUIName(QSAtom_Standard), "Mine");
  // The refused registration left no entry behind, so the name "Other" is still unknown and has an
  // empty display name.
  EXPECT_STREQ(PDCryptHandlerGetUIName(QSAtomFromString("Other")), "");

  std::string file = dir.Write("mine.pdf", Revision2File());
  AuthCall auth{"never asked"};
  PDDoc doc = Open(file, &auth);
  // The handler grants the right to open without a password, so the authorization procedure is not
  // called.
  EXPECT_EQ(auth.calls, 0);
  EXPECT_EQ(gCounts.newData, 1);
  EXPECT_EQ(PDDocGetCryptHandlerClientData(doc), (void *)0x1234);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), QSAtom_Standard);
  // Choosing no encryption for the next save, then going back.
  PDDocSetNewCryptHandler(doc, PDNoCryptHandler);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), PDNoCryptHandler);
  PDPerms info = 0;
  PDDocGetNewSecurityInfo(doc, &info);
  EXPECT_EQ(info, 0xFFFCu);
  EXPECT_EQ(Raised([&] { PDDocSetNewCryptHandler(doc, QSAtomFromString("Other")); }), PDErrNoCryptHandler);
  PDDocResetNewSecurity(doc);
  // After a reset, the new data and the current data are the same pointer. Whoever frees the new
  // data has to compare the two first, or the document would lose the data it still uses.
  EXPECT_EQ(PDDocGetNewSecurityData(doc), PDDocGetSecurityData(doc));
  // Data of another handler go back to that handler when the choice is reset.
  PDCryptHandlerProcs other = procs;
  other.freeSecurityData = OtherFree;
  PDRegisterCryptHandler(&other, "Other", "Other handler");
  gOtherFreed = 0;
  PDDocSetNewCryptHandler(doc, QSAtomFromString("Other"));
  // Choosing a different handler makes that handler create data of its own, so the two pointers
  // now differ.
  EXPECT_NE(PDDocGetNewSecurityData(doc), PDDocGetSecurityData(doc));
  PDDocResetNewSecurity(doc);
  EXPECT_EQ(gOtherFreed, 1);
  // The reset freed the other handler's data and left the current data alone. Closing the document
  // then frees the current data exactly once, which the last check confirms.
  EXPECT_EQ(gCounts.freed, 0);
  PDDocClose(doc);
  EXPECT_EQ(gCounts.freed, 1);
}

TEST_F(Security, SavePreparationGivesTheWriterTheKeyOrRemovesTheEncryption) {
  std::string file = dir.Write("prep.pdf", Revision2File());
  AuthCall auth{"owner"};
  PDDoc doc = Open(file, &auth);
  LymDoc lym = PDDocGetLymDoc(doc);
  unsigned char *key = nullptr;
  QSInt32 length = 0;
  // Hands the key and its length to the caller, in the role of the writer. The call to
  // PDDocAdoptSaveSecurity that follows stands for the end of the save, and takes the same key and
  // length.
  PDDocPrepareSaveSecurity(doc, &key, &length);
  ASSERT_EQ(length, 5);
  // Opening with the owner password yields the same document key as the one Revision2File
  // encrypted with, so strings written under it stay readable for both passwords.
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char *>(key), 5)), "4af232675c");
  EXPECT_EQ(LymObjGetType(LymDocGetEncrypt(lym)), LymTypeDict);
  PDDocAdoptSaveSecurity(doc, 0, key, length);

  PDDocSetNewCryptHandler(doc, PDNoCryptHandler);
  PDDocPrepareSaveSecurity(doc, &key, &length);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(length, 0);
  // Choosing no encryption takes the Encrypt dictionary out of the document as well as the key, so
  // the written file cannot claim to be encrypted while its data are plain.
  EXPECT_EQ(LymObjGetType(LymDocGetEncrypt(lym)), LymTypeNull);
  PDDocAdoptSaveSecurity(doc, 0, key, length);
  PDDocClose(doc);
}

#ifndef _WIN32
std::string StreamText(LymObj stream) {
  QSStream s = LymStreamOpenData(stream, 2);
  std::string out;
  // The character is held in an integer and not in a char, so that the byte 0xFF, read as 255, is
  // not mistaken for the negative value that ends the stream.
  for (QSInt32 c; (c = QSStreamGetc(s)) >= 0;) out += (char)c;
  QSStreamClose(s);
  return out;
}

int RunTool(const std::string &cmd) { return qstest::RunCommand(cmd); }

// Files this program refuses say what they use, not that they are damaged:
// AES encryption (qpdf's 128- and 256-bit) and tables in cross-reference
// streams (qpdf's, and a manual Debian ships that has one), opened with and
// without repair.
TEST_F(Security, RefusedFilesNameWhatTheyUse) {
  QS_REQUIRE_TOOL("qpdf");
  PdfFile plain;
  plain.Add("<< /Type /Catalog /Pages 2 0 R >>");
  plain.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  // The length is computed from the text and leaves out the line feed before endstream, so the
  // decoded stream equals kData exactly.
  plain.Add("<< /Length " + std::to_string(std::strlen(kData)) + " >>\nstream\n" + kData + "\nendstream");
  const std::string in = dir.Write("plain.pdf", plain.Build());
  struct Case {
    const char *what, *qpdf;
    QSErrorCode error;
  } cases[] = {
      {"AES 128", "--encrypt u o 128 --use-aes=y --", PDErrCryptAES},
      {"AES 256", "--encrypt u o 256 --", PDErrCryptAES},
      {"RC4 128", "--allow-weak-crypto --encrypt u o 128 --use-aes=n --", PDErrCryptDictVersion},
      {"xref stream", "--object-streams=generate", PDErrXrefStream},
  };
  int n = 0;
  std::vector<std::pair<std::string, std::string>> files;
  for (const Case &c : cases) {
    const std::string out = dir.Path("refused" + std::to_string(n++) + ".pdf");
    ASSERT_EQ(RunTool(std::string("qpdf ") + c.qpdf + " " + in + " " + out), 0) << c.what;
    files.push_back({c.what, out});
  }
  // A manual whose table is a stream with its objects in object streams.
  const std::string manual = "/usr/share/doc/fontconfig/fontconfig-user.pdf.gz";
  // Opening the manual just tests that it is there. A missing one is reported as a failure, yet
  // the generated files are still checked.
  if (std::FILE *f = std::fopen(manual.c_str(), "rb")) {
    std::fclose(f);
    const std::string out = dir.Path("manual.pdf");
    // The redirection needs a shell, so the whole command is handed to one.
    ASSERT_EQ(RunTool("sh -c 'zcat " + manual + " > " + out + "'"), 0);
    files.push_back({"Debian manual", out});
  } else {
    ADD_FAILURE() << "missing " << manual << " (package fontconfig)";
  }
  for (size_t i = 0; i < files.size(); ++i) {
    // The generated files come first and in the order of the cases, so an index below their number
    // finds its error there. The manual follows them and is expected to fail for its
    // cross-reference stream.
    const QSErrorCode want = i < std::size(cases) ? cases[i].error : PDErrXrefStream;
    for (int repair : {0, 1}) {
      SCOPED_TRACE(files[i].first + (repair ? " with repair" : ""));
      Path path(files[i].second);
      AuthCall auth{"u"};
      const QSErrorCode got = Raised([&] { PDDocOpenEx(path.p, nullptr, PasswordAuth, &auth, (QSBool)repair); });
      // Without repair a table that is a stream reads as damage; the repair
      // then names it.
      EXPECT_EQ(got, want == PDErrXrefStream && !repair ? PDErrDamaged : want);
      const char *text = QSErrorCodeText(got);
      EXPECT_NE(text, nullptr);
    }
  }
  // The texts must name the feature in words, since an error that merely existed would pass the
  // null check above.
  EXPECT_NE(std::string(QSErrorCodeText(PDErrXrefStream)).find("cross-reference stream"), std::string::npos);
  EXPECT_NE(std::string(QSErrorCodeText(PDErrCryptAES)).find("AES"), std::string::npos);
  EXPECT_EQ(PDGetModelGlobals()->openDocs->count, 0);
}

TEST_F(Security, QpdfEncryptedFilesOpenWithTheRightsOfTheirPasswordsAndReadAsQpdfDecrypts) {
  QS_REQUIRE_TOOL("qpdf");
  PdfFile plain;
  plain.Add("<< /Type /Catalog /Pages 2 0 R /QSTest << /Title (" + std::string("Secret title \\(text\\)") +
            ") /Data 4 0 R >> >>");
  plain.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  plain.Add("<< /Length " + std::to_string(std::strlen(kData)) + " >>\nstream\n" + kData + "\nendstream");
  std::string in = dir.Write("plain.pdf", plain.Build());
  // The four rights that the qpdf options of the last case take away from the user.
  const PDPerms restricted = PDPermPrint | PDPermEdit | PDPermCopy | PDPermEditNotes;
  struct Case {
    const char *what;
    std::string user, owner, flags;
    PDPerms userLacks;
  } cases[] = {
      {"empty user password", "", "boss", "", 0},
      {"user password", "reader", "boss", "", 0},
      {"restricted", "reader", "boss", "--print=n --modify=n --extract=n --annotate=n", restricted},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = dir.Path("enc" + std::to_string(n) + ".pdf");
    // The counter moves on here and not in the line before, so the encrypted file and its
    // decrypted twin share a number.
    std::string dec = dir.Path("dec" + std::to_string(n++) + ".pdf");
    // The quotes keep an empty password as an argument of its own; without them the shell would
    // drop it and shift the ones that follow.
    ASSERT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt '" + c.user + "' '" + c.owner +
                      "' 40 " + c.flags + " -- " + in + " " + out),
              0);
    // The owner password decrypts in all three cases, including the one whose user password is
    // empty.
    ASSERT_EQ(RunTool("qpdf --password=" + c.owner + " --decrypt " + out + " " + dec), 0);
    struct Try {
      std::string password;
      QSErrorCode error;
      bool owner;
    } tries[] = {{c.user, 0, false}, {c.owner, 0, true}, {"not-it", PDErrNotAuthorized, false}};
    for (const Try &t : tries) {
      SCOPED_TRACE(t.password);
      AuthCall auth{t.password.c_str()};
      PDDoc doc = nullptr;
      // When the user password is empty the file opens whatever is offered, so even the wrong
      // password is expected to succeed.
      EXPECT_EQ(Raised([&] { doc = Open(out, &auth); }), c.user.empty() ? 0 : t.error);
      if (!doc) continue;
      PDPerms rights = PDDocGetPermissions(doc);
      // With an empty user password the document opens as its user, so offering the owner password
      // does not bring owner rights there.
      bool asOwner = t.owner && !(c.user.empty());
      EXPECT_EQ((rights & PDPermFullAccess) != 0, asOwner);
      // An owner has all four rights. A user loses those in userLacks: in the restricted case
      // nothing remains, in the others all four stay.
      EXPECT_EQ(rights & restricted, asOwner ? restricted : restricted & ~c.userLacks);
      AuthCall none{nullptr};
      PDDoc plainDoc = Open(dec, &none);
      // Runs the same checks on the encrypted file and on qpdf's decrypted copy, so a mistake in
      // the fixture shows up in both and a mistake in the decryption in just one.
      for (PDDoc d : {doc, plainDoc}) {
        LymObj test = Test(d);
        EXPECT_EQ(StringBytes(LymDictGetValue(test, QSAtom_Title)), kTitle);
        EXPECT_EQ(StreamText(LymDictGetValue(test, QSAtomFromString("Data"))), kData);
      }
      PDDocClose(plainDoc);
      PDDocClose(doc);
    }
  }
}

// What a command prints on its standard output.
std::string Output(const std::string &cmd) { return qstest::CommandOutput(cmd + " 2>/dev/null"); }

// Writes the unencrypted source that qpdf then encrypts in the tests below. The title and the
// stream hang from the catalog, so both a string and a stream can be checked after decryption.
std::string PlainFile(TempFolder &dir) {
  PdfFile plain;
  plain.Add("<< /Type /Catalog /Pages 2 0 R /QSTest << /Title (Secret title \\(text\\)) /Data 4 0 R >> >>");
  plain.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  plain.Add("<< /Length " + std::to_string(std::strlen(kData)) + " >>\nstream\n" + kData + "\nendstream");
  return dir.Write("plain.pdf", plain.Build());
}

TEST_F(Security, FullSavesKeepTheEncryptionOrRemoveItAsQpdfReadsThem) {
  QS_REQUIRE_TOOL("qpdf");
  std::string in = PlainFile(dir);
  std::string enc = dir.Path("enc.pdf");
  ASSERT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt reader boss 40 --print=n -- " + in +
                    " " + enc),
            0);
  // The owner password gives the right to change the security, which the second half of the test
  // needs.
  AuthCall auth{"boss"};
  PDDoc doc = Open(enc, &auth);
  auto checkContents = [&](PDDoc d) {
    LymObj test = Test(d);
    EXPECT_EQ(StringBytes(LymDictGetValue(test, QSAtom_Title)), kTitle);
    EXPECT_EQ(StreamText(LymDictGetValue(test, QSAtomFromString("Data"))), kData);
  };
  // Opens the file as a separate document, so the check depends on what was written and not on
  // objects the saving document holds.
  auto checkFile = [&](const std::string &file, const char *password) {
    AuthCall again{password};
    PDDoc d = Open(file, &again);
    checkContents(d);
    PDDocClose(d);
  };

  // Saved with its security: still encrypted the same way, read by qpdf
  // with the user password, and by the document bound to the new file.
  std::string saved = dir.Path("saved.pdf");
  {
    Path p(saved);
    PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
  }
  // The document has been bound to the new file by the save, so reading its stream now decrypts
  // data from there.
  checkContents(doc);
  std::string shown = Output("qpdf --password=reader --show-encryption " + saved);
  EXPECT_NE(shown.find("R = 2"), std::string::npos) << shown;
  // The source was made with printing denied to the user, and that restriction has to survive the
  // save.
  EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
  EXPECT_EQ(RunTool("qpdf --password=reader --check " + saved), 0);
  std::string dec = dir.Path("saved-dec.pdf");
  EXPECT_EQ(RunTool("qpdf --password=reader --decrypt " + saved + " " + dec), 0);
  checkFile(dec, nullptr);
  checkFile(saved, "reader");

  // Without security: a plain file.
  PDDocSetNewCryptHandler(doc, PDNoCryptHandler);
  std::string plainOut = dir.Path("plain-out.pdf");
  {
    Path p(plainOut);
    PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
  }
  EXPECT_EQ(RunTool("qpdf --check " + plainOut), 0);
  // An incremental save of a document whose security changed is written in
  // full over its own file.
  std::string again = dir.Path("again.pdf");
  // Works on a copy, since the save below overwrites the file it was opened from.
  ASSERT_EQ(RunTool("cp " + enc + " " + again), 0);
  AuthCall owner{"boss"};
  PDDoc other = Open(again, &owner);
  PDDocSetNewCryptHandler(other, PDNoCryptHandler);
  PDDocSave(other, 0, nullptr, nullptr, nullptr, nullptr);
  PDDocClose(other);
  EXPECT_EQ(RunTool("qpdf --check " + again), 0);
  EXPECT_NE(Output("qpdf --show-encryption " + again).find("not encrypted"), std::string::npos);
  checkFile(again, nullptr);
  EXPECT_NE(Output("qpdf --show-encryption " + plainOut).find("not encrypted"), std::string::npos);
  checkFile(plainOut, nullptr);
  // By now the first document has moved from an encrypted file to a plain one, and it must read
  // without applying the old key.
  checkContents(doc);
  PDDocClose(doc);
}

// A password handler registered as Standard that can also write: new data
// with the given passwords and permissions, filled into the dictionary.
std::string Md5Prefix(const std::string &bytes, size_t n) { return qstest::Md5(bytes).substr(0, n); }

// Brings a password to the fixed 32 bytes that the computations below work on. An empty password
// gives the padding alone.
std::string Padded(const char *password) {
  unsigned char out[32];
  LymStdPadPassword(password, out);
  return std::string(reinterpret_cast<char *>(out), 32);
}

// Computes the entries of a revision 2 dictionary independently of the handler. The owner entry is
// the padded user password encrypted under a key from the owner password. The document key is then
// the first 5 bytes of a digest over the padded user password, that entry, the permissions and the
// first identifier, so the owner entry has to come first.
void MakeRevision2(LymStdSecurityData *d, PDDoc doc, const char *user, const char *owner, QSInt32 p) {
  const unsigned char *id = nullptr;
  QSInt32 idLength = 0;
  // The saved file must keep this identifier, because a reader computes the key from the one it
  // finds there.
  LymDocGetID(PDDocGetLymDoc(doc), &id, nullptr, &idLength, nullptr);
  std::string o = Rc4(Md5Prefix(Padded(owner), 5), Padded(user));
  // The permissions go in with the lowest byte first, so -64 becomes C0 FF FF FF.
  std::string pBytes{(char)p, (char)(p >> 8), (char)(p >> 16), (char)(p >> 24)};
  std::string key = Md5Prefix(Padded(user) + o + pBytes + std::string((const char *)id, (size_t)idLength), 5);
  // The user entry is the bare padding encrypted under the document key, which lets a reader test
  // a password without decrypting any content.
  std::string u = Rc4(key, Padded(""));
  d->scheme = LymStdSchemeRevision2;
  std::memcpy(d->ownerEntry, o.data(), 32);
  std::memcpy(d->userEntry, u.data(), 32);
  std::memcpy(d->documentKey, key.data(), 5);
  d->rawPermissions = (QSUns32)p;
}

void QSCALL FillRevision2(PDDoc doc, LymObj dict) {
  // Reads the data chosen for the next save and not the current data, which still describe the
  // file the document was opened from.
  auto *d = static_cast<LymStdSecurityData *>(PDDocGetNewSecurityData(doc));
  LymDoc lym = PDDocGetLymDoc(doc);
  LymDictPutValue(dict, QSAtom_R, LymIntegerNew(lym, 0, 2));
  // The key length is given in bits: 5 bytes are 40.
  LymDictPutValue(dict, QSAtom_Length, LymIntegerNew(lym, 0, 40));
  // The cast back to a signed number writes -64 and not its large unsigned equivalent.
  LymDictPutValue(dict, QSAtom_P, LymIntegerNew(lym, 0, (QSInt32)d->rawPermissions));
  // Both entries are passed with their length of 32, as encrypted bytes may contain zeros.
  LymDictPutString(dict, "O", d->ownerEntry, 32);
  LymDictPutString(dict, "U", d->userEntry, 32);
}

void QSCALL Revision2Info(PDDoc doc, PDPerms *rights) {
  *rights = static_cast<LymStdSecurityData *>(PDDocGetNewSecurityData(doc))->rawPermissions;
}

void QSCALL FreeRevision2(PDDoc, void *data) { LymStdSecurityDataFree(static_cast<LymStdSecurityData *>(data)); }

TEST_F(Security, FullSaveAppliesNewSecurityFromTheHandler) {
  QS_REQUIRE_TOOL("qpdf");
  PDCryptHandlerProcs procs{};
  procs.size = sizeof procs;
  // Reading uses the built-in procedures unchanged, and the test supplies those that fill the
  // dictionary, report the rights and free the data.
  procs.authorize = LymStdSecurityAuthorize;
  procs.newSecurityData = LymStdSecurityNewData;
  procs.getCryptKey = LymStdSecurityGetKey;
  procs.fillEncryptDict = FillRevision2;
  procs.getSecurityInfo = Revision2Info;
  procs.freeSecurityData = FreeRevision2;
  PDRegisterCryptHandler(&procs, "Standard", "Password");
  std::string in = PlainFile(dir);
  std::string enc = dir.Path("enc.pdf");
  ASSERT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt reader boss 40 -- " + in + " " + enc),
            0);
  AuthCall auth{"boss"};
  PDDoc doc = Open(enc, &auth);
  // The data come from the handler and are filled in place, so they have the layout that the
  // built-in procedures expect. After PDDocSetNewSecurityData the test does not free them.
  auto *fresh = static_cast<LymStdSecurityData *>(PDDocNewSecurityData(doc));
  ASSERT_NE(fresh, nullptr);
  MakeRevision2(fresh, doc, "newuser", "newowner", -64);
  PDDocSetNewSecurityData(doc, fresh);
  std::string saved = dir.Path("new.pdf");
  {
    Path p(saved);
    PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
  }
  // Opened by its owner, the document keeps every right after the save.
  EXPECT_EQ(PDDocGetPermissions(doc) & 0xFFFFu, 0xFFFFu);
  PDDocClose(doc);
  std::string shown = Output("qpdf --password=newuser --show-encryption " + saved);
  EXPECT_NE(shown.find("R = 2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("P = -64"), std::string::npos) << shown;
  // The old user password must no longer open the file, which shows that the key was really
  // replaced.
  EXPECT_NE(RunTool("qpdf --password=reader --check " + saved), 0);
  std::string dec = dir.Path("new-dec.pdf");
  EXPECT_EQ(RunTool("qpdf --password=newowner --decrypt " + saved + " " + dec), 0);
  // The decrypted file needs no password, so the one offered matters just for the second file.
  for (const char *file : {dec.c_str(), saved.c_str()}) {
    AuthCall again{"newuser"};
    PDDoc d = Open(file, &again);
    EXPECT_EQ(StringBytes(LymDictGetValue(Test(d), QSAtom_Title)), kTitle);
    EXPECT_EQ(StreamText(LymDictGetValue(Test(d), QSAtomFromString("Data"))), kData);
    PDDocClose(d);
  }
}

// The file with its Encrypt dictionary moved from its object into the
// trailer itself, as some producers write it.
std::string EncryptInTrailer(const std::string &bytes) {
  // Searches from the last trailer, so a text earlier in the file cannot be taken for the entry.
  // If there is no trailer the next search fails as well, and the result is empty.
  size_t t = bytes.rfind("trailer");
  size_t key = bytes.find("/Encrypt ", t);
  if (t == std::string::npos || key == std::string::npos) return "";
  // The search text is 9 characters long with its space, so the object number begins at key + 9.
  // For "/Encrypt 7 0 R" the number is "7", and the reference ends just after the R.
  size_t numEnd = bytes.find(' ', key + 9);
  std::string number = bytes.substr(key + 9, numEnd - key - 9);
  size_t refEnd = bytes.find('R', numEnd) + 1;
  // The line feed in front keeps object 7 from matching inside "17 0 obj".
  size_t obj = bytes.find("\n" + number + " 0 obj");
  if (obj == std::string::npos) return "";
  size_t open = bytes.find("<<", obj);
  size_t end = bytes.find("\nendobj", open);
  std::string dict = bytes.substr(open, end - open);
  std::string out = bytes;
  // The trailer comes after the objects and the cross-reference table, so making it longer does
  // not move any recorded offset. The old object stays in the file without a reference to it.
  out.replace(key + 9, refEnd - key - 9, dict);
  return out;
}

// An Encrypt dictionary written in the trailer is the document's security
// as a referenced one is: a revision 6 file is refused (as AES) like its referenced
// form, and a revision 2 file opens with its password and is saved
// encrypted the same way.
TEST_F(Security, EncryptDictionaryInTheTrailerIsKeptAsAReferenceIs) {
  QS_REQUIRE_TOOL("qpdf");
  std::string in = PlainFile(dir);
  std::string aes = dir.Path("aes.pdf"), rc4 = dir.Path("rc4.pdf");
  ASSERT_EQ(RunTool("qpdf --object-streams=disable --encrypt reader boss 256 -- " + in + " " + aes), 0);
  ASSERT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt reader boss 40 -- " + in + " " + rc4),
            0);
  std::string aesDirect = EncryptInTrailer(qstest::ReadWholeFile(aes));
  // An empty result means the layout of the file was not the expected one, and the comparison
  // would be meaningless.
  ASSERT_NE(aesDirect, "");
  for (const std::string &file : {aes, dir.Write("aes-direct.pdf", aesDirect)}) {
    SCOPED_TRACE(file);
    AuthCall none{nullptr};
    PDDoc doc = nullptr;
    EXPECT_EQ(Raised([&] { doc = Open(file, &none); }), PDErrCryptAES);
    if (doc) PDDocClose(doc);
  }
  std::string rc4Direct = dir.Write("rc4-direct.pdf", EncryptInTrailer(qstest::ReadWholeFile(rc4)));
  // Lets qpdf confirm that the edited file is still valid, so that a later failure points to the
  // model and not to the edit.
  ASSERT_EQ(RunTool("qpdf --password=reader --check " + rc4Direct), 0);
  AuthCall auth{"reader"};
  PDDoc doc = nullptr;
  ASSERT_EQ(Raised([&] { doc = Open(rc4Direct, &auth); }), 0u);
  EXPECT_EQ(StringBytes(LymDictGetValue(Test(doc), QSAtom_Title)), kTitle);
  std::string saved = dir.Path("rc4-direct-saved.pdf");
  {
    Path p(saved);
    EXPECT_EQ(Raised([&] { PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr); }), 0u);
  }
  PDDocClose(doc);
  EXPECT_NE(Output("qpdf --password=reader --show-encryption " + saved).find("R = 2"), std::string::npos);
  EXPECT_EQ(RunTool("qpdf --password=reader --check " + saved), 0);
}

// The first identifier of an encrypted document is part of its key: a
// saved copy keeps all of its bytes, however many, and opens with the
// same password in qpdf, poppler and here.
TEST_F(Security, SavedCopyKeepsALongFirstIdentifierWhole) {
  for (const char *tool : {"qpdf", "pdfinfo", "pdftotext"}) QS_REQUIRE_TOOL(tool);
  PdfFile plain;
  plain.Add("<< /Type /Catalog /Pages 2 0 R /QSTest << /Title (Secret title \\(text\\)) /Data 4 0 R >> >>");
  plain.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  plain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>");
  plain.Add("<< /Length " + std::to_string(std::strlen(kData)) + " >>\nstream\n" + kData + "\nendstream");
  // Twice the usual 16 bytes, so a reader or writer that assumes 16 would cut it and arrive at a
  // different key.
  const std::string first(32, '\xab');
  plain.trailerExtra = "/ID [<" + Hex(first) + "> <" + Hex(std::string(32, '\xcd')) + ">]";
  std::string in = dir.Write("long-id.pdf", plain.Build());
  std::string enc = dir.Path("long-id-enc.pdf");
  ASSERT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt reader boss 40 -- " + in + " " + enc),
            0);
  // The text of the file before the save is the reference that the saved copy is compared with
  // below.
  std::string before = Output("pdftotext -upw reader " + enc + " -");
  AuthCall auth{"boss"};
  PDDoc doc = Open(enc, &auth);
  std::string saved = dir.Path("long-id-saved.pdf");
  {
    Path p(saved);
    PDDocSave(doc, PDSaveFull, p.p, nullptr, nullptr, nullptr);
  }
  PDDocClose(doc);
  EXPECT_EQ(RunTool("qpdf --password=reader --check " + saved), 0);
  std::string shown = Output("qpdf --password=reader --show-encryption " + saved);
  EXPECT_NE(shown.find("R = 2"), std::string::npos) << shown;
  EXPECT_NE(Output("pdfinfo -upw reader " + saved).find("yes (print"), std::string::npos);
  EXPECT_EQ(Output("pdftotext -upw reader " + saved + " -"), before);
  AuthCall again{"reader"};
  PDDoc copy = Open(saved, &again);
  const unsigned char *id1 = nullptr;
  QSInt32 l1 = 0;
  LymDocGetID(PDDocGetLymDoc(copy), &id1, nullptr, &l1, nullptr);
  // Compares the length as well as the bytes, so an identifier that was cut or padded fails here
  // even if its beginning is right.
  EXPECT_EQ(std::string((const char *)id1, (size_t)l1), first);
  EXPECT_EQ(StreamText(LymDictGetValue(Test(copy), QSAtomFromString("Data"))), kData);
  PDDocClose(copy);
}
#endif

}  // namespace
