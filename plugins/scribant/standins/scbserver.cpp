// scbserver: a stand-in of the outside recognition server, a local
// automation server registered for "QuilScribant.Server". It reads the page
// dump it is given and writes a one-page PDF file of the page's picture
// (at the dump's resolution) into the folder and under the base name the
// client set. For tests, scbserver.ini beside the program may give a line
// of text to draw on the page ([Test] Line=...) and a behaviour
// ([Test] Mode=cancel, fail, twopage or nospace). "/RegServer" and
// "/UnregServer" write and remove its keys under HKEY_CLASSES_ROOT.
#include <windows.h>
#include <ole2.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// {6C0B3E52-3F7A-4D1B-9C55-2E8A41B07D13}
const CLSID kClassId = {0x6c0b3e52, 0x3f7a, 0x4d1b, {0x9c, 0x55, 0x2e, 0x8a, 0x41, 0xb0, 0x7d, 0x13}};
// Must spell the same class id as kClassId: this text goes into the registry, while the binary
// form is what WinMain registers with COM. If they differ, a client finds the key but never gets
// the factory.
const char kClassText[] = "{6C0B3E52-3F7A-4D1B-9C55-2E8A41B07D13}";
const char kProgId[] = "QuilScribant.Server";

// Status numbers that Recognize hands back through Invoke. Other failures there return a plain 5.
const LONG kOK = -100, kCancelled = 9026, kNoSpace = 9017;

// Locks and living Server objects together decide the life of the process. They are plain counters
// because COM delivers the calls on the one thread that runs the message loop.
LONG gLocks = 0, gObjects = 0;
char gIni[MAX_PATH] = "";

// Called only after a count has dropped, so a freshly started process with both counts at zero
// keeps waiting for its first client. The posted quit message ends the loop in WinMain.
void QuitWhenUnused() {
  if (gLocks <= 0 && gObjects <= 0) PostQuitMessage(0);
}

// A missing file or key gives an empty string, which callers take as "not set". The file is asked
// on each call, so a test may change it between two recognitions. Values are cut at 511
// characters.
std::string Setting(const char *key) {
  char text[512] = "";
  GetPrivateProfileStringA("Test", key, "", text, sizeof text, gIni);
  return text;
}

// Little-endian. The casts to unsigned char keep bytes of 0x80 and above from being sign-extended
// into the upper bits. The caller must have checked that at + 1 lies inside the string.
unsigned Get16(const std::string &b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
unsigned Get32(const std::string &b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// Appends to out without clearing it. Reading stops soon after 256 MiB and still returns true; a
// dump that is then too short for its stated size is turned down by ImageOfDump.
bool ReadFileBytes(const std::string &path, std::string &out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    out.append(buffer, n);
    if (out.size() > (256u << 20)) break;
  }
  std::fclose(f);
  return true;
}

std::string Hex(const std::string &bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// A PDF literal string's body.
std::string Literal(const std::string &text) {
  std::string out;
  for (char c : text) {
    // Brackets and backslashes get a backslash before them, so "a(b)" becomes "a\(b\)"; otherwise
    // they could end the string early. Control bytes are dropped, and the unsigned comparison
    // keeps bytes from 128 up.
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
  }
  return out;
}

// The dump as an image: its dictionary and samples; false when the dump is
// not sound.
bool ImageOfDump(const std::string &dump, std::string &dict, std::string &data, double &widthPt, double &heightPt) {
  // The fixed header takes 22 bytes, and the fields read below all lie within it.
  if (dump.size() < 22) return false;
  const unsigned type = Get16(dump, 0), bits = Get16(dump, 2), height = Get16(dump, 4), width = Get16(dump, 6);
  const unsigned samples = Get16(dump, 8);
  // Resolutions are 16.16 fixed point: 0x012C0000 / 65536 is 300 dpi. Values below 1 are refused,
  // which also keeps the divisions at the end away from zero.
  const double hRes = Get32(dump, 10) / 65536.0, vRes = Get32(dump, 14) / 65536.0;
  if (!width || !height || hRes < 1 || vRes < 1) return false;
  size_t at = 22, rowBytes = 0;
  const std::string size = "/Width " + std::to_string(width) + " /Height " + std::to_string(height);
  switch (type) {
    case 0:
      if (bits != 1 || samples != 1) return false;
      // Rows of 1-bit samples are padded to whole bytes: 600 samples take 75 bytes, 601 take 76.
      rowBytes = (width + 7) / 8;
      // A set bit is black.
      dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]";
      break;
    case 1:
      if (bits != 8 || samples != 1) return false;
      rowBytes = width;
      dict = size + " /ColorSpace /DeviceGray /BitsPerComponent 8";
      break;
    case 2: {
      if (bits != 8 || samples != 1 || dump.size() < 22 + 768) return false;
      rowBytes = width;
      std::string palette;
      // The dump holds the palette as three planes of 256 bytes, whereas a PDF lookup string wants
      // the three components of each entry side by side. Entry 5 is gathered from offsets 27, 283
      // and 539.
      for (size_t i = 0; i < 256; ++i) {
        palette.push_back(dump[22 + i]);
        palette.push_back(dump[22 + 256 + i]);
        palette.push_back(dump[22 + 512 + i]);
      }
      // The samples follow the palette, so here they start at 22 + 768 = 790.
      at += 768;
      dict = size + " /ColorSpace [/Indexed /DeviceRGB 255 <" + Hex(palette) + ">] /BitsPerComponent 8";
      break;
    }
    case 3:
      if (bits != 8 || samples != 3) return false;
      rowBytes = static_cast<size_t>(width) * 3;
      dict = size + " /ColorSpace /DeviceRGB /BitsPerComponent 8";
      break;
    default: return false;
  }
  const size_t need = rowBytes * height;
  // The palette case has already checked that the dump reaches at, so the unsigned subtraction
  // cannot wrap. Bytes beyond the needed ones are ignored.
  if (dump.size() - at < need) return false;
  data = dump.substr(at, need);
  // 600 samples at 300 dpi make 600 * 72 / 300 = 144 points. Each axis uses its own resolution, so
  // unequal ones keep the page's true shape.
  widthPt = width * 72.0 / hRes;
  heightPt = height * 72.0 / vRes;
  return true;
}

// One or more pages, each the picture with the line on it.
std::string PdfOfPages(int pages, const std::string &dict, const std::string &data, double w, double h,
                       const std::string &line) {
  std::vector<std::string> objects;
  char box[128];
  std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", w, h);
  char place[128];
  // An image fills the unit square, so the matrix scales it to the whole page. The q and Q pair
  // undoes that scale before the text, which is placed in points.
  std::snprintf(place, sizeof place, "q %.4f 0 0 %.4f 0 0 cm /Im0 Do Q", w, h);
  std::string content = place;
  if (!line.empty()) {
    char at[64];
    std::snprintf(at, sizeof at, " BT /F1 12 Tf 10 %.4f Td (", h / 2);
    content += std::string(at) + Literal(line) + ") Tj ET";
  }
  // The order of the pushes fixes the object numbers, since object i + 1 is objects[i]: catalog 1,
  // page tree 2, font 3, content 4, image 5, pages from 6. The references are written out by hand,
  // so inserting an object means renumbering them.
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Two pages give "6 0 R 7 0 R ". They share content 4 and image 5, so the picture is stored
  // once.
  for (int i = 0; i < pages; ++i) kids += std::to_string(6 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objects.push_back("<< /Type /XObject /Subtype /Image " + dict + " /Length " + std::to_string(data.size()) +
                    " >>\nstream\n" + data + "\nendstream");
  for (int i = 0; i < pages; ++i)
    objects.push_back(std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
                      " /Contents 4 0 R /Resources << /Font << /F1 3 0 R >> /XObject << /Im0 5 0 R >> >> >>");
  // The four bytes above 127 in the second line tell programs that the file is binary, as the PDF
  // format advises.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, because the cross-reference table needs the byte
    // position where "N 0 obj" begins.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char entry[24];
    // A cross-reference entry must be exactly 20 bytes: ten digits, space, five digits, space, n,
    // space and newline. Readers seek by that size, so the space before the newline has to stay.
    std::snprintf(entry, sizeof entry, "%010u 00000 n \n", static_cast<unsigned>(o));
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string Narrow(BSTR text) {
  if (!text) return "";
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With length -1 the count includes the terminating zero, which the resize below cuts off again.
  // A failed conversion leaves one zero byte and so ends as an empty string.
  std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The object a client drives by number alone. Property puts fill texts_ and numbers_, a later call
// with the dump's path runs Recognize on them, and its status is both returned and kept in
// pageStatus_ for a separate query.
class Server : public IDispatch {
 public:
  Server() { ++gObjects; }
  virtual ~Server() {
    --gObjects;
    QuitWhenUnused();
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *out = static_cast<IDispatch *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  // No names are offered, so a client has to call Invoke with the numeric ids it already knows.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                   EXCEPINFO *, UINT *) override {
    if (!params) return E_INVALIDARG;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      // Ids 1 to 22 index the two 23-element arrays directly and slot 0 stays unused. This check
      // is what keeps the index in bounds.
      if (id < 1 || id > 22 || params->cArgs != 1) return DISP_E_MEMBERNOTFOUND;
      VARIANT v;
      VariantInit(&v);
      // A string goes to texts_, and other types are converted to a long for numbers_. The same id
      // has a separate slot in each, so a folder sent as a number would not be seen by Recognize.
      if (params->rgvarg[0].vt == VT_BSTR) {
        texts_[id] = Narrow(params->rgvarg[0].bstrVal);
      } else {
        if (FAILED(VariantChangeType(&v, &params->rgvarg[0], 0, VT_I4))) return DISP_E_TYPEMISMATCH;
        numbers_[id] = v.lVal;
      }
      return S_OK;
    }
    LONG answer = 0;
    bool hasAnswer = true;
    // Only property 3 can be read back. A get with another id falls through to the method switch,
    // so a method called with both the method and get flags still works.
    if ((flags & DISPATCH_PROPERTYGET) && id == 3) {
      answer = numbers_[3];
    } else {
      switch (static_cast<unsigned>(id)) {
        case 0x6002002C:
        // These two succeed without a value, and the caller's result is left untouched.
        case 0x60020034: hasAnswer = false; break;
        case 0x6002002D:
        case 0x6002002E:
        case 0x60020031: answer = kOK; break;
        // Status of the latest recognition, or kOK if none has run yet.
        case 0x60020030: answer = pageStatus_; break;
        case 0x6002002F: {
          if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
          VARIANT path;
          VariantInit(&path);
          // The conversion makes an own copy of the path, which VariantClear frees once Recognize
          // has returned. Recognition runs inside this call, so the PDF is complete when the
          // client gets its answer.
          if (FAILED(VariantChangeType(&path, &params->rgvarg[0], 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
          answer = pageStatus_ = Recognize(Narrow(path.bstrVal));
          VariantClear(&path);
          break;
        }
        default: return DISP_E_MEMBERNOTFOUND;
      }
    }
    if (result && hasAnswer) {
      VariantInit(result);
      result->vt = VT_I4;
      result->lVal = answer;
    }
    return S_OK;
  }

 private:
  LONG Recognize(const std::string &dumpPath) {
    // The three refusing modes are settled before the dump is opened, so they need no valid dump
    // and write no file. "twopage" passes on and only changes the page count.
    const std::string mode = Setting("Mode");
    if (mode == "cancel") return kCancelled;
    if (mode == "nospace") return kNoSpace;
    if (mode == "fail") return 5;
    std::string dump, dict, data;
    double w = 0, h = 0;
    if (!ReadFileBytes(dumpPath, dump) || !ImageOfDump(dump, dict, data, w, h)) return 5;
    // The client must have put properties 12 and 11 as strings before asking for recognition;
    // without either the answer is 5.
    const std::string folder = texts_[12], base = texts_[11];
    if (folder.empty() || base.empty()) return 5;
    const std::string out = folder + "\\" + base + ".pdf";
    const std::string pdf = PdfOfPages(mode == "twopage" ? 2 : 1, dict, data, w, h, Setting("Line"));
    // A new file only: one that is there already is not ours to replace.
    HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, pdf.data(), static_cast<DWORD>(pdf.size()), &written, nullptr);
    CloseHandle(file);
    // WriteFile can succeed with fewer bytes than asked, for instance on a full disk, so the count
    // is compared too.
    return ok && written == pdf.size() ? kOK : 5;
  }

  // Starts at 1 for the creator, which CreateInstance gives up again after its QueryInterface.
  LONG refs_ = 1;
  LONG pageStatus_ = kOK;
  std::string texts_[23];
  LONG numbers_[23] = {};
};

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory *>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object in WinMain and is never deleted, so the counts are fixed
  // numbers and do not keep the process alive. LockServer does that.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Server *server = new (std::nothrow) Server;
    if (!server) return E_OUTOFMEMORY;
    const HRESULT hr = server->QueryInterface(riid, out);
    // Drops the creator's reference. After a successful query the count goes 2 to 1 and the client
    // owns the object; after a refused one it goes 1 to 0 and the object is destroyed here.
    server->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++gLocks;
    } else {
      --gLocks;
      QuitWhenUnused();
    }
    return S_OK;
  }
};

bool WriteKey(const std::string &path, const std::string &value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  // A null value name sets the key's default value, where COM looks. The size of a REG_SZ includes
  // its terminating zero, hence the + 1.
  const bool ok = RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                 static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Matches without regard to case, anywhere in the line, and by prefix. The name must follow the
// slash or dash at once, so "/UnregServer" does not count as "RegServer".
bool HasSwitch(const char *commandLine, const char *name) {
  for (const char *p = commandLine; p && *p; ++p)
    if ((*p == '/' || *p == '-') && _strnicmp(p + 1, name, std::strlen(name)) == 0) return true;
  return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  char path[MAX_PATH] = "";
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit comes back cut, with the buffer's size as the length. It must not be
  // used, since it would be written to the registry.
  if (length == 0 || length >= sizeof path) return 1;
  std::snprintf(gIni, sizeof gIni, "%s", path);
  if (char *slash = std::strrchr(gIni, '\\'))
    std::snprintf(slash + 1, sizeof gIni - (slash + 1 - gIni), "scbserver.ini");

  const std::string classKey = std::string("CLSID\\") + kClassText;
  if (HasSwitch(commandLine, "RegServer")) {
    // The chain stops at the first key that fails and the exit code becomes 1. The path is quoted
    // because COM runs it as a command line, where a space would split it.
    const bool ok = WriteKey(std::string(kProgId) + "\\CLSID", kClassText) && WriteKey(classKey, kProgId) &&
                    WriteKey(classKey + "\\ProgID", kProgId) &&
                    WriteKey(classKey + "\\LocalServer32", std::string("\"") + path + "\"");
    return ok ? 0 : 1;
  }
  if (HasSwitch(commandLine, "UnregServer")) {
    // RegDeleteKey refuses a key that still has subkeys, so children go before parents. Results
    // are ignored, so unregistering twice also returns 0.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + "\\LocalServer32").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (classKey + "\\ProgID").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, classKey.c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(kProgId) + "\\CLSID").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kProgId);
    return 0;
  }

  // Makes this a single-threaded apartment: calls from clients arrive as window messages, so
  // nothing is served unless the loop below runs.
  if (FAILED(OleInitialize(nullptr))) return 1;
  static Factory factory;
  DWORD cookie = 0;
  // With REGCLS_MULTIPLEUSE one running process serves many clients from the same factory.
  if (FAILED(CoRegisterClassObject(kClassId, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
    OleUninitialize();
    return 1;
  }
  MSG msg = {};
  // Ends on the quit message posted by QuitWhenUnused (0) and also on an error (-1).
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  CoRevokeClassObject(cookie);
  OleUninitialize();
  return 0;
}
