// The Susie plug-in calling interface as this program uses it.
//
// i686 Windows: stdcall (WINAPI), every argument and result 32 bits, SpiPictureInfo
//               packed to 26 bytes; plug-in files *.spi.
// x86_64 Windows: the published 64-bit variant: the second argument of IsSupported is
//               pointer-sized, offsets and user data are LONG_PTR, SpiPictureInfo has
//               two padding bytes before an 8-byte hTextInfo; plug-in files *.sph.
// Native POSIX: the x86_64 layout; plug-in files *.spi (shared objects).
// The project's own plug-ins (spi/) and the test plug-ins include this header too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace spi {

// Results of the plug-in calls, as the interface gives them; the host's plug-in list
// answers with the same numbers.
enum Result : int {
  kNotImplemented = -1,
  kOk = 0,
  kStopped = 1,        // the progress callback asked to stop
  kUnknownFormat = 2,  // not a file of this plug-in's format
  kBrokenData = 3,     // the file is damaged or uses what the plug-in does not decode
  kNoMemory = 4,       // no memory for the picture, or the picture exceeds the bound
  kMemoryError = 5,    // a local-memory block could not be locked
  kReadError = 6,      // the file cannot be opened or read
  kInternalError = 8,  // a bad argument, or the plug-in could not be asked
};

// The file's first bytes that IsSupported is shown (zeros past the file's end).
inline constexpr std::size_t kHeaderBytes = 2048;
// The offset of the second try of a failed picture call: a picture behind a 128-byte
// MacBinary header.
inline constexpr LONG_PTR kRetryOffset = 128;
// IsSupported's second argument is an open file's handle when its bits above the
// lowest 16 are clear, else the address of the kHeaderBytes first bytes.
inline bool IsFileHandle(const void* fileOrHeader) {
  return (reinterpret_cast<UINT_PTR>(fileOrHeader) >> 16) == 0;
}

}  // namespace spi

#pragma pack(push, 1)
struct SpiPictureInfo {
  // Bytes 0 to 21 are the plug-in's description of the picture; the host never reads them.
  LONG left;
  LONG top;
  LONG width;
  LONG height;
  WORD x_density;
  WORD y_density;
  std::int16_t colorDepth;
#if UINTPTR_MAX > 0xFFFFFFFFu
  BYTE padding[2];
#endif
  // A local-memory block of text that the plug-in may set; the caller frees it.
  HLOCAL hTextInfo;
};
#pragma pack(pop)

#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(SpiPictureInfo) == 32 && offsetof(SpiPictureInfo, hTextInfo) == 24);
#else
static_assert(sizeof(SpiPictureInfo) == 26 && offsetof(SpiPictureInfo, hTextInfo) == 22);
#endif

// Progress callback: a non-zero answer asks the plug-in to stop.
typedef int(WINAPI* SpiProgressCallback)(int num, int denom, LONG_PTR userData);

typedef int(WINAPI* SpiGetPluginInfo)(int infoNo, char* buffer, int bufferSize);
typedef int(WINAPI* SpiIsSupported)(const char* fileName, void* fileOrHeader);
typedef int(WINAPI* SpiGetPictureInfo)(const char* fileName, LONG_PTR offset, unsigned int flags,
                                       SpiPictureInfo* info);
typedef int(WINAPI* SpiGetPicture)(const char* fileName, LONG_PTR offset, unsigned int flags,
                                   HLOCAL* bitmapInfo, HLOCAL* bits,
                                   SpiProgressCallback progress, LONG_PTR userData);
typedef int(WINAPI* SpiGetPreview)(const char* fileName, LONG_PTR offset, unsigned int flags,
                                   HLOCAL* bitmapInfo, HLOCAL* bits,
                                   SpiProgressCallback progress, LONG_PTR userData);
typedef int(WINAPI* SpiGetArchiveInfo)(const char* fileName, LONG_PTR offset, unsigned int flags,
                                       HLOCAL* archiveInfo);
typedef int(WINAPI* SpiGetFileInfo)(const char* fileName, LONG_PTR offset, const char* entryName,
                                    unsigned int flags, void* fileInfo);
typedef int(WINAPI* SpiGetFile)(const char* source, LONG_PTR offset, char* destination,
                                unsigned int flags, SpiProgressCallback progress,
                                LONG_PTR userData);
typedef int(WINAPI* SpiConfigurationDlg)(HWND parent, int function);

// The wildcard that names the plug-in files of a plug-in folder that this program
// loads itself, and the one of those it loads through its 32-bit helper (the 64-bit
// Windows program's `.spi` plug-ins; empty where there is no helper).
#if defined(_WIN32) && UINTPTR_MAX > 0xFFFFFFFFu
inline constexpr char kSpiFilePattern[] = "*.sph";
inline constexpr char kSpiHelperFilePattern[] = "*.spi";
#else
inline constexpr char kSpiFilePattern[] = "*.spi";
inline constexpr char kSpiHelperFilePattern[] = "";
#endif
