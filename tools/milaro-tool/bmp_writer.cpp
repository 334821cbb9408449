#include "tools/milaro-tool/bmp_writer.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void Put16(BYTE*& out, std::uint32_t v) {
  *out++ = static_cast<BYTE>(v);
  *out++ = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE*& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

bool WriteAll(const char* path, const BYTE* head, std::size_t headBytes, const BYTE* rows,
              std::size_t rowBytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "wb"));
  if (!file) return false;
  bool ok = std::fwrite(head, 1, headBytes, file.get()) == headBytes &&
            std::fwrite(rows, 1, rowBytes, file.get()) == rowBytes;
  ok = std::fclose(file.release()) == 0 && ok;
  return ok;
}

}  // namespace

bool WriteBmp(const char* path, const CDibImage& dib) {
  if (!dib.m_hBitmap || !dib.m_pBits) return false;
  const BITMAPINFOHEADER& h = *dib.m_pHeader;
  const std::int64_t rows = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::int64_t rowBytes = static_cast<std::int64_t>(dib.m_nStride) * rows;
  std::uint32_t entries = 0;
  if (h.biBitCount <= 8) entries = h.biClrUsed ? h.biClrUsed : 1u << h.biBitCount;
  const std::uint32_t offBits = 14 + 40 + entries * 4;
  if (rowBytes + offBits > 0xFFFFFFFFll) return false;

  BYTE head[14 + 40 + 256 * 4];
  BYTE* out = head;
  Put16(out, 0x4D42);
  Put32(out, static_cast<std::uint32_t>(offBits + rowBytes));
  Put32(out, 0);
  Put32(out, offBits);
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(h.biWidth));
  Put32(out, static_cast<std::uint32_t>(h.biHeight));
  Put16(out, 1);
  Put16(out, h.biBitCount);
  Put32(out, BI_RGB);
  Put32(out, static_cast<std::uint32_t>(rowBytes));
  Put32(out, static_cast<std::uint32_t>(h.biXPelsPerMeter));
  Put32(out, static_cast<std::uint32_t>(h.biYPelsPerMeter));
  Put32(out, h.biClrUsed);
  Put32(out, h.biClrImportant);
  std::memcpy(out, dib.m_pInfo->bmiColors, entries * 4);

  if (WriteAll(path, head, offBits, dib.m_pBits, static_cast<std::size_t>(rowBytes))) return true;
  std::remove(path);
  return false;
}
