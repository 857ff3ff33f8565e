// A recorder in place of the DDE management library: string handles shared
// by names equal without regard to case and counted, data handles holding
// their bytes, and every service registration and disconnect noted. On
// 64-bit builds the handles use bits above 31, as pointers do.
#ifndef DDE_FAKE_LINK_H
#define DDE_FAKE_LINK_H

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dde_server.h"

namespace ddetest {

class FakeLink : public CDdeLink {
 public:
  struct Data {
    DdeHandle item;
    std::uint32_t format;
    std::string bytes;
  };
  std::uint32_t instanceToGive = 7;
  int initializes = 0, uninitializes = 0, warnings = 0;
  std::vector<std::string> services;  // "+name" registered, "-name" withdrawn
  std::vector<DdeHandle> disconnected;
  std::map<DdeHandle, Data> data;

  static DdeHandle Base() { return sizeof(DdeHandle) > 4 ? static_cast<DdeHandle>(0x5A) << 32 : 0x5A000000u; }

  std::uint32_t Initialize() override {
    initializes++;
    return instanceToGive;
  }
  void Uninitialize(std::uint32_t) override { uninitializes++; }
  DdeHandle CreateStringHandle(std::uint32_t instance, const char *text) override {
    if (instance == 0 || !text) return 0;
    auto &[handle, refs] = strings_[Lower(text)];
    if (!handle) {
      handle = Base() + 0x30 * (strings_.size() + 1);
      names_[handle] = text;
    }
    refs++;
    return handle;
  }
  void FreeStringHandle(std::uint32_t, DdeHandle name) override {
    for (auto &[key, entry] : strings_)
      if (entry.first == name && entry.second > 0) entry.second--;
  }
  bool NameService(std::uint32_t, DdeHandle service, bool registering) override {
    services.push_back((registering ? "+" : "-") + names_[service]);
    return true;
  }
  std::uint32_t GetDataSize(DdeHandle handle) override {
    auto at = data.find(handle);
    return at == data.end() ? 0 : static_cast<std::uint32_t>(at->second.bytes.size());
  }
  std::uint32_t GetData(DdeHandle handle, void *buffer, std::uint32_t size) override {
    auto at = data.find(handle);
    if (at == data.end()) return 0;
    const std::uint32_t n = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(at->second.bytes.size()));
    std::memcpy(buffer, at->second.bytes.data(), n);
    return n;
  }
  DdeHandle CreateData(std::uint32_t, DdeHandle item, std::uint32_t format, const void *bytes,
                       std::uint32_t size) override {
    const DdeHandle handle = Base() + 0x100000 + 0x10 * data.size();
    data[handle] = {item, format, std::string(static_cast<const char *>(bytes), size)};
    return handle;
  }
  void Disconnect(DdeHandle conversation) override { disconnected.push_back(conversation); }
  void WarnInitializeFailed() override { warnings++; }

  // A handle the test holds for a name (one more reference).
  DdeHandle Name(const char *text) { return CreateStringHandle(instanceToGive, text); }
  // The data a client would send.
  DdeHandle Send(const std::string &bytes) { return CreateData(0, 0, kDdeFormatText, bytes.data(), bytes.size()); }
  // String handles still referenced.
  int LiveStrings() const {
    int n = 0;
    for (const auto &[key, entry] : strings_) n += entry.second;
    return n;
  }

 private:
  static std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::map<std::string, std::pair<DdeHandle, int>> strings_;
  std::map<DdeHandle, std::string> names_;
};

// A conversation of a client with the manager, through its callback.
class Client {
 public:
  Client(FakeLink &link, const char *topic, DdeHandle conversation) : link_(link), conversation_(conversation) {
    const DdeHandle name = link.Name(topic);
    connected = Call(kDdeConnect, 0, name, 0, 0) != 0;
    if (connected) Call(kDdeConnectConfirm, 0, name, 0, 0);
    link.FreeStringHandle(0, name);
  }
  ~Client() { Call(kDdeDisconnect, 0, 0, 0, 0); }
  std::uintptr_t Call(std::uint32_t type, std::uint32_t format, DdeHandle name1, DdeHandle name2, DdeHandle data) {
    return CDdeManager::DdeCallback(type, format, conversation_, name1, name2, data, 0, 0);
  }
  // The item's bytes, or "<none>".
  std::string Request(const char *item, std::uint32_t format = kDdeFormatText, std::uint32_t *gotFormat = nullptr) {
    const DdeHandle name = link_.Name(item);
    const DdeHandle got = Call(kDdeRequest, format, 0, name, 0);
    link_.FreeStringHandle(0, name);
    if (!got) return "<none>";
    if (gotFormat) *gotFormat = link_.data[got].format;
    return link_.data[got].bytes;
  }
  std::uintptr_t Execute(const std::string &text) { return Call(kDdeExecute, 0, 0, 0, link_.Send(text)); }
  bool connected = false;

 private:
  FakeLink &link_;
  DdeHandle conversation_;
};

}  // namespace ddetest

#endif
