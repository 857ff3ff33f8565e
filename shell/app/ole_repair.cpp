// The repair of the program's document and automation registrations from
// the template trees that the installer leaves in the registry.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "shell_services.h"

namespace {

using Key = ShellRegistry::Key;

constexpr size_t kValueLimit = 100;      // values the repair compares
constexpr size_t kCopyValueLimit = 500;  // values of copied keys
const char kDocTemplate[] = "Software\\Orvane\\Quillon\\3.0\\Quil";
const char kAutoTemplate[] = "Software\\Orvane\\Quillon\\3.0\\OLEAuto";

bool ReadDefault(ShellRegistry &registry, Key root, const std::string &path, std::string *value) {
  Key key = registry.Open(root, path);
  if (!key) return false;
  const bool ok = registry.QueryDefault(key, kValueLimit, value);
  registry.Close(key);
  return ok;
}

std::string Upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A repair is due unless a registration of version 3.0 or later belongs
// to another program (its server names neither edition of this one).
bool RepairDue(ShellRegistry &registry, Key root, const std::string &versionKey, const std::string &serverKey) {
  std::string version;
  if (!ReadDefault(registry, root, versionKey, &version)) return true;
  if (version.size() < 3 || Upper(version.substr(0, 3)) != "3.0") return true;
  std::string server;
  if (serverKey.empty() || !ReadDefault(registry, root, serverKey, &server)) return false;
  server = Upper(server);
  return server.find("QUILTESS") != std::string::npos || server.find("QUILPEEK") != std::string::npos;
}

// Deletes a key's subkey trees and the key itself.
void DeleteTree(ShellRegistry &registry, Key parent, const std::string &name) {
  Key key = registry.Open(parent, name);
  if (!key) return;
  ShellRegDeleteSubkeys(registry, key);
  registry.Close(key);
  registry.DeleteKey(parent, name);
}

void CopyTemplate(ShellRegistry &registry, Key root, const char *path) {
  Key source = registry.Open(root, path);
  if (!source) return;
  ShellRegCopyKeyTree(registry, source, root);
  registry.Close(source);
}

}  // namespace

const char *const kShellAutomationProgIds[9] = {"QuilTess.Point",      "QuilTess.Rect",       "QuilTess.Time",
                                                "QuilTess.App",        "QuilTess.PDDoc",      "QuilTess.QVDoc",
                                                "QuilTess.HiliteList", "QuilTess.PDBookMark", "QuilTess.Matrix"};

ShellRegistry::~ShellRegistry() = default;

bool ShellRegDeleteSubkeys(ShellRegistry &registry, Key key) {
  std::string name;
  while (registry.EnumKey(key, 0, &name)) {
    Key sub = registry.Open(key, name);
    if (!sub) return false;
    const bool emptied = ShellRegDeleteSubkeys(registry, sub);
    registry.Close(sub);
    // Subkey 0 would come back at every turn: a key that stays ends it.
    if (!emptied || !registry.DeleteKey(key, name)) return false;
  }
  return true;
}

void ShellRegCopyKeyTree(ShellRegistry &registry, Key source, Key target) {
  std::string name;
  for (uint32_t index = 0; registry.EnumKey(source, index, &name); ++index) {
    Key from = registry.Open(source, name);
    if (!from) continue;
    // A key without a default value is still copied with its subkeys.
    std::string value;
    const bool hasValue = registry.QueryDefault(from, kCopyValueLimit, &value);
    Key to = registry.Create(target, name);
    if (to) {
      if (!hasValue || registry.SetDefault(to, value)) ShellRegCopyKeyTree(registry, from, to);
      registry.Close(to);
    }
    registry.Close(from);
  }
}

void ShellRepairOleRegistration(ShellRegistry &registry, Key root) {
  // The document registration.
  if (RepairDue(registry, root, "QuilTess.Document\\QuillonVersion",
                "QuilTess.Document\\protocol\\StdFileEditing\\server")) {
    DeleteTree(registry, root, "QuilTess.Document");
    DeleteTree(registry, root, "QuilTess.FDFDoc");
    CopyTemplate(registry, root, kDocTemplate);
  }

  // The automation registration: the class ids come from the ProgIDs'
  // CLSID keys, read before those keys go.
  std::vector<std::string> classIds;
  for (const char *progId : kShellAutomationProgIds) {
    std::string id;
    if (ReadDefault(registry, root, std::string(progId) + "\\CLSID", &id) && !id.empty() &&
        id.find_first_of("\\/") == std::string::npos)
      classIds.push_back(id);
    else
      classIds.emplace_back();
  }
  const std::string appServer = classIds[3].empty() ? std::string() : "CLSID\\" + classIds[3] + "\\LocalServer";
  if (!RepairDue(registry, root, "QuilTess.App\\QuillonVersion", appServer)) return;
  for (const char *progId : kShellAutomationProgIds) DeleteTree(registry, root, progId);
  if (Key clsid = registry.Open(root, "CLSID")) {
    for (const std::string &id : classIds)
      if (!id.empty()) DeleteTree(registry, clsid, id);
    registry.Close(clsid);
  }
  CopyTemplate(registry, root, kAutoTemplate);
}
