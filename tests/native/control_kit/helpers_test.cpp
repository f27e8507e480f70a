/*
 * Tests four small helpers: the stream classifier, the aligned allocator, the fast copy and the
 * walk over directory prefixes. The cases sit mostly at the edges, such as short input, sizes that
 * would overflow, overlapping copies and paths longer than the working copy. CheckCopies runs both
 * copy routines through the same cases, and Prefixes turns the callback interface into a list that
 * can be compared.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/core/aligned_alloc.h"
#include "control/core/directory_prefixes.h"
#include "control/core/fast_copy.h"
#include "control/core/stream_classify.h"

namespace vesmira {
namespace {

TEST(ClassifyStreamStart, StartCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    int key;  // 7 = untouched
  };
  // A long start code with a header byte gives 2, a short one with 0xB0, 0xB2, 0xB3 or 0xB6 gives
  // 0, and the rest give -1 and leave key alone.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x67}, 2, 1},
      {{0, 0, 0, 1, 0x41}, 2, 0},
      {{0, 0, 0, 1, 0x65}, 2, 0},
      {{0, 0, 1, 0xB6}, 0, 0},
      {{0, 0, 1, 0xB0}, 0, 1},
      {{0, 0, 1, 0xB2}, 0, 0},
      {{0, 0, 1, 0xB3}, 0, 0},
      {{0, 0, 1, 0xB5}, -1, 7},
      {{0, 0, 0, 1}, -1, 7},      // no NAL header byte within the length
      {{0, 0, 1}, -1, 7},
      {{}, -1, 7},
      {{1, 0, 0, 1, 0x67}, -1, 7},
      {{0, 0, 2, 0xB0}, -1, 7},
  };
  for (const Case& c : cases) {
    // Copy into an exact-size heap block so a read past the length shows under ASan.
    std::unique_ptr<uint8_t[]> data(new uint8_t[c.bytes.size() + (c.bytes.empty() ? 1 : 0)]);
    if (!c.bytes.empty()) std::memcpy(data.get(), c.bytes.data(), c.bytes.size());
    int key = 7;
    EXPECT_EQ(ClassifyStreamStart(data.get(), c.bytes.size(), &key), c.result) << c.bytes.size();
    EXPECT_EQ(key, c.key);
    // The codec alone, without the key answer, is the same.
    EXPECT_EQ(ClassifyStreamStart(data.get(), c.bytes.size(), nullptr), c.result) << c.bytes.size();
  }
  int key = 7;
  EXPECT_EQ(ClassifyStreamStart(nullptr, 10, &key), -1);
  EXPECT_EQ(key, 7);
}

TEST(AlignedMalloc, AlignedWithHeaderAndUsable) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}, size_t{1} << 20}) {
    void* p = AlignedMalloc(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // The block remembers the size asked for, not a rounded one: 17 stays 17.
    EXPECT_EQ(AlignedBlockSize(p), size);
    std::memset(p, 0xAB, size);  // the whole block is usable (ASan checks the bounds)
    AlignedFree(p);
  }
  AlignedFree(nullptr);
}

TEST(AlignedMalloc, RefusesSizesThatWouldOverflow) {
  EXPECT_EQ(AlignedMalloc(SIZE_MAX), nullptr);
  EXPECT_EQ(AlignedMalloc(SIZE_MAX - 10), nullptr);
  // Two pointers and 15 bytes of alignment slack on top of this size would make SIZE_MAX + 1,
  // which wraps to 0.
  EXPECT_EQ(AlignedMalloc(SIZE_MAX - 2 * sizeof(void*) - 14), nullptr);
}

using CopyFn = void* (*)(void*, const void*, size_t);

void CheckCopies(CopyFn copy) {
  std::vector<uint8_t> src(1100), dst(1100), want(1100);
  // Neighbouring bytes differ by 7, so a copy that is off by a few bytes shows.
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  for (size_t n : {0, 1, 7, 8, 9, 63, 64, 65, 127, 128, 200, 511, 999}) {
    // The source starts at offset 1 while the destination starts at 0, 1 or 3, so both equal and
    // different alignments are covered.
    for (size_t off : {0, 1, 3}) {
      // The whole buffer is compared afterwards, so a write before or after the n bytes destroys
      // the 0xEE fill and is noticed.
      std::fill(dst.begin(), dst.end(), 0xEE);
      want = dst;
      std::memcpy(want.data() + off, src.data() + 1, n);
      EXPECT_EQ(copy(dst.data() + off, src.data() + 1, n), dst.data() + off);
      EXPECT_EQ(dst, want) << "n=" << n << " off=" << off;
    }
  }
  // Forward overlap (the stream-buffer compaction): dst below src.
  for (size_t shift : {1, 5, 8, 63, 64, 65, 300}) {
    std::vector<uint8_t> buf(src), expect(src);
    const size_t n = buf.size() - shift;
    // memmove gives the reference because the ranges overlap, where memcpy is undefined.
    std::memmove(expect.data(), expect.data() + shift, n);
    copy(buf.data(), buf.data() + shift, n);
    EXPECT_EQ(buf, expect) << "shift=" << shift;
  }
}

TEST(FastCopy, MatchesMemmoveForwards) {
  CheckCopies(&FastCopy);
  CheckCopies(&FastCopyPortable);
}

std::vector<std::wstring> Prefixes(const wchar_t* path) {
  std::vector<std::wstring> out;
  const size_t n = ForEachDirectoryPrefix(
      path, [](const wchar_t* p, void* ctx) { static_cast<std::vector<std::wstring>*>(ctx)->push_back(p); }, &out);
  // The returned count has to match the number of callbacks.
  EXPECT_EQ(n, out.size());
  return out;
}

TEST(DirectoryPrefixes, SeparatorsNotAfterColon) {
  using V = std::vector<std::wstring>;
  EXPECT_EQ(Prefixes(L"D:\\backup\\day\\"), (V{L"D:\\backup", L"D:\\backup\\day"}));
  EXPECT_EQ(Prefixes(L"D:\\x"), V{});
  EXPECT_EQ(Prefixes(L"C:\\a\\b\\file.avi"), (V{L"C:\\a", L"C:\\a\\b"}));
  EXPECT_EQ(Prefixes(L"C:/a/b/"), (V{L"C:/a", L"C:/a/b"}));
  EXPECT_EQ(Prefixes(L"rel\\dir\\f"), (V{L"rel", L"rel\\dir"}));
  // A leading separator does count, and its prefix is empty.
  EXPECT_EQ(Prefixes(L"\\a\\b"), (V{L"", L"\\a"}));
  EXPECT_EQ(Prefixes(L""), V{});
  EXPECT_EQ(ForEachDirectoryPrefix(nullptr, [](const wchar_t*, void*) {}, nullptr), 0u);
}

TEST(DirectoryPrefixes, LongPathStaysInsideTheWorkingCopy) {
  std::wstring path = L"C:";
  while (path.size() < 600) path += L"\\abcdefghi";
  const std::vector<std::wstring> got = Prefixes(path.c_str());
  ASSERT_FALSE(got.empty());
  for (const std::wstring& p : got) EXPECT_LE(p.size(), 258u);
  // Every separator that lies within the first 259 characters is reached.
  EXPECT_EQ(got.back(), path.substr(0, got.back().size()));
  // Separators sit at 2, 12, 22 and so on. The last one up to index 258 is at 252, so the longest
  // prefix has 252 characters.
  EXPECT_GT(got.back().size(), 240u);
  // A separator at index 258 (the last copied character) still yields its prefix; one at 259 does not.
  std::wstring edge(258, L'a');
  edge += L"\\b";
  EXPECT_EQ(Prefixes(edge.c_str()).size(), 1u);
  std::wstring over(259, L'a');
  over += L"\\b";
  EXPECT_EQ(Prefixes(over.c_str()).size(), 0u);
}

}  // namespace
}  // namespace vesmira
