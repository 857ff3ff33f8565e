// The MD5 digest of bytes in one call, for tests that rebuild keys and
// identifiers the code under test derives from it.
#ifndef QS_TEST_DIGEST_H
#define QS_TEST_DIGEST_H

#include <string>

#include "qs_md5.h"

namespace qstest {

// The 16 digest bytes of `bytes`.
inline std::string Md5(const std::string &bytes) {
  QSMD5Context md5;
  QSMD5Init(&md5);
  QSMD5Update(&md5, bytes.data(), (QSUns32)bytes.size());
  unsigned char digest[QS_MD5_DIGEST_SIZE];
  QSMD5Final(digest, &md5);
  return std::string(reinterpret_cast<char *>(digest), sizeof digest);
}

}  // namespace qstest

#endif
