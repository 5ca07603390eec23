#include "storage/tests/fixtures.h"

namespace {

TEST(MemoryByteReader, ShortReadsAnswerTheShortCode) {
  const BYTE data[6] = {1, 2, 3, 4, 5, 6};
  auto reader = ComPtr<CMemoryByteReader>::Adopt(new CMemoryByteReader(data, 6));
  BYTE out[10];
  ULONG read = 0;
  EXPECT_EQ(reader->Read(out, 10, &read), HS_S_SHORT_READ);
  EXPECT_EQ(read, 6u);
  EXPECT_EQ(reader->Read(out, 10, &read), HS_S_SHORT_READ);
  EXPECT_EQ(read, 0u);
}

TEST(MemoryByteWriter, GrowsFromItsStepByDoubling) {
  BYTE* block = nullptr;
  ULONG size = 0;
  auto writer = ComPtr<CMemoryByteWriter>::Adopt(new CMemoryByteWriter(&block, &size, 0));
  const Bytes chunk(1000, 0xAB);
  ASSERT_EQ(writer->Write(chunk.data(), 1000), S_OK);
  EXPECT_EQ(writer->Capacity(), 1024u);
  ASSERT_EQ(writer->Write(chunk.data(), 24), S_OK);
  EXPECT_EQ(writer->Capacity(), 1024u);
  ASSERT_EQ(writer->Write(chunk.data(), 1), S_OK);  // content passes 1024
  EXPECT_EQ(writer->Capacity(), 2048u);
  EXPECT_EQ(size, 1025u);
  ASSERT_EQ(writer->Write(chunk.data(), 1000), S_OK);
  ASSERT_EQ(writer->Write(chunk.data(), 1000), S_OK);
  EXPECT_EQ(writer->Capacity(), 4096u);
  EXPECT_EQ(block[3024], 0xAB);
  writer.Reset();
  CoTaskMemFree(block);  // the block is the caller's
}

}  // namespace
