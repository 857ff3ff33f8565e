// The plug-in's language strings: blocks of 26 strings, the block chosen by
// its first string (the language code) matching the viewer's language or
// the "Language" setting; a string missing from the block comes from the
// base block. Dialogs of a block are numbered 1000 higher per block.
#include <map>
#include <string>

#include "sd_batch.h"
#include "sd_host.h"
#include "sd_plat.h"

namespace {

constexpr int kBlock = 26;
constexpr int kNotComputed = -1;
int gBase = kNotComputed;
std::map<int, std::string> gLoaded;

}  // namespace

int SDLanguageBase() {
  if (gBase != kNotComputed) return gBase;
  char viewer[8] = "";
  if (gSDView) reinterpret_cast<void (*)(char *, QSInt32)>(gSDView[QVAppGetLanguageSEL])(viewer, sizeof viewer);
  std::string code = viewer;
  std::string setting;
  if (SDReadSetting("Language", setting) && !setting.empty()) code = setting.substr(0, 3);
  gBase = 0;
  for (int id = 0;; id += kBlock) {
    std::string text;
    if (!SDPlatLoadString(id, text)) break;
    if (text.substr(0, 3) == code) {
      gBase = id;
      break;
    }
  }
  return gBase;
}

const char *SDString(int id) {
  const int wanted = SDLanguageBase() + id;
  auto found = gLoaded.find(wanted);
  if (found == gLoaded.end()) {
    std::string text;
    if (!SDPlatLoadString(wanted, text)) SDPlatLoadString(id, text);
    found = gLoaded.emplace(wanted, text).first;
  }
  return found->second.c_str();
}

int SDDialogId(int id) {
  if (id < 1000) return id;
  const int moved = id + 1000 * (SDLanguageBase() / kBlock);
  return moved != id && SDPlatHasDialog(moved) ? moved : id;
}

void SDForgetLanguage() {
  gBase = kNotComputed;
  gLoaded.clear();
}
