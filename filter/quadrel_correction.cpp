#include "quadrel_correction.h"

#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chroma_lines.h"
#include "host_tables.h"
#include "line_pass.h"
#include "placement_new.h"

namespace {

int CompareUnsigned64(const void* a, const void* b) {
  const uint64_t x = *static_cast<const uint64_t*>(a), y = *static_cast<const uint64_t*>(b);
  return (x > y) - (x < y);
}

constexpr size_t kAlignment = 32;

// The pictures of a layout: the frame, or its two fields. Picture p holds
// the frame lines p, p + step, p + 2 step ...; its line widths start at
// entry `firstWidth` of the object's table.
struct PictureOfLayout {
  int32_t firstLine;
  int32_t lineStep;
  int32_t height;
  int32_t firstWidth;
};

int32_t PicturesOf(const PictureLayout& layout, PictureOfLayout pictures[2]) {
  if (!layout.fields) {
    pictures[0] = PictureOfLayout{0, 1, layout.height, 0};
    return 1;
  }
  const int32_t first = (layout.height + 1) / 2;
  pictures[0] = PictureOfLayout{0, 2, first, 0};
  pictures[1] = PictureOfLayout{1, 2, layout.height - first, first};
  return 2;
}

// Which lines of a picture (of the layout's `pictures`) have a chroma line
// of their own: in a 4:2:0 layout of `lines` chroma lines, the even ones while
// there are chroma lines left; chroma line c belongs to picture c % pictures,
// in which it follows line 2 (c / pictures).
struct ChromaOfLines {
  int32_t lines;  // 0 for a packed layout
  int32_t pictures;
  int32_t picture;
  int32_t Of(int32_t r) const { return (r / 2) * pictures + picture; }
  bool Has(int32_t r) const { return r % 2 == 0 && Of(r) < lines; }
};

ChromaOfLines ChromaOfPicture(const PictureLayout& layout, int32_t pictures, int32_t picture) {
  return ChromaOfLines{IsPlanar(layout.format) ? (layout.height + 1) / 2 : 0, pictures, picture};
}

// Whether lines 1 .. height - 1 go through blocks that never narrow, or
// never widen, downwards (any trapezoid): then each block's lines come one
// after the other already.
bool WidthsAreMonotonic(const int32_t* widths, int32_t height) {
  int32_t r = 2;
  while (r < height && widths[r] == widths[r - 1]) ++r;
  if (r >= height) return true;
  if (widths[r] < widths[r - 1]) {
    for (; r < height; ++r)
      if (widths[r] > widths[r - 1]) return false;
  } else {
    for (; r < height; ++r)
      if (widths[r] < widths[r - 1]) return false;
  }
  return true;
}

// The sort of OrderLinesByBlock, for lines of two kinds (4:2:0) or of one.
template <bool kTwoKinds>
void SortLinesByBlock(const int32_t* widths, int32_t height, int32_t width, const ChromaOfLines& chroma,
                      int32_t* entries, int32_t* order) {
  auto kindOf = [&](int32_t r) { return kTwoKinds && chroma.Has(r) ? 0 : 1; };
  constexpr int32_t kNotPlaced = -1;
  // Each block's count of lines of each kind; its pairs' end not placed yet.
  memset(entries, 0, kOrderEntriesPerBlock * (static_cast<size_t>(width) + 1) * sizeof(int32_t));
  for (int32_t r = 1; r < height; ++r) {
    int32_t* block = entries + kOrderEntriesPerBlock * widths[r];
    ++block[kindOf(r)];
    block[2] = kNotPlaced;
  }
  // Each block's place at its first line: where its next line of each kind
  // goes, and where its pairs end.
  int32_t start = 0;
  for (int32_t r = 1; r < height; ++r) {
    int32_t* block = entries + kOrderEntriesPerBlock * widths[r];
    if (block[2] != kNotPlaced) continue;
    const int32_t with = block[0], without = block[1], pairs = with < without ? with : without;
    block[0] = start;
    block[1] = start + (pairs > 0 ? 1 : 0);
    block[2] = start + 2 * pairs;
    start += with + without;
  }
  for (int32_t r = 1; r < height; ++r) {
    int32_t* block = entries + kOrderEntriesPerBlock * widths[r];
    int32_t& next = block[kindOf(r)];
    order[next] = r;
    if (!kTwoKinds) {
      ++next;
      continue;
    }
    // Past the pairs, the lines left are all of one kind.
    const int32_t pairsEnd = block[2];
    next = next < pairsEnd ? (next + 2 < pairsEnd ? next + 2 : pairsEnd) : next + 1;
  }
}

// Lines 1 .. height - 1 of a picture (line 0 is never corrected) grouped by
// the block they use, so that a block's program comes into the caches once a
// picture, for all its lines one after the other (the two halves of the
// complex mask use the same widths). The blocks come in the order of their
// first lines and each block's lines top down, so that the lines are read
// from the top down as far as they can be, the direction in which the
// processor fetches ahead: a trapezoid's lines keep their own order, whether
// its widths grow or shrink downwards. In a 4:2:0 picture a block's lines
// with a chroma line and those without alternate while both are left, so
// that each of the first goes through the program with one of the second.
// Lines are corrected each on its own, so the order changes no byte.
// `entries` holds kOrderEntriesPerBlock * (width + 1).
void OrderLinesByBlock(const int32_t* widths, int32_t height, int32_t width, bool oneBlock,
                       const ChromaOfLines& chroma, int32_t* entries, int32_t* order) {
  if (width < 1) return;  // the host may give any width; such a picture has no line to correct
  // A packed picture has one kind of line: if its widths are monotonic, its
  // own order is the order, which then takes no sort.
  if (oneBlock || (chroma.lines == 0 && WidthsAreMonotonic(widths, height))) {
    for (int32_t r = 1; r < height; ++r) order[r - 1] = r;
    return;
  }
  if (chroma.lines == 0)
    SortLinesByBlock<false>(widths, height, width, chroma, entries, order);
  else
    SortLinesByBlock<true>(widths, height, width, chroma, entries, order);
}

// What an object may hold, once the programs its lines use are built, for
// pictures of this size: 24 MB up to 1920 x 1080, 64 MB at 3840 x 2160, and
// in between and beyond in step with the pixels.
size_t HoldingLimit(int32_t width, int32_t height) {
  constexpr uint64_t kMegabyte = 1 << 20;
  constexpr uint64_t kFullHd = 1920 * 1080, kUltraHd = 3840 * 2160;
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels <= kFullHd) return 24 * kMegabyte;
  // In floating point: a 64-bit division has no helper in the DLL's runtime.
  const double beyond = static_cast<double>(pixels - kFullHd) / static_cast<double>(kUltraHd - kFullHd);
  return static_cast<size_t>(24 * kMegabyte + static_cast<uint64_t>(beyond * (40 * kMegabyte)));
}

bool SameLayout(const PictureLayout& a, const PictureLayout& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.fields == b.fields;
}

// What the tables are built from: the mask's type, and the parameters of
// the two masks that take them (the stretch's lines, and those of a type of
// no known shape, are the same for any parameters).
MaskSettings MaskPart(const CorrectionSettings& s) {
  if (s.maskType != kMaskTrapezoid && s.maskType != kMaskComplex) return MaskSettings{s.maskType, 0, 0, 0, 0};
  return MaskSettings{s.maskType, s.param1, s.param2, s.param3, s.param4};
}

// The swaps that turn a UYVY or YVYU line into a YUY2 one and back.
void SwapLumaAndChroma(uint8_t* line, int32_t width) {
  int32_t j = 0;
#if defined(__SSE2__)
  for (; j + 8 <= width; j += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(line + 2 * j);
    const __m128i pixels = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8)));
  }
#endif
  for (; j < width; ++j) {
    const uint8_t first = line[2 * j];
    line[2 * j] = line[2 * j + 1];
    line[2 * j + 1] = first;
  }
}

void SwapUAndV(uint8_t* line, int32_t width) {
  int32_t j = 0;
#if defined(__SSE2__)
  // Each pair Y0 C0 Y1 C1 as a 32-bit value: C0 and C1 trade places.
  const __m128i luma = _mm_set1_epi32(0x00FF00FF);
  for (; j + 8 <= width; j += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(line + 2 * j);
    const __m128i pairs = _mm_loadu_si128(at);
    const __m128i chroma = _mm_andnot_si128(luma, pairs);
    const __m128i swapped = _mm_or_si128(_mm_slli_epi32(chroma, 16), _mm_srli_epi32(chroma, 16));
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(pairs, luma), swapped));
  }
#endif
  for (; j + 1 < width; j += 2) {
    const uint8_t v = line[2 * j + 1];
    line[2 * j + 1] = line[2 * j + 3];
    line[2 * j + 3] = v;
  }
}

// Whether each output pixel of the block is its own source pixel at a full
// weight, which the pass reproduces byte for byte.
bool IsIdentity(const MapEntry* block, int32_t width) {
  for (int32_t j = 0; j < width; ++j) {
    const MapEntry& e = block[j];
    const int32_t sum = e.weightLeft + e.weightRight;
    if (e.lumaLeft != 2 * j || e.lumaRight != 2 * j || e.chromaLeft != 2 * j + 1 || e.chromaRight != 2 * j + 1 ||
        (sum != kWeightOne && sum != kWeightOne + 1))
      return false;
  }
  return true;
}

}  // namespace

// Where a picture's lines are: a plane with its stride, or the host's table
// of line pointers (packed formats only).
struct QuadrelCorrection::Lines {
  uint8_t* const* table;
  const PicturePlanes* planes;
  uint8_t* Line(int32_t plane, int32_t row) const {
    if (table != nullptr) return table[row];
    return planes->data[plane] + planes->stride[plane] * static_cast<ptrdiff_t>(row);
  }
};

const char* PictureFormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kYuy2: return "YUY2";
    case PictureFormat::kUyvy: return "UYVY";
    case PictureFormat::kYvyu: return "YVYU";
    case PictureFormat::kI420: return "I420";
    case PictureFormat::kYv12: return "YV12";
    case PictureFormat::kNv12: return "NV12";
  }
  return "?";
}

// What an object holds besides its settings and layout. Of the host's object
// every member points into the DLL's static tables; any other object owns
// what they point to.
struct QuadrelCorrection::Impl {
  HostTables* host = nullptr;

  int32_t* lineWidths = nullptr;  // one per line of each picture of the layout
  int32_t* lineOrder = nullptr;   // as many: the order in which the lines are corrected
  int32_t widthCapacity = 0;
  int32_t* lineOrderEntries = nullptr;  // kOrderEntriesPerBlock for blocks 0 .. width
  uint32_t* blockContent = nullptr;  // blocks 0 .. width
  BlockProgram* programs = nullptr;
  uint8_t* neededBlocks = nullptr;
  uint32_t* lastNeeded = nullptr;  // the build in which each block was last needed
  uint32_t builds = 0;
  int32_t blockCount = 0;  // width + 1 of the blocks allocated (own tables)

  // The mask blocks that no line uses, built ahead a slice a picture, the
  // nearest to a block in use first: aheadOrder holds them in that order
  // (found on the first slice after each build), aheadNext is the next to
  // try, and aheadCount is 0 until the order is found.
  int32_t* aheadOrder = nullptr;
  uint8_t* aheadSeen = nullptr;
  int32_t aheadNext = 0;
  int32_t aheadCount = 0;
  bool aheadDone = false;

  MapEntry* entries = nullptr;   // one block's entries while its program is derived
  void* programWork = nullptr;   // its program, before it moves to its own memory
  uint8_t* packedLine = nullptr; // a line of another format as YUY2, for the forms without its own pass
  uint8_t* chromaLine = nullptr; // a 4:2:0 picture's U and V lines interleaved
  LineWork work = {};

  FilterForm form = FilterForm::kPortable;  // of the programs
  size_t heapBytes = 0;

  // Memory of the object's own, counted.
  void* Allocate(size_t bytes) {
    void* block = malloc(bytes > 0 ? bytes : 1);
    if (block != nullptr) heapBytes += bytes;
    return block;
  }
  void* AllocateAligned(size_t bytes) {
    // The block's start is stored just before the aligned bytes.
    uint8_t* raw = static_cast<uint8_t*>(Allocate(bytes + kAlignment + sizeof(void*)));
    if (raw == nullptr) return nullptr;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kAlignment - 1) & ~(kAlignment - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
  }
  void Free(void* block, size_t bytes) {
    if (block == nullptr) return;
    free(block);
    heapBytes -= bytes;
  }
  void FreeAligned(void* block, size_t bytes) {
    if (block == nullptr) return;
    Free(reinterpret_cast<void**>(block)[-1], bytes + kAlignment + sizeof(void*));
  }

  int32_t BlocksWidth() const { return blockCount - 1; }

  size_t ProgramMemory(const BlockProgram& b) const {
    return b.entries != nullptr ? BlocksWidth() * sizeof(MapEntry) : ProgramBytes(b.program);
  }

  void DropProgram(int32_t k) {
    BlockProgram& b = programs[k];
    if (host == nullptr) FreeAligned(b.storage, ProgramMemory(b));
    b = BlockProgram{};
    blockContent[k] = 0;
  }

  void ReleaseBlocks() {
    if (host != nullptr || blockCount == 0) return;
    for (int32_t k = 0; programs != nullptr && blockContent != nullptr && k < blockCount; ++k) DropProgram(k);
    const size_t count = static_cast<size_t>(blockCount);
    Free(programs, count * sizeof(BlockProgram));
    Free(blockContent, count * sizeof(uint32_t));
    Free(neededBlocks, count);
    Free(lastNeeded, count * sizeof(uint32_t));
    lastNeeded = nullptr;
    Free(lineOrderEntries, kOrderEntriesPerBlock * count * sizeof(int32_t));
    lineOrderEntries = nullptr;
    Free(aheadOrder, count * sizeof(int32_t));
    Free(aheadSeen, count);
    aheadOrder = nullptr;
    aheadSeen = nullptr;
    FreeAligned(entries, (count - 1) * sizeof(MapEntry));
    FreeAligned(programWork, ProgramCapacity(blockCount - 1));
    Free(packedLine, 2 * count);
    Free(chromaLine, count);
    Free(work.scratchLine, 2 * count);
    programs = nullptr;
    blockContent = nullptr;
    neededBlocks = nullptr;
    entries = nullptr;
    programWork = nullptr;
    packedLine = chromaLine = work.scratchLine = nullptr;
    blockCount = 0;
  }

  void ReleaseAll() {
    if (host != nullptr) return;
    ReleaseBlocks();
    Free(lineWidths, widthCapacity * sizeof(int32_t));
    Free(lineOrder, widthCapacity * sizeof(int32_t));
    lineWidths = lineOrder = nullptr;
    widthCapacity = 0;
    FreeAligned(work.planes, line_programs::kWorkPlaneBytes);
    work.planes = nullptr;
  }

  // Room for pictures of this size; false when memory runs out.
  bool Reserve(int32_t width, int32_t height) {
    if (host != nullptr) return true;
    if (height > widthCapacity) {
      Free(lineWidths, widthCapacity * sizeof(int32_t));
      Free(lineOrder, widthCapacity * sizeof(int32_t));
      lineWidths = static_cast<int32_t*>(Allocate(height * sizeof(int32_t)));
      lineOrder = static_cast<int32_t*>(Allocate(height * sizeof(int32_t)));
      if (lineWidths == nullptr || lineOrder == nullptr) {
        Free(lineWidths, height * sizeof(int32_t));
        Free(lineOrder, height * sizeof(int32_t));
        lineWidths = lineOrder = nullptr;
        widthCapacity = 0;
        return false;
      }
      widthCapacity = height;
    }
    if (work.planes == nullptr) {
      work.planes = static_cast<uint8_t*>(AllocateAligned(line_programs::kWorkPlaneBytes));
      if (work.planes == nullptr) return false;
      memset(work.planes, 0, line_programs::kWorkPlaneBytes);
    }
    if (blockCount == width + 1) return true;
    ReleaseBlocks();
    const size_t count = static_cast<size_t>(width) + 1;
    programs = static_cast<BlockProgram*>(Allocate(count * sizeof(BlockProgram)));
    blockContent = static_cast<uint32_t*>(Allocate(count * sizeof(uint32_t)));
    neededBlocks = static_cast<uint8_t*>(Allocate(count));
    lastNeeded = static_cast<uint32_t*>(Allocate(count * sizeof(uint32_t)));
    lineOrderEntries = static_cast<int32_t*>(Allocate(kOrderEntriesPerBlock * count * sizeof(int32_t)));
    aheadOrder = static_cast<int32_t*>(Allocate(count * sizeof(int32_t)));
    aheadSeen = static_cast<uint8_t*>(Allocate(count));
    entries = static_cast<MapEntry*>(AllocateAligned(width * sizeof(MapEntry)));
    programWork = AllocateAligned(ProgramCapacity(width));
    packedLine = static_cast<uint8_t*>(Allocate(2 * count));
    chromaLine = static_cast<uint8_t*>(Allocate(count));
    work.scratchLine = static_cast<uint8_t*>(Allocate(2 * count));
    blockCount = static_cast<int32_t>(count);
    if (programs != nullptr)
      for (size_t k = 0; k < count; ++k) programs[k] = BlockProgram{};
    if (blockContent != nullptr) memset(blockContent, 0, count * sizeof(uint32_t));
    if (lastNeeded != nullptr) memset(lastNeeded, 0, count * sizeof(uint32_t));
    return programs != nullptr && blockContent != nullptr && neededBlocks != nullptr && lastNeeded != nullptr &&
           lineOrderEntries != nullptr && aheadOrder != nullptr && aheadSeen != nullptr && entries != nullptr &&
           programWork != nullptr && packedLine != nullptr && chromaLine != nullptr && work.scratchLine != nullptr;
  }

  const MapEntry* EntriesOf(int32_t k) const {
    return host != nullptr ? host->mappingBlocks[k] : programs[k].entries;
  }

  // Block k as the tables hold it now (content `content`): its program in
  // this object's form, derived from entries[first .. end-1].
  bool DeriveProgram(int32_t k, int32_t width, const MapEntry* block, int32_t first, int32_t end) {
    BlockProgram& b = programs[k];
    b.content = blockContent[k];
    if (host != nullptr) {
      b.program = DeriveLineProgram(block, width, first, end, form, host->programStorage[k], kHostProgramBytes);
      return true;
    }
    const LineProgram derived = DeriveLineProgram(block, width, first, end, form, programWork, ProgramCapacity(width));
    if (derived.form != LineProgramForm::kNone) {
      const size_t bytes = ProgramBytes(derived);
      b.storage = AllocateAligned(bytes);
      if (b.storage == nullptr) return false;
      b.program = MoveLineProgram(derived, b.storage);
      return true;
    }
    // No program holds the block (the portable form): it keeps its entries,
    // the masked ones too.
    b.program = derived;
    b.storage = AllocateAligned(width * sizeof(MapEntry));
    if (b.storage == nullptr) return false;
    b.entries = static_cast<MapEntry*>(b.storage);
    const MapEntry masked = {kMaskedOffset, kMaskedOffset, kMaskedOffset, kMaskedOffset, 0, 0};
    for (int32_t j = 0; j < width; ++j) b.entries[j] = (j >= first && j < end) ? block[j] : masked;
    return true;
  }

  // The DLL's block k, built for `width`, its program derived again from its
  // entries as they stand (its visible run found from them).
  void DeriveHostProgram(int32_t k, int32_t width) {
    const MapEntry* block = host->mappingBlocks[k];
    int32_t first = 0, end = width;
    while (first < width && IsMasked(block[first])) ++first;
    while (end > first && IsMasked(block[end - 1])) --end;
    DeriveProgram(k, width, block, first, end);
  }

  // Programs that no line uses any more stay while the object holds no more
  // than this, so that going back to earlier settings builds nothing; the
  // longest unused go first.
  void KeepWithin(size_t limit) {
    if (heapBytes <= limit) return;
    // Each unused block as (last build that needed it, block), oldest first.
    uint64_t* unused = static_cast<uint64_t*>(malloc(static_cast<size_t>(blockCount) * sizeof(uint64_t)));
    size_t count = 0;
    for (int32_t k = 0; k < blockCount; ++k) {
      if (blockContent[k] == 0 || neededBlocks[k]) continue;
      // Without memory for the order, the unused go in block order.
      if (unused == nullptr) {
        if (heapBytes > limit) DropProgram(k);
        continue;
      }
      unused[count++] = static_cast<uint64_t>(lastNeeded[k]) << 32 | static_cast<uint32_t>(k);
    }
    if (unused == nullptr) return;
    qsort(unused, count, sizeof *unused, CompareUnsigned64);
    for (size_t n = 0; n < count && heapBytes > limit; ++n) DropProgram(static_cast<int32_t>(unused[n]));
    free(unused);
  }

  // Block k of a picture `width` wide, the stretch or a mask block, with
  // its program; false, the block left unbuilt, when memory runs out.
  bool BuildBlock(int32_t k, int32_t width, bool stretch) {
    VisibleRun run = {0, width};
    if (stretch)
      BuildStretchBlock(width, entries);
    else
      run = BuildVisibleEntries(k, width, form, entries);
    blockContent[k] = stretch ? StretchBlockContent(width) : MaskBlockContent(width);
    if (!DeriveProgram(k, width, entries, run.first, run.end)) {
      DropProgram(k);
      return false;
    }
    programs[k].identity = stretch && IsIdentity(entries, width);
    return true;
  }

  // The order in which the blocks below `width` are built ahead: a walk out
  // from the blocks that the lines use (from block `width` when they use
  // none), one step further each round, so that the nearest come first.
  void FindAheadOrder(int32_t width) {
    memset(aheadSeen, 0, static_cast<size_t>(width) + 1);
    int32_t count = 0;
    for (int32_t k = 0; k <= width; ++k)
      if (neededBlocks[k]) {
        aheadSeen[k] = 1;
        aheadOrder[count++] = k;
      }
    if (count == 0) {
      aheadSeen[width] = 1;
      aheadOrder[count++] = width;
    }
    for (int32_t n = 0; n < count; ++n) {
      const int32_t k = aheadOrder[n];
      if (k > 0 && !aheadSeen[k - 1]) {
        aheadSeen[k - 1] = 1;
        aheadOrder[count++] = k - 1;
      }
      if (k + 1 < width && !aheadSeen[k + 1]) {
        aheadSeen[k + 1] = 1;
        aheadOrder[count++] = k + 1;
      }
    }
    aheadNext = 0;
    aheadCount = count;
  }

  bool ProgramIsCurrent(int32_t k) const {
    return programs[k].content != 0 && programs[k].content == blockContent[k];
  }

  // Block k's program where it is current and one (of form kNone: the block
  // keeps its entries instead), else null.
  const LineProgram* CurrentProgram(int32_t k) const {
    return ProgramIsCurrent(k) && programs[k].program.form != LineProgramForm::kNone ? &programs[k].program : nullptr;
  }
};

QuadrelCorrection::QuadrelCorrection() : settings_{}, layout_{}, prepared_(false), impl_(new Impl) {}

// The DLL's object allocates nothing: even its state lies in the static tables.
QuadrelCorrection::QuadrelCorrection(HostTables* host)
    : settings_{}, layout_{}, prepared_(false), impl_(new (host->state) Impl) {
  static_assert(sizeof(Impl) <= kHostStateBytes, "the DLL's object keeps its state in its tables");
  Impl& m = *impl_;
  m.host = host;
  m.lineWidths = host->lineWidths;
  m.lineOrder = host->lineOrder;
  m.widthCapacity = kMaxHeight;
  m.lineOrderEntries = host->lineOrderEntries;
  m.blockContent = host->blockContent;
  m.programs = host->programs;
  m.blockCount = kMaxWidth + 1;
  m.neededBlocks = host->neededBlocks;
  m.aheadOrder = host->aheadOrder;
  m.aheadSeen = host->aheadSeen;
  m.work = LineWork{host->planes, host->scratchLine};
}

QuadrelCorrection::~QuadrelCorrection() {
  if (impl_->host != nullptr) {
    impl_->~Impl();
    return;
  }
  impl_->ReleaseAll();
  delete impl_;
}

bool QuadrelCorrection::Accepts(const PictureLayout& layout) const {
  if (impl_->host != nullptr)
    return layout.format == PictureFormat::kYuy2 && !layout.fields && layout.width <= kMaxWidth &&
           layout.height <= kMaxHeight;
  return static_cast<uint8_t>(layout.format) <= static_cast<uint8_t>(PictureFormat::kNv12) && layout.width >= 1 &&
         layout.width <= kLargestWidth && layout.height >= 1 && layout.height <= kLargestHeight;
}

// ---- Building -----------------------------------------------------------------

void QuadrelCorrection::BuildWidths() {
  Impl& m = *impl_;
  PictureOfLayout pictures[2];
  const int32_t count = PicturesOf(layout_, pictures);
  for (int32_t p = 0; p < count; ++p) {
    const PictureOfLayout& picture = pictures[p];
    BuildLineWidths(MaskPart(settings_), picture.height, layout_.width, m.lineWidths + picture.firstWidth);
    OrderLinesByBlock(m.lineWidths + picture.firstWidth, picture.height, layout_.width, IsStretch(),
                      ChromaOfPicture(layout_, count, p), m.lineOrderEntries, m.lineOrder + picture.firstWidth);
  }
}

// Marks the blocks that the lines of the layout go through (line 0 of each
// picture never changes, nor does a line at full width of a mask).
void QuadrelCorrection::MarkNeededBlocks() {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool stretch = IsStretch();
  memset(m.neededBlocks, 0, static_cast<size_t>(width) + 1);
  PictureOfLayout pictures[2];
  const int32_t count = PicturesOf(layout_, pictures);
  if (stretch) {  // every corrected line through block W
    for (int32_t p = 0; p < count; ++p)
      if (pictures[p].height > 1) m.neededBlocks[width] = 1;
    return;
  }
  for (int32_t p = 0; p < count; ++p)
    for (int32_t r = 1; r < pictures[p].height; ++r) m.neededBlocks[m.lineWidths[pictures[p].firstWidth + r]] = 1;
  m.neededBlocks[width] = 0;
}

// Any other object builds the blocks that a corrected line goes through and
// keeps their programs alone; a block that no line uses any more is freed.
bool QuadrelCorrection::BuildOwnBlocks() {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool stretch = IsStretch();
  MarkNeededBlocks();
  // Block `width` holds the stretch or a mask block of this width; every other
  // block only mask blocks.
  const uint32_t content = stretch ? StretchBlockContent(width) : MaskBlockContent(width);
  const uint32_t build = ++m.builds;
  for (int32_t k = 0; k <= width; ++k) {
    if (m.neededBlocks[k]) m.lastNeeded[k] = build;
    if (m.blockContent[k] != 0 && m.neededBlocks[k] && m.blockContent[k] != content) m.DropProgram(k);
  }
  for (int32_t k = 0; k <= width; ++k)
    if (m.neededBlocks[k] && m.blockContent[k] != content && !m.BuildBlock(k, width, stretch)) return false;
  m.KeepWithin(HoldingLimit(layout_.width, layout_.height));
  // The blocks to build ahead are ordered again on the next picture.
  m.aheadCount = 0;
  m.aheadDone = false;
  return true;
}

// The host's object builds every block of the width (the stretch: block W
// alone) and keeps their entries, but derives at once only the programs of
// the blocks that its lines use, each as the block is finished, while it is
// still in the caches. It derives the others ahead, a slice after each
// picture's pass, so that a new width costs its first picture only what
// that picture needs; once all are derived, a change of a mask parameter
// builds nothing but the line widths.
bool QuadrelCorrection::BuildHostBlocks() {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool stretch = IsStretch();
  MarkNeededBlocks();
  if (stretch) {
    const uint32_t content = StretchBlockContent(width);
    if (m.blockContent[width] != content) {
      MapEntry* block = m.host->mappingBlocks[width];
      BuildStretchBlock(width, block);
      m.blockContent[width] = content;
      m.programs[width].identity = IsIdentity(block, width);
      m.DeriveProgram(width, width, block, 0, width);
    } else if (m.neededBlocks[width] && !m.ProgramIsCurrent(width)) {
      m.DeriveHostProgram(width, width);  // after a change of form
    }
  } else {
    const uint32_t content = MaskBlockContent(width);
    for (int32_t k = 0; k <= width; ++k) {
      if (m.blockContent[k] != content) {
        MapEntry* block = m.host->mappingBlocks[k];
        const VisibleRun run = BuildMaskBlock(k, width, m.blockContent[k], m.form, block);
        m.blockContent[k] = content;
        if (m.neededBlocks[k]) m.DeriveProgram(k, width, block, run.first, run.end);
      } else if (m.neededBlocks[k] && !m.ProgramIsCurrent(k)) {
        // A program in use that a change of form or of the stretch left behind.
        m.DeriveHostProgram(k, width);
      }
    }
  }
  m.aheadCount = 0;
  m.aheadDone = stretch;  // with the stretch no other block is read
  return true;
}

// A slice of the blocks that no line uses: block-pixels (a block of width k
// costs about k + kBlockOverhead of them) in step with the picture's pixels,
// so that it adds about the same share to any picture's pass, and at least
// one block.
constexpr int32_t kAheadPixelsPerBlockPixel = 1024;
constexpr int32_t kBlockOverhead = 64;

// The DLL's object derives ahead programs alone, from entries already built:
// a slice of about a sixteenth of a picture's pixels, so that all are derived
// within a few pictures (four to seven at 720 x 576).
constexpr int32_t kHostAheadPixelsPerBlockPixel = 16;

// A picture without lines (the host may give any height) has nothing to
// build ahead for.
bool QuadrelCorrection::BuildingAhead() const {
  return prepared_ && !impl_->aheadDone && layout_.width >= 1 && layout_.height >= 1;
}

bool QuadrelCorrection::BuildAhead() {
  Impl& m = *impl_;
  if (!BuildingAhead()) return false;
  const int32_t width = layout_.width;
  if (m.aheadCount == 0) m.FindAheadOrder(width);
  const bool host = m.host != nullptr;
  const uint32_t content = MaskBlockContent(width);
  const size_t limit = HoldingLimit(width, layout_.height);
  const int32_t pixels = width * layout_.height;  // at most 7680 x 4320
  int32_t budget = pixels / (host ? kHostAheadPixelsPerBlockPixel : kAheadPixelsPerBlockPixel);
  bool built = false;
  for (; m.aheadNext < m.aheadCount; ++m.aheadNext) {
    const int32_t k = m.aheadOrder[m.aheadNext];
    if (k == width || (host ? m.ProgramIsCurrent(k) : m.blockContent[k] == content)) continue;
    const int32_t cost = k + kBlockOverhead;
    if (built && cost > budget) return true;
    budget -= cost;
    built = true;
    if (host) {
      m.DeriveHostProgram(k, width);
      continue;
    }
    // Never past the bound, and so never at the cost of a block in use.
    if (!m.BuildBlock(k, width, false) || BytesHeld() > limit) {
      m.DropProgram(k);
      break;
    }
  }
  m.aheadDone = true;
  return false;
}

bool QuadrelCorrection::Build() {
  BuildWidths();
  if (layout_.width < 1) return true;
  return impl_->host != nullptr ? BuildHostBlocks() : BuildOwnBlocks();
}

void QuadrelCorrection::Forget() { prepared_ = false; }

void QuadrelCorrection::DerivePrograms() {
  Impl& m = *impl_;
  m.form = ActiveFilterForm();
  if (m.host != nullptr) {
    for (int32_t k = 0; k <= kMaxWidth; ++k) m.programs[k].content = 0;
  } else {
    for (int32_t k = 0; k < m.blockCount; ++k) m.DropProgram(k);
  }
  if (prepared_ && !Build()) prepared_ = false;
}

LineProgramForm QuadrelCorrection::ProgramFormOf(int32_t k) const {
  const Impl& m = *impl_;
  if (k < 0 || k >= m.blockCount || !m.ProgramIsCurrent(k)) return LineProgramForm::kNone;
  return m.programs[k].program.form;
}

bool QuadrelCorrection::SetSettings(const CorrectionSettings& settings) {
  const bool tablesChange = !SameMaskSettings(MaskPart(settings), MaskPart(settings_));
  settings_ = settings;
  if (!prepared_ || !tablesChange) return true;
  if (Build()) return true;
  prepared_ = false;
  return false;
}

bool QuadrelCorrection::Prepare(const PictureLayout& layout) {
  if (!Accepts(layout)) return false;
  Impl& m = *impl_;
  prepared_ = false;
  const FilterForm form = ActiveFilterForm();
  if (form != m.form) {
    m.form = form;
    if (m.host != nullptr) {
      for (int32_t k = 0; k <= kMaxWidth; ++k) m.programs[k].content = 0;
    } else {
      for (int32_t k = 0; k < m.blockCount; ++k) m.DropProgram(k);
    }
  }
  if (!m.Reserve(layout.width, layout.height)) {
    m.ReleaseAll();
    return false;
  }
  layout_ = layout;
  if (!Build()) {
    m.ReleaseAll();
    return false;
  }
  prepared_ = true;
  return true;
}

bool QuadrelCorrection::ChangesNothing() const {
  if (!prepared_ || layout_.width < 1) return true;
  const Impl& m = *impl_;
  const int32_t width = layout_.width;
  PictureOfLayout pictures[2];
  const int32_t count = PicturesOf(layout_, pictures);
  bool anyLine = false;
  for (int32_t p = 0; p < count; ++p) {
    anyLine |= pictures[p].height >= 2;
    for (int32_t r = 1; r < pictures[p].height && !IsStretch(); ++r)
      if (m.lineWidths[pictures[p].firstWidth + r] != width) return false;
  }
  if (!IsStretch() || !anyLine) return true;
  // The stretch masks nothing, and an identity block reproduces the line.
  return settings_.maskOnly != 0 || m.programs[width].identity;
}

size_t QuadrelCorrection::BytesHeld() const {
  const Impl& m = *impl_;
  if (m.host != nullptr)
    return kMaxHeight * sizeof(int32_t) + sizeof(MapEntry) * (kMaxWidth + 1) * kMaxWidth +
           (kMaxWidth + 1) * (sizeof(uint32_t) + sizeof(BlockProgram) + kHostProgramBytes) +
           line_programs::kWorkPlaneBytes + 2 * kMaxWidth + kHostStateBytes;
  return sizeof(Impl) + m.heapBytes;
}

// ---- Correcting -----------------------------------------------------------------

namespace {

using line_programs::WideLine;

WideLine PackedKind(PictureFormat format) {
  switch (format) {
    case PictureFormat::kUyvy: return WideLine::kUyvy;
    case PictureFormat::kYvyu: return WideLine::kYvyu;
    default: return WideLine::kYuy2;
  }
}

// A luma line and a chroma line (output pixel j's chroma at chroma[j]) as one
// YUY2 line, and back.
void PackLumaAndChroma(const uint8_t* luma, const uint8_t* chroma, int32_t width, uint8_t* packed) {
  int32_t j = 0;
#if defined(__SSE2__)
  for (; j + 16 <= width; j += 16) {
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + j));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 2 * j), _mm_unpacklo_epi8(y, c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed + 2 * j + 16), _mm_unpackhi_epi8(y, c));
  }
#endif
  for (; j < width; ++j) {
    packed[2 * j] = luma[j];
    packed[2 * j + 1] = chroma[j];
  }
}

void UnpackLumaAndChroma(const uint8_t* packed, int32_t width, uint8_t* luma, uint8_t* chroma) {
  int32_t j = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; j + 16 <= width; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 2 * j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + 2 * j + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + j), _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    if (chroma != nullptr)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + j),
                       _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#endif
  for (; j < width; ++j) {
    luma[j] = packed[2 * j];
    if (chroma != nullptr) chroma[j] = packed[2 * j + 1];
  }
}

// The masked chroma of a 4:2:0 line with U and V in planes of their own:
// pixel j's chroma is u[j / 2] for an even j, v[j / 2] for an odd one.
void PaintChromaMargins(uint8_t* u, uint8_t* v, int32_t width, int32_t first, int32_t end) {
  memset(u, kMaskChroma, (first + 1) / 2);
  memset(v, kMaskChroma, first / 2);
  memset(u + (end + 1) / 2, kMaskChroma, (width + 1) / 2 - (end + 1) / 2);
  memset(v + end / 2, kMaskChroma, width / 2 - end / 2);
}

}  // namespace

// A YUY2 line through block k: its program, or its entries.
void QuadrelCorrection::CorrectYuy2Line(uint8_t* line, int32_t k) {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool maskOnly = settings_.maskOnly != 0;
  if (m.ProgramIsCurrent(k) && m.programs[k].program.form != LineProgramForm::kNone)
    RunLineProgram(m.programs[k].program, line, width, maskOnly, m.work);
  else
    CorrectLineThroughEntries(line, m.EntriesOf(k), width, maskOnly, m.work);
}

// Block k's program where it is current and of the form, else null.
const LineProgram* QuadrelCorrection::ProgramOf(int32_t k, bool wideOnly) const {
  const LineProgram* program = impl_->CurrentProgram(k);
  if (program == nullptr || (wideOnly && !IsWideForm(program->form))) return nullptr;
  return program;
}

// A packed line of the layout's format through block k: the margins alone
// when only masking, the AVX2 form's own pass for the format, else the line
// in the YUY2 order through the block's program or entries.
void QuadrelCorrection::CorrectPackedLine(uint8_t* line, int32_t k) {
  const int32_t width = layout_.width;
  const WideLine kind = PackedKind(layout_.format);
  const bool maskOnly = settings_.maskOnly != 0;
  if (const LineProgram* program = ProgramOf(k, !maskOnly)) {
#if defined(__SSE2__)
    if (!maskOnly) {
      RunWideLine(*program, line, width, kind, impl_->work);
      return;
    }
#endif
    // A YVYU pair that the margin splits takes the black chroma in its
    // visible pixel's byte, as in the YUY2 order.
    const bool splitsPairs = kind == WideLine::kYvyu && ((program->first | program->end) & 1) != 0;
    if (splitsPairs) SwapUAndV(line, width);
    PaintMargins(line, width, program->first, program->end, kind);
    if (splitsPairs) SwapUAndV(line, width);
    return;
  }
  switch (kind) {
    case WideLine::kUyvy:
      SwapLumaAndChroma(line, width);
      CorrectYuy2Line(line, k);
      SwapLumaAndChroma(line, width);
      return;
    case WideLine::kYvyu:
      // The pass takes U from the even pixels and V from the odd ones.
      SwapUAndV(line, width);
      CorrectYuy2Line(line, k);
      SwapUAndV(line, width);
      return;
    default:
      CorrectYuy2Line(line, k);
      return;
  }
}

// A 4:2:0 picture's luma line alone, through block k, where no 16-pixel
// program resamples it (masking only, and the other forms).
void QuadrelCorrection::CorrectLumaLine(uint8_t* luma, int32_t k) {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool maskOnly = settings_.maskOnly != 0;
  if (const LineProgram* program = maskOnly ? ProgramOf(k, false) : nullptr) {
    PaintMargins(luma, width, program->first, program->end, WideLine::kLuma);
    return;
  }
  memset(m.chromaLine, kMaskChroma, width);
  PackLumaAndChroma(luma, m.chromaLine, width, m.packedLine);
  CorrectYuy2Line(m.packedLine, k);
  UnpackLumaAndChroma(m.packedLine, width, luma, nullptr);
}

// A 4:2:0 picture's luma line and the chroma line that follows it (U and V
// lines, or NV12's interleaved one), both through block k in one pass, where
// no 16-pixel program resamples them.
void QuadrelCorrection::CorrectLumaAndChroma(uint8_t* luma, uint8_t* u, uint8_t* v, uint8_t* uv, int32_t k) {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool maskOnly = settings_.maskOnly != 0;
  const LineProgram* program = maskOnly ? ProgramOf(k, false) : nullptr;
  if (program != nullptr) {
    PaintMargins(luma, width, program->first, program->end, WideLine::kLuma);
    if (uv != nullptr)
      PaintMargins(uv, width, program->first, program->end, WideLine::kChroma);
    else
      PaintChromaMargins(u, v, width, program->first, program->end);
    return;
  }
  // Both lines as one YUY2 line.
  uint8_t* chroma = uv;
  if (chroma == nullptr) {
    chroma = m.chromaLine;
    InterleaveChroma(u, v, width, chroma);
  }
  PackLumaAndChroma(luma, chroma, width, m.packedLine);
  CorrectYuy2Line(m.packedLine, k);
  UnpackLumaAndChroma(m.packedLine, width, luma, chroma);
  if (uv == nullptr) DeinterleaveChroma(chroma, width, u, v);
}

#if defined(__SSE2__)
// A 4:2:0 luma line and the U and V lines that follow it (and the luma line
// `next` after it where not null) through a 16-pixel program: U and V
// interleaved straight into the plane that the program reads, and its chroma
// result back into them.
void QuadrelCorrection::CorrectLumaAndUAndV(const LineProgram& program, uint8_t* luma, uint8_t* u, uint8_t* v,
                                            uint8_t* next) {
  Impl& m = *impl_;
  const int32_t width = layout_.width;
  const bool avx2 = m.form == FilterForm::kAvx2;
  (avx2 ? InterleaveChromaAvx2 : InterleaveChroma)(u, v, width, m.work.planes + line_programs::kChromaPlane);
  RunWideLumaAndChromaLines(program, luma, m.chromaLine, next, width, true, m.work);
  (avx2 ? DeinterleaveChromaAvx2 : DeinterleaveChroma)(m.chromaLine, width, u, v);
}
#endif

// Every picture of the layout, line 0 of each never changed. A 4:2:0 chroma
// line follows the luma line above it of its pair (the picture's luma line
// 2c for its chroma line c), and goes through the pass with that line.
void QuadrelCorrection::CorrectPrepared(const Lines& lines) {
  const Impl& m = *impl_;
  const int32_t width = layout_.width;
  if (width < 1 || layout_.height < 1) return;  // the host may give a picture without pixels
  const bool stretch = IsStretch();
  const bool planar = IsPlanar(layout_.format);
  const bool nv12 = layout_.format == PictureFormat::kNv12;
  const bool yv12 = layout_.format == PictureFormat::kYv12;
  const bool maskOnly = settings_.maskOnly != 0;
  const WideLine kind = PackedKind(layout_.format);
  uint8_t* const planes = m.work.planes;
  PictureOfLayout pictures[2];
  const int32_t count = PicturesOf(layout_, pictures);
  for (int32_t p = 0; p < count; ++p) {
    const PictureOfLayout& picture = pictures[p];
    const int32_t* widths = m.lineWidths + picture.firstWidth;
    const int32_t* order = m.lineOrder + picture.firstWidth;
    const int32_t corrected = picture.height - 1;
    const ChromaOfLines chroma = ChromaOfPicture(layout_, count, p);
    // The line corrected after the i-th where it uses block k too, and has
    // no chroma line of its own, else null.
    auto nextOfSameBlock = [&](int32_t i, int32_t k) -> uint8_t* {
      if (i + 1 >= corrected) return nullptr;
      const int32_t next = order[i + 1];
      if ((!stretch && widths[next] != k) || chroma.Has(next)) return nullptr;
      return lines.Line(0, picture.firstLine + next * picture.lineStep);
    };
    for (int32_t i = 0; i < corrected; ++i) {
      const int32_t r = order[i];
      int32_t k = widths[r];
      if (stretch)
        k = width;
      else if (k == width)
        continue;
      uint8_t* line = lines.Line(0, picture.firstLine + r * picture.lineStep);
      if (!planar) {
        // The common cases straight away: resampling through a 16-pixel
        // program or an SSE2 word program, and painting the margins alone.
        // A line and the next in the order, when it uses the same block, go
        // through the block's program together.
        if (const LineProgram* program = m.CurrentProgram(k)) {
          if (maskOnly && kind != WideLine::kYvyu) {
            PaintMargins(line, width, program->first, program->end, kind);
            continue;
          }
          uint8_t* const pair[2] = {line, nextOfSameBlock(i, k)};
          const bool sameNext = pair[1] != nullptr;
#if defined(__SSE2__)
          if (!maskOnly && IsWideForm(program->form)) {
            line_programs::RunWideProgram(pair, sameNext ? 2 : 1, width, program->wide, program->first,
                                          program->end, kind, planes);
            if (sameNext) ++i;
            continue;
          }
#endif
          if (!maskOnly && kind == WideLine::kYuy2 && program->form != LineProgramForm::kNone && sameNext) {
            RunLineProgramOnTwoLines(*program, pair, width, m.work);
            ++i;
            continue;
          }
        }
        CorrectPackedLine(line, k);
        continue;
      }
      const int32_t c = chroma.Of(r);
      const bool withChroma = chroma.Has(r);
#if defined(__SSE2__)
      // Resampling through a 16-pixel program straight away.
      const LineProgram* program = maskOnly ? nullptr : m.CurrentProgram(k);
      if (program != nullptr && IsWideForm(program->form)) {
        if (!withChroma) {
          RunWideLine(*program, line, width, WideLine::kLuma, m.work);
          continue;
        }
        // The next luma line in the order, when it uses the same block and
        // has no chroma, goes with it.
        uint8_t* next = nextOfSameBlock(i, k);
        if (nv12)
          RunWideLumaAndChromaLines(*program, line, lines.Line(1, c), next, width, false, m.work);
        else
          CorrectLumaAndUAndV(*program, line, lines.Line(yv12 ? 2 : 1, c), lines.Line(yv12 ? 1 : 2, c), next);
        if (next != nullptr) ++i;
        continue;
      }
#endif
      if (!withChroma)
        CorrectLumaLine(line, k);
      else if (nv12)
        CorrectLumaAndChroma(line, nullptr, nullptr, lines.Line(1, c), k);
      else
        CorrectLumaAndChroma(line, lines.Line(yv12 ? 2 : 1, c), lines.Line(yv12 ? 1 : 2, c), nullptr, k);
    }
  }
}

bool QuadrelCorrection::PrepareFor(const PictureLayout& layout, bool* preparedBefore) {
  *preparedBefore = prepared_ && SameLayout(layout, layout_);
  if (*preparedBefore) {
    if (impl_->form != ActiveFilterForm()) DerivePrograms();
    return prepared_;
  }
  return Prepare(layout);
}

bool QuadrelCorrection::Correct(const PictureLayout& layout, const PicturePlanes& planes) {
  bool preparedBefore;
  if (!PrepareFor(layout, &preparedBefore)) return false;
  CorrectPrepared(Lines{nullptr, &planes});
  if (preparedBefore) BuildAhead();
  return true;
}

bool QuadrelCorrection::CorrectLines(const PictureLayout& layout, uint8_t* const* lines) {
  bool preparedBefore;
  if (IsPlanar(layout.format) || !PrepareFor(layout, &preparedBefore)) return false;
  CorrectPrepared(Lines{lines, nullptr});
  if (preparedBefore) BuildAhead();
  return true;
}
