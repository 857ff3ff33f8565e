// The "Standard" security handler with its password prompts: files
// encrypted by qpdf, the program's older form written by hand, security
// given in the settings dialog and saved, and the Security command.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "lym_security.h"
#include "pd_save.h"
#include "pd_security.h"
#include "qs_md5.h"
#include "qs_test_tools.h"
#include "qv_security.h"
#include "tools_app_fixture.h"

namespace {

using qvtools_test::ToolsApp;

// What the password prompt answers, one entry a prompt (none: cancel).
std::deque<std::optional<std::string>> gAnswers;
// The kind passed with each prompt, in order, cancelled prompts included, so its size is the
// number of prompts. Opening shows as 1, asking for the owner password as 2.
std::vector<QSInt16> gKinds;
// Stays true once a prompt gets a buffer with a nonzero byte, so one check at the end of a test
// covers all its prompts.
bool gPromptPrefilled;

// Plays the user at the password prompt. An entry without a value and a queue that has run dry
// both return 0, a cancel, so a handler that asks more often than expected ends there and gKinds
// shows the surplus.
QSBool QSCALL AskPassword(PDDoc, QSInt16 kind, char *password, QSInt32 size) {
  gKinds.push_back(kind);
  for (QSInt32 i = 0; i < size; i++)
    if (password[i]) gPromptPrefilled = true;
  if (gAnswers.empty() || !gAnswers.front()) {
    if (!gAnswers.empty()) gAnswers.pop_front();
    return 0;
  }
  std::snprintf(password, (size_t)size, "%s", gAnswers.front()->c_str());
  gAnswers.pop_front();
  return 1;
}

// A std::function, so that a test can hand in a lambda with captures; the plain function Settings
// forwards to it. With none set, the dialog counts as cancelled.
std::function<QSBool(QVStdSecurityData *)> gSettings;
QSBool QSCALL Settings(PDDoc, void *data) { return gSettings ? gSettings(static_cast<QVStdSecurityData *>(data)) : 0; }

QSInt16 gChosen;
QSBool gChooseAnswer;
QSBool QSCALL ChooseMethod(QSInt16 *handler) {
  *handler = gChosen;
  return gChooseAnswer;
}

// Writes bytes as a PDF hex string, high half first: 2F 0A becomes <2F0A>.
std::string Hex(const unsigned char *bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "<";
  for (size_t i = 0; i < n; i++) (s += digits[bytes[i] >> 4]) += digits[bytes[i] & 15];
  return s + ">";
}

// The key of the older form: the first 5 bytes (40 bits) of the MD5 of the password as typed, with
// no padding added before hashing.
void Md5Key(const std::string &text, unsigned char out[5]) {
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, text.data(), (QSUns32)text.size());
  unsigned char digest[16];
  QSMD5Final(digest, &md5);
  std::memcpy(out, digest, 5);
}

int RunTool(const std::string &command) { return qstest::RunCommand(command); }
std::string Output(const std::string &command) { return qstest::CommandOutput(command + " 2>/dev/null"); }

class StdSecurity : public ToolsApp {
 protected:
  // The globals above outlive a test, so they are all put back here. String 35 is the text that
  // Notes searches for; the two must stay the same.
  void SetUp() override {
    fake.uiStrings[35] = "The password is not right.";
    fake.security.AskPassword = AskPassword;
    fake.security.SecuritySettings = Settings;
    fake.security.ChooseSecurity = ChooseMethod;
    gAnswers.clear();
    gKinds.clear();
    gPromptPrefilled = false;
    gSettings = nullptr;
    gChosen = (QSInt16)QSAtom_Standard;
    gChooseAnswer = 1;
    QVSecuritySetDefaultMethod(QSAtom_Standard);
    ToolsApp::SetUp();
  }
  void TearDown() override {
    // A settings lambda may hold references to locals of the test body, which are gone by now, so
    // it is dropped before the base class takes the application down.
    gSettings = nullptr;
    ToolsApp::TearDown();
  }

  // Counts the alerts for a wrong password recorded so far. The count runs on through a test, so a
  // loop has to compare it with the count before.
  int Notes() const {
    int n = 0;
    for (const std::string &call : fake.CallsTo("Alert.AlertBox"))
      if (call.find("The password is not right.") != std::string::npos) n++;
    return n;
  }

  // Opens with the viewer's permission request as the authorization.
  PDDoc OpenPD(const std::string &path, QSErrorCode *error = nullptr) {
    PDDoc doc = nullptr;
    QSPathName p = QSPathFromCString(path.c_str());
    // QSTry turns a raised error into a code, so the path is released either way. On an error doc
    // keeps its null.
    QSErrorCode err = QSTry([&] { doc = PDDocOpen(p, nullptr, QVSecurityRequestOpenPermission, 0); });
    QSFileSysReleasePath(nullptr, p);
    if (error) *error = err;
    return doc;
  }

  void Save(PDDoc doc, const std::string &path) {
    QSPathName p = QSPathFromCString(path.c_str());
    QSErrorCode err = QSTry([&] { PDDocSave(doc, PDSaveFull, p, nullptr, nullptr, nullptr); });
    QSFileSysReleasePath(nullptr, p);
    // ASSERT_EQ leaves this function only; the calling test runs on after a failed save, with the
    // failure recorded.
    ASSERT_EQ(err, 0);
  }

  std::string Plain() { return folder.Write("plain.pdf", qvtools_test::PagesFile(1)); }

  // Encrypts the plain page with qpdf and gives the path of the result. The quotes keep an empty
  // password as an argument of its own, while flags go in bare so that one string can carry
  // several options.
  std::string Encrypted(const std::string &name, const std::string &user, const std::string &owner,
                        const std::string &flags, const char *bits = "40") {
    const std::string out = folder.Path(name);
    EXPECT_EQ(RunTool("qpdf --allow-weak-crypto --object-streams=disable --encrypt '" + user + "' '" + owner + "' " +
                      bits + " " + flags + " -- " + Plain() + " " + out),
              0);
    return out;
  }

  static QVStdSecurityData *Data(PDDoc doc) { return static_cast<QVStdSecurityData *>(PDDocGetSecurityData(doc)); }
};

constexpr PDPerms kRestricted = PDPermPrint | PDPermEdit | PDPermCopy | PDPermEditNotes;

TEST_F(StdSecurity, QpdfRevision2FilesGrantWhatTheirPasswordsAllow) {
  QS_REQUIRE_TOOL("qpdf");
  struct Case {
    const char *what, *user, *owner, *flags;
    PDPerms userLacks;
  } cases[] = {
      {"empty user password", "", "boss", "", 0},
      {"user password", "reader", "boss", "", 0},
      {"restricted", "reader", "boss", "--print=n --modify=n --extract=n --annotate=n", kRestricted},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Encrypted("r2-" + std::to_string(n++) + ".pdf", c.user, c.owner, c.flags);
    struct Try {
      const char *password;
      bool opens, owner;
    } tries[] = {{c.user, true, false}, {c.owner, true, true}, {"not it", false, false}};
    for (const Try &t : tries) {
      SCOPED_TRACE(t.password);
      // With an empty user password the file opens before anyone is asked, so all three tries open
      // it as the user, even with "boss" or "not it" queued.
      const bool empty = !*c.user;
      // Three answers, since a wrong password is asked for three times. A right one uses up the
      // first; the next round replaces the rest.
      gAnswers = {std::string(t.password), std::string(t.password), std::string(t.password)};
      gKinds.clear();
      const int notesBefore = Notes();
      QSErrorCode err = 0;
      PDDoc doc = OpenPD(file, &err);
      EXPECT_EQ(doc != nullptr, t.opens || empty);
      // No prompt while the empty password opens; three tries else.
      EXPECT_EQ(gKinds.size(), empty ? 0u : (t.opens ? 1u : 3u));
      EXPECT_EQ(Notes() - notesBefore, empty || t.opens ? 0 : 3);
      if (!doc) {
        EXPECT_EQ(err, PDErrNotAuthorized);
        continue;
      }
      const PDPerms rights = PDDocGetPermissions(doc);
      const bool asOwner = t.owner && !empty;
      EXPECT_EQ((rights & 0xFFFF) == 0xFFFF, asOwner);
      // For the restricted file the user gets kRestricted & ~kRestricted, which is 0; in the other
      // two files all four bits stay.
      EXPECT_EQ(rights & kRestricted, asOwner ? kRestricted : kRestricted & ~c.userLacks);
      EXPECT_EQ(Data(doc)->userPasswordSet, empty ? 0 : 1);
      // Tells that the file has an owner password, not that it was given: it is 1 for the reader
      // too.
      EXPECT_EQ(Data(doc)->ownerPasswordSet, 1);
      EXPECT_EQ(Data(doc)->form, QVStdFormRevision2);
      PDDocClose(doc);
    }
  }
  EXPECT_FALSE(gPromptPrefilled);
}

TEST_F(StdSecurity, PromptsStopAtCancelAndOwnerRightsAreAskedWithTheirKind) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string file = Encrypted("cancel.pdf", "reader", "boss", "--print=n");
  // One wrong password, then a cancel: two prompts but one alert, as the cancel itself brings up
  // none.
  gAnswers = {std::string("wrong"), std::nullopt};
  EXPECT_EQ(OpenPD(file), nullptr);
  EXPECT_EQ(gKinds, (std::vector<QSInt16>{1, 1}));
  EXPECT_EQ(Notes(), 1);

  // Opened as the reader; changing security asks for the owner password.
  gAnswers = {std::string("reader")};
  PDDoc doc = OpenPD(file);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PDDocGetPermissions(doc) & (PDPermSecure | PDPermPrint), 0);
  gKinds.clear();
  // The user password is refused at the owner prompt, though it opened the file. That costs a
  // second alert, and "boss" then grants the right.
  gAnswers = {std::string("reader"), std::string("boss")};
  const PDPerms after = QVSecurityRequestPermission(doc, PDPermSecure);
  EXPECT_EQ(gKinds, (std::vector<QSInt16>{2, 2}));
  EXPECT_NE(after & PDPermSecure, 0);
  EXPECT_EQ(Notes(), 2);
  // A wrong try left the document key alone: the file still reads.
  EXPECT_EQ(Data(doc)->ownerPasswordSet, 1);
  PDDocClose(doc);
}

TEST_F(StdSecurity, APasswordThatIsBothUserAndOwnerGrantsBoth) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string file = Encrypted("same.pdf", "same", "same", "--print=n");
  gAnswers = {std::string("same")};
  PDDoc doc = OpenPD(file);
  ASSERT_NE(doc, nullptr);
  const PDPerms rights = PDDocGetPermissions(doc);
  // Bit 1 comes with opening and bit 2 is PDPermSecure: the password brings the right to change
  // security without the owner's full set.
  EXPECT_EQ(rights & 3, 3);
  EXPECT_EQ(rights & PDPermPrint, 0);  // P's bits, not all of them
  // With one password for both there is no separate owner password to report, unlike the files
  // made with "boss".
  EXPECT_EQ(Data(doc)->ownerPasswordSet, 0);
  PDDocClose(doc);
}

// The user password is empty in these files, so a refusal can't be put down to a wrong password.
TEST_F(StdSecurity, LaterRevisionsAreRefusedCleanly) {
  QS_REQUIRE_TOOL("qpdf");
  struct Case {
    // The text in what is also looked for in qpdf's output, to show that the file has the revision
    // meant. The newline added there keeps "R = 3" from matching a longer number.
    const char *what, *bits, *flags;
  } cases[] = {{"R = 3", "128", "--use-aes=n"}, {"R = 4", "128", "--force-V4"}, {"R = 6", "256", ""}};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Encrypted("later-" + std::to_string(n++) + ".pdf", "", "boss", c.flags, c.bits);
    EXPECT_NE(Output("qpdf --show-encryption " + file).find(std::string(c.what) + "\n"), std::string::npos);
    QSErrorCode err = 0;
    EXPECT_EQ(OpenPD(file, &err), nullptr);
    EXPECT_NE(err, 0);
  }
}

TEST_F(StdSecurity, DamagedEntriesOfQpdfFilesOpenNothingAndRaiseNothingElse) {
  QS_REQUIRE_TOOL("qpdf");
  const std::string file = Encrypted("damaged-src.pdf", "", "boss", "");
  const std::string whole = qstest::CommandOutput("cat " + file);
  struct Case {
    // The key has four characters, so the hex digits start at at + 4. In revision 2, O goes into
    // the key made from the user password, and the owner password gets the user password back out
    // of O, to be checked against U. Damage to either entry thus shuts out both passwords.
    const char *what, *key;
    bool truncate;
  } cases[] = {{"U changed", "/U <", false}, {"O cut short", "/O <", true}, {"U cut short", "/U <", true}};
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = whole;
    const size_t at = bytes.find(c.key);
    ASSERT_NE(at, std::string::npos);
    const size_t start = at + 4, end = bytes.find('>', start);
    if (c.truncate) {
      // Keeps the first byte (two digits) and blanks the rest. White space inside a hex string is
      // ignored, so the string gets short while the file's length and its cross-reference offsets
      // stay right.
      for (size_t i = start + 2; i < end; i++) bytes[i] = ' ';
    } else {
      bytes[start] = bytes[start] == '0' ? '1' : '0';
    }
    const std::string damaged = folder.Write("damaged" + std::to_string(n++) + ".pdf", bytes);
    gAnswers = {std::string(""), std::string("boss")};
    QSErrorCode err = 0;
    // Neither the empty user password nor the owner's matches any more.
    EXPECT_EQ(OpenPD(damaged, &err), nullptr);
    EXPECT_EQ(err, PDErrNotAuthorized);
    // Both answers were taken and refused; a further prompt finds the queue empty, which is a
    // cancel.
    EXPECT_TRUE(gAnswers.empty());
  }
}

// A file in the program's older form: user password "u", owner "o",
// the permissions as an integer (form 0) or as a Perms block (form 1).
std::string OlderForm(QSInt32 revision, bool integer, QSUns32 value, bool tamper = false,
                      const char *userPassword = "u") {
  // User is the padding encrypted under ku. Owner is ku itself, filled up with zeros to 32 bytes
  // and encrypted under ko, so the owner password leads to the user's key but not to the text of
  // the user password.
  unsigned char ku[5], ko[5], pad[32], user[32], seed[32] = {}, owner[32];
  Md5Key(userPassword, ku);
  Md5Key("o", ko);
  LymStdPadPassword(nullptr, pad);
  LymEncryptData(pad, 32, user, ku, 5);
  std::memcpy(seed, ku, 5);
  LymEncryptData(seed, 32, owner, ko, 5);
  std::string perms;
  if (integer) {
    // The low byte goes first, so 0xFFFFFFC4 is C4 FF FF FF. It is encrypted in place and put
    // together again in the same order as a signed 32-bit number, which may come out negative.
    unsigned char le[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                           (unsigned char)(value >> 24)};
    LymEncryptData(le, 4, le, ku, 5);
    perms =
        std::to_string((int32_t)((QSUns32)le[0] | (QSUns32)le[1] << 8 | (QSUns32)le[2] << 16 | (QSUns32)le[3] << 24));
  } else {
    unsigned char block[8];
    LymStdEncodePermBlock(value, ku, block);
    if (tamper) block[5] ^= 1;
    perms = Hex(block, 8);
  }
  // The pages have no strings or streams, so nothing outside the encryption dictionary has to be
  // encrypted by hand. Adding one would call for that.
  qstest::PdfBuilder b;
  b.root = 1;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  b.Add(4, "<< /Filter /Standard /R " + std::to_string(revision) + " /Owner " + Hex(owner, 32) + " /User " +
               Hex(user, 32) + " /Perms " + perms + " >>");
  b.trailerExtra = "/Encrypt 4 0 R";
  return b.Build();
}

TEST_F(StdSecurity, TheOlderFormReadsAndIsWrittenBackSoThatItReadsAgain) {
  struct Case {
    const char *what;
    QSInt32 revision;
    bool integer;
  } cases[] = {{"integer Perms", 1, true}, {"Perms block", 1, false}, {"R -4", -4, false}};
  const QSUns32 value = 0xFFFFFFC4;  // print allowed; edit, copy and notes not
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        folder.Write("older" + std::to_string(n) + ".pdf", OlderForm(c.revision, c.integer, value));
    gAnswers = {std::string("u")};
    PDDoc doc = OpenPD(file);
    ASSERT_NE(doc, nullptr);
    PDPerms rights = PDDocGetPermissions(doc);
    // 0xC4 from the file plus bit 1 for opening.
    EXPECT_EQ(rights & 0xFF, 0xC5);
    EXPECT_EQ(Data(doc)->form, c.integer ? QVStdFormIntegerPerms : QVStdFormPermsBlock);
    // Saved as it stands (no right to change security): the older form
    // again, with a Perms block and an R that opens.
    const std::string saved = folder.Path("older-saved" + std::to_string(n++) + ".pdf");
    Save(doc, saved);
    PDDocClose(doc);
    LymObj encrypt{};
    gAnswers = {std::string("u")};
    PDDoc again = OpenPD(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PDDocGetPermissions(again) & 0xFF, 0xC5);
    encrypt = LymDocGetEncrypt(PDDocGetLymDoc(again));
    // R comes out as 1 for all three inputs, the one with R -4 included, and an integer Perms has
    // become a block.
    EXPECT_EQ(LymIntegerGetValue(LymDictGetValue(encrypt, QSAtomFromString("R"))), 1);
    EXPECT_EQ(Data(again)->form, QVStdFormPermsBlock);
    PDDocClose(again);
    // The owner gets everything.
    gAnswers = {std::string("o")};
    PDDoc owner = OpenPD(saved);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(PDDocGetPermissions(owner) & 0xFFFF, 0xFFFF);
    PDDocClose(owner);
  }

  // A Perms block whose value was changed is refused.
  const std::string tampered = folder.Write("tampered.pdf", OlderForm(1, false, value, true));
  gAnswers = {std::string("u")};
  QSErrorCode err = 0;
  EXPECT_EQ(OpenPD(tampered, &err), nullptr);
  // A changed block is an error of its own and not PDErrNotAuthorized, as the password "u" is
  // right here.
  EXPECT_EQ(err, LymErrBadSecurity);
}

// Revision 2 entries are made from the text of both passwords. The older form gives the owner the
// user's key but not the password, and tells the user nothing of the owner's, so those saves keep
// the older form. An empty user password is known without asking, so the owner's is enough to
// convert.
TEST_F(StdSecurity, TheOlderFormBecomesRevision2OnlyWithBothPasswordsKnown) {
  QS_REQUIRE_TOOL("qpdf");
  const QSUns32 value = 0xFFFFFFC6;  // security may be changed
  struct Case {
    const char *what, *user, *opener;
    bool converted;
  } cases[] = {
      {"opened by the owner, user password unknown", "u", "o", false},
      {"opened by the user, owner password unknown", "u", "u", false},
      {"empty user password, owner known", "", "o", true},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        folder.Write("conv" + std::to_string(n) + ".pdf", OlderForm(1, false, value, false, c.user));
    gAnswers = {std::string(c.opener)};
    PDDoc doc = OpenPD(file);
    ASSERT_NE(doc, nullptr);
    // The owner password given where it is asked for.
    if (!*c.user) {
      // The empty user password has opened the file without a prompt, so the queued "o" was not
      // taken; it is handed over here as the authorization data.
      ASSERT_NE(PDDocAuthorize(doc, PDPermSecure, (void *)"o") & PDPermSecure, 0);
    }
    const std::string saved = folder.Path("conv-saved" + std::to_string(n++) + ".pdf");
    Save(doc, saved);
    PDDocClose(doc);
    gAnswers = {std::string(c.user)};
    PDDoc again = OpenPD(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Data(again)->form, c.converted ? QVStdFormRevision2 : QVStdFormPermsBlock);
    // 0xC6 from the value plus bit 1 for opening, the same in both forms, so converting keeps the
    // user's rights.
    EXPECT_EQ(PDDocGetPermissions(again) & 0xFF, 0xC7);
    PDDocClose(again);
    if (c.converted) {
      EXPECT_EQ(RunTool("qpdf --check " + saved), 0);
      EXPECT_NE(Output("qpdf --password=o --show-encryption " + saved).find("Supplied password is owner password"),
                std::string::npos);
    } else {
      gAnswers = {std::string(""), std::nullopt};
      EXPECT_EQ(OpenPD(saved), nullptr);
    }
  }
}

TEST_F(StdSecurity, EncryptionDictionariesThatDoNotFitAreRefused) {
  LymDoc lym = LymDocNew(0);
  auto integer = [&](QSInt32 v) { return LymIntegerNew(lym, 0, v); };
  // The text has nine bytes, so n may be at most 9. Perms is tried shorter and longer than its
  // block of 8.
  auto bytes = [&](QSInt32 n) { return LymStringNew(lym, 0, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", n); };
  struct Case {
    const char *what;
    LymObj r, perms;
  } cases[] = {
      {"R a string", bytes(1), LymObjGetNull()},
      {"R 3", integer(3), LymObjGetNull()},
      {"R 0", integer(0), LymObjGetNull()},
      {"no R", LymObjGetNull(), LymObjGetNull()},
      {"Perms of 2 bytes", integer(1), bytes(2)},
      {"Perms of 9 bytes", integer(1), bytes(9)},
      {"Perms a name", integer(-4), LymNameNew(lym, 0, QSAtomFromString("X"))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LymObj dict = LymDictNew(lym, 0, 4);
    if (LymObjGetType(c.r) != LymTypeNull) LymDictPutValue(dict, QSAtomFromString("R"), c.r);
    if (LymObjGetType(c.perms) != LymTypeNull) LymDictPutValue(dict, QSAtomFromString("Perms"), c.perms);
    void *data = nullptr;
    EXPECT_EQ(QSTry([&] { data = QVStdSecurityNewData(nullptr, dict); }), LymErrBadSecurity);
    EXPECT_EQ(data, nullptr);
  }
  LymDocClose(lym);
}

TEST_F(StdSecurity, SettingsBuildPFromTheDialogsBits) {
  struct Case {
    // P keeps the four bits 0x3C of what the dialog gave, drops the rest and sets 0xFFC0. So 0x14
    // gives 0x14 | 0xFFC0 = 0xFFD4, while 0x8003 has none of the four and gives 0xFFC0.
    QSUns32 permissions, p;
  } cases[] = {{0xFFFC, 0xFFFC}, {0, 0xFFC0}, {0x14, 0xFFD4}, {0xFFFFFFFF, 0xFFFC}, {0x8003, 0xFFC0}};
  PDDoc doc = OpenPD(Plain());
  ASSERT_NE(doc, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.permissions);
    // A null object in place of a dictionary gives a fresh record. It stays with the test, which
    // frees it in each round.
    auto *d = static_cast<QVStdSecurityData *>(QVStdSecurityNewData(doc, LymObjGetNull()));
    d->permissions = c.permissions;
    QVStdSecuritySetData(doc, d);
    EXPECT_EQ(d->permissionValue, c.p);
    EXPECT_EQ(d->form, QVStdFormRevision2);
    QVStdSecurityFreeData(doc, d);
  }
  PDDocClose(doc);
}

TEST_F(StdSecurity, NoSecurityGivesMinusOne) {
  PDDoc doc = OpenPD(Plain());
  ASSERT_NE(doc, nullptr);
  PDDocSetNewCryptHandler(doc, QSAtom_Standard);
  // The dialog is accepted as it came up, with all rights given and no password typed. The handler
  // is then taken off again, though the call still reports success.
  gSettings = [](QVStdSecurityData *d) -> QSBool {
    EXPECT_EQ(d->permissions & 0xFFFC, 0xFFFCu);
    return 1;
  };
  EXPECT_TRUE(PDDocNewSecurityDataFromUser(doc));
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), PDNoCryptHandler);
  PDDocClose(doc);
}

TEST_F(StdSecurity, SecurityGivenInTheDialogIsSavedAsQpdfReadsIt) {
  QS_REQUIRE_TOOL("qpdf");
  PDDoc doc = OpenPD(Plain());
  ASSERT_NE(doc, nullptr);
  PDDocSetNewCryptHandler(doc, QSAtom_Standard);
  gSettings = [](QVStdSecurityData *d) -> QSBool {
    std::snprintf(d->userPassword, sizeof d->userPassword, "reader");
    d->userPasswordSet = d->userPasswordChanged = 1;
    std::snprintf(d->ownerPassword, sizeof d->ownerPassword, "boss");
    d->ownerPasswordSet = d->ownerPasswordChanged = 1;
    // Takes 4 and 16 from 0xFFFC, which leaves 0xFFE8.
    d->permissions &= ~(QSUns32)(PDPermPrint | PDPermCopy);
    return 1;
  };
  ASSERT_TRUE(PDDocNewSecurityDataFromUser(doc));
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), QSAtom_Standard);
  PDPerms info = 0;
  PDDocGetNewSecurityInfo(doc, &info);
  // The 3 adds the bits for opening and for changing security, which stay with the one who sets
  // the security.
  EXPECT_EQ(info, 0xFFE8u | 3u);
  // Nothing of the typed passwords stays past their padded form.
  auto *data = static_cast<QVStdSecurityData *>(PDDocGetNewSecurityData(doc));
  for (size_t i = 32; i < sizeof data->userPassword; i++) ASSERT_EQ(data->userPassword[i] | data->ownerPassword[i], 0);
  const std::string saved = folder.Path("secured.pdf");
  Save(doc, saved);
  PDDocClose(doc);

  EXPECT_EQ(RunTool("qpdf --password=reader --check " + saved), 0);
  const std::string shown = Output("qpdf --password=reader --show-encryption " + saved);
  EXPECT_NE(shown.find("R = 2"), std::string::npos) << shown;
  // 0xFFE8 in decimal: P is written as a positive 16-bit value, not as a negative 32-bit number.
  EXPECT_NE(shown.find("P = 65512"), std::string::npos) << shown;
  EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("extract for any purpose: not allowed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("modify anything: allowed"), std::string::npos) << shown;
  EXPECT_NE(Output("qpdf --password=boss --show-encryption " + saved).find("Supplied password is owner password"),
            std::string::npos);
  EXPECT_NE(RunTool("qpdf --password=wrong --check " + saved), 0);

  // Opened again: the reader without the withheld bits; settings that are
  // shown again carry no password.
  gAnswers = {std::string("reader")};
  PDDoc again = OpenPD(saved);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(PDDocGetPermissions(again) & kRestricted, PDPermEdit | PDPermEditNotes);
  gAnswers = {std::string("boss")};
  // The reader's password doesn't bring the right to change security, so the owner's is obtained
  // before the dialog comes up again.
  ASSERT_NE(QVSecurityRequestPermission(again, PDPermSecure) & PDPermSecure, 0);
  // Starts true, so that the check further down also fails if the dialog isn't called at all.
  bool shownInClear = true;
  gSettings = [&](QVStdSecurityData *d) -> QSBool {
    shownInClear = d->userPassword[0] || d->ownerPassword[0];
    EXPECT_EQ(d->userPasswordSet, 1);
    EXPECT_EQ(d->ownerPasswordSet, 1);
    // Print is given back and no Changed flag is set, so the passwords carry over: "reader" still
    // opens the resaved file below.
    d->permissions |= PDPermPrint;
    return 1;
  };
  ASSERT_TRUE(PDDocNewSecurityDataFromUser(again));
  EXPECT_FALSE(shownInClear);
  const std::string resaved = folder.Path("resecured.pdf");
  Save(again, resaved);
  PDDocClose(again);
  const std::string reshown = Output("qpdf --password=reader --show-encryption " + resaved);
  EXPECT_NE(reshown.find("print low resolution: allowed"), std::string::npos) << reshown;
  EXPECT_NE(reshown.find("extract for any purpose: not allowed"), std::string::npos) << reshown;
}

TEST_F(StdSecurity, TheSecurityCommandChoosesAMethodWithCtrlAndElseTheRemembered) {
  QVDoc vdoc = Open("plain.pdf", qvtools_test::PagesFile(1));
  ASSERT_NE(vdoc, nullptr);
  PDDoc doc = QVDocGetPDDoc(vdoc);
  auto withUser = [](QVStdSecurityData *d) -> QSBool {
    std::snprintf(d->userPassword, sizeof d->userPassword, "u");
    d->userPasswordSet = d->userPasswordChanged = 1;
    return 1;
  };

  // Cancelling leaves the present security (none).
  gSettings = [](QVStdSecurityData *) -> QSBool { return 0; };
  QVDocChangeSecurity(vdoc);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), PDNoCryptHandler);

  // Ctrl: the chosen method; none stops there.
  fake.answers["Sys.GetModifiers"] = QVModCtrl;
  // -1 is the choice of no method. The settings lambda would accept now, so an unchanged handler
  // shows that the command stopped before its password took effect.
  gChosen = -1;
  gSettings = withUser;
  QVDocChangeSecurity(vdoc);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), PDNoCryptHandler);
  gChosen = (QSInt16)QSAtom_Standard;
  QVDocChangeSecurity(vdoc);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), QSAtom_Standard);
  PDPerms info = 0;
  PDDocGetNewSecurityInfo(doc, &info);
  // Opening is granted, changing security is not: a user password was typed but no owner password.
  // The earlier test, which types both, gets 3.
  EXPECT_EQ(info & 3, 1u);
  EXPECT_EQ(QVSecurityGetDefaultMethod(), QSAtom_Standard);

  // Without Ctrl and without a method: the remembered one.
  PDDocSetNewCryptHandler(doc, PDNoCryptHandler);
  fake.answers["Sys.GetModifiers"] = 0;
  QVDocChangeSecurity(vdoc);
  EXPECT_EQ(PDDocGetNewCryptHandler(doc), QSAtom_Standard);
}

TEST_F(StdSecurity, TheOpenPermissionIsServedInTheViewerTable) {
  HFT table = HFTFindByName(QSAtomFromString("QuilView"), QVViewerTableVersion);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[QVSecurityRequestOpenPermissionSEL], (void *)QVSecurityRequestOpenPermission);
}

}  // namespace
