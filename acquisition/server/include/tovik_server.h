// The acquisition server's automation objects: the object a client drives
// by name (its request block, the calls into the acquisition library and
// the procedures the library calls back), and the acknowledgement object
// handed to the client for every finished page. Portable; win/ binds them
// to COM and the program.
#ifndef TOVIK_SERVER_H
#define TOVIK_SERVER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "fw_auto.h"
#include "tovik_blocks.h"

// The acquisition library's entries.
struct TovikLibrary {
  char *(TOVIKCALL *list)(TovikRequestBlock *block);
  void(TOVIKCALL *configure)(TovikRequestBlock *block);
  void(TOVIKCALL *info)(TovikRequestBlock *block);
  void(TOVIKCALL *open)(TovikRequestBlock *block);
  void(TOVIKCALL *scan)(TovikRequestBlock *block, QSInt32 flag);
  void(TOVIKCALL *close)(TovikRequestBlock *block);
};
void TovikSetLibrary(const TovikLibrary &library);

// The client's callback object, called by name.
class TovikCallback {
 public:
  virtual ~TovikCallback() = default;
  virtual void Progress(int32_t identifier, int16_t percent) = 0;
  virtual int16_t Cancel(int32_t identifier) = 0;
  virtual void Acknowledge(int32_t identifier, CFwAutoTarget *acknowledgement) = 0;
};

// True for a property of the dispatch maps below that has no get member
// (Identifier, Product, File, Device, Callback, Window, Instance, Language
// of the object): reading it through COM fails.
bool TovikWriteOnly(const FwDispEntry &entry);

// Copies text into a block field of size bytes, cut to fit with its NUL.
void TovikPutText(char *field, size_t size, const char *text);
// True when path names an existing folder.
bool TovikIsFolder(const char *path);
// True when the folder part of a base path (up to its last separator, "\"
// or "/") is an existing folder.
bool TovikBaseFolderExists(const char *path);
// Blocks the server has allocated for the library and not yet freed.
size_t TovikBlocksOutstanding();
// The program's path (get_FullName).
void TovikSetProgramPath(const char *path);

class TovikAcknowledgeObject : public CFwAutoTarget {
  FW_DECLARE_DISPATCH_MAP()
 public:
  TovikAcknowledgeObject();
  ~TovikAcknowledgeObject() override;
  int32_t identifier = 0;
  int16_t status = 0, pending = 0;
  std::string error, file;  // at most 511 bytes each
  void Quit();
  static long Live();
};

class TovikObject : public CFwAutoTarget {
  FW_DECLARE_DISPATCH_MAP()
 public:
  TovikObject();
  ~TovikObject() override;
  static long Live();

  // Takes the callback (null: none); the one held so far goes.
  void SetCallback(TovikCallback *callback);
  TovikCallback *Callback() const { return callback_; }
  // The device list as names with their NULs and the empty name's NUL.
  std::string List();
  void Configure();
  void Open();
  void Scan(bool flag);
  void Close();
  void Info();
  void Quit();

  TovikRequestBlock block{};
  int32_t identifier = 0;

  // The procedures put into the block.
  static void TOVIKCALL AckProc(void *context, TovikAckRecord *record);
  static void TOVIKCALL ProgressProc(void *context, QSInt32 percent);
  static QSInt16 TOVIKCALL CancelProc(void *context);

 private:
  void SetProcedures();
  TovikCallback *callback_ = nullptr;
};

// The quit procedure run by the object's last release and by Quit.
void TovikSetQuitProc(void (*quit)());
// The current thread's number, for the log (none: 0).
void TovikSetThreadIdProc(unsigned long (*threadId)());

#endif
