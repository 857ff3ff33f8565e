// testgate: a device module for tests that scans real pictures. A script
// file says what it does:
//   device NAME            a device of the list (any number)
//   page PATH [indexed]    a page from a raw PBM, PGM or PPM file; a PGM
//                          page may come as palette indices
//   band ROWS              rows per scan step (default 40)
//   dpi N                  resolution of the pages (default 100)
//   flavors P D G          the Info answer (default 7 5 0)
//   status MESSAGE CODE    the status that message ends with
//   unterminated-list      List hands back names without the list's end
//   simplex                one side of one sheet per Scan: Open answers the
//                          single-sided type, no page is ever pending
// A program that cannot call TestGateUseScript names the script in
// TESTGATE_SCRIPT.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tovik_blocks.h"

#ifdef _WIN32
// Plays a scanning device for tests, with pictures and answers taken from a script. ENTRYPOINT
// makes a context on the first message, keeps a State behind it and passes the work to List, Open
// or Continue. Open loads the script afresh; after it each Continue either hands out one band of
// rows of the current picture or, with null data, ends the page and says whether another follows.
// A status forced by the script goes in last, over the handler's own. List, Configure, Info and
// Close drop the context, so a run lasts from Open to Close.
#define TESTGATE_EXPORT __declspec(dllexport)
#else
#define TESTGATE_EXPORT __attribute__((visibility("default")))
#endif

namespace {

std::string gScript;

struct Image {
  QSUns32 kind = 0;
  int bits = 0, width = 0, height = 0;
  QSUns32 bytesPerLine = 0;
  std::vector<unsigned char> rows;  // height rows of bytesPerLine bytes
  bool indexed = false;
};

struct Script {
  std::vector<std::string> devices;
  std::vector<std::pair<std::string, bool>> pages;
  int band = 40, dpi = 100;
  QSUns16 flavors[3] = {7, 5, 0};
  std::map<QSUns32, QSUns16> statusOf;
  bool unterminatedList = false;
  bool simplex = false;
};

bool ReadScript(Script &s) {
  // The environment counts only while no path is set, and the path found there is then kept, so a
  // later change of the variable has no effect until TestGateUseScript clears the path.
  if (gScript.empty() && std::getenv("TESTGATE_SCRIPT")) gScript = std::getenv("TESTGATE_SCRIPT");
  std::ifstream in(gScript);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::string rest;
    std::getline(words >> std::ws, rest);
    if (word == "device") {
      s.devices.push_back(rest);
    } else if (word == "page") {
      // The suffix is 8 characters with its space: "page a.pgm indexed" leaves a rest of 13
      // characters, and the first 5 are the path. Asking for more than 8 keeps the path from being
      // empty.
      bool indexed = rest.size() > 8 && rest.compare(rest.size() - 8, 8, " indexed") == 0;
      s.pages.push_back({indexed ? rest.substr(0, rest.size() - 8) : rest, indexed});
    } else if (word == "band") {
      s.band = std::stoi(rest);
    } else if (word == "dpi") {
      s.dpi = std::stoi(rest);
    } else if (word == "flavors") {
      std::istringstream f(rest);
      f >> s.flavors[0] >> s.flavors[1] >> s.flavors[2];
    } else if (word == "status") {
      std::istringstream f(rest);
      QSUns32 message = 0;
      QSUns16 code = 0;
      f >> message >> code;
      s.statusOf[message] = code;
    } else if (word == "unterminated-list") {
      s.unterminatedList = true;
    } else if (word == "simplex") {
      s.simplex = true;
    }
  }
  // A band of 0 rows would leave nextRow where it is, and Continue would hand out empty bands
  // without end.
  return s.band > 0 && s.dpi > 0;
}

// A number of a PNM header, past white space and comments.
bool HeaderNumber(const std::string &d, size_t &at, int &value) {
  while (at < d.size() && (std::isspace(static_cast<unsigned char>(d[at])) || d[at] == '#')) {
    if (d[at] == '#')
      while (at < d.size() && d[at] != '\n') ++at;
    else
      ++at;
  }
  // Digits stop counting once the value reaches 1000000, so it stays below 10 million and fits an
  // int; the size limits in LoadImage then refuse it.
  long v = 0;
  size_t start = at;
  while (at < d.size() && d[at] >= '0' && d[at] <= '9' && v < 1000000) v = v * 10 + (d[at++] - '0');
  value = static_cast<int>(v);
  return at > start;
}

bool LoadImage(const std::string &path, bool indexed, Image &image) {
  std::ifstream in(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (d.size() < 3 || d[0] != 'P' || (d[1] != '4' && d[1] != '5' && d[1] != '6')) return false;
  char kind = d[1];
  size_t at = 2;
  int maxval = 1;
  if (!HeaderNumber(d, at, image.width) || !HeaderNumber(d, at, image.height)) return false;
  if (kind != '4' && (!HeaderNumber(d, at, maxval) || maxval != 255)) return false;
  // The position must still be inside the data, so that stepping over the separator cannot pass
  // its end and the subtraction below cannot wrap.
  if (at >= d.size() || image.width <= 0 || image.height <= 0 || image.width > 30000 || image.height > 30000)
    return false;
  ++at;  // the one white-space byte before the samples
  int comps = kind == '6' ? 3 : 1;
  image.bits = kind == '4' ? 1 : 8;
  image.kind = kind == '6' ? TovikImageRGB : indexed && kind == '5' ? TovikImagePalette : TovikImageGrey;
  image.indexed = image.kind == TovikImagePalette;
  // Rounded up to whole bytes: a PBM row 10 pixels wide has 10 bits, (10 + 7) / 8 = 2 bytes,
  // handed over as 4. A PPM row of 5 pixels has 15 bytes and becomes 16.
  size_t rowBytes = (static_cast<size_t>(image.width) * comps * image.bits + 7) / 8;
  if (d.size() - at < rowBytes * static_cast<size_t>(image.height)) return false;
  // Rows handed over padded to 4 bytes, as drivers do.
  image.bytesPerLine = static_cast<QSUns32>((rowBytes + 3) & ~static_cast<size_t>(3));
  image.rows.assign(static_cast<size_t>(image.bytesPerLine) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    const auto *from = reinterpret_cast<const unsigned char *>(d.data() + at + y * rowBytes);
    unsigned char *to = &image.rows[static_cast<size_t>(y) * image.bytesPerLine];
    // In a PBM a set bit is black; the flip makes 0 black, as in the grey pages. The padding past
    // rowBytes stays 0.
    for (size_t i = 0; i < rowBytes; ++i) to[i] = kind == '4' ? static_cast<unsigned char>(~from[i]) : from[i];
  }
  return true;
}

// The run's state; the context the caller holds points at it.
struct State {
  Script script;
  size_t page = 0;
  bool pageOpen = false;
  Image image;
  int nextRow = 0;
};
struct Context {
  State *state;
};

void Error(TovikModuleBlock *b, QSUns16 status, const char *text) {
  b->status = status;
  std::snprintf(b->errorText, sizeof b->errorText, "%s", text);
}

void List(TovikModuleBlock *b, State &s) {
  QSUns32 size = 1000, used = 0;
  auto *list = static_cast<char *>(b->allocate(size));
  if (!list) return Error(b, TovikStatusNoMemory, "");
  for (const std::string &name : s.script.devices) {
    QSUns32 need = static_cast<QSUns32>(name.size()) + 1;
    // One byte is kept for the zero that ends the list. With 990 bytes used and a name needing 20,
    // 1011 exceeds 1000 and the new block gets 2011.
    if (used + need + 1 > size) {
      QSUns32 bigger = used + need + 1 + 1000;
      auto *grown = static_cast<char *>(b->allocate(bigger));
      if (!grown) {
        b->free(list);
        return Error(b, TovikStatusNoMemory, "");
      }
      std::memcpy(grown, list, used);
      b->free(list);
      list = grown;
      size = bigger;
    }
    std::memcpy(list + used, name.c_str(), need);
    used += need;
  }
  // The names "A" and "BC" take 5 bytes with their zeros, so this last zero lands at offset 5;
  // with no devices the list is a single zero.
  list[used] = 0;
  // Overwrites the names as well, so that no zero is left anywhere in the block.
  if (s.script.unterminatedList) std::memset(list, 'x', size);
  b->data = list;
}

void Open(TovikModuleBlock *b, State &s) {
  bool known = false;
  for (const std::string &name : s.script.devices) known = known || name == b->device;
  if (!known) return Error(b, TovikStatusNoDevice, "No such device.");
  s.page = 0;
  s.pageOpen = false;
  if (s.script.simplex && b->documentType == TovikDoubleSidedStack) b->documentType = TovikSingleSidedStack;
  if (s.script.simplex && b->documentType == TovikDoubleSidedPage) b->documentType = TovikSingleSidedPage;
}

// One step of the scan. A page of 100 rows with a band of 40 gives rows 0 to 40, 40 to 80 and 80
// to 100; the fourth call finds no rows left, returns null data and moves on to the next page.
void Continue(TovikModuleBlock *b, State &s) {
  b->data = nullptr;
  if (!s.pageOpen) {
    if (s.page >= s.script.pages.size()) return Error(b, TovikStatusNoPage, "The feeder is empty.");
    s.image = Image{};
    if (!LoadImage(s.script.pages[s.page].first, s.script.pages[s.page].second, s.image))
      return Error(b, TovikStatusDeviceFailure, "The page could not be read.");
    s.pageOpen = true;
    s.nextRow = 0;
    b->imageKind = s.image.kind;
    b->bitsPerSample = static_cast<QSUns16>(s.image.bits);
    b->width = static_cast<QSUns32>(s.image.width);
    b->height = static_cast<QSUns32>(s.image.height);
    b->xResolution = b->yResolution = static_cast<QSUns16>(s.script.dpi);
    b->bytesPerLine = s.image.bytesPerLine;
    for (int i = 0; i < 256; ++i)
      b->paletteRed[i] = b->paletteGreen[i] = b->paletteBlue[i] = static_cast<unsigned char>(i);
  }
  if (s.nextRow < s.image.height) {
    int bottom = s.nextRow + s.script.band < s.image.height ? s.nextRow + s.script.band : s.image.height;
    b->bandTop = s.nextRow;
    b->bandLeft = 0;
    b->bandBottom = bottom;
    b->bandRight = s.image.width;
    // Points into the State's own rows, so it holds only until the next page is loaded or the run
    // ends.
    b->data = &s.image.rows[static_cast<size_t>(s.nextRow) * s.image.bytesPerLine];
    s.nextRow = bottom;
    return;
  }
  // The page is done.
  s.pageOpen = false;
  ++s.page;
  b->pagePending = !s.script.simplex && s.page < s.script.pages.size() ? 1 : 0;
}

}  // namespace

extern "C" TESTGATE_EXPORT void TOVIKCALL TestGateUseScript(const char *path) { gScript = path ? path : ""; }

extern "C" TESTGATE_EXPORT void TOVIKCALL ENTRYPOINT(QSUns32 message, TovikModuleBlock *b) {
  if (!b) return;
  if (!b->allocate || !b->free) {
    b->status = TovikStatusNotSupported;
    return;
  }
  if (!b->context) {
    auto *c = static_cast<Context *>(b->allocate(sizeof(Context)));
    if (!c) {
      b->status = TovikStatusNoMemory;
      return;
    }
    // The Context is plain memory from the caller's allocator, but the State has members with
    // constructors and needs new; each is released in its own way at the end.
    c->state = new (std::nothrow) State;
    if (!c->state) {
      b->free(c);
      b->status = TovikStatusNoMemory;
      return;
    }
    b->context = c;
  }
  auto *c = static_cast<Context *>(b->context);
  State &s = *c->state;
  b->status = TovikStatusSuccess;
  b->errorText[0] = 0;
  bool ends = false;
  if (message == TovikMessageList || message == TovikMessageOpen) {
    // Starts from the defaults, or the devices and pages of an earlier read would pile up.
    s.script = Script{};
    if (!ReadScript(s.script)) Error(b, TovikStatusDeviceFailure, "The script could not be read.");
  }
  if (b->status == TovikStatusSuccess) {
    switch (message) {
      case TovikMessageList:
        List(b, s);
        ends = true;
        break;
      case TovikMessageConfigure: ends = true; break;
      case TovikMessageInfo: {
        Script script;
        ReadScript(script);
        b->pixelFlavor = script.flavors[0];
        b->documentFlavor = script.flavors[1];
        b->pluginFlavor = script.flavors[2];
        ends = true;
        break;
      }
      case TovikMessageOpen: Open(b, s); break;
      case TovikMessageContinue: Continue(b, s); break;
      case TovikMessageClose: ends = true; break;
      default: b->status = TovikStatusNotSupported; break;
    }
  }
  // Looked up after the handler has run, so what it put in the block stays and only the status
  // changes.
  auto forced = s.script.statusOf.find(message);
  if (forced != s.script.statusOf.end()) b->status = forced->second;
  if (ends) {
    // The State goes first, as the pointer to it is stored in the Context. With the block's
    // context cleared, the next message starts a new one.
    delete c->state;
    b->free(c);
    b->context = nullptr;
  }
}
