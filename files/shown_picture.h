// CShownPicture: what of the document's picture is shown, and how large.
//
// It holds the display transform of one picture: the box a picture is fitted into,
// the zoom level, the pan position, and the scaled copies it keeps to draw from. The
// document keeps the picture; the view tells this object its client size, hands it
// the user's zoom and pan, and draws the part Render returns.
//
// Levels: the picture's own size (100 %), whole multiples above it (each picture pixel
// a square of screen pixels, by nearest neighbour), and below it sizes made by area
// averaging, down to the one that fits a 64 x 64 box. The level that fits the box is
// always on the ladder, and so is 100 %. A picture smaller than the box is never
// enlarged to fit it.
//
// Only the visible part is made: a pan or zoom costs the source pixels under the
// client, never a pass over the whole picture (except where the whole picture is
// visible). Memory: the whole picture fitted to the box (which the decode-ahead makes)
// and one part of at most the client's size.
#pragma once

#include <cstdint>
#include <vector>

#include "image/dib_image.h"

// How pictures are read for the view: turned by their Exif orientation, and scaled
// down to fit a box (0 x 0: no box). Readers and the decode-ahead take the same ones.
struct ViewOptions {
  bool turnByExif = false;
  int fitWidth = 0;
  int fitHeight = 0;
  bool operator==(const ViewOptions&) const = default;
};

// A part of a buffer to draw: `image`'s pixels from (srcX, srcY), width x height, at
// (dstX, dstY) of the client. Nothing to draw when image is null.
struct ShownPart {
  CDibImage* image = nullptr;
  int srcX = 0;
  int srcY = 0;
  int dstX = 0;
  int dstY = 0;
  int width = 0;
  int height = 0;
};

class CShownPicture {
 public:
  CShownPicture() = default;
  CShownPicture(const CShownPicture&) = delete;
  CShownPicture& operator=(const CShownPicture&) = delete;

  // Settings. FitLarge: a new picture larger than the box is shown fitted to it.
  // KeepZoom: a new picture keeps a level the user chose and the relative pan.
  void SetFitLarge(bool on);
  bool FitLarge() const { return m_bFitLarge; }
  void SetKeepZoom(bool on) { m_bKeepZoom = on; }
  bool KeepZoom() const { return m_bKeepZoom; }
  // The box a picture is fitted into; a picture shown fitted follows it.
  void SetFitBox(int width, int height);
  int FitBoxWidth() const { return m_nBoxWidth; }
  int FitBoxHeight() const { return m_nBoxHeight; }
  // Full screen: a picture smaller than the client is centred in it (else drawn from
  // the client's top-left), and a new picture larger than the box is fitted to it
  // whatever FitLarge says.
  void SetFullScreen(bool on) { m_bFullScreen = on; }
  bool FullScreen() const { return m_bFullScreen; }

  // What the decode-ahead is to make for the next picture: with the box to fit when
  // the next picture will be shown fitted.
  ViewOptions ReadOptions(bool turnByExif) const;
  // The buffer that holds the whole picture fitted to the box; the reads move the one
  // the decode-ahead made into it (then NewPicture is told so).
  CDibImage& Fitted() { return m_fitted; }

  // A new picture is shown (null or without pixels: none). `fittedMade`: Fitted()
  // holds it fitted to the box already. The level and pan start over (or are kept, by
  // KeepZoom).
  void NewPicture(CDibImage* picture, bool fittedMade = false);
  // The picture's pixels changed (an effect's frame): the copies are made again.
  void PixelsChanged() { ++m_nGeneration; }
  // Lets go of the picture and the copies' memory.
  void Clear();

  // The client the picture is shown in. The pan is kept inside the picture.
  void SetClient(int width, int height);
  int ClientWidth() const { return m_nClientWidth; }
  int ClientHeight() const { return m_nClientHeight; }

  // Zoom commands. ZoomIn and ZoomOut step along the ladder keeping the picture point
  // under (x, y) of the client where it is; Actual shows 100 % around the centre of
  // what is shown; Fit shows the whole picture fitted to the box (never enlarged).
  // Each returns true when the level changed.
  bool ZoomIn(int x, int y);
  bool ZoomOut(int x, int y);
  bool ZoomInAtCentre() { return ZoomIn(m_nClientWidth / 2, m_nClientHeight / 2); }
  bool ZoomOutAtCentre() { return ZoomOut(m_nClientWidth / 2, m_nClientHeight / 2); }
  bool Actual();
  bool Fit();
  // Pans by (dx, dy) screen pixels, kept inside the picture; true when it moved.
  bool PanBy(int dx, int dy);
  // The user chose a level (a zoom command since the last new picture that did not
  // keep it).
  bool Zoomed() const { return m_bChosen; }

  bool HasPicture() const { return m_pPicture != nullptr; }
  int PictureWidth() const { return m_nWidth; }
  int PictureHeight() const { return m_nHeight; }
  // The picture's size on screen at the present level.
  int ShownWidth() const { return m_nShownWidth; }
  int ShownHeight() const { return m_nShownHeight; }
  // The level in whole percent (of the larger side).
  int Percent() const;
  // The top-left of the client in the shown picture's pixels.
  int PanX() const { return m_nPanX; }
  int PanY() const { return m_nPanY; }
  // The levels for the present picture and box, as shown widths, smallest first.
  std::vector<int> LadderWidths() const;

  // Makes what the client shows and returns the part to draw. The caller holds the
  // picture's frame guard (an effect may be writing it).
  ShownPart Render();

 private:
  enum class Mode { kActual, kFitted, kLevel };
  // A level: the picture's size on screen, and the factor it was made from (kept
  // across a step by KeepZoom).
  struct Level {
    double factor = 1.0;
    int width = 0;
    int height = 0;
  };

  std::vector<Level> Ladder() const;
  Level FittedLevel() const;
  // The level of `factor` for the present picture.
  Level LevelOf(double factor) const;
  // Applies a level, with the picture point at (relX, relY) (fractions of the picture)
  // put at client (x, y).
  void SetLevel(const Level& level, Mode mode, double relX, double relY, double x, double y);
  // The shown size for the present mode and picture.
  void UpdateShownSize();
  void ClampPan();
  int OffsetX() const;
  int OffsetY() const;

  bool m_bFitLarge = false;
  bool m_bKeepZoom = false;
  bool m_bFullScreen = false;
  int m_nBoxWidth = 0;
  int m_nBoxHeight = 0;
  int m_nClientWidth = 0;
  int m_nClientHeight = 0;

  CDibImage* m_pPicture = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  Mode m_mode = Mode::kActual;
  bool m_bChosen = false;
  Level m_level;  // for kLevel: the chosen level for this picture
  int m_nShownWidth = 0;
  int m_nShownHeight = 0;
  int m_nPanX = 0;
  int m_nPanY = 0;

  // The copies: the whole picture fitted to the box, and the visible part at the level.
  std::uint64_t m_nGeneration = 1;
  CDibImage m_fitted;
  std::uint64_t m_nFittedGeneration = 0;
  CDibImage m_part;
  struct PartKey {
    std::uint64_t generation = 0;
    int shownWidth = 0, shownHeight = 0, x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PartKey&) const = default;
  } m_partKey;
};
