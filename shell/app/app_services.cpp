// The application's portable services: the image cache size, the display's
// depth class, the path rules of opening a document and Launch actions.
#include "qs_resource_ids.h"
#include "qv_string_ids.h"
#include "shell_services.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "pd_action.h"
#include "pd_doc.h"
#include "pd_filespec.h"
#include "qs_atom.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qv_app.h"
#include "qv_doc.h"
#include "qv_sys.h"

namespace {

constexpr QSInt32 kStrCannotOpen = QV_STR_CANNOT_OPEN;       // "The file %s could not be opened."
constexpr QSInt32 kStrLaunchAsk = QV_STR_LAUNCH_ASK;         // the question: operation, file and parameters
constexpr QSInt32 kStrPrintFileAsk = QV_STR_PRINT_FILE_ASK;  // the question before a print writes a file
constexpr size_t kLaunchField = 259;                         // characters of a launch buffer's text

bool EndsWithIgnoringCase(const std::string &text, const char *ending) {
  const size_t n = std::char_traits<char>::length(ending);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(ending[i])))
      return false;
  return true;
}

size_t NamePart(const std::string &path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? 0 : slash + 1;
}

bool IsAbsolute(const std::string &path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// A string value of a dictionary, cut to a launch buffer; empty when it is
// missing or not a string.
std::string StringOf(LymObj dict, const char *key) {
  std::string text;
  QSTryIgnore([&] {
    LymObj value = LymDictGetValue(dict, QSAtomFromString(key));
    if (LymObjGetType(value) != LymTypeString) return;
    QSInt32 count = 0;
    const unsigned char *bytes = LymStringGetBytes(value, &count);
    if (!bytes || count <= 0) return;
    text.assign(reinterpret_cast<const char *>(bytes), std::min<size_t>(static_cast<size_t>(count), kLaunchField));
    // A zero byte would end the name early and name another file.
    text.resize(std::min(text.size(), text.find('\0')));
  });
  return text;
}

// A language string with one %s, formatted with text.
std::string FormatString(QSInt32 number, const std::vector<std::string> &texts, const char *fallback) {
  char format[512] = "";
  QVSysLoadString(number, format, sizeof format);
  std::string pattern = *format ? format : fallback;
  // Only %s conversions are filled, in order; anything else stays as text.
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out += next < texts.size() ? texts[next] : std::string();
      ++next;
      ++i;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

int32_t ShellImageCacheSizeFor(bool enabled, uint32_t available) {
  if (!enabled || available < 786432u) return 0;
  uint32_t size = std::min<uint32_t>(available, 1572864u) - 655360u;
  if (available > 1572864u) size += (available - 1572864u) / 4;
  return static_cast<int32_t>(std::min<uint32_t>(size, 4194304u));
}

int ShellDepthClassForBits(int bits) { return bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : 24; }

bool ShellPrintSetupFlow(const std::function<ShellDialogOutcome()> &run, const std::function<void()> &reset,
                         const std::function<void()> &report) {
  ShellDialogOutcome outcome = run();
  if (outcome == ShellDialogOutcome::Ok || outcome == ShellDialogOutcome::Cancel)
    return outcome == ShellDialogOutcome::Ok;
  reset();
  outcome = run();
  if (outcome == ShellDialogOutcome::Ok || outcome == ShellDialogOutcome::Cancel)
    return outcome == ShellDialogOutcome::Ok;
  report();
  return false;
}

bool ShellIsShortcutPath(const char *path) {
  if (!path) return false;
  const std::string text(path);
  return text.size() > 4 && EndsWithIgnoringCase(text, ".lnk");
}

std::string ShellPathWithFoundName(const std::string &path, const char *foundName) {
  if (!foundName || !*foundName) return path;
  return path.substr(0, NamePart(path)) + foundName;
}

bool ShellIsPdfPath(const std::string &path) {
  const std::string name = path.substr(NamePart(path));
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && EndsWithIgnoringCase(name.substr(dot), ".pdf") && name.size() - dot == 4;
}

bool ShellReadLaunchRequest(LymObj action, QVDoc doc, ShellLaunchRequest *request) {
  *request = ShellLaunchRequest();
  bool found = false;
  QSTryIgnore([&] {
    if (LymObjGetType(action) != LymTypeDict) return;
    LymObj win = LymDictGetValue(action, QSAtomFromString("Win"));
    if (LymObjGetType(win) == LymTypeDict) {
      request->hasWinParams = true;
      request->file = StringOf(win, "F");
      request->directory = StringOf(win, "D");
      request->operation = StringOf(win, "O");
      request->parameters = StringOf(win, "P");
      found = true;
      return;
    }
    LymObj spec = PDActionGetFileSpec(action);
    if (!PDFileSpecIsValid(spec)) return;
    found = true;
    char text[kLaunchField + 1] = "";
    PDFileSpecGetDIPath(spec, text, sizeof text);
    request->file = text;
    QSFileSys fileSys = PDFileSpecGetFileSys(spec);
    // Only files of the default file system are opened or handed on.
    if (fileSys != QSGetDefaultFileSys()) return;
    QSPathName base = nullptr;
    if (PDDoc pdDoc = doc ? QVDocGetPDDoc(doc) : nullptr)
      if (QSFile file = PDDocGetFile(pdDoc)) base = QSFileGetPath(file);
    auto releaseBase = QSScopeExit([&] {
      if (base) QSFileSysReleasePath(fileSys, base);
    });
    QSPathName path = PDFileSpecAcquirePath(spec, base);
    if (!path) return;
    request->path = static_cast<const char *>(path);
    request->fileSys = fileSys;
    QSFileSysReleasePath(fileSys, path);
  });
  return found;
}

std::string ShellLaunchQuestion(const ShellLaunchRequest &request) {
  const std::string &file = request.path.empty() ? request.file : request.path;
  const std::string operation =
      request.hasWinParams && !request.operation.empty() ? request.operation : std::string("open");
  return FormatString(kStrLaunchAsk, {operation, file, request.parameters},
                      "The document asks to %s the file %s with the parameters \"%s\". Do you want to go on?");
}

std::string ShellPrintFileQuestion(const std::string &path) {
  return FormatString(kStrPrintFileAsk, {path}, "Printing asks to write the file %s. Do you want to go on?");
}

std::string ShellDocFolder(QVDoc doc) {
  std::string folder;
  if (!doc) return folder;
  QSTryIgnore([&] {
    if (PDDoc pdDoc = QVDocGetPDDoc(doc))
      if (QSFile file = PDDocGetFile(pdDoc))
        if (QSPathName base = QSFileGetPath(file)) {
          const std::string text = static_cast<const char *>(base);
          QSFileSysReleasePath(QSGetDefaultFileSys(), base);
          folder = text.substr(0, NamePart(text));
        }
  });
  return folder;
}

QVDoc ShellOpenForLaunch(const std::string &path, QSFileSys fileSys, LymObj action, QVDoc doc) {
  QSFileSys own = QSGetDefaultFileSys();
  if (fileSys && fileSys != own) return nullptr;
  QSPathName name = QSPathFromCString(path.c_str());
  if (!name) return nullptr;
  auto release = QSScopeExit([&] { QSFileSysReleasePath(own, name); });
  return QVOpenDocForAction(name, own, nullptr, doc, action);
}

void ShellLaunch(LymObj action, QVDoc doc, const ShellLaunchOps &ops) {
  ShellLaunchRequest request;
  if (!ShellReadLaunchRequest(action, doc, &request)) return;
  ShellCarryOutLaunch(request, ShellDocFolder(doc), action, doc, ops);
}

void ShellCarryOutLaunch(const ShellLaunchRequest &request, const std::string &docFolder, LymObj action, QVDoc doc,
                         const ShellLaunchOps &ops) {
  bool ok = false;
  QSBoundaryIgnore([&] {
    if (request.hasWinParams) {
      if (request.file.empty()) return;
      // The request is built whole before the user is asked: the full path
      // of the file and the operation that runs.
      // A relative name is taken in the given folder, or beside the
      // document; it is never looked for along the system's search path.
      ShellLaunchRequest whole = request;
      whole.path = request.file;
      if (!IsAbsolute(whole.path)) {
        std::string folder = IsAbsolute(request.directory) ? request.directory : docFolder;
        if (folder.empty()) return;
        if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
        whole.path = folder + whole.path;
      }
      const bool pdf = ShellIsPdfPath(whole.path);
      // Only opening and printing are asked about; any other operation, and
      // parameters holding what a command interpreter would take as a
      // further command, are refused without a question.
      std::string operation = request.operation;
      for (char &c : operation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (operation.empty() || pdf) operation = "open";
      if (operation != "open" && operation != "print") return;
      if (request.parameters.find_first_of("&|<>^\r\n") != std::string::npos) return;
      whole.operation = operation;
      // Nothing about the file is looked up before the user says yes: a
      // look at a share's file already reaches its server.
      if (!ops.confirm(whole)) {
        ok = true;
        return;
      }
      if (!ops.exists(whole.path)) return;
      if (pdf) {
        ops.openInside(whole.path, QSGetDefaultFileSys(), action, doc);
        ok = true;
        return;
      }
      // Parameters are handed to the program as they stand.
      ok = ops.execute(operation, whole.path, request.parameters, request.directory);
      return;
    }
    if (request.path.empty()) return;
    if (!ops.confirm(request)) {
      ok = true;
      return;
    }
    if (!ops.exists(request.path)) return;
    if (ShellIsPdfPath(request.path)) {
      ops.openInside(request.path, request.fileSys, action, doc);
      ok = true;
      return;
    }
    ok = ops.execute("open", request.path, std::string(), std::string());
  });
  if (!ok) {
    const std::string message = FormatString(kStrCannotOpen, {request.file}, "The file %s could not be opened.");
    QSBoundaryIgnore([&] { ops.alert(message); });
  }
}
