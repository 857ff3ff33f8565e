// The data-source-manager protocol as this system speaks it: the records,
// containers and codes passed through DSM_Entry and a source's DS_Entry,
// written out for our own module, manager stand-in and fake source. The
// records are laid out with 2-byte packing, as the protocol has them.
#ifndef TWAIN_PROTO_H
#define TWAIN_PROTO_H

#include <stdint.h>

// Gives both ends of a call the same binary layout and numbers. A call names its operation by
// group, argument and message, and that triple decides which record the untyped data pointer
// refers to. The result is a TWRC_ code; after TWRC_FAILURE the reason is a TWCC_ code, fetched in
// a TW_STATUS through DAT_STATUS. Capability values travel one step further away: TW_CAPABILITY
// holds a handle, and its ConType tells which container lies behind it.
typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
typedef uint16_t TW_BOOL;
typedef void *TW_HANDLE;
typedef void *TW_MEMREF;
typedef char TW_STR32[34];

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows the called function pops its arguments, so a caller using another convention
// would unbalance the stack. 64-bit Windows has a single convention and needs no keyword.
#define TWAINCALL __stdcall
#else
#define TWAINCALL
#endif

#pragma pack(push, 2)

// The value is Whole + Frac / 65536, with Frac always added: 1.5 is {1, 32768} and -0.5 is {-1,
// 32768}.
typedef struct {
  TW_INT16 Whole;
  TW_UINT16 Frac;
} TW_FIX32;

typedef struct {
  TW_UINT16 MajorNum, MinorNum, Language, Country;
  TW_STR32 Info;
} TW_VERSION;

// The packing shows here: SupportedGroups lies at offset 50 (4 + 42 + 4), where 4-byte alignment
// would move it to 52. The whole record is 156 bytes.
typedef struct {
  TW_UINT32 Id;
  TW_VERSION Version;
  TW_UINT16 ProtocolMajor, ProtocolMinor;
  TW_UINT32 SupportedGroups;
  TW_STR32 Manufacturer, ProductFamily, ProductName;
} TW_IDENTITY;

typedef struct {
  TW_BOOL ShowUI, ModalUI;
  TW_HANDLE hParent;
} TW_USERINTERFACE;

typedef struct {
  TW_MEMREF pEvent;
  TW_UINT16 TWMessage;
} TW_EVENT;

typedef struct {
  TW_UINT16 ConditionCode, Reserved;
} TW_STATUS;

// Count is unsigned, so the protocol's -1 for an unknown number of pages reads as 65535.
typedef struct {
  TW_UINT16 Count;
  TW_UINT32 Reserved;
} TW_PENDINGXFERS;

typedef struct {
  TW_UINT16 Cap, ConType;
  TW_HANDLE hContainer;
} TW_CAPABILITY;

typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 Item;
} TW_ONEVALUE;

// The items follow the header.
typedef struct {
  // CurrentIndex and DefaultIndex are positions counted from 0, not values. The header takes 14
  // bytes, so item 2 of a TWTY_UINT16 list starts at byte 14 + 2 * 2 = 18.
  TW_UINT16 ItemType;
  TW_UINT32 NumItems, CurrentIndex, DefaultIndex;
} TW_ENUMERATION;

typedef struct {
  TW_UINT16 ItemType;
  TW_UINT32 MinValue, MaxValue, StepSize, DefaultValue, CurrentValue;
} TW_RANGE;

typedef struct {
  TW_FIX32 XResolution, YResolution;
  TW_INT32 ImageWidth, ImageLength;
  TW_INT16 SamplesPerPixel;
  TW_INT16 BitsPerSample[8];
  TW_INT16 BitsPerPixel;
  TW_BOOL Planar;
  TW_INT16 PixelType;
  TW_UINT16 Compression;
} TW_IMAGEINFO;

typedef struct {
  TW_UINT32 MinBufSize, MaxBufSize, Preferred;
} TW_SETUPMEMXFER;

typedef struct {
  TW_UINT32 Flags, Length;
  TW_MEMREF TheMem;
} TW_MEMORY;

typedef struct {
  TW_UINT16 Compression;
  TW_UINT32 BytesPerRow, Columns, Rows, XOffset, YOffset, BytesWritten;
  TW_MEMORY Memory;
} TW_IMAGEMEMXFER;

typedef struct {
  TW_UINT8 Index, Channel1, Channel2, Channel3;
} TW_ELEMENT8;

typedef struct {
  TW_UINT16 NumColors, PaletteType;
  TW_ELEMENT8 Colors[256];
} TW_PALETTE8;

#pragma pack(pop)

enum : TW_UINT32 { DG_CONTROL = 1, DG_IMAGE = 2 };

enum : TW_UINT16 {
  DAT_CAPABILITY = 1,
  DAT_EVENT = 2,
  DAT_IDENTITY = 3,
  DAT_PARENT = 4,
  DAT_PENDINGXFERS = 5,
  DAT_SETUPMEMXFER = 6,
  DAT_STATUS = 8,
  DAT_USERINTERFACE = 9,
  DAT_IMAGEINFO = 0x101,
  DAT_IMAGEMEMXFER = 0x103,
  DAT_PALETTE8 = 0x10a
};

enum : TW_UINT16 {
  MSG_GET = 1,
  MSG_GETCURRENT = 2,
  MSG_GETFIRST = 4,
  MSG_GETNEXT = 5,
  MSG_SET = 6,
  MSG_RESET = 7,
  MSG_XFERREADY = 0x101,
  MSG_CLOSEDSREQ = 0x102,
  MSG_OPENDSM = 0x301,
  MSG_CLOSEDSM = 0x302,
  MSG_OPENDS = 0x401,
  MSG_CLOSEDS = 0x402,
  MSG_DISABLEDS = 0x501,
  MSG_ENABLEDS = 0x502,
  MSG_PROCESSEVENT = 0x601,
  MSG_ENDXFER = 0x701
};

enum : TW_UINT16 {
  TWRC_SUCCESS = 0,
  TWRC_FAILURE = 1,
  TWRC_CHECKSTATUS = 2,
  TWRC_CANCEL = 3,
  TWRC_DSEVENT = 4,
  TWRC_NOTDSEVENT = 5,
  TWRC_XFERDONE = 6,
  TWRC_ENDOFLIST = 7
};

enum : TW_UINT16 {
  TWCC_SUCCESS = 0,
  TWCC_BUMMER = 1,
  TWCC_LOWMEMORY = 2,
  TWCC_NODS = 3,
  TWCC_MAXCONNECTIONS = 4,
  TWCC_OPERATIONERROR = 5,
  TWCC_BADCAP = 6,
  TWCC_BADPROTOCOL = 9,
  TWCC_BADVALUE = 10,
  TWCC_SEQERROR = 11
};

enum : TW_UINT16 { TWON_ARRAY = 3, TWON_ENUMERATION = 4, TWON_ONEVALUE = 5, TWON_RANGE = 6 };

enum : TW_UINT16 {
  TWTY_INT8 = 0,
  TWTY_INT16 = 1,
  TWTY_INT32 = 2,
  TWTY_UINT8 = 3,
  TWTY_UINT16 = 4,
  TWTY_UINT32 = 5,
  TWTY_BOOL = 6,
  TWTY_FIX32 = 7,
  TWTY_FRAME = 8,
  TWTY_STR32 = 9,
  TWTY_STR64 = 0xa,
  TWTY_STR128 = 0xb,
  TWTY_STR255 = 0xc
};

enum : TW_UINT16 {
  CAP_XFERCOUNT = 1,
  ICAP_COMPRESSION = 0x100,
  ICAP_PIXELTYPE = 0x101,
  ICAP_XFERMECH = 0x103,
  CAP_FEEDERENABLED = 0x1002,
  CAP_FEEDERLOADED = 0x1003,
  CAP_AUTOFEED = 0x1007,
  CAP_INDICATORS = 0x100b,
  ICAP_PIXELFLAVOR = 0x111f
};

enum : TW_UINT16 { TWPT_BW = 0, TWPT_GRAY = 1, TWPT_RGB = 2, TWPT_PALETTE = 3 };
// Separate code sets share this enum, and zero stands for three different things in it, so a value
// has meaning only together with the field or capability it came from.
enum : TW_UINT16 { TWSX_MEMORY = 2, TWCP_NONE = 0, TWPF_CHOCOLATE = 0, TWPF_VANILLA = 1, TWPA_RGB = 0 };
enum : TW_UINT32 { TWMF_APPOWNS = 1, TWMF_POINTER = 8 };

// The manager's entry takes a dest that the source's own entry lacks: the manager needs it to
// choose the source, while a source is already the destination.
typedef TW_UINT16(TWAINCALL *TwainDsmEntryProc)(TW_IDENTITY *origin, TW_IDENTITY *dest, TW_UINT32 group,
                                                TW_UINT16 argument, TW_UINT16 message, TW_MEMREF data);
typedef TW_UINT16(TWAINCALL *TwainDsEntryProc)(TW_IDENTITY *origin, TW_UINT32 group, TW_UINT16 argument,
                                               TW_UINT16 message, TW_MEMREF data);

#endif
