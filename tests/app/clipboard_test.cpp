// Copy and Paste of the picture through the system clipboard (CF_BITMAP).
#include <gtest/gtest.h>

#include "app/resource.h"
#include "tests/app/app_harness.h"

namespace {

using namespace app_test;
using testing_support::TempDir;

class ClipboardTest : public RunningAppTest {};

TEST_F(ClipboardTest, PasteMakesA24BitPictureWithoutAPath) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("p.bmp", MakeBmp(30, 20))));
  PutBitmap(100, 50, RGB(10, 200, 30));
  ASSERT_TRUE(Enabled(ID_EDIT_PASTE));
  PressKey('V', true);

  EXPECT_EQ(Doc()->m_nWidth, 100);
  EXPECT_EQ(Doc()->m_nHeight, 50);
  EXPECT_EQ(Doc()->m_pDib->m_nBitCount, 24);
  EXPECT_EQ(Doc()->m_strPath, "");
  EXPECT_EQ(WindowText(Frame()), L" Milaro ");
  EXPECT_EQ(PaneText(1), L"100x50 (24BPP)");
  RECT client{};
  ::GetClientRect(View(), &client);
  EXPECT_EQ(client.bottom, 50);
  const BYTE* pixel = Doc()->m_pDib->GetPixelAddress(99, 49);
  EXPECT_EQ(pixel[0], 30);  // blue, green, red
  EXPECT_EQ(pixel[1], 200);
  EXPECT_EQ(pixel[2], 10);
  EXPECT_FALSE(Enabled(ID_FILE_RELOAD));
  EXPECT_FALSE(Enabled(ID_FILE_PREVIOUS));
  EXPECT_FALSE(Enabled(ID_FILE_NEXT));
  EXPECT_TRUE(Enabled(ID_EDIT_COPY));
}

TEST_F(ClipboardTest, PasteThenCopyPutsABitmapOfTheSameSizeBack) {
  PutBitmap(100, 50, RGB(1, 2, 3));
  PressKey(VK_INSERT, false, true);  // Shift+Insert
  ASSERT_EQ(Doc()->m_nWidth, 100);
  EmptyTheClipboard();
  PressKey(VK_INSERT, true);  // Ctrl+Insert
  const SIZE size = ClipboardBitmapSize();
  EXPECT_EQ(size.cx, 100);
  EXPECT_EQ(size.cy, 50);
}

TEST_F(ClipboardTest, EnableRulesFollowThePictureAndTheClipboard) {
  EmptyTheClipboard();
  EXPECT_FALSE(Enabled(ID_EDIT_COPY));  // no picture yet
  EXPECT_FALSE(Enabled(ID_EDIT_PASTE));
  PressKey('C', true);
  EXPECT_EQ(ClipboardBitmapSize().cx, 0);
  PressKey('V', true);  // disabled: nothing happens
  EXPECT_EQ(Doc()->m_pDib->m_hBitmap, nullptr);

  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("c.bmp", MakeBmp(40, 30))));
  EXPECT_TRUE(Enabled(ID_EDIT_COPY));
  PressKey('C', true);
  EXPECT_TRUE(Enabled(ID_EDIT_PASTE));
  const SIZE size = ClipboardBitmapSize();
  EXPECT_EQ(size.cx, 40);
  EXPECT_EQ(size.cy, 30);
}

TEST_F(ClipboardTest, CopyWhileAnEffectRunsKeepsItRunningAndPasteStopsIt) {
  ASSERT_TRUE(Doc()->OpenPicture(m_dir.Write("e.bmp", MakeBmp(64, 48))));
  Command(ID_DEMO_FIRE);
  ASSERT_TRUE(PumpFrames(3)) << "no frames came";
  EmptyTheClipboard();
  // Sent as commands: any key release would stop the effect by itself.
  Command(ID_EDIT_COPY);
  EXPECT_TRUE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(ClipboardBitmapSize().cx, 64);
  Command(ID_EDIT_PASTE);
  EXPECT_FALSE(ViewObject()->m_effect.HasEffect());
  EXPECT_EQ(PaneText(1), L"64x48 (24BPP)");
}

}  // namespace
