// CMLDoc: the single document. Owns the picture buffer, the picture's size and the
// lower-cased path of the file it came from, and the plug-in directory. Opens files
// through its own open dialog, reads them through the folder browser's loader (which
// chooses the reader by extension), reloads, and has the view fit the window after
// every successful open (through UpdateAllViews).
//
// The document is handed the profile it reads its settings from and keeps them in.
//
// m_pDib exists from construction on (New replaces it by a new, empty buffer), so no
// user of it has to allow for its absence.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/folder_browser.h"
#include "files/shown_picture.h"
#include "framework/document.h"
#include "framework/profile.h"
#include "image/dib_image.h"
#include "plugins/spi_plugin_list.h"

class CMLDoc : public CDocument {
 public:
  explicit CMLDoc(CProfile& profile);
  ~CMLDoc() override;

  BOOL OnNewDocument() override;
  // A file named on the command line or dropped on the frame opens as a picture.
  BOOL OnOpenDocument(const char* lpszPathName) override;

  // Appends the plug-ins of m_strSpiDir; m_bPluginsLoaded tells whether this call
  // added any. Returns the number added.
  int LoadPlugins();
  BOOL OpenPicture(const std::string& path);
  BOOL Reload();
  void ShowOpenDialog();

  // The picture files of the current file's folder, lower-cased and sorted; empty
  // when there is no current file.
  std::vector<std::string> ListPictureFiles();
  // Step to the previous or next picture file of the folder; at either end, or when
  // the neighbour cannot be opened, ask whether to wrap around to the other end. After
  // a step the next file in the same direction is decoded ahead on a background thread.
  void OpenPrevious();
  void OpenNext();
  // Drops the picture being decoded ahead and gives back the spare's memory (an effect
  // starts: it needs room for its own copy of the picture beside the one shown).
  void ReleaseSpare();
  // The listing kept between steps and the reads (tests look at what they did).
  CFolderBrowser& Browser() { return m_browser; }

  // Copy puts the picture on the clipboard as a device-dependent bitmap (CF_BITMAP);
  // while a demo effect runs it copies one whole frame. Paste makes the clipboard's
  // bitmap the picture, in a new 24-bit buffer with no path.
  void CopyToClipboard();
  void PasteFromClipboard();

  // The view settings (the profile's FitLarge, AutoRotate and KeepZoom), read at
  // start-up. Each setter keeps the choice in the profile; turning re-reads the current
  // file.
  BOOL m_bAutoRotate = FALSE;
  BOOL FitLarge() const { return m_shown.FitLarge(); }
  BOOL KeepZoom() const { return m_shown.KeepZoom(); }
  void SetFitLarge(BOOL bOn);
  void SetAutoRotate(BOOL bOn);
  void SetKeepZoom(BOOL bOn);
  // What of the picture is shown: the box it is fitted into (the view's largest client
  // on its monitor), the zoom level and pan, the copies drawn from. The reads hand it
  // each new picture, with the fitted copy the decode-ahead made. After changing what
  // the next read is to make (the box, a zoom, full screen), ShownChanged tells the
  // decode-ahead.
  CShownPicture m_shown;
  void ShownChanged();

  int m_nWidth = 0;
  int m_nHeight = 0;
  std::unique_ptr<CDibImage> m_pDib;
  std::string m_strPath;
  CSpiPluginList m_pluginList;
  std::string m_strSpiDir;
  BOOL m_bPluginsLoaded = FALSE;

 private:
  CProfile& m_profile;

  // The default plug-in directory: the current directory followed by "\spi".
  static std::string DefaultSpiDir();
  // Reads the file through the loader into the buffer and size (the spare's picture
  // moves in; a failed read changes nothing), with the scaled picture when FitLarge is
  // on and the decode-ahead made it.
  BOOL ReadPicture(const std::string& path);

  // The folder's picture files kept between steps, and the reads with their spare
  // buffer and background decode (after the plug-in list they use, so gone before it).
  CFolderBrowser m_browser{m_pluginList};
};
