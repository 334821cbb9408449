// The helper's messages: what is written reads back, and an answer that is cut short,
// too long, or claims more than it holds is refused field by field.
#include "plugins/spi_helper_protocol.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using spi_helper::Reader;
using spi_helper::Writer;

// The fields of a message (without its length).
std::vector<BYTE> Fields(const Writer& writer) {
  std::vector<BYTE> message = writer.Message();
  EXPECT_EQ(spi_helper::MessageLength(message.data()), message.size() - 4);
  return {message.begin() + 4, message.end()};
}

TEST(SpiHelperProtocol, FieldsReadBackAsWritten) {
  const std::vector<BYTE> fields = Fields(Writer().U32(7).U32(0xFFFFFFFEu).Text("C:\\spi\\a.spi").Bytes("", 0));
  Reader reader(fields.data(), fields.size());
  std::uint32_t op = 0;
  int minusTwo = 0;
  std::string path;
  std::vector<BYTE> empty{1};
  EXPECT_TRUE(reader.U32(&op));
  EXPECT_TRUE(reader.Int(&minusTwo));
  EXPECT_TRUE(reader.Text(&path, 64));
  EXPECT_FALSE(reader.Finished());
  EXPECT_TRUE(reader.Bytes(&empty, 0));
  EXPECT_TRUE(reader.Finished());
  EXPECT_EQ(op, 7u);
  EXPECT_EQ(minusTwo, -2);
  EXPECT_EQ(path, "C:\\spi\\a.spi");
  EXPECT_TRUE(empty.empty());
}

TEST(SpiHelperProtocol, BadAnswersAreRefused) {
  const std::vector<BYTE> text = Fields(Writer().Text("abcdef"));
  struct Case {
    const char* name;
    std::vector<BYTE> fields;
    std::size_t maxBytes;
  } cases[] = {
      {"cut in the length", {text.begin(), text.begin() + 3}, 64},
      {"cut in the text", {text.begin(), text.end() - 1}, 64},
      {"longer than its bound", text, 5},
      {"claims 4 GB", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0xFFFFFFFFu},
      {"nothing", {}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader(c.fields.data(), c.fields.size());
    std::string read = "untouched";
    EXPECT_FALSE(reader.Text(&read, c.maxBytes));
    EXPECT_EQ(read, "untouched");
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.U32(&value));  // and every read after a failed one fails
    EXPECT_FALSE(reader.Finished());
  }
  // Something left over is not a finished message.
  const std::vector<BYTE> extra = Fields(Writer().U32(1).U32(2));
  Reader reader(extra.data(), extra.size());
  std::uint32_t value = 0;
  EXPECT_TRUE(reader.U32(&value));
  EXPECT_FALSE(reader.Finished());
}

TEST(SpiHelperProtocol, MessageLengthsOutOfBoundsAreRefused) {
  const BYTE zero[4] = {0, 0, 0, 0};
  const BYTE largest[4] = {0x00, 0x00, 0x10, 0x00};  // 1 MB
  const BYTE tooLong[4] = {0x01, 0x00, 0x10, 0x00};
  const BYTE huge[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(spi_helper::MessageLength(zero), 0u);
  EXPECT_EQ(spi_helper::MessageLength(largest), spi_helper::kMaxMessageBytes);
  EXPECT_EQ(spi_helper::MessageLength(tooLong), 0u);
  EXPECT_EQ(spi_helper::MessageLength(huge), 0u);
}

}  // namespace
