/*
 * Checks an RC4 cipher kit against known key streams, texts and error codes. Rc4Kit owns one
 * algorithm object and one key object, and Rc4 wraps a whole run for tests that need just the
 * output. Key and algorithm information must be set before init, and init walks a chooser list to
 * find a method that fits. Updates then continue one key stream until final ends the run. The
 * CipherChooser fixture swaps in a stub method, steered by global statuses, to show how that walk
 * and the status mapping behave.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cipher_priv.h"
#include "lym_cipher.h"
#include "qs_mem.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads two digits per byte, so "0102030405" becomes five bytes. The condition i + 1 < size drops
// an odd last digit, and std::stoul throws if a pair does not start with a hex digit.
Bytes FromHex(const std::string &hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((unsigned char)std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The terminating zero is left out: "Key" gives the three bytes 4B 65 79.
Bytes FromText(const char *text) { return Bytes(text, text + std::strlen(text)); }

// An algorithm object set to RC4 and a key object holding the given bytes.
struct Rc4Kit {
  CryptAlgorithm *alg = nullptr;
  CryptKeyObject *key = nullptr;

  // The checks are EXPECT rather than ASSERT because ASSERT returns from the function, which a
  // constructor cannot do. Setting the key information is expected to succeed for unusual lengths
  // too; the length is judged at init.
  explicit Rc4Kit(const Bytes &keyBytes) {
    EXPECT_EQ(CryptKeyCreate(&key), CryptOK);
    // CryptItem wants a non-const pointer, hence the cast. The key object copies the bytes, so
    // keyBytes need not outlive the constructor.
    CryptItem item{const_cast<unsigned char *>(keyBytes.data()), (QSUns32)keyBytes.size()};
    EXPECT_EQ(CryptKeySetInfo(key, CryptKeyInfoItem, &item), CryptOK);
    EXPECT_EQ(CryptAlgCreate(&alg), CryptOK);
    EXPECT_EQ(CryptAlgSetInfo(alg, CryptAlgInfoRC4, nullptr), CryptOK);
  }
  ~Rc4Kit() {
    CryptAlgDestroy(&alg);
    CryptKeyDestroy(&key);
  }
  // A copy would hold the same two handles, and both destructors would then destroy them.
  Rc4Kit(const Rc4Kit &) = delete;
  Rc4Kit &operator=(const Rc4Kit &) = delete;

  QSInt32 Init() { return CryptEncryptInit(alg, key, CryptProgramChooser, nullptr); }
  QSInt32 Update(Bytes &out, const Bytes &in) {
    // The preset 0xFFFF matches no input size used here, so an update that succeeds without
    // storing a length fails the comparison below.
    QSUns32 outLength = 0xFFFF;
    QSInt32 status = CryptEncryptUpdate(alg, out.data(), &outLength, (QSUns32)out.size(), in.data(), (QSUns32)in.size(),
                                        nullptr, nullptr);
    if (status == CryptOK) {
      EXPECT_EQ(outLength, in.size());
    }
    return status;
  }
  // RC4 gives out one byte per input byte and holds nothing back, so final needs no buffer and
  // must report zero bytes.
  QSInt32 Final() {
    QSUns32 outLength = 0xFFFF;
    QSInt32 status = CryptEncryptFinal(alg, nullptr, &outLength, 0, nullptr, nullptr);
    if (status == CryptOK) {
      EXPECT_EQ(outLength, 0u);
    }
    return status;
  }
};

// One whole run: init, one update, final.
Bytes Rc4(const Bytes &key, const Bytes &in) {
  Rc4Kit kit(key);
  Bytes out(in.size());
  EXPECT_EQ(kit.Init(), CryptOK);
  EXPECT_EQ(kit.Update(out, in), CryptOK);
  EXPECT_EQ(kit.Final(), CryptOK);
  return out;
}

// The key and the expected 16 bytes are hex text; offset counts bytes from the start of the key
// stream.
struct StreamCase {
  const char *key;
  size_t offset;
  const char *stream;
};

// Key streams of 40-bit and 128-bit keys at offsets through the first 4 KB.
const StreamCase kKeyStreams[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c93"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "5248c4959014126a6e8a84f11d1a9e1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "065902e4b620f6cc36c8589f66432f2b"},
    {"0102030405060708090a0b0c0d0e0f10", 496, "b6d1e6c4a5e4771cad79538df295fb11"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a36a4c301ae8ac13610ccbc12256cacc"},
};

}  // namespace

TEST(RC4, KeyStreamsMatchPublishedValues) {
  for (const StreamCase &c : kKeyStreams) {
    SCOPED_TRACE(std::string(c.key) + " @" + std::to_string(c.offset));
    // RC4 XORs its key stream onto the input, so zero input yields the bare key stream. For offset
    // 4096 the run covers 4112 bytes and the last 16 are compared.
    Bytes stream = Rc4(FromHex(c.key), Bytes(c.offset + 16, 0));
    EXPECT_EQ(Bytes(stream.begin() + (long)c.offset, stream.end()), FromHex(c.stream));
  }
}

TEST(RC4, UpdatesContinueTheKeyStreamAcrossCalls) {
  const Bytes key = FromHex("0102030405060708090a0b0c0d0e0f10");
  const Bytes whole = Rc4(key, Bytes(4112, 0));
  Rc4Kit kit(key);
  ASSERT_EQ(kit.Init(), CryptOK);
  Bytes pieced;
  // The sizes add up to 4112, the length of the whole run. The pieces end at 1, 16, 16, 240, 256,
  // 3256 and 4112, so the zero-length update sits in mid-stream and must not move the position.
  const size_t sizes[] = {1, 15, 0, 224, 16, 3000, 856};
  for (size_t n : sizes) {
    Bytes out(n);
    ASSERT_EQ(kit.Update(out, Bytes(n, 0)), CryptOK);
    pieced.insert(pieced.end(), out.begin(), out.end());
  }
  EXPECT_EQ(pieced, whole);
}

TEST(RC4, EncryptsClassicTextsAndDecryptsThemBack) {
  struct Case {
    const char *key;
    const char *text;
    const char *cipher;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const Bytes key = FromText(c.key);
    const Bytes cipher = Rc4(key, FromText(c.text));
    EXPECT_EQ(cipher, FromHex(c.cipher));
    // Running the encryption again over the result gives the text back.
    EXPECT_EQ(Rc4(key, cipher), FromText(c.text));

    // So do the decryption entry points, in place.
    Rc4Kit kit(key);
    // Input and output are the same buffer below, so each byte must be read before its place is
    // overwritten.
    Bytes buf = cipher;
    QSUns32 outLength = 0;
    ASSERT_EQ(CryptDecryptInit(kit.alg, kit.key, CryptProgramChooser, nullptr), CryptOK);
    ASSERT_EQ(CryptDecryptUpdate(kit.alg, buf.data(), &outLength, (QSUns32)buf.size(), buf.data(), (QSUns32)buf.size(),
                                 nullptr, nullptr),
              CryptOK);
    EXPECT_EQ(CryptDecryptFinal(kit.alg, nullptr, &outLength, 0, nullptr, nullptr), CryptOK);
    EXPECT_EQ(buf, FromText(c.text));
  }
}

TEST(RC4, AcceptsKeysOfOneTo256BytesOnly) {
  struct Case {
    size_t length;
    // The limits are tested from both sides: 1 and 256 work, 0 and 257 are refused.
    QSInt32 status;
  } cases[] = {{0, CryptErrBadKeyLength}, {1, CryptOK}, {256, CryptOK}, {257, CryptErrBadKeyLength}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    // Even a key of 0 or 257 bytes passes the constructor's checks, so the refusal has to come
    // from Init.
    Rc4Kit kit(Bytes(c.length, 0x42));
    EXPECT_EQ(kit.Init(), c.status);
    Bytes out(4);
    // After a refused init the update answers CryptErrNotInitialised, not the key length error
    // again.
    EXPECT_EQ(kit.Update(out, Bytes(4, 0)), c.status == CryptOK ? CryptOK : CryptErrNotInitialised);
  }
}

TEST(RC4, KeyOf256BytesUsesEveryByte) {
  // A 16-byte key repeated to 256 bytes schedules exactly like the 16-byte key.
  const Bytes shortKey = FromHex("0102030405060708090a0b0c0d0e0f10");
  Bytes longKey;
  for (int k = 0; k < 16; ++k) longKey.insert(longKey.end(), shortKey.begin(), shortKey.end());
  EXPECT_EQ(Rc4(longKey, Bytes(16, 0)), FromHex("9ac7cc9a609d1ef7b2932899cde41b97"));
  const Bytes stream = Rc4(shortKey, Bytes(1024, 0));
  EXPECT_EQ(Rc4(longKey, Bytes(1024, 0)), stream);
  // Byte 255 goes into just the last of the 256 key schedule steps, so a schedule that stopped
  // short of it would miss this change. The changed step leaves nearly the whole table alike,
  // which is why 1024 bytes are compared and not just a few.
  longKey[255] ^= 1;
  EXPECT_NE(Rc4(longKey, Bytes(1024, 0)), stream);
}

TEST(RC4, UpdateWithTooLittleRoomLeavesOutputUntouched) {
  Rc4Kit kit(FromText("Key"));
  ASSERT_EQ(kit.Init(), CryptOK);
  unsigned char out[5] = {1, 2, 3, 4, 5};
  QSUns32 outLength = 77;
  const unsigned char in[5] = {0};
  // The buffer really holds five bytes but the call is told four, so a stray write would land in
  // out and show up in the next check.
  EXPECT_EQ(CryptEncryptUpdate(kit.alg, out, &outLength, 4, in, 5, nullptr, nullptr), CryptErrOutputTooSmall);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 4, 5}));
  // The key stream did not move: the first byte is still the first.
  Bytes one(1);
  EXPECT_EQ(kit.Update(one, Bytes{'P'}), CryptOK);
  // The first key stream byte for "Key" is EB, and 'P' is 50, so 50 XOR EB gives BB. Any other
  // position in the stream would be unlikely to give that byte.
  EXPECT_EQ(one[0], 0xBB);
}

TEST(RC4, FinalEndsTheRunUntilTheNextInit) {
  Rc4Kit kit(FromText("Key"));
  ASSERT_EQ(kit.Init(), CryptOK);
  ASSERT_EQ(kit.Final(), CryptOK);
  Bytes out(1);
  // A run that was ended answers CryptErrNotKeyed, while one that was never started answers
  // CryptErrNotInitialised. Callers can tell the two states apart.
  EXPECT_EQ(kit.Update(out, Bytes{'P'}), CryptErrNotKeyed);
  EXPECT_EQ(kit.Final(), CryptErrNotKeyed);
  // A new init starts the key stream from the beginning.
  ASSERT_EQ(kit.Init(), CryptOK);
  EXPECT_EQ(kit.Update(out, Bytes{'P'}), CryptOK);
  EXPECT_EQ(out[0], 0xBB);
}

TEST(CipherKit, RefusesInformationSetTwice) {
  Rc4Kit kit(FromText("Key"));
  // The refusal does not depend on the value: setting the same RC4 information again is an error
  // as well.
  EXPECT_EQ(CryptAlgSetInfo(kit.alg, CryptAlgInfoRC4, nullptr), CryptErrAlgInfoAlreadySet);
  CryptItem item{(unsigned char *)"Other", 5};
  EXPECT_EQ(CryptKeySetInfo(kit.key, CryptKeyInfoItem, &item), CryptErrKeyInfoAlreadySet);
  EXPECT_EQ(Rc4(FromText("Key"), FromText("Plaintext")), FromHex("bbf316e8d940af0ad3"));
}

TEST(CipherKit, DestroyNullsThePointerAndRefusesStaleHandles) {
  CryptAlgorithm *alg = nullptr;
  ASSERT_EQ(CryptAlgCreate(&alg), CryptOK);
  // A second copy of the handle, which the destroy call cannot null because it sees just the
  // address of alg.
  CryptAlgorithm *stale = alg;
  EXPECT_EQ(CryptAlgDestroy(&alg), CryptOK);
  EXPECT_EQ(alg, nullptr);
  EXPECT_EQ(CryptAlgDestroy(&alg), CryptErrBadAlgObject);
  // The stale handle is refused, yet the caller's pointer is still set to null.
  EXPECT_EQ(CryptAlgDestroy(&stale), CryptErrBadAlgObject);
  EXPECT_EQ(stale, nullptr);

  CryptKeyObject *key = nullptr;
  ASSERT_EQ(CryptKeyCreate(&key), CryptOK);
  CryptKeyObject *staleKey = key;
  EXPECT_EQ(CryptKeyDestroy(&key), CryptOK);
  EXPECT_EQ(key, nullptr);
  // Keys differ from algorithms here: destroying a null key pointer answers CryptOK, while a null
  // algorithm pointer answers CryptErrBadAlgObject.
  EXPECT_EQ(CryptKeyDestroy(&key), CryptOK);
  EXPECT_EQ(CryptKeyDestroy(&staleKey), CryptErrBadKeyObject);
  EXPECT_EQ(staleKey, nullptr);
}

TEST(CipherKit, ChecksHandlesAndStateBeforeWorking) {
  Rc4Kit kit(FromText("Key"));
  CryptAlgorithm *bare = nullptr;
  ASSERT_EQ(CryptAlgCreate(&bare), CryptOK);
  CryptKeyObject *empty = nullptr;
  ASSERT_EQ(CryptKeyCreate(&empty), CryptOK);
  unsigned char junk[64] = {0};
  auto *fakeAlg = reinterpret_cast<CryptAlgorithm *>(junk);
  auto *fakeKey = reinterpret_cast<CryptKeyObject *>(junk);
  // A genuine object of the wrong kind, so checking that the pointer leads to some kit object is
  // not enough.
  auto *keyAsAlg = reinterpret_cast<CryptAlgorithm *>(kit.key);
  unsigned char buf[4] = {0};
  QSUns32 len = 0;
  void *value = nullptr;

  // The calls run while the array is being filled, from top to bottom, and the loop afterwards
  // just compares. No row completes an init on kit.alg, so the "before init" rows find it without
  // one. The bad random object row shows that this check comes ahead of the init check, since
  // kit.alg would otherwise answer CryptErrNotInitialised.
  struct Case {
    const char *what;
    QSInt32 got;
    QSInt32 want;
  } cases[] = {
      {"init of no object", CryptEncryptInit(nullptr, kit.key, CryptProgramChooser, nullptr), CryptErrBadAlgObject},
      {"init of foreign memory", CryptEncryptInit(fakeAlg, kit.key, CryptProgramChooser, nullptr),
       CryptErrBadAlgObject},
      {"key passed as algorithm", CryptEncryptInit(keyAsAlg, kit.key, CryptProgramChooser, nullptr),
       CryptErrBadAlgObject},
      {"init with foreign key", CryptEncryptInit(kit.alg, fakeKey, CryptProgramChooser, nullptr), CryptErrBadKeyObject},
      {"init without algorithm information", CryptEncryptInit(bare, kit.key, CryptProgramChooser, nullptr),
       CryptErrNoAlgInfo},
      {"update before init", CryptEncryptUpdate(kit.alg, buf, &len, 4, buf, 4, nullptr, nullptr),
       CryptErrNotInitialised},
      {"final before init", CryptEncryptFinal(kit.alg, buf, &len, 4, nullptr, nullptr), CryptErrNotInitialised},
      {"update without algorithm information", CryptEncryptUpdate(bare, buf, &len, 4, buf, 4, nullptr, nullptr),
       CryptErrNoAlgInfo},
      {"bad random algorithm", CryptEncryptUpdate(kit.alg, buf, &len, 4, buf, 4, fakeAlg, nullptr),
       CryptErrBadRandomObject},
      {"init with a key without information", CryptEncryptInit(kit.alg, empty, CryptProgramChooser, nullptr),
       CryptErrNoKeyInfo},
      {"key getter as algorithm getter", CryptAlgSetInfo(bare, (CryptAlgInfoGetter)CryptKeyInfoItem, nullptr),
       CryptErrAlgInfoGetter},
      {"algorithm getter as key getter", CryptKeySetInfo(empty, (CryptKeyInfoGetter)CryptAlgInfoRC4, nullptr),
       CryptErrWrongKind},
      {"key item missing", CryptKeySetInfo(empty, CryptKeyInfoItem, nullptr), CryptErrBadKeyLength},
      {"set on foreign key", CryptKeySetInfo(fakeKey, CryptKeyInfoItem, nullptr), CryptErrBadKeyObject},
      {"algorithm information not set", CryptAlgGetInfo(&value, bare, CryptAlgInfoRC4), CryptErrNoAlgInfo},
      {"key information not set", CryptKeyGetInfo(&value, empty, CryptKeyInfoItem), CryptErrNoKeyInfo},
      {"algorithm information read", CryptAlgGetInfo(&value, kit.alg, CryptAlgInfoRC4), CryptOK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.want);
  }
  // The zeroed block stood in for objects in several calls; a changed byte would mean that a call
  // wrote to it before checking it.
  EXPECT_EQ(std::count(junk, junk + sizeof junk, 0), (std::ptrdiff_t)sizeof junk);
  CryptAlgDestroy(&bare);
  CryptKeyDestroy(&empty);
}

TEST(CipherKit, UpdateInTheOtherDirectionThanTheInitIsRefused) {
  Rc4Kit kit(FromText("Key"));
  ASSERT_EQ(kit.Init(), CryptOK);
  unsigned char buf[4] = {0};
  QSUns32 len = 0;
  // The direction belongs to the run: an encryption init does not count as an init for the
  // decryption calls.
  EXPECT_EQ(CryptDecryptUpdate(kit.alg, buf, &len, 4, buf, 4, nullptr, nullptr), CryptErrNotInitialised);
  EXPECT_EQ(CryptDecryptFinal(kit.alg, buf, &len, 4, nullptr, nullptr), CryptErrNotInitialised);
}

TEST(CipherKit, FailedInitLeavesNoUsableKeyStream) {
  Rc4Kit good(FromText("Key"));
  ASSERT_EQ(good.Init(), CryptOK);
  CryptKeyObject *tooLong = nullptr;
  ASSERT_EQ(CryptKeyCreate(&tooLong), CryptOK);
  Bytes longBytes(257, 1);
  CryptItem item{longBytes.data(), (QSUns32)longBytes.size()};
  ASSERT_EQ(CryptKeySetInfo(tooLong, CryptKeyInfoItem, &item), CryptOK);
  // The algorithm already had a working key stream. The 257-byte key is accepted by the key object
  // and refused here, and the update below shows that the earlier stream cannot be continued.
  EXPECT_EQ(CryptEncryptInit(good.alg, tooLong, CryptProgramChooser, nullptr), CryptErrBadKeyLength);
  Bytes out(1);
  EXPECT_EQ(good.Update(out, Bytes{'P'}), CryptErrNotInitialised);
  CryptKeyDestroy(&tooLong);
}

TEST(CipherKit, KeyObjectKeepsItsOwnCopyOfTheBytes) {
  Bytes keyBytes = FromText("Key");
  Rc4Kit kit(keyBytes);
  // Overwriting the caller's bytes would change the key if the object had kept a pointer to them.
  keyBytes.assign(keyBytes.size(), 0);
  void *value = nullptr;
  ASSERT_EQ(CryptKeyGetInfo(&value, kit.key, CryptKeyInfoItem), CryptOK);
  const CryptItem *item = static_cast<const CryptItem *>(value);
  ASSERT_NE(item, nullptr);
  // The getter hands back a CryptItem through the void pointer, holding the bytes as they were
  // when set.
  EXPECT_EQ(Bytes(item->data, item->data + item->len), FromText("Key"));
  ASSERT_EQ(kit.Init(), CryptOK);
  Bytes out(1);
  ASSERT_EQ(kit.Update(out, Bytes{'P'}), CryptOK);
  EXPECT_EQ(out[0], 0xBB);
}

namespace {

// A method whose set-up and update answer chosen statuses.
QSInt32 gSizeStatus = 0;
// Returned by StubUpdate, so a test can change the answer between updates without a new init.
QSInt32 gUpdateStatus = 0;
// Counts the calls of StubSize, which shows whether a chooser entry was tried at all.
int gSetUps = 0;

// Stores a size of 8 and returns gSizeStatus, which lets a test make set-up fail before StubInit
// has any part in it.
QSInt32 StubSize(QSUns32 *size, const void *) {
  ++gSetUps;
  *size = 8;
  return gSizeStatus;
}
QSInt32 StubInit(void *, const void *) { return 0; }
// Touches neither the output nor its length; the status is its whole effect.
QSInt32 StubUpdate(void *, unsigned char *, QSUns32 *, QSUns32, const unsigned char *, QSUns32) {
  return gUpdateStatus;
}
QSInt32 StubFinal(void *, unsigned char *, QSUns32 *, QSUns32) { return 0; }
// Output is as long as input, so the tests' four bytes of room are enough for four bytes of input.
QSUns32 StubOutputLength(void *, QSUns32 n) { return n; }
QSUns32 StubBlockSize(void *) { return 1; }
// The entries are positional and must keep the order of CryptMethod's members: size, init, update,
// final, output length, block size.
const CryptMethod kStub = {StubSize, StubInit, StubUpdate, StubFinal, StubOutputLength, StubBlockSize};

class CipherChooser : public ::testing::Test {
 protected:
  // The stub's globals outlive a test, so each one starts by clearing them. The two getters fill
  // in the information types that the chooser entries name. The algorithm getter answers 0 and the
  // key item getter something else.
  void SetUp() override {
    gSizeStatus = gUpdateStatus = 0;
    gSetUps = 0;
    ASSERT_EQ(CryptAlgInfoRC4(&rc4), 0);
    ASSERT_NE(CryptKeyInfoItem(&item), 0);
  }
  const CryptInfoType *rc4 = nullptr;
  const CryptInfoType *item = nullptr;
  Rc4Kit kit{FromText("Key")};
};

}  // namespace

TEST_F(CipherChooser, NoFittingEntryGives545) {
  // Right algorithm and key kind, wrong direction.
  const CryptChooserEntry decryptOnly = {rc4, CryptDirectionDecrypt, item, &kStub};
  // Right direction and key kind, but the key item type stands where the algorithm belongs.
  const CryptChooserEntry otherAlgorithm = {item, CryptDirectionEncrypt, item, &kStub};
  const CryptChooserEntry *const chooser[] = {&decryptOnly, &otherAlgorithm, nullptr};
  // A list holding nothing but its null terminator gives the same error as one without a match.
  const CryptChooserEntry *const empty[] = {nullptr};
  EXPECT_EQ(CryptEncryptInit(kit.alg, kit.key, chooser, nullptr), CryptErrNoChooserEntry);
  EXPECT_EQ(CryptEncryptInit(kit.alg, kit.key, empty, nullptr), CryptErrNoChooserEntry);
  // Entries that do not fit are passed over without calling their method.
  EXPECT_EQ(gSetUps, 0);
}

TEST_F(CipherChooser, SomeFailuresMoveOnAndOthersEndTheWalk) {
  const CryptChooserEntry stub = {rc4, CryptDirectionEncrypt, item, &kStub};
  const CryptChooserEntry real = {rc4, CryptDirectionEncrypt, item, &CryptMethodRC4};
  const CryptChooserEntry *const chooser[] = {&stub, &real, nullptr};
  // Statuses 5 and 12 from the stub's set-up send the walk on to the real RC4 entry, so init
  // succeeds. Statuses 1 and 128 end it at once with their own errors, although a working entry
  // follows.
  struct Case {
    QSInt32 sizeStatus;
    QSInt32 result;
  } cases[] = {{5, CryptOK}, {12, CryptOK}, {1, CryptErrMethod1}, {128, CryptErrNoMemory}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sizeStatus);
    gSizeStatus = c.sizeStatus;
    EXPECT_EQ(CryptEncryptInit(kit.alg, kit.key, chooser, nullptr), c.result);
  }
}

TEST_F(CipherChooser, MethodStatusesBecomeKitStatuses) {
  const CryptChooserEntry stub = {rc4, CryptDirectionEncrypt, item, &kStub};
  const CryptChooserEntry *const chooser[] = {&stub, nullptr};
  // One init serves the whole table: the failing updates below do not end the run, or later rows
  // would not reach the stub.
  ASSERT_EQ(CryptEncryptInit(kit.alg, kit.key, chooser, nullptr), CryptOK);
  // Each row pairs a method status with the kit status expected for it. The last three rows, 2, 99
  // and -1, share 520, the answer for statuses without a mapping of their own.
  const QSInt32 table[][2] = {{0, 0},    {1, 519},   {3, 521},  {4, 522},  {5, 524},  {6, 525},
                              {7, 533},  {9, 535},   {10, 536}, {11, 534}, {12, 528}, {13, 527},
                              {15, 513}, {128, 518}, {2, 520},  {99, 520}, {-1, 520}};
  unsigned char buf[4] = {0};
  QSUns32 len = 0;
  for (const auto &row : table) {
    SCOPED_TRACE(row[0]);
    gUpdateStatus = row[0];
    EXPECT_EQ(CryptEncryptUpdate(kit.alg, buf, &len, 4, buf, 4, nullptr, nullptr), row[1]);
  }
}

TEST(CipherKit, AnswersOutOfMemoryAndCanRetry) {
  // Every allocation of step k fails; that step answers 518 (or works when
  // it needs no memory), and repeating it afterwards works.
  for (int failing = 0; failing < 7; ++failing) {
    SCOPED_TRACE(failing);
    CryptAlgorithm *alg = nullptr;
    CryptKeyObject *key = nullptr;
    CryptItem item{(unsigned char *)"Key", 3};
    unsigned char buf[9];
    QSUns32 len = 0;
    // The order matters: each step uses what earlier ones built, and k below is the index in this
    // list. The lambdas capture by reference so that they see the handles the create steps store.
    std::function<QSInt32()> steps[] = {
        [&] { return CryptKeyCreate(&key); },
        [&] { return CryptKeySetInfo(key, CryptKeyInfoItem, &item); },
        [&] { return CryptAlgCreate(&alg); },
        [&] { return CryptAlgSetInfo(alg, CryptAlgInfoRC4, nullptr); },
        [&] { return CryptEncryptInit(alg, key, CryptProgramChooser, nullptr); },
        [&] {
          // Encryption is in place, so the text is put back before each attempt.
          std::memcpy(buf, "Plaintext", 9);
          return CryptEncryptUpdate(alg, buf, &len, 9, buf, 9, nullptr, nullptr);
        },
        [&] { return CryptEncryptFinal(alg, nullptr, &len, 0, nullptr, nullptr); },
    };
    for (int k = 0; k < 7; ++k) {
      if (k == failing) {
        // A count of 1000 covers any further attempts inside the step as well; setting it to 0
        // lets allocations work again.
        QSPlatMemFailNext(1000);
        QSInt32 status = steps[k]();
        QSPlatMemFailNext(0);
        // Steps 5 and 6, update and final, need no memory and succeed even now.
        EXPECT_EQ(status, k >= 5 ? CryptOK : CryptErrNoMemory);
        // A step that worked must not run twice: a second final would answer CryptErrNotKeyed
        // because the run is over.
        if (status == CryptOK) continue;
      }
      // For the step that failed this is the retry, made on the same handles.
      ASSERT_EQ(steps[k](), CryptOK);
    }
    EXPECT_EQ(Bytes(buf, buf + 9), FromHex("bbf316e8d940af0ad3"));
    EXPECT_EQ(CryptAlgDestroy(&alg), CryptOK);
    EXPECT_EQ(CryptKeyDestroy(&key), CryptOK);
  }
}

// The bytes form a number with the most significant byte first, and leading zero bits do not
// count. In {0, 0, 0x7F, 0} two bytes drop out, 0x7F adds 7 bits and the byte after it 8, which
// makes 15. Empty and all-zero input give 0.
TEST(CipherKit, CountsSignificantBits) {
  struct Case {
    Bytes bytes;
    QSUns32 bits;
  } cases[] = {
      {{}, 0}, {{0, 0}, 0}, {{1}, 1}, {{0x80}, 8}, {{0, 1, 0}, 9}, {{0xFF, 0xFF}, 16}, {{0, 0, 0x7F, 0}, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(CryptSignificantBits(c.bytes.data(), (QSUns32)c.bytes.size()), c.bits);
  }
}
