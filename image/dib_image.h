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

#include <atomic>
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
  // Copies the whole picture one to one to the DC's origin (nothing before it has
  // pixels). Always TRUE.
  BOOL Draw(HDC hdc);
  // Copies only the part of the picture inside the rectangle (left, top, right,
  // bottom; picture coordinates, y from the top) to the same place in the DC, as Draw
  // would put it there: a large picture costs only the part that is seen.
  BOOL DrawPart(HDC hdc, int left, int top, int right, int bottom);
  // Address of pixel (x, y), y from the top; m_pBits for coordinates outside the
  // picture. For depths below 8 bits every x of a row gives the row's start.
  BYTE* GetPixelAddress(int x, int y);
  int GetColorCount() const;

  // Reads a BMP file (14-byte file header, 40-byte BITMAPINFOHEADER, BI_RGB, 1/4/8/16/24
  // bits) keeping its depth: ReadBmpInto (image/bmp_reader.h) into a buffer of its own
  // that this one takes over. On FALSE the buffer is exactly as it was.
  BOOL ReadBmp(const char* path);

  // Defines the geometry as Create does and gives the buffer pixel memory for it,
  // reusing the memory it has when that is large enough: the same section when the
  // geometry is unchanged, otherwise a new section over the same pixel store. So a
  // picture of the same or a smaller size gets no fresh pages. The pixels are stale
  // (the caller writes every row); only the padding at each row's end is cleared.
  // FALSE when the memory cannot be had: the buffer is then empty.
  BOOL CreateReusing(int width, int height, int bitCount);
  // Frees the picture and its memory; the header is kept.
  void Release();
  // Exchanges the pictures of the two buffers: header, colour table, section, memory
  // DC, pixel memory, bit count and stride. Each keeps its own frame guard.
  void Swap(CDibImage& other);
  // Bytes of pixel memory the buffer holds (its section's or its store's).
  std::int64_t MemoryBytes() const;

  // Takes over the picture of `other`: header, colour table, section, memory DC, bit
  // count and stride. The present picture is freed first; `other` is left without a
  // section. ReadThenTakeOver reads into a scratch buffer and moves the finished
  // picture in, so a failed read never touches the picture on screen.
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
  void ReleaseSectionKeepingStore();
  void SetHeader(int width, int height, int bitCount);
  void ClearRowPadding();

  std::mutex m_frameMutex;
  // The pixel store the section was made over by CreateReusing; null for a section
  // of its own (CreateSection, ReadBmp).
  HANDLE m_hStore = nullptr;
  std::int64_t m_nStoreBytes = 0;
};

// Runs a reader's ...Into form, `readInto(CDibImage& target, int& width, int& height)`,
// into a buffer of its own that `dib` takes over only when the read succeeded: on FALSE
// `dib`, width and height are as they were. For a buffer that has no spare beside it
// (the viewer's reads go through CPictureLoader, which keeps one).
template <typename ReadInto>
BOOL ReadThenTakeOver(CDibImage& dib, int& width, int& height, ReadInto&& readInto) {
  CDibImage scratch;
  int w = 0, h = 0;
  if (!readInto(scratch, w, h)) return FALSE;
  dib.TakeOver(scratch);
  width = w;
  height = h;
  return TRUE;
}
