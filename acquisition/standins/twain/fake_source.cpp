// The scriptable data source of the tests.
#include "fake_source.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Plays a data source whose answers come from a text script. Load reads the script and prepares
// the pixels, from a netpbm file or a computed pattern; Entry then answers each request, leaving
// capabilities to Capability and image data to Transfer. The usual order is open, enable, transfer
// until done, end the transfer, disable and close, with open_, enabled_ and sent_ holding the
// progress. Failures go through Fail and are read back as a status, and the main steps are noted
// in the trace. Names are cut to fit and padded with zeros.
void CopyName(TW_STR32 &to, const std::string &from) {
  size_t n = from.size() < sizeof(TW_STR32) - 1 ? from.size() : sizeof(TW_STR32) - 1;
  std::memset(to, 0, sizeof(TW_STR32));
  std::memcpy(to, from.data(), n);
}

// Rounding down keeps the fraction positive, as its unsigned field needs: 1.5 becomes 1 and 32768,
// and -0.25 becomes -1 and 49152.
TW_FIX32 Fix(double value) {
  double whole = std::floor(value);
  TW_FIX32 f;
  f.Whole = static_cast<TW_INT16>(whole);
  f.Frac = static_cast<TW_UINT16>((value - whole) * 65536.0);
  return f;
}

// A binary netpbm picture: its sizes, kind and rows.
bool ReadPnm(const std::string &path, TW_INT32 &width, TW_INT32 &length, TW_INT16 &type, TW_INT16 &bits,
             TW_INT16 &samples, std::vector<unsigned char> &rows, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the binary kinds P4, P5 and P6 are taken; the plain text kinds P1 to P3 are refused.
  if (all.size() < 2 || all[0] != 'P' || all[1] < '4' || all[1] > '6') {
    *error = "not a binary netpbm file: " + path;
    return false;
  }
  char kind = all[1];
  size_t at = 2;
  // P4 has no maximum value in its header, so the preset 255 lets it pass the same check as the
  // other two kinds.
  long values[3] = {0, 0, 255};
  int wanted = kind == '4' ? 2 : 3;
  // Blanks and comments running from '#' to the end of the line may stand before each number.
  // Digits are taken only while the value is below 100000, so it can't pass 999999 and overflow.
  for (int i = 0; i < wanted; ++i) {
    while (at < all.size() && (std::isspace(static_cast<unsigned char>(all[at])) || all[at] == '#')) {
      if (all[at] == '#')
        while (at < all.size() && all[at] != '\n') ++at;
      else
        ++at;
    }
    long v = 0;
    while (at < all.size() && all[at] >= '0' && all[at] <= '9' && v < 100000) v = v * 10 + (all[at++] - '0');
    values[i] = v;
  }
  ++at;  // the one blank before the rows
  if (values[0] <= 0 || values[1] <= 0 || values[2] != 255) {
    *error = "unsupported netpbm header: " + path;
    return false;
  }
  width = static_cast<TW_INT32>(values[0]);
  length = static_cast<TW_INT32>(values[1]);
  type = kind == '4' ? TWPT_BW : kind == '5' ? TWPT_GRAY : TWPT_RGB;
  bits = kind == '4' ? 1 : 8;
  samples = kind == '6' ? 3 : 1;
  // One-bit rows are padded to whole bytes: 10 pixels take 2 bytes, against 30 for 10 RGB pixels.
  size_t row = kind == '4' ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * samples;
  size_t need = row * static_cast<size_t>(length);
  // The position is checked first because the unsigned subtraction would wrap if the header ran to
  // the end of the file.
  if (at > all.size() || all.size() - at < need) {
    *error = "short netpbm file: " + path;
    return false;
  }
  rows.assign(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + need));
  return true;
}

}  // namespace

// Rounds the row's bits up to whole bytes: 3 pixels of 3 samples at 8 bits give 79 / 8 = 9. Load
// sizes the pattern with it and Transfer counts rows with it.
TW_UINT32 FakeSource::RowBytes() const {
  return (static_cast<TW_UINT32>(width_) * static_cast<TW_UINT32>(samples_) * static_cast<TW_UINT32>(bits_) + 7) / 8;
}

// Applies the script line by line, so a later line overrides an earlier one. It stops at the first
// line it can't take, and the settings made before that stay in place. Blank lines are skipped and
// an empty script is valid.
bool FakeSource::Load(const std::string &script, std::string *error) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    bool ok = true;
    if (word == "name") {
      // Takes the rest of the line, so a name may contain blanks.
      std::getline(words >> std::ws, name_);
    } else if (word == "types" || word == "flavor") {
      std::string kind;
      words >> kind;
      std::vector<TW_UINT32> items;
      // Here the current value comes before the items: "flavor enum 1 0 1" sets the current value
      // to 1 and the items to 0 and 1.
      if (word == "flavor" && kind != "one") words >> flavorCurrent_;
      TW_UINT32 v;
      while (words >> v) items.push_back(v);
      // A range needs no items because Capability answers it with fixed limits.
      ok = (kind == "one" && items.size() == 1) || (kind == "enum" && !items.empty()) || kind == "range";
      (word == "types" ? typesKind_ : flavorKind_) = kind;
      (word == "types" ? types_ : flavor_) = items;
    } else if (word == "image") {
      ok = static_cast<bool>(words >> width_ >> length_ >> pixelType_ >> bits_ >> samples_);
    } else if (word == "pnm") {
      std::string path;
      std::getline(words >> std::ws, path);
      if (!ReadPnm(path, width_, length_, pixelType_, bits_, samples_, pixels_, error)) return false;
      // Stops the pattern below from replacing the file's pixels. An image line after this one
      // changes the reported sizes but not the data.
      pixelsFromFile_ = true;
    } else if (word == "resolution") {
      double x = 0, y = 0;
      ok = static_cast<bool>(words >> x >> y);
      xres_ = Fix(x);
      yres_ = Fix(y);
    } else if (word == "buffer") {
      ok = static_cast<bool>(words >> preferred_ >> minimum_ >> maximum_);
    } else if (word == "stop") {
      ok = static_cast<bool>(words >> stop_);
    } else if (word == "cancel") {
      cancel_ = true;
    } else if (word == "feeder") {
      ok = static_cast<bool>(words >> feederEnabled_ >> feederLoaded_);
    } else if (word == "compression") {
      ok = static_cast<bool>(words >> compression_);
    } else if (word == "claim") {
      ok = static_cast<bool>(words >> claim_);
    } else if (word == "planar") {
      planar_ = true;
    } else if (word == "refuse") {
      std::string cap;
      ok = static_cast<bool>(words >> cap);
      // Base 0 accepts hexadecimal as well as decimal, so 0x1101 and 4353 name the same
      // capability.
      if (ok) refused_.push_back(static_cast<TW_UINT16>(std::strtoul(cap.c_str(), nullptr, 0)));
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "script line not understood: " + line;
      return false;
    }
  }
  if (!pixelsFromFile_) {
    // A pattern that differs from row to row and byte to byte.
    size_t total = static_cast<size_t>(RowBytes()) * static_cast<size_t>(length_ > 0 ? length_ : 0);
    // An image size outside these limits still loads, but without pixels, so it can be reported
    // without the memory being allocated.
    if (width_ > 0 && width_ <= 30000 && length_ <= 30000) {
      pixels_.resize(total);
      // The second term keeps the bytes from repeating every 256: byte 0 is 0, while byte 256 is
      // 1792 + 1 = 1793, stored as 1. Rows of 256 bytes would otherwise be identical.
      for (size_t i = 0; i < total; ++i) pixels_[i] = static_cast<unsigned char>(i * 7 + i / 251);
    }
  }
  return true;
}

// A set request is written to the trace and then accepted or refused; it changes none of the
// source's values. A get request builds a new container of the scripted kind and leaves its
// handle, unlocked, in the caller's record, so the caller has to free it.
TW_UINT16 FakeSource::Capability(TW_UINT16 message, TW_CAPABILITY *cap) {
  if (message == MSG_SET) {
    auto *p = static_cast<unsigned char *>(hooks_.memLock(cap->hContainer));
    if (!p) return Fail(TWCC_BADVALUE);
    char text[200];
    std::string line;
    if (cap->ConType == TWON_ONEVALUE) {
      TW_ONEVALUE one;
      // Copied out because the container is raw memory with no promise of suitable alignment.
      std::memcpy(&one, p, sizeof one);
      std::snprintf(text, sizeof text, "set 0x%x one %u %lu", cap->Cap, one.ItemType, (unsigned long)one.Item);
      line = text;
    } else if (cap->ConType == TWON_ENUMERATION) {
      TW_ENUMERATION e;
      std::memcpy(&e, p, sizeof e);
      std::snprintf(text, sizeof text, "set 0x%x enum %u current %lu default %lu:", cap->Cap, e.ItemType,
                    (unsigned long)e.CurrentIndex, (unsigned long)e.DefaultIndex);
      line = text;
      // At most 64 items are listed, whatever count the container gives, and only for the two-byte
      // type this loop can read.
      for (TW_UINT32 i = 0; i < e.NumItems && i < 64 && e.ItemType == TWTY_INT16; ++i) {
        TW_INT16 item;
        std::memcpy(&item, p + sizeof e + 2 * i, 2);
        line += " " + std::to_string(item);
      }
    } else {
      line = "set other container";
    }
    hooks_.memUnlock(cap->hContainer);
    // Noted before the refusal check, so the trace also shows the attempts that are turned down.
    Note(line);
    for (TW_UINT16 r : refused_)
      if (r == cap->Cap) return Fail(TWCC_BADVALUE);
    return TWRC_SUCCESS;
  }
  if (message != MSG_GET && message != MSG_GETCURRENT) return Fail(TWCC_BADPROTOCOL);
  // The feeder capabilities fill in only the type and items and so use this single-value default.
  std::string kind = "one";
  std::vector<TW_UINT32> items;
  TW_UINT32 current = 0;
  TW_UINT16 type = TWTY_UINT16;
  switch (cap->Cap) {
    case ICAP_PIXELTYPE: kind = typesKind_, items = types_; break;
    case ICAP_PIXELFLAVOR: kind = flavorKind_, items = flavor_, current = flavorCurrent_; break;
    case CAP_FEEDERENABLED: type = TWTY_BOOL, items = {feederEnabled_}; break;
    case CAP_FEEDERLOADED: type = TWTY_BOOL, items = {feederLoaded_}; break;
    case CAP_AUTOFEED: type = TWTY_BOOL, items = {feederEnabled_}; break;
    default: return Fail(TWCC_BADCAP);
  }
  // A capability left without a kind is answered as one the source doesn't have.
  if (kind.empty()) return Fail(TWCC_BADCAP);
  void *handle = nullptr;
  unsigned char *p = nullptr;
  if (kind == "one") {
    TW_ONEVALUE one{type, items.empty() ? 0 : items[0]};
    handle = hooks_.memAlloc(sizeof one);
    p = handle ? static_cast<unsigned char *>(hooks_.memLock(handle)) : nullptr;
    if (p) std::memcpy(p, &one, sizeof one);
    cap->ConType = TWON_ONEVALUE;
  } else if (kind == "enum") {
    // A nonzero claim_ replaces the count in the header only. With two items and a claim of 500,
    // the header says 500 while the memory holds two, which lets a script present a wrong count.
    TW_ENUMERATION e{type, claim_ ? claim_ : static_cast<TW_UINT32>(items.size()), current, 0};
    handle = hooks_.memAlloc(static_cast<TW_UINT32>(sizeof e + 2 * items.size()));
    p = handle ? static_cast<unsigned char *>(hooks_.memLock(handle)) : nullptr;
    if (p) {
      std::memcpy(p, &e, sizeof e);
      for (size_t i = 0; i < items.size(); ++i) {
        TW_UINT16 item = static_cast<TW_UINT16>(items[i]);
        std::memcpy(p + sizeof e + 2 * i, &item, 2);
      }
    }
    cap->ConType = TWON_ENUMERATION;
  } else {
    // The range runs from 0 to 1 in steps of 1 with default 0; only the current value comes from
    // the script.
    TW_RANGE r{type, 0, 1, 1, 0, current};
    handle = hooks_.memAlloc(sizeof r);
    p = handle ? static_cast<unsigned char *>(hooks_.memLock(handle)) : nullptr;
    if (p) std::memcpy(p, &r, sizeof r);
    cap->ConType = TWON_RANGE;
  }
  // A null pointer here means that either the allocation or the lock failed; the caller's handle
  // is not set in that case.
  if (!p) return Fail(TWCC_LOWMEMORY);
  hooks_.memUnlock(handle);
  cap->hContainer = handle;
  return TWRC_SUCCESS;
}

// Copies the next piece of the image, as much as the caller's buffer holds. With 1000 bytes and a
// buffer of 400, the calls deliver 400, 400 and 200, and the third returns TWRC_XFERDONE.
TW_UINT16 FakeSource::Transfer(TW_IMAGEMEMXFER *x) {
  if (!enabled_ || !x->Memory.TheMem) return Fail(TWCC_SEQERROR);
  Note("xfer " + std::to_string(x->Memory.Length));
  TW_UINT32 total = static_cast<TW_UINT32>(pixels_.size());
  // A stop below the image size ends the transfer early yet reports it as done: at 600 of 1000
  // bytes, a 400-byte buffer gets 400 and then 200.
  TW_UINT32 end = stop_ < total ? stop_ : total;
  TW_UINT32 n = end - sent_ < x->Memory.Length ? end - sent_ : x->Memory.Length;
  std::memcpy(x->Memory.TheMem, pixels_.data() + sent_, n);
  TW_UINT32 row = RowBytes();
  x->Compression = TWCP_NONE;
  x->BytesPerRow = row;
  x->Columns = static_cast<TW_UINT32>(width_);
  // Counts whole rows only: 400 bytes of 300-byte rows report 1 row, while BytesWritten still says
  // 400.
  x->Rows = row ? n / row : 0;
  x->XOffset = 0;
  // Must be worked out before sent_ moves on, since it gives the row where this piece starts.
  x->YOffset = row ? sent_ / row : 0;
  x->BytesWritten = n;
  sent_ += n;
  return sent_ >= end ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 FakeSource::Entry(TW_IDENTITY *, TW_UINT32 group, TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data) {
  // Closing is the one request allowed without data, because the manager passes null for it.
  if (!data && !(group == DG_CONTROL && argument == DAT_IDENTITY && message == MSG_CLOSEDS)) return Fail(TWCC_BADVALUE);
  if (group == DG_CONTROL) {
    switch (argument) {
      case DAT_IDENTITY: {
        if (message == MSG_GET) {
          auto *id = static_cast<TW_IDENTITY *>(data);
          // The Id is the manager's, so it is carried over the clearing of the record.
          TW_UINT32 keep = id->Id;
          std::memset(id, 0, sizeof *id);
          id->Id = keep;
          id->Version.MajorNum = 1;
          id->Version.Language = 13;
          id->Version.Country = 1;
          CopyName(id->Version.Info, "fake 1.0");
          id->ProtocolMajor = 1;
          id->ProtocolMinor = 5;
          id->SupportedGroups = 3;
          CopyName(id->Manufacturer, "Quiltess Tests");
          CopyName(id->ProductFamily, "Fake");
          CopyName(id->ProductName, name_);
          return TWRC_SUCCESS;
        }
        if (message == MSG_OPENDS) {
          open_ = true;
          Note("open");
          return TWRC_SUCCESS;
        }
        if (message == MSG_CLOSEDS) {
          open_ = false;
          Note("close");
          return TWRC_SUCCESS;
        }
        break;
      }
      case DAT_CAPABILITY: return Capability(message, static_cast<TW_CAPABILITY *>(data));
      case DAT_USERINTERFACE: {
        auto *ui = static_cast<TW_USERINTERFACE *>(data);
        if (message == MSG_ENABLEDS) {
          if (!open_ || enabled_) return Fail(TWCC_SEQERROR);
          enabled_ = true;
          Note("enable " + std::to_string(ui->ShowUI));
          // The event is posted at once, as if the user had pressed scan. Without the user
          // interface nothing is posted, and the caller can start the transfer directly.
          if (ui->ShowUI) hooks_.postEvent(ui->hParent);
          return TWRC_SUCCESS;
        }
        if (message == MSG_DISABLEDS) {
          if (!enabled_) return Fail(TWCC_SEQERROR);
          enabled_ = false;
          Note("disable");
          return TWRC_SUCCESS;
        }
        break;
      }
      case DAT_EVENT: {
        auto *event = static_cast<TW_EVENT *>(data);
        // Cleared before the checks so that a caller never sees a message left over from an
        // earlier event.
        event->TWMessage = 0;
        if (message != MSG_PROCESSEVENT) break;
        // This answer tells the application that the message is its own to dispatch.
        if (!enabled_ || !event->pEvent || !hooks_.isEvent(event->pEvent)) return TWRC_NOTDSEVENT;
        // A script with "cancel" reports a request to close where an image would otherwise be
        // announced.
        event->TWMessage = cancel_ ? MSG_CLOSEDSREQ : MSG_XFERREADY;
        return TWRC_DSEVENT;
      }
      case DAT_SETUPMEMXFER: {
        if (message != MSG_GET) break;
        auto *s = static_cast<TW_SETUPMEMXFER *>(data);
        s->MinBufSize = minimum_;
        s->MaxBufSize = maximum_;
        s->Preferred = preferred_;
        return TWRC_SUCCESS;
      }
      case DAT_PENDINGXFERS: {
        auto *p = static_cast<TW_PENDINGXFERS *>(data);
        if (message == MSG_ENDXFER || message == MSG_RESET) {
          Note(message == MSG_ENDXFER ? "endxfer" : "reset");
          // Rewinds the image, so the next transfer starts again at its first byte. The count of 0
          // says that no further image is waiting.
          sent_ = 0;
          p->Count = 0;
          return TWRC_SUCCESS;
        }
        break;
      }
      case DAT_STATUS: {
        auto *s = static_cast<TW_STATUS *>(data);
        s->ConditionCode = condition_;
        s->Reserved = 0;
        condition_ = TWCC_SUCCESS;
        return TWRC_SUCCESS;
      }
    }
    // Also reached by the breaks above, so a known argument with an unsupported message fails in
    // the same way as an unknown argument.
    return Fail(TWCC_BADPROTOCOL);
  }
  if (group == DG_IMAGE && message == MSG_GET) {
    switch (argument) {
      case DAT_IMAGEINFO: {
        auto *info = static_cast<TW_IMAGEINFO *>(data);
        std::memset(info, 0, sizeof *info);
        info->XResolution = xres_;
        info->YResolution = yres_;
        info->ImageWidth = width_;
        info->ImageLength = length_;
        info->SamplesPerPixel = samples_;
        // The record has room for eight samples, so the loop stops there even if the script names
        // more.
        for (int i = 0; i < samples_ && i < 8; ++i) info->BitsPerSample[i] = bits_;
        info->BitsPerPixel = static_cast<TW_INT16>(bits_ * samples_);
        info->Planar = planar_ ? 1 : 0;
        info->PixelType = pixelType_;
        info->Compression = compression_;
        return TWRC_SUCCESS;
      }
      case DAT_PALETTE8: {
        auto *pal = static_cast<TW_PALETTE8 *>(data);
        pal->NumColors = 256;
        pal->PaletteType = TWPA_RGB;
        for (int i = 0; i < 256; ++i) {
          TW_UINT8 v = static_cast<TW_UINT8>(i);
          // The first value is the index and the other three are the channels, each with its own
          // ramp so that swapped channels show. Entry 200 holds 200, 55 and 100.
          pal->Colors[i] = {v, v, static_cast<TW_UINT8>(255 - i), static_cast<TW_UINT8>(i / 2)};
        }
        return TWRC_SUCCESS;
      }
      case DAT_IMAGEMEMXFER: return Transfer(static_cast<TW_IMAGEMEMXFER *>(data));
    }
  }
  return Fail(TWCC_BADPROTOCOL);
}
