// The messages between the 64-bit program and its 32-bit plug-in helper
// (pluginhelper/), which loads the `.spi` plug-ins the 64-bit program cannot load itself.
//
// One request at a time over a pipe, each answered once. A message is a 4-byte length
// (of what follows, at most kMaxMessageBytes) and then its fields: unsigned 32-bit
// little-endian numbers and byte strings (a 32-bit length, then the bytes). A picture
// is not sent through the pipe: the helper keeps it and says how large its two blocks
// are; the program makes a block of shared memory that holds them (or uses the one of
// the picture before, when it does), lends it to the helper (a handle duplicated into
// the helper's process) and asks the helper to copy the picture into it. The helper
// names no memory of its own: whatever it answers, the program reads only a block it
// made itself, committed whole, of the size it chose.
//
// Requests (each after its operation number) and their answers:
//   kReady          (the helper's first message, unasked)     -> kProtocolVersion
//   kLoad           path                                      -> loaded, entry points, module path
//   kGetPluginInfo  path, infoNo, buffer                      -> result, buffer
//   kIsSupported    path, file name, the file's first spi::kHeaderBytes or empty (the
//                   helper opens the file)
//                                                             -> result
//   kGetPictureInfo path, file name, offset                   -> result, the info's seven
//                                                                numbers, text (empty if none)
//   kGetPicture     path, file name, offset                   -> result, info bytes, bits bytes
//   kSharePicture   block handle (in the helper), block size, keep
//                                                             -> 1 when the picture of the
//                                                                kGetPicture just before is
//                                                                in the block, else 0
// A plug-in is named by its path in every request: a new helper loads it again. The
// picture of a kGetPicture waits in the helper for the next request only. A block lent
// with keep 1 may be lent again by the same handle: the helper keeps it mapped until
// another comes; one lent with keep 0 it lets go of after the copy.
// Everything a helper answers is checked as a plug-in's answers are: the helper runs
// the plug-ins' code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace spi_helper {

inline constexpr std::uint32_t kProtocolVersion = 3;
inline constexpr std::uint32_t kMaxMessageBytes = 1u << 20;
// The longest text, path or buffer a message carries.
inline constexpr std::uint32_t kMaxTextBytes = 64u * 1024;

enum Op : std::uint32_t {
  kReady = 1,
  kLoad,
  kGetPluginInfo,
  kIsSupported,
  kGetPictureInfo,
  kGetPicture,
  kSharePicture,
};

// Bits of kLoad's entry points: which of the plug-in's functions exist.
inline constexpr std::uint32_t kHasIsSupported = 1;
inline constexpr std::uint32_t kHasGetPictureInfo = 2;
inline constexpr std::uint32_t kHasGetPicture = 4;

// Builds a message's fields.
class Writer {
 public:
  Writer& U32(std::uint32_t value);
  Writer& Bytes(const void* data, std::size_t size);
  Writer& Text(const std::string& text) { return Bytes(text.data(), text.size()); }
  // The fields with the length in front: what goes down the pipe.
  std::vector<BYTE> Message() const;

 private:
  std::vector<BYTE> m_fields;
};

// Reads a message's fields; every read fails (and so do all after it) when the field
// does not fit in what is left or a string is longer than its bound.
class Reader {
 public:
  Reader(const BYTE* data, std::size_t size) : m_data(data), m_left(size) {}
  bool U32(std::uint32_t* value);
  bool Int(int* value);
  bool Bytes(std::vector<BYTE>* bytes, std::size_t maxBytes);
  bool Text(std::string* text, std::size_t maxBytes);
  // True when every field was read and nothing is left over.
  bool Finished() const { return m_ok && m_left == 0; }

 private:
  const BYTE* m_data;
  std::size_t m_left;
  bool m_ok = true;
};

// The length of a message from its first four bytes; 0 when it is out of bounds.
std::uint32_t MessageLength(const BYTE header[4]);

}  // namespace spi_helper
