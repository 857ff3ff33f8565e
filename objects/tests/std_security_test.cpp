// Encrypted documents in the object layer: object keys, strings and stream
// data decrypted on reading and encrypted on writing, crypt streams, and the
// standard handler's password checks. Expected keys and entries were
// computed independently with MD5 and RC4 from Python's standard library.
#include <cstring>

#include "lym_security.h"
#include "lym_write.h"
#include "obj_test_util.h"
#include "qs_test_digest.h"

using namespace objtest;

namespace {

std::string Hex(const std::string &bytes) {
  static const char *d = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up give an index of 8 to 15 and not a
  // negative one.
  for (unsigned char c : bytes) out += {d[c >> 4], d[c & 15]};
  return out;
}

std::string Unhex(const std::string &hex) {
  std::string out;
  // Takes two digits at a time; the bound i + 1 drops a lone last digit, and std::stoul throws if
  // a pair does not start with a hex digit.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoul(hex.substr(i, 2), nullptr, 16);
  return out;
}

const unsigned char *U8(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

// RC4 is its own inverse, so this one helper both makes the encrypted input and the expected
// ciphertext. It uses the whole key, however long.
std::string Rc4(const std::string &key, const std::string &data) {
  std::string out(data.size(), '\0');
  LymCryptBytes(U8(data), (QSInt32)data.size(), reinterpret_cast<unsigned char *>(out.data()), U8(key),
                (QSInt32)key.size());
  return out;
}

// Returns the key as a string of exactly n bytes. When the call raises, n stays 0 and the result
// is empty, just as for an object without a key, so a caller that must tell the two apart has to
// pass err.
std::string ObjKey(LymDoc doc, LymObj obj, QSInt32 room = LymObjKeyMax, QSErrorCode *err = nullptr) {
  unsigned char key[32] = {};
  QSInt32 n = 0;
  QSErrorCode e = QSTry([&] { n = LymObjGetCryptKey(doc, obj, nullptr, key, room, 0); });
  if (err) *err = e;
  return std::string(reinterpret_cast<char *>(key), (size_t)n);
}

const std::string kDocKey = Unhex("0102030405");

// Object 12 gen 0, object 7 gen 2 with a direct dictionary inside, and a
// string that nothing holds.
TEST(CryptKeys, ObjectKeysComeFromTheDocumentKeyNumberAndGeneration) {
  PdfBuilder b;
  b.Add(7, "<< /A << /S (x) >> >>", 2).Add(12, "(s)");
  FileDoc f(b);
  LymDocReplaceCryptKey(f.doc, 1, U8(kDocKey), 5);
  // The object key is 5 bytes longer than the 5-byte document key: 10 bytes, or 20 hex digits.
  EXPECT_EQ(Hex(ObjKey(f.doc, f.Ref(12))), "1e30c88e24471b281f19");
  // The inner dictionary is direct and has no number of its own, so its key comes from the object
  // that holds it, number 7 generation 2.
  LymObj inner = LymDictGetValue(f.Ref(7, 2), A("A"));
  EXPECT_EQ(Hex(ObjKey(f.doc, inner)), "b04debaa66f62a050687");
  QSErrorCode err = 0;
  // Room for 8 bytes is too little for the 10-byte key, which raises an error and does not give a
  // shortened key.
  ObjKey(f.doc, f.Ref(12), 8, &err);
  EXPECT_EQ(err, LymErrCipher);
  // A string outside any indirect object has no number to derive a key from, so its key is empty.
  LymObj loose = LymStringNew(f.doc, 0, "x", 1);
  EXPECT_EQ(ObjKey(f.doc, loose), "");
  // Method 0: every object uses the document key itself.
  LymDocReplaceCryptKey(f.doc, 0, U8(kDocKey), 5);
  EXPECT_EQ(ObjKey(f.doc, f.Ref(12)), kDocKey);
  // Longer keys count by their first 5 bytes.
  std::string longKey = kDocKey + "\x09\x09\x09";
  LymDocReplaceCryptKey(f.doc, 1, U8(longKey), 8);
  EXPECT_EQ(Hex(ObjKey(f.doc, f.Ref(12))), "1e30c88e24471b281f19");
  // A null key of length 0 takes the document key away, and objects then have no key either.
  LymDocReplaceCryptKey(f.doc, 1, nullptr, 0);
  EXPECT_EQ(ObjKey(f.doc, f.Ref(12)), "");
}

// Hashes the document key, three bytes of object number and two of generation, low byte first, and
// keeps 5 + 5 = 10 bytes of the digest. Only the low byte of each number is filled in, so this
// holds for numbers and generations up to 255.
std::string KeyOf(int number, int gen) {
  // Object keys of this document are checked above; here they only need
  // to agree with what the file was encrypted with.
  return qstest::Md5(kDocKey + std::string{(char)number, 0, 0, (char)gen, 0}).substr(0, 10);
}

const std::string kPlainString = "a (secret) string\n";
// The explicit length keeps the zero byte in the middle, which would otherwise end the string. The
// text has 29 bytes, and the 30th is the literal's own closing zero, so a larger count would read
// past the literal.
const std::string kPlainData = std::string("stream data \0\xff with any bytes", 30);

// Object 3: a string; 4: a stream; 5: the encryption dictionary.
PdfBuilder EncryptedFile() {
  PdfBuilder b;
  // Written as a hex string because ciphertext may contain parentheses or backslashes, which would
  // need escaping in a literal string.
  b.Add(3, "<" + Hex(Rc4(KeyOf(3, 0), kPlainString)) + ">");
  // RC4 does not change the length, so the plain size also serves as /Length of the encrypted
  // data.
  b.Add(4, "<< /Length " + std::to_string(kPlainData.size()) + " >>\nstream\n" + Rc4(KeyOf(4, 0), kPlainData) +
               "\nendstream");
  // These entries are left in plain form, unlike objects 3 and 4, so a reader that decrypted them
  // would return garbage.
  b.Add(5, "<< /Filter /Standard /O <0011> /U (uu) >>");
  return b;
}

// In this document mode 0 gives the bytes as stored, and modes 1 and 2 give them decrypted. The
// stream has no filter, so 1 and 2 agree here.
std::string StreamText(LymObj stream, QSInt32 mode) {
  QSStream s = LymStreamOpenData(stream, mode);
  std::string out = ReadAll(s);
  QSStreamClose(s);
  return out;
}

TEST(CryptKeys, StringsAndStreamDataReadDecryptedButNotTheEncryptionDictionary) {
  PdfBuilder b = EncryptedFile();
  FileDoc f(b);
  // Loaded before the key is known: read again once it is.
  EXPECT_EQ(Bytes(f.Ref(3)), Rc4(KeyOf(3, 0), kPlainString));
  // The dictionary is named before the key is set, so that its strings are already known as exempt
  // when decryption starts.
  LymDocSetEncrypt(f.doc, f.Ref(5));
  LymDocSetCryptKey(f.doc, 1, U8(kDocKey), 5);
  EXPECT_EQ(Bytes(f.Ref(3)), kPlainString);
  EXPECT_EQ(StreamText(f.Ref(4), 1), kPlainData);
  EXPECT_EQ(StreamText(f.Ref(4), 2), kPlainData);
  EXPECT_EQ(StreamText(f.Ref(4), 0), Rc4(KeyOf(4, 0), kPlainData));
  EXPECT_EQ(Bytes(LymDictGetValue(f.Ref(5), A("O"))), std::string("\x00\x11", 2));
  EXPECT_EQ(Bytes(LymDictGetValue(f.Ref(5), A("U"))), "uu");
}

// A write stream into a string.
struct StringSink {
  // Has to stay the first member: its address goes to QSStreamInitPriv, while the callbacks cast
  // s->priv straight to StringSink.
  QSStreamPrivHead h;
  std::string *out;
  unsigned char buf[64];
};
// Takes the byte that no longer fits: moves the buffered bytes to the string, starts the buffer
// again and stores c as its first byte.
QSInt32 QSCALL StringSinkPut(QSInt32 c, QSStream s) {
  auto *p = static_cast<StringSink *>(s->priv);
  p->out->append(reinterpret_cast<char *>(s->base), (size_t)(s->cur - s->base));
  s->cur = s->base;
  // One less than the buffer size, 63 of 64, because c takes a place right away.
  s->avail = (QSInt16)(sizeof p->buf - 1);
  *s->cur++ = (unsigned char)c;
  // The mask keeps the result between 0 and 255, so a byte of 0xFF cannot be taken for a negative
  // error value.
  return c & 0xFF;
}
QSInt32 QSCALL StringSinkTell(QSStream s) {
  auto *p = static_cast<StringSink *>(s->priv);
  // Counts flushed and still buffered bytes together: with 64 in the string and 6 in the buffer
  // the position is 70.
  return (QSInt32)(p->out->size() + (size_t)(s->cur - s->base));
}
const QSStreamProcs kStringSinkProcs = {StringSinkPut, nullptr, nullptr, nullptr, nullptr, StringSinkTell};
QSStream OpenSink(std::string *out) {
  auto *p = static_cast<StringSink *>(QSMemCallocChecked(1, sizeof(StringSink)));
  // The string is borrowed and must outlive the stream, since buffered bytes are appended to it
  // later.
  p->out = out;
  QSStream s = QSStreamInitPriv(&p->h, &kStringSinkProcs, nullptr);
  s->base = s->cur = p->buf;
  s->avail = (QSInt16)sizeof p->buf;
  return s;
}

// The text of an indirect object as the writer puts it, without its
// "N G obj" line and "endobj".
std::string WrittenBody(LymObj obj) {
  std::string out;
  QSStream s = OpenSink(&out);
  EXPECT_EQ(QSTry([&] { LymObjWriteFile(obj, s); }), 0u);
  // Closed before out is read, because up to 64 bytes can still be waiting in the sink's buffer.
  QSStreamClose(s);
  size_t from = out.find("obj") + 3;
  // Searched from the end, so that an "endobj" inside stream data would not cut the body short.
  size_t to = out.rfind("endobj");
  return out.substr(from, to - from);
}

// Each case reads a document under the old key, writes its objects, builds a second document from
// the written text and reads that with the key the writer should have used. An empty readKey
// stands for output that needs no key.
TEST(CryptKeys, WriterEncryptsWithTheObjectKeyAndWithTheNewKeyWhileTheEncryptionChanges) {
  const std::string newKey = Unhex("a1b2c3d4e5");
  struct Case {
    const char *what;
    bool change;
    std::string readKey;  // what the written text must be read back with
  } cases[] = {{"same key", false, kDocKey}, {"new key", true, newKey}, {"no encryption", true, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b = EncryptedFile();
    FileDoc f(b);
    LymDocSetEncrypt(f.doc, f.Ref(5));
    LymDocSetCryptKey(f.doc, 1, U8(kDocKey), 5);
    if (c.change) {
      LymDocSetNewCryptKey(f.doc, U8(c.readKey), (QSInt32)c.readKey.size());
      LymDocSetEncryptionChange(f.doc, 1);
    }
    PdfBuilder back;
    // The numbers 3, 4 and 5 must be kept, since the object keys depend on them; under other
    // numbers the text would not decrypt.
    back.Add(3, WrittenBody(f.Ref(3))).Add(4, WrittenBody(f.Ref(4))).Add(5, WrittenBody(f.Ref(5)));
    LymDocSetEncryptionChange(f.doc, 0);
    FileDoc g(back);
    LymDocSetEncrypt(g.doc, g.Ref(5));
    if (!c.readKey.empty()) {
      // Reading without the key must fail to give the plain text; otherwise a writer that skipped
      // encryption could go unnoticed.
      EXPECT_NE(Bytes(g.Ref(3)), kPlainString);
      LymDocSetCryptKey(g.doc, 1, U8(c.readKey), 5);
    }
    EXPECT_EQ(Bytes(g.Ref(3)), kPlainString);
    EXPECT_EQ(StreamText(g.Ref(4), 1), kPlainData);
    EXPECT_EQ(Bytes(LymDictGetValue(g.Ref(5), A("O"))), std::string("\x00\x11", 2));
  }
}

TEST(CryptStreams, ReadInChunksStopAtTheLengthAndWriteThrough) {
  std::string data(10000, '\0');
  // Adding i / 256 shifts each block of 256 bytes against the one before (byte 0 is 0, byte 256 is
  // 1), so a chunk read twice or left out shows up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * 7 + i / 256);
  std::string cipher = Rc4(kDocKey, data);
  for (QSInt32 length : {0, 1, 4096, 10000}) {
    SCOPED_TRACE(length);
    // The four extra bytes lie beyond the largest length, so even the 10000-byte case shows that
    // reading stops at the length and not at the end of the source.
    QSStream s = LymCryptStreamOpenRead(MemStream(cipher + "tail"), length, U8(kDocKey), 5);
    EXPECT_EQ(ReadAll(s), data.substr(0, (size_t)length));
    QSStreamClose(s);
  }
  std::string out;
  QSStream w = LymCryptStreamOpenWrite(OpenSink(&out), U8(kDocKey), 5);
  EXPECT_EQ(QSStreamWrite(data.data(), 1, (QSInt32)data.size(), w), (QSInt32)data.size());
  // Only the outer stream is closed, so this close also has to bring the last bytes through the
  // sink into out.
  QSStreamClose(w);
  EXPECT_EQ(out, cipher);
  // The data operations use at most 5 key bytes, CryptBytes all of them.
  std::string longKey = kDocKey + "\x77\x66\x55\x44\x33";
  std::string enc(data.size(), '\0');
  LymEncryptData(U8(data), 100, reinterpret_cast<unsigned char *>(enc.data()), U8(longKey), 10);
  // The 10-byte key begins with kDocKey, so using just its first 5 bytes gives the same ciphertext
  // as before.
  EXPECT_EQ(enc.substr(0, 100), cipher.substr(0, 100));
  EXPECT_NE(Rc4(longKey, data.substr(0, 100)), cipher.substr(0, 100));
}

// A document with a file identifier and an encryption dictionary.
struct SecurityDoc {
  LymDoc doc = LymDocNew(0);
  LymObj dict;
  explicit SecurityDoc(const std::string &id) {
    // The same bytes serve as both parts of the identifier; an empty id leaves the document
    // without one.
    if (!id.empty()) LymDocSetID(doc, id.data(), id.data(), (QSInt32)id.size(), (QSInt32)id.size());
    dict = LymDictNew(doc, 1, 6);
  }
  ~SecurityDoc() { LymDocDestroy(doc); }
  void Int(const char *key, QSInt32 v) { LymDictPutValue(dict, A(key), LymIntegerNew(doc, 0, v)); }
  void Str(const char *key, const std::string &v) { LymDictPutString(dict, key, v.data(), (QSInt32)v.size()); }
};

// Frees the security data at the end of the scope. It must not be copied, as both copies would
// free the same pointer.
struct Data {
  LymStdSecurityData *d;
  explicit Data(LymStdSecurityData *data) : d(data) {}
  ~Data() { LymStdSecurityDataFree(d); }
};

// Shows the first 5 bytes of the key, as 10 hex digits.
std::string KeyText(const LymStdSecurityData *d) { return Hex(std::string((const char *)d->documentKey, 5)); }

TEST(StdSecurity, Revision2PasswordsGrantTheirRightsAndTheDocumentKey) {
  struct Case {
    const char *what;
    std::string id, o, u, key;
    const char *user;
    QSUns16 userSet;
  } cases[] = {
      {"user password, with identifier", std::string(16, '\0'),
       "94e8094419662a774442fb072e3d9f19e9d130ec09a4d0061e78fe920f7ab62f",
       "e27c6f3f9756c9e7e75c5cf703f477d9793fcc113f979355a879ed8c0dc17f0b", "4af232675c", "user", 1},
      {"empty user password, no identifier", "", "c92c355d22ea57a60b434df67e3255af3cb1f67a2393d9ce269240960008e765",
       "c215514d10f7bf087637c909fc9b27c91f6edb6e5a84147223e772571959b033", "3f90dd73ba", "", 0},
  };
  // Fills in the identifier 00 01 up to 0f; only the first case has room for it, the second keeps
  // an empty one.
  for (size_t i = 0; i < 16; ++i) cases[0].id[i] = (char)i;
  // The cast binds before the mask: -64 is 0xFFFFFFC0, and clearing bit 0x8000 leaves 0xFFFF7FC0.
  // The checks below add the bits for the kind of access granted.
  const QSUns32 perms = (QSUns32)-64 & ~0x8000u;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SecurityDoc sd(c.id);
    sd.Int("R", 2);
    sd.Int("P", -64);
    sd.Str("O", Unhex(c.o));
    sd.Str("U", Unhex(c.u));
    Data data(LymStdSecurityDataNew(sd.doc, sd.dict));
    LymStdSecurityData *d = data.d;
    EXPECT_EQ(d->size, 528u);
    EXPECT_EQ(d->scheme, LymStdSchemeRevision2);
    EXPECT_EQ(d->userPasswordSet, c.userSet);
    EXPECT_EQ(d->ownerPasswordSet, 1);
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, c.user, 1), 1u | perms);
    EXPECT_EQ(KeyText(d), c.key);
    // A wrong password grants nothing and leaves the key that matched.
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, "wrong", 1), 0u);
    EXPECT_EQ(KeyText(d), c.key);
    // The user password is not the owner password.
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, c.user, 2), 0u);
    // The owner password is accepted in mode 1 too and then sets all the low 16 bits, whereas mode
    // 2 adds just the value 2 to the permissions.
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, "owner", 1), 0xFFFFu | perms);
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, "owner", 2), 2u | perms);
    EXPECT_EQ(KeyText(d), c.key);
  }
}

TEST(StdSecurity, OnlyTheFirst32BytesOfAPasswordCount) {
  SecurityDoc sd("");
  sd.Int("R", 2);
  sd.Int("P", -4);
  sd.Str("O", Unhex("685a8698a792e7f7c92e66436cb65f51bf24e4a8fff3be32294b4c941077291a"));
  sd.Str("U", Unhex("d79f5848d77756930f42f87e3aa76aeaa455bb88c1bb75e0eb803d92d0d716a2"));
  Data data(LymStdSecurityDataNew(sd.doc, sd.dict));
  const QSUns32 perms = (QSUns32)-4 & ~0x8000u;
  // The first 32 characters end at "F", so " and more" is ignored. The next check leaves out that
  // 32nd character and is refused.
  EXPECT_EQ(LymStdSecurityCheck(data.d, sd.doc, "0123456789abcdef0123456789ABCDEF and more", 2), 2u | perms);
  EXPECT_EQ(LymStdSecurityCheck(data.d, sd.doc, "0123456789abcdef0123456789ABCDE", 2), 0u);
  // A null password counts as the empty one, which is the user password here.
  EXPECT_EQ(LymStdSecurityCheck(data.d, sd.doc, nullptr, 1), 1u | perms);
  EXPECT_EQ(KeyText(data.d), "9f46ef63d4");
}

TEST(StdSecurity, ProgramSchemeChecksPasswordsAndThePermissionBlock) {
  const std::string user = Unhex("661c77cbecf19fea9e78ffa98833fb343c104176a1108cb51438546b194ed72c");
  const std::string owner = Unhex("0f4663467501743c87ce1fc2980f56a5c8a71d3164ac22cb559174334a36cb02");
  // Both rounds describe the same passwords and permissions, once with an integer Perms and once
  // with an 8-byte block, so the expected results are shared.
  for (int scheme = 0; scheme < 2; ++scheme) {
    SCOPED_TRACE(scheme);
    SecurityDoc sd("");
    sd.Int("R", scheme ? -4 : 1);
    sd.Str("User", user);
    sd.Str("Owner", owner);
    if (scheme == 0)
      sd.Int("Perms", -1791402870);
    else
      sd.Str("Perms", Unhex("8da268c6667b15ab"));
    Data data(LymStdSecurityDataNew(sd.doc, sd.dict));
    LymStdSecurityData *d = data.d;
    EXPECT_EQ(d->scheme, scheme ? LymStdSchemeBlockPerms : LymStdSchemeIntegerPerms);
    EXPECT_EQ(d->userPasswordSet, 0);
    EXPECT_EQ(d->ownerPasswordSet, 1);
    // The raw value 0xFFC4 loses bit 0x8000 and becomes 0x7FC4; user access adds 1.
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, nullptr, 1), 1u | 0x7FC4u);
    EXPECT_EQ(d->rawPermissions, 0xFFC4u);
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, "boss", 1), 0xFFFFu);
    EXPECT_EQ(KeyText(d), "d41d8cd98f");
    EXPECT_EQ(LymStdSecurityCheck(d, sd.doc, "nobody", 2), 0u);
    // The block made from an integer Perms reads back as the same value.
    EXPECT_EQ(Hex(std::string((const char *)d->permissionBlock, 8)), "8da268c6667b15ab");
  }
}

TEST(StdSecurity, DictionariesItCannotUseAreRefused) {
  struct Case {
    const char *what;
    std::function<void(SecurityDoc &)> fill;
  } cases[] = {
      {"revision 3", [](SecurityDoc &s) { s.Int("R", 3); }},
      {"no revision", [](SecurityDoc &s) { s.Int("P", -4); }},
      {"revision as a string", [](SecurityDoc &s) { s.Str("R", "2"); }},
      {"7-byte Perms",
       [](SecurityDoc &s) {
         s.Int("R", 1);
         s.Str("Perms", "1234567");
       }},
      {"Perms block with a bad checksum",
       [](SecurityDoc &s) {
         s.Int("R", 1);
         s.Str("User", Unhex("661c77cbecf19fea9e78ffa98833fb343c104176a1108cb51438546b194ed72c"));
         // Differs from the block accepted in the test above in its last byte alone, ac for ab.
         s.Str("Perms", Unhex("8da268c6667b15ac"));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SecurityDoc sd("");
    c.fill(sd);
    // Should a dictionary be accepted by mistake, the data are freed at once and the check fails
    // without a leak.
    EXPECT_EQ(Raised([&] { LymStdSecurityDataFree(LymStdSecurityDataNew(sd.doc, sd.dict)); }), LymErrBadSecurity);
  }
}

TEST(StdSecurity, FreshDataHaveEmptyPasswordsAndTheOwnerEntryOfThem) {
  // With neither a document nor a dictionary to read, the data start from defaults: revision 2 and
  // permissions with just the two lowest of 16 bits clear.
  Data data(LymStdSecurityDataNew(nullptr, LymObjGetNull()));
  EXPECT_EQ(data.d->scheme, LymStdSchemeRevision2);
  EXPECT_EQ(data.d->rawPermissions, 0xFFFCu);
  EXPECT_EQ(Hex(std::string((const char *)data.d->ownerEntry, 32)),
            "2055c756c72e1ad702608e8196acad447ad32d17cff583235f6dd15fed7dab67");
}

}  // namespace
