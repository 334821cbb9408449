// CDibImage: the one picture buffer of the program.
//
// A 1064-byte bitmap information block (header and 256-entry colour table), a DIB
// section holding the pixels and a memory DC with the section selected. Geometry
// (Create) and pixel memory (CreateSection) are two steps. Rows are padded to a
// multiple of 4 bytes; GetPixelAddress counts rows from the top of the picture for
// bottom-up and top-down sections alike. The buffer never converts pixels.
//
// The buffer has a picture exactly when m_hBitmap is non-null.
#pragma once

#include <mutex>

#include "platform/types.h"

class CDibImage {
 public:
  static constexpr int kInfoBytes = 40 + 256 * 4;

  CDibImage();
  ~CDibImage();
  CDibImage(const CDibImage&) = delete;
  CDibImage& operator=(const CDibImage&) = delete;

  // Frees the present picture and sets the header to width x height at bitCount
  // (BI_RGB, all other fields 0). The colour table is left as it is.
  void Create(int width, int height, int bitCount);
  // Makes the DIB section and memory DC for the header. `hdc` is accepted for the
  // caller's sake; every section is made compatible with the screen. Null on failure,
  // the buffer then stays empty.
  HBITMAP CreateSection(HDC hdc);

  int GetStride() const;
  int GetBitCount() const;
  // Picture size while there is a picture, else 0. The height is the number of rows,
  // also for a top-down section.
  int GetWidth() const;
  int GetHeight() const;
  // Copies the whole picture one to one to the DC's origin. FALSE without a header.
  BOOL Draw(HDC hdc);
  // Address of pixel (x, y), y from the top; m_pBits for coordinates outside the
  // picture. For depths below 8 bits every x of a row gives the row's start.
  BYTE* GetPixelAddress(int x, int y);
  int GetColorCount() const;

  // Reads a BMP file (14-byte file header, 40-byte BITMAPINFOHEADER, BI_RGB, 1/4/8/16/24
  // bits) keeping its depth. On FALSE the buffer is exactly as it was.
  BOOL ReadBmp(const char* path);

  // Takes over the picture of `other`: header, colour table, section, memory DC, bit
  // count and stride. The present picture is freed first; `other` is left without a
  // section. Readers decode into a scratch buffer and move the finished picture in,
  // so a failed read never touches the picture on screen.
  void TakeOver(CDibImage& other);

  // Holds the buffer's frame guard. A demo effect's worker holds it while it writes a
  // frame; whoever reads the pixels while an effect may run (drawing, copying to the
  // clipboard) holds a FrameAccess, and so never sees half a frame:
  //     { CDibImage::FrameAccess frame(*m_pDib); m_pDib->Draw(hdc); }
  // Never start, stop or delete an effect while holding one.
  class FrameAccess {
   public:
    explicit FrameAccess(CDibImage& image) : m_lock(image.m_frameMutex) {}

   private:
    std::lock_guard<std::mutex> m_lock;
  };

  HBITMAP m_hBitmap;
  HDC m_hMemDC;
  BYTE* m_pBits;
  BITMAPINFO* m_pInfo;
  BITMAPINFOHEADER* m_pHeader;
  int m_nBitCount;
  int m_nStride;

 private:
  void ReleaseSection();

  std::mutex m_frameMutex;
};
