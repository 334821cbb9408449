/*
 * Turns numbers and byte strings into length-prefixed messages and back. Writer gathers fields in
 * one buffer, and Message puts the total in front; Reader moves a pointer through bytes it does
 * not own, so they must outlive it, and its first failure sticks.
 */
#include "plugins/spi_helper_protocol.h"

#include <cstring>

namespace spi_helper {

namespace {

void Put32(std::vector<BYTE>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

std::uint32_t Get32(const BYTE* p) {
  // Each byte is widened before its shift: as a plain int, a byte of 0x80 or more shifted by 24
  // would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

Writer& Writer::U32(std::uint32_t value) {
  Put32(m_fields, value);
  return *this;
}

Writer& Writer::Bytes(const void* data, std::size_t size) {
  Put32(m_fields, static_cast<std::uint32_t>(size));
  const auto* bytes = static_cast<const BYTE*>(data);
  m_fields.insert(m_fields.end(), bytes, bytes + size);
  return *this;
}

std::vector<BYTE> Writer::Message() const {
  std::vector<BYTE> message;
  message.reserve(4 + m_fields.size());
  Put32(message, static_cast<std::uint32_t>(m_fields.size()));
  message.insert(message.end(), m_fields.begin(), m_fields.end());
  return message;
}

bool Reader::U32(std::uint32_t* value) {
  if (!m_ok || m_left < 4) return m_ok = false;
  *value = Get32(m_data);
  m_data += 4;
  m_left -= 4;
  return true;
}

bool Reader::Int(int* value) {
  std::uint32_t raw = 0;
  if (!U32(&raw)) return false;
  std::int32_t signedValue;
  // Copies the bit pattern, so 0xFFFFFFFF reads as -1.
  std::memcpy(&signedValue, &raw, sizeof signedValue);
  *value = signedValue;
  return true;
}

bool Reader::Bytes(std::vector<BYTE>* bytes, std::size_t maxBytes) {
  std::uint32_t size = 0;
  if (!U32(&size)) return false;
  // Checked before the copy, so a false length neither reads past the message nor allocates for
  // it.
  if (size > maxBytes || size > m_left) return m_ok = false;
  bytes->assign(m_data, m_data + size);
  m_data += size;
  m_left -= size;
  return true;
}

bool Reader::Text(std::string* text, std::size_t maxBytes) {
  std::vector<BYTE> bytes;
  if (!Bytes(&bytes, maxBytes)) return false;
  text->assign(bytes.begin(), bytes.end());
  return true;
}

std::uint32_t MessageLength(const BYTE header[4]) {
  const std::uint32_t length = Get32(header);
  // An empty message also gives 0, so callers cannot tell it from an oversized one.
  return length > kMaxMessageBytes ? 0 : length;
}

}  // namespace spi_helper
