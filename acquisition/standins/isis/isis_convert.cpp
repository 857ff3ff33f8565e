// The conversion drivers: a reader of image files, the two ends of the
// in-memory page and the PDF packer. Rows flow down the links in the
// bytes each run step is given; the packer writes its page when the page
// ends, so that a failed write is the result of the last step.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "isis_convert.h"
#include "isis_images.h"

namespace {

// Input and output files larger than this are refused.
constexpr long kMaxFile = 512L << 20;

// A failed open sets missing; a failed seek, an oversized file or a short read returns false with
// missing left false, so callers can give the two cases different results.
bool ReadWhole(const std::string &path, std::vector<uint8_t> *out, bool *missing) {
  *missing = false;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *missing = true;
    return false;
  }
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // The size is checked before the buffer grows, so an oversized file costs no memory. A failed
  // ftell gives -1 and is refused here too.
  ok = ok && size >= 0 && size <= kMaxFile && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    // An empty file counts as read without calling fread, as an empty vector may have no storage
    // to point at.
    ok = size == 0 || std::fread(out->data(), 1, out->size(), f) == out->size();
  }
  std::fclose(f);
  return ok;
}

// The header describes rows as Decode hands them on, so compression is 1 whatever coding the file
// used.
PixPageHeader HeaderOf(const IsisImageInfo &info) {
  PixPageHeader h{};
  h.width = static_cast<QSInt32>(info.width);
  h.length = static_cast<QSInt32>(info.length);
  h.bitsPerSample = static_cast<QSInt32>(info.bitsPerSample);
  h.samplesPerPixel = static_cast<QSInt32>(info.samplesPerPixel);
  h.photometric = static_cast<QSInt32>(info.photometric);
  h.compression = 1;
  // The palette holds three bytes an entry. Capping it at 256 entries limits the copy below to 768
  // bytes.
  const size_t entries = std::min<size_t>(info.palette.size() / 3, 256);
  h.paletteEntries = static_cast<QSInt32>(entries);
  if (entries) std::memcpy(h.palette, info.palette.data(), entries * 3);
  return h;
}

// Rows are padded to whole bytes: 10 pixels of one 1-bit sample take (10 + 7) / 8 = 2 bytes, so 3
// rows take 6. The result 0 marks a header without usable sizes, and Receive refuses such a page.
uint64_t PageBytes(const PixPageHeader &h) {
  if (h.width <= 0 || h.length <= 0 || h.bitsPerSample <= 0 || h.samplesPerPixel <= 0) return 0;
  return (uint64_t(h.bitsPerSample) * uint64_t(h.samplesPerPixel) * uint64_t(h.width) + 7) / 8 * uint64_t(h.length);
}

}  // namespace

// One struct serves all four kinds, and each kind uses its own group of fields. The kind is fixed
// at creation and decides which messages and tags are accepted.
struct IsisConvertDriver {
  IsisConvertKind kind = IsisNotConverter;
  // Borrowed link to the driver that receives the pages. It is set by PixMsgUnlink and not freed
  // with this driver.
  PixDriverRecord *next = nullptr;
  // Reader.
  std::string input;
  // Null until a file has been read and opened successfully; the tag and run functions test it
  // before using the page number.
  std::unique_ptr<IsisImageFile> file;
  // Counted from 1, while IsisImageFile counts from 0, hence the "- 1" at each use.
  QSInt32 page = 1;
  std::vector<uint8_t> rows;
  // Bytes of the current page already handed out. RunStart sets it back to 0, and RunStep moves it
  // by at most what is left.
  size_t position = 0;
  // Set once the page end has gone downstream, so that further steps do not send it again.
  bool ended = false;
  QSInt32 damaged = 0;  // the result of a page whose data did not decode
  // Page ends.
  PixmPage *bound = nullptr;
  // FROMPIXM: the form the output tags ask for, for the next writing run
  // (photometric -1: as the page has it), and whether grey samples are
  // handed on inverted to get it.
  QSInt32 outCompression = 1, outPhotometric = -1;
  bool invert = false;
  // Packer.
  std::string output;
  QSInt32 outputBuffer = 0, addPage = 0;
  // Copy of the header received at page begin. It fixes how many row bytes are accepted and
  // describes the page when it is written.
  PixPageHeader header{};
  std::vector<uint8_t> packed;

  // With nothing linked the result is 0, so a driver at the end of the chain can run alone.
  // Callers here treat only a negative result as failure.
  QSInt32 Next(QSUns32 message, uintptr_t argument, void *result) {
    return next && next->entry ? next->entry(next->handle, message, argument, result) : 0;
  }
};

// Letters match in either case because bit 0x20 is cleared on both sides: 'f' (0x66) becomes 'F'
// (0x46). The name must not be null.
IsisConvertKind IsisConvertKindOf(const char *name) {
  struct Named {
    const char *name;
    IsisConvertKind kind = IsisNotConverter;
  };
  static const Named kNames[] = {
      {"F_PIXIF", IsisReader}, {"PIXMISIS", IsisToPage}, {"FROMPIXM", IsisFromPage}, {"PIXFPACK", IsisPacker}};
  for (const Named &n : kNames) {
    size_t i = 0;
    while (n.name[i] && name[i] && (name[i] & ~0x20) == (n.name[i] & ~0x20)) ++i;
    // Both strings must end at the same place, so a mere prefix of a known name does not match.
    if (!n.name[i] && !name[i]) return n.kind;
  }
  return IsisNotConverter;
}

// The caller owns the driver and gives it back through IsisConvertFree, which leaves the linked
// record and the bound page alone.
IsisConvertDriver *IsisConvertNew(IsisConvertKind kind) {
  auto *d = new IsisConvertDriver;
  d->kind = kind;
  return d;
}
void IsisConvertFree(IsisConvertDriver *driver) { delete driver; }

namespace {

// Text is read up to 1024 bytes and null counts as empty. The packer only stores its path, whereas
// the reader loads and opens the file at once.
QSInt32 SetText(IsisConvertDriver *d, QSUns32 tag, const char *text) {
  const std::string value = text ? std::string(text, strnlen(text, 1024)) : std::string();
  if (d->kind == IsisPacker && tag == PixTagOutputFile) {
    d->output = value;
    return 0;
  }
  if (d->kind != IsisReader || tag != PixTagInputFile) return -1;
  d->input = value;
  // The old file is dropped before the new one is tried. After a failure no file is left, so tags
  // and runs are refused instead of answering for the earlier input.
  d->file.reset();
  d->page = 1;
  if (value.empty()) return 0;
  std::vector<uint8_t> bytes;
  bool missing;
  if (!ReadWhole(value, &bytes, &missing)) return PixResult(missing ? PixNoPermission : PixCorrupt);
  auto file = std::make_unique<IsisImageFile>(std::move(bytes));
  // The file is opened before it is stored in the driver, so d->file only ever holds one whose
  // Open succeeded.
  if (QSInt32 code = file->Open()) return PixResult(code);
  d->file = std::move(file);
  return 0;
}

QSInt32 GetLong(IsisConvertDriver *d, QSUns32 tag, QSInt32 *value) {
  if (!value) return -1;
  if (d->kind != IsisReader || !d->file) return -1;
  // The page count does not depend on the current page, so it is answered before Info, which may
  // fail for that page.
  if (tag == PixTagPageCount) {
    *value = static_cast<QSInt32>(d->file->PageCount());
    return 0;
  }
  IsisImageInfo info;
  if (d->file->Info(static_cast<size_t>(d->page - 1), &info)) return PixResult(PixBadPage);
  switch (tag) {
    case PixTagWidth: *value = static_cast<QSInt32>(info.width); return 0;
    case PixTagLength: *value = static_cast<QSInt32>(info.length); return 0;
    case PixTagBitsPerSample: *value = static_cast<QSInt32>(info.bitsPerSample); return 0;
    case PixTagSamplesPerPixel: *value = static_cast<QSInt32>(info.samplesPerPixel); return 0;
    case PixTagPhotometric: *value = static_cast<QSInt32>(info.photometric); return 0;
    // For a TIFF page this is the coding used in the file, although the rows themselves are handed
    // on uncoded.
    case PixTagCompression: *value = static_cast<QSInt32>(info.compression); return 0;
    default: return -1;
  }
}

QSInt32 SetLong(IsisConvertDriver *d, QSUns32 tag, const QSInt32 *value) {
  if (!value) return -1;
  if (d->kind == IsisReader && tag == PixTagPageNumber) {
    // Valid pages run from 1 to PageCount. A refused number leaves the current page as it was.
    if (!d->file || *value < 1 || static_cast<size_t>(*value) > d->file->PageCount()) return PixResult(PixBadPage);
    d->page = *value;
    return 0;
  }
  if (d->kind == IsisFromPage && tag == PixTagCompression) {
    if (*value != 1 && *value != 4 && *value != 5) return -1;
    d->outCompression = *value;
    return 0;
  }
  // Any value is stored; RunStart acts on 0 and 1 only, and only for pages that are 0 or 1
  // themselves.
  if (d->kind == IsisFromPage && tag == PixTagPhotometric) {
    d->outPhotometric = *value;
    return 0;
  }
  if (d->kind == IsisPacker && tag == PixTagOutputBuffer)
    d->outputBuffer = *value;
  else if (d->kind == IsisPacker && tag == PixTagAddPage)
    d->addPage = *value;
  else
    return -1;
  return 0;
}

// The packer writes the page it was given: a new file, or one more page
// of the file it made before when a page was to be added.
QSInt32 WritePage(IsisConvertDriver *d) {
  IsisImageInfo info;
  const PixPageHeader &h = d->header;
  info.width = static_cast<uint32_t>(h.width);
  info.length = static_cast<uint32_t>(h.length);
  info.bitsPerSample = static_cast<uint32_t>(h.bitsPerSample);
  info.samplesPerPixel = static_cast<uint32_t>(h.samplesPerPixel);
  info.photometric = static_cast<uint32_t>(h.photometric);
  info.compression = static_cast<uint32_t>(h.compression);
  info.palette.assign(h.palette, h.palette + std::min(h.paletteEntries, 256) * 3);
  // An indexed page gets exactly 3 bytes for each possible index: 48 at 4 bits, 768 at 8. Entries
  // the header did not bring are filled with zeros.
  if (info.photometric == 3) info.palette.resize(size_t(3) << info.bitsPerSample);
  // Receive drops surplus bytes, so a mismatch means that rows are missing, and such a page is not
  // written.
  if (d->packed.size() != PageBytes(h)) return PixResult(PixBadPage);
  std::string pdf;
  const bool add = d->addPage != 0;
  // The request to add holds for one page. The next page starts a new file unless the tag is set
  // again.
  d->addPage = 0;
  if (add) {
    std::vector<uint8_t> bytes;
    bool missing;
    if (!ReadWhole(d->output, &bytes, &missing)) return PixResult(missing ? PixNoPermission : PixWriteFailed);
    pdf.assign(bytes.begin(), bytes.end());
  } else {
    pdf = IsisPdfStart();
  }
  // The whole document is built in memory before the output is opened, because "wb" empties the
  // file. A page that cannot be appended thus leaves the existing file untouched.
  if (!IsisPdfAppendPage(&pdf, info, d->packed)) return PixResult(PixWriteFailed);
  d->packed.clear();
  FILE *f = std::fopen(d->output.c_str(), "wb");
  if (!f) return PixResult(PixNoPermission);
  const bool written = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
  // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
  // fwrite. The file is closed even after a short write.
  const bool closed = std::fclose(f) == 0;
  return written && closed ? 0 : PixResult(PixDiskFull);
}

// Prepares a run for the two kinds that send pages, the reader and FROMPIXM; the others only
// receive. The driver itself serves as the run handle.
QSInt32 RunStart(IsisConvertDriver *d, void **run) {
  d->position = 0;
  d->ended = false;
  if (d->kind == IsisReader) {
    if (!d->file) return PixResult(PixBadPage);
    IsisImageInfo info;
    if (QSInt32 code = d->file->Info(static_cast<size_t>(d->page - 1), &info)) return PixResult(code);
    // Data that does not decode is told by the first step, whose failure
    // the import reports as a corrupt file.
    d->damaged = 0;
    // The page is decoded whole here, and the steps then hand out pieces of d->rows. For a damaged
    // page no page begin goes downstream.
    if (QSInt32 code = d->file->Decode(static_cast<size_t>(d->page - 1), &d->rows)) {
      d->damaged = PixResult(code);
      d->rows.clear();
      if (run) *run = d;
      return 0;
    }
    PixPageHeader h = HeaderOf(info);
    if (QSInt32 r = d->Next(PixMsgPageBegin, 0, &h); r < 0) return r;
  } else if (d->kind == IsisFromPage) {
    if (!d->bound) return PixResult(PixBadPage);
    // Grey and black-and-white pages turn to the photometric asked for by
    // inverting their samples; other kinds keep theirs.
    PixPageHeader h = d->bound->header;
    // The header names the coding the packer should write. The rows sent after it stay uncoded,
    // and their length still follows PageBytes.
    h.compression = d->outCompression;
    const bool grey = h.photometric == 0 || h.photometric == 1;
    // A page with photometric 1 asked for as 0 is inverted and announced as 0. Asked for as 1, or
    // with -1 for no wish, it passes unchanged.
    d->invert = grey && (d->outPhotometric == 0 || d->outPhotometric == 1) && d->outPhotometric != h.photometric;
    if (d->invert) h.photometric = d->outPhotometric;
    if (QSInt32 r = d->Next(PixMsgPageBegin, 0, &h); r < 0) return r;
  } else {
    return -1;
  }
  if (run) *run = d;
  return 0;
}

// Hands out the next piece of the page, passes the same piece downstream and returns its byte
// count. The end of the page gets a step of its own.
QSInt32 RunStep(IsisConvertDriver *d, PixRunStep *step) {
  if (!step || !step->buffer || step->size <= 0) return -1;
  const unsigned char *from = nullptr;
  size_t left = 0;
  if (d->kind == IsisReader) {
    if (d->damaged) return d->damaged;
    from = d->rows.data() + d->position;
    left = d->rows.size() - d->position;
  } else if (d->kind == IsisFromPage && d->bound) {
    from = d->bound->data + d->position;
    // Measured by filled, not size, so only bytes that really arrived are sent.
    left = d->bound->filled - d->position;
  } else {
    return -1;
  }
  // The first step with nothing left sends the page end, and a failure there, such as a packer
  // write, becomes the result of this step. Later steps just report the end of the page.
  if (left == 0) {
    if (d->ended) return PixResult(PixEndOfPage);
    d->ended = true;
    const QSInt32 r = d->Next(PixMsgPageEnd, 0, nullptr);
    return r < 0 ? r : PixResult(PixEndOfPage);
  }
  // Steps need not follow row bounds: 2500 bytes read with a size of 1000 come as 1000, 1000 and
  // 500, followed by the step that ends the page.
  const size_t n = std::min<size_t>(left, static_cast<size_t>(step->size));
  std::memcpy(step->buffer, from, n);
  // The caller's copy is inverted, not the bound page, so the page can be sent again in another
  // form.
  if (d->invert)
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char *>(step->buffer)[i] ^= 0xFF;
  d->position += n;
  // Downstream gets the caller's own buffer, so a receiver must take what it needs before it
  // returns. Receive copies the bytes.
  PixRunStep down{d, step->buffer, static_cast<QSInt32>(n)};
  if (QSInt32 r = d->Next(PixMsgPageRows, reinterpret_cast<uintptr_t>(&down), nullptr); r < 0) return r;
  return static_cast<QSInt32>(n);
}

// What a driver downstream receives.
QSInt32 Receive(IsisConvertDriver *d, QSUns32 message, uintptr_t argument, void *result) {
  if (message == PixMsgPageBegin) {
    if (!result) return -1;
    const PixPageHeader &h = *static_cast<const PixPageHeader *>(result);
    const uint64_t bytes = PageBytes(h);
    // Zero covers headers with a size missing or negative. The 256 MB limit also lets the byte
    // count fit the 32-bit size field below.
    if (bytes == 0 || bytes > (256u << 20)) return PixResult(PixBadPage);
    if (d->kind == IsisPacker) {
      d->header = h;
      d->packed.clear();
      d->packed.reserve(static_cast<size_t>(bytes));
      return 0;
    }
    if (d->kind != IsisToPage || !d->bound) return -1;
    // On failure realloc keeps the old block, so the page changes only after success. The new
    // bytes are not initialised; filled tells how many are valid.
    unsigned char *data = static_cast<unsigned char *>(std::realloc(d->bound->data, static_cast<size_t>(bytes)));
    if (!data) return PixResult(PixOutOfMemory);
    d->bound->data = data;
    d->bound->size = static_cast<QSUns32>(bytes);
    d->bound->filled = 0;
    d->bound->header = h;
    return 0;
  }
  if (message == PixMsgPageRows) {
    const PixRunStep *step = reinterpret_cast<const PixRunStep *>(argument);
    if (!step || !step->buffer || step->size < 0) return -1;
    const auto *bytes = static_cast<const unsigned char *>(step->buffer);
    if (d->kind == IsisPacker) {
      // Rows beyond the announced page are dropped: with 1000 bytes expected and 900 held, a step
      // of 200 adds only 100.
      const size_t room = static_cast<size_t>(PageBytes(d->header)) - d->packed.size();
      d->packed.insert(d->packed.end(), bytes, bytes + std::min<size_t>(room, static_cast<size_t>(step->size)));
      return 0;
    }
    if (d->kind != IsisToPage || !d->bound || !d->bound->data) return -1;
    const size_t n = std::min<size_t>(d->bound->size - d->bound->filled, static_cast<size_t>(step->size));
    std::memcpy(d->bound->data + d->bound->filled, bytes, n);
    d->bound->filled += static_cast<QSUns32>(n);
    return 0;
  }
  // Page end.
  return d->kind == IsisPacker ? WritePage(d) : 0;
}

}  // namespace

QSInt32 IsisConvertEntry(IsisConvertDriver *d, QSUns32 message, uintptr_t argument, void *result) {
  if (!d) return -1;
  // Tag messages carry the tag in the low 16 bits. Other messages use the argument as a pointer
  // and ignore this value.
  const QSUns32 tag = static_cast<QSUns32>(argument & 0xffffu);
  switch (message) {
    case PixMsgSetText: return SetText(d, tag, static_cast<const char *>(result));
    case PixMsgGetLong: return GetLong(d, tag, static_cast<QSInt32 *>(result));
    case PixMsgSetLong: return SetLong(d, tag, static_cast<const QSInt32 *>(result));
    case PixMsgGetRational: {
      if (d->kind != IsisFromPage || tag != PixTagProgress || !result || !d->bound) return -1;
      auto *pair = static_cast<QSInt32 *>(result);
      // Progress is the pair of bytes handed out and bytes held. The second is 0 for a page that
      // received no rows.
      pair[0] = static_cast<QSInt32>(d->position);
      pair[1] = static_cast<QSInt32>(d->bound->filled);
      return 0;
    }
    // The next driver's record comes in the value; null unlinks.
    case PixMsgUnlink: d->next = static_cast<PixDriverRecord *>(result); return 0;
    case PixMsgInitialize:
      if (d->kind != IsisToPage && d->kind != IsisFromPage) return -1;
      // The page is borrowed and must outlive its use by this driver. An argument of 0 removes the
      // binding and returns -1.
      d->bound = reinterpret_cast<PixmPage *>(argument);
      return d->bound ? 0 : -1;
    case PixMsgRunStart: return RunStart(d, static_cast<void **>(result));
    case PixMsgRunStep: return RunStep(d, reinterpret_cast<PixRunStep *>(argument));
    case PixMsgRunEnd:
      d->rows.clear();
      d->rows.shrink_to_fit();
      d->damaged = 0;
      // The output tags hold for one run, so they must be set again before the next. The position
      // and end mark are reset by RunStart instead.
      d->outCompression = 1;
      d->outPhotometric = -1;
      d->invert = false;
      return 0;
    case PixMsgPageBegin:
    case PixMsgPageRows:
    case PixMsgPageEnd: return Receive(d, message, argument, result);
    default: return 0;
  }
}

// The list starts with a count, followed by tag and value pairs: the second pair lies at tags[3]
// and tags[4]. Tags other than compression and photometric are skipped, and the name comes back
// empty.
QSInt32 IsisConvertPipeBuild(PixDriverRecord *fromPage, const QSInt32 *tags, char *name) {
  if (name) *name = 0;
  if (!fromPage || !fromPage->entry || !tags || tags[0] < 0 || tags[0] > 64) return -1;
  for (QSInt32 i = 0; i < tags[0]; ++i) {
    const QSInt32 tag = tags[1 + 2 * i];
    QSInt32 value = tags[2 + 2 * i];
    if (tag != PixTagCompression && tag != PixTagPhotometric) continue;
    // A refused value stops the list, but the tags before it have already been applied.
    if (fromPage->entry(fromPage->handle, PixMsgSetLong, static_cast<uintptr_t>(tag), &value) < 0) return -1;
  }
  return 0;
}

extern "C" {

// Zeroed memory gives a null data pointer and no filled bytes, which is the state realloc and free
// expect of a fresh page.
QSInt32 PIXCALL PixmPageNewImpl(PixmPage **page) {
  if (!page) return -1;
  *page = static_cast<PixmPage *>(std::calloc(1, sizeof(PixmPage)));
  return *page ? 0 : PixResult(PixOutOfMemory);
}

QSInt32 PIXCALL PixmPageFreeImpl(PixmPage *page) {
  if (!page) return -1;
  std::free(page->data);
  std::free(page);
  return 0;
}

// The length is counted from complete rows received, not taken from the header: 5 bytes filled
// with 2-byte rows give 2. A page without a header gives 0.
QSInt32 PIXCALL PixmGetTagImpl(PixmPage *page, QSUns32 tag, QSInt32 *value) {
  if (!page || !value || tag != PixTagLength) return -1;
  const uint64_t row =
      PageBytes(page->header) / static_cast<uint64_t>(page->header.length > 0 ? page->header.length : 1);
  *value = row ? static_cast<QSInt32>(page->filled / row) : 0;
  return 0;
}

}  // extern "C"
