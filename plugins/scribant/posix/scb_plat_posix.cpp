// Off Windows the plug-in has no settings file and no dialogs: settings
// read their defaults and writes go nowhere.
#include <cstdio>

#include "scribant.h"

namespace {
void Read(const char *, const char *defaultText, char *buffer, QSInt32 size) {
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", defaultText ? defaultText : "");
}
void Write(const char *, const char *) {}
const ScribantPlatform kDefault = {Read, Write, nullptr, nullptr};
}  // namespace

const ScribantPlatform &ScribantDefaultPlatform() { return kDefault; }
