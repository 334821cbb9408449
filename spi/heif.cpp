// Milaro's HEIF plug-in (libheif, with libde265 for HEVC and dav1d for AV1): the
// primary picture of a HEIC, HEIF or AVIF file.
//
// The container is read and checked here first (the primary item, its properties,
// its tiles and their coded pictures' sizes); libheif then applies the file's
// transformations (clean aperture, rotation, mirror), puts a grid picture's tiles
// together and turns YCbCr into RGB with the matrix the file names (an ICC profile is
// not applied: the samples are the file's own, as the program shows every other
// format). Grey keeps its luma samples, expanded here from the video range when the
// file says so. Samples of 10 and 12 bits are reduced to 8 with rounding, as the PNG
// reader reduces 16-bit samples; alpha is composited over white, as the program shows
// PNG files.
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "spi/avif_sequence.h"
#include "spi/susie.h"

namespace {

using spi::Picture;
using spi::Progress;
using spi::Source;

// Rows converted between two calls of the progress callback.
constexpr int kBandRows = 256;
// The largest blocks coded pictures are made of (AV1's superblocks; HEVC's are 64), and
// libheif's own limit on a picture's side.
constexpr std::int64_t kBlock = 128;
constexpr std::int64_t kLibraryLimit = 32768;

// The brands of the files libheif reads: HEVC pictures and sequences, AV1 ones, and the
// brands of the common image file format that either may carry.
constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs",
                                   "mif1", "msf1", "avif", "avis", "mif2", "miaf"};

bool KnownBrand(const BYTE* brand) {
  for (const char* b : kBrands)
    if (std::memcmp(brand, b, 4) == 0) return true;
  return false;
}

// An ISO base media file whose file-type box names a HEIF brand, as its major brand or
// among the compatible ones that fit in the bytes given.
bool Recognises(const BYTE* head, std::size_t size) {
  if (size < 16 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const std::uint32_t boxSize = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                std::uint32_t{head[2]} << 8 | head[3];
  if (boxSize < 16) return false;
  if (KnownBrand(head + 8)) return true;
  const std::size_t end = std::min<std::size_t>(boxSize, size);
  for (std::size_t at = 16; at + 4 <= end; at += 4)
    if (KnownBrand(head + at)) return true;
  return false;
}

// ---- The container, read here before libheif sees it ----
//
// libheif 1.15 sizes a picture from its properties only when they follow its 'ispe'
// (while it applies every transformation), allocates a grid's canvas and hands a coded
// picture to its decoder before comparing either with the item's size, and leaves a
// grid's cells that no tile covers as it found them. So the primary item, its
// properties in order, its tiles and their coded pictures are read here first, and a
// file whose parts disagree is refused before anything is decoded.

constexpr std::uint32_t FourCc(const char* text) {
  return std::uint32_t(BYTE(text[0])) << 24 | std::uint32_t(BYTE(text[1])) << 16 | std::uint32_t(BYTE(text[2])) << 8 |
         BYTE(text[3]);
}

// Big-endian fields of a byte range; any read past its end sets failed and gives 0.
class ByteReader {
 public:
  ByteReader(const BYTE* data, std::size_t size) : m_data(data), m_size(size) {}
  std::uint64_t Read(int bytes) {
    if (bytes < 0 || bytes > 8 || m_size - m_at < std::size_t(bytes)) {
      m_failed = true;
      m_at = m_size;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | m_data[m_at++];
    return v;
  }
  void Skip(std::size_t bytes) {
    if (m_size - m_at < bytes) {
      m_failed = true;
      m_at = m_size;
    } else {
      m_at += bytes;
    }
  }
  const BYTE* Here() const { return m_data + m_at; }
  std::size_t Left() const { return m_size - m_at; }
  bool Failed() const { return m_failed; }

 private:
  const BYTE* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
  bool m_failed = false;
};

struct Box {
  std::uint32_t type = 0;
  const BYTE* body = nullptr;
  std::size_t size = 0;
};

// The next box of a sequence; false at its end or at a box that does not fit.
bool NextBox(ByteReader& in, Box* box) {
  if (in.Left() < 8) return false;
  const std::size_t left = in.Left();
  std::uint64_t size = in.Read(4);
  box->type = static_cast<std::uint32_t>(in.Read(4));
  std::size_t header = 8;
  if (size == 1) {
    size = in.Read(8);
    header = 16;
  } else if (size == 0) {
    size = left;
  }
  if (in.Failed() || size < header || size > left) return false;
  box->body = in.Here();
  box->size = static_cast<std::size_t>(size - header);
  in.Skip(box->size);
  return true;
}

struct Extent {
  std::uint64_t offset = 0, length = 0;
};

struct Item {
  std::uint32_t id = 0;
  std::uint32_t type = 0;
  std::vector<std::uint32_t> properties;  // indexes into Container::properties, in order
  int construction = -1;                  // 0 the file, 1 the meta box's 'idat'; -1 no location
  std::vector<Extent> extents;
};

struct Reference {
  std::uint32_t type = 0, from = 0;
  std::vector<std::uint32_t> to;
};

struct Container {
  const BYTE* file = nullptr;
  std::size_t fileSize = 0;
  std::uint32_t primary = 0;
  bool hasPrimary = false;
  std::map<std::uint32_t, Item> items;
  std::vector<Box> properties;  // the 'ipco' boxes, index 0 for index 1 of 'ipma'
  std::vector<Reference> references;
  Box idat;
  std::size_t extents = 0;  // in all, bounded: fields of no bytes would make them free

  const Item* Find(std::uint32_t id) const {
    const auto found = items.find(id);
    return found == items.end() ? nullptr : &found->second;
  }
  Item& At(std::uint32_t id) {
    Item& item = items[id];
    item.id = id;
    return item;
  }
  // The first property of an item of a type; null when it has none.
  const Box* Property(const Item& item, std::uint32_t type) const {
    for (std::uint32_t index : item.properties)
      if (index < properties.size() && properties[index].type == type) return &properties[index];
    return nullptr;
  }
  // Up to `most` bytes of an item's data from its start (a coded picture's first bytes,
  // a grid's description); false when its location is missing or outside the file.
  bool Data(const Item& item, std::size_t most, std::vector<BYTE>* out) const {
    out->clear();
    if (item.construction != 0 && item.construction != 1) return false;
    const BYTE* base = item.construction == 0 ? file : idat.body;
    const std::uint64_t size = item.construction == 0 ? fileSize : idat.size;
    for (const Extent& e : item.extents) {
      const std::uint64_t length = e.length == 0 && e.offset <= size ? size - e.offset : e.length;
      if (e.offset > size || length > size - e.offset) return false;
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(length, most - out->size()));
      out->insert(out->end(), base + e.offset, base + e.offset + take);
      if (out->size() == most) break;
    }
    return true;
  }
};

// Bounds on a file's items and their data's pieces, far above what files hold (a
// phone's photograph has some fifty items), so that a small file cannot make many.
constexpr std::size_t kMostItems = 1 << 16;
constexpr std::size_t kMostExtents = 1 << 18;

bool ReadFullBox(ByteReader& in, int* version, std::uint32_t* flags) {
  *version = static_cast<int>(in.Read(1));
  *flags = static_cast<std::uint32_t>(in.Read(3));
  return !in.Failed();
}

bool ReadIloc(const Box& box, Container* c) {
  ByteReader in(box.body, box.size);
  int version;
  std::uint32_t flags;
  if (!ReadFullBox(in, &version, &flags) || version > 2) return false;
  const int sizes = static_cast<int>(in.Read(2));
  const int offsetSize = sizes >> 12, lengthSize = sizes >> 8 & 15, baseSize = sizes >> 4 & 15;
  const int indexSize = version >= 1 ? (sizes & 15) : 0;
  const std::uint64_t count = in.Read(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && !in.Failed(); ++i) {
    Item& item = c->At(static_cast<std::uint32_t>(in.Read(version < 2 ? 2 : 4)));
    item.construction = version >= 1 ? static_cast<int>(in.Read(2) & 15) : 0;
    in.Read(2);  // data reference index: 0, this file
    const std::uint64_t base = in.Read(baseSize);
    const std::uint64_t extents = in.Read(2);
    item.extents.clear();
    c->extents += static_cast<std::size_t>(extents);
    if (c->extents > kMostExtents || c->items.size() > kMostItems) return false;
    for (std::uint64_t e = 0; e < extents && !in.Failed(); ++e) {
      in.Read(indexSize);
      Extent x;
      x.offset = in.Read(offsetSize);
      x.length = in.Read(lengthSize);
      if (x.offset > UINT64_MAX - base) return false;
      x.offset += base;
      item.extents.push_back(x);
    }
  }
  return !in.Failed();
}

bool ReadIinf(const Box& box, Container* c) {
  ByteReader in(box.body, box.size);
  int version;
  std::uint32_t flags;
  if (!ReadFullBox(in, &version, &flags)) return false;
  in.Read(version == 0 ? 2 : 4);  // the entry count; the boxes themselves are read
  Box infe;
  while (NextBox(in, &infe)) {
    if (infe.type != FourCc("infe")) continue;
    ByteReader e(infe.body, infe.size);
    int v;
    std::uint32_t f;
    if (!ReadFullBox(e, &v, &f)) return false;
    if (v < 2) continue;  // no item type: not a picture
    if (c->items.size() > kMostItems) return false;
    Item& item = c->At(static_cast<std::uint32_t>(e.Read(v == 2 ? 2 : 4)));
    e.Read(2);  // protection index
    item.type = static_cast<std::uint32_t>(e.Read(4));
    if (e.Failed()) return false;
  }
  return true;
}

bool ReadIprp(const Box& box, Container* c) {
  ByteReader in(box.body, box.size);
  Box child;
  while (NextBox(in, &child)) {
    if (child.type == FourCc("ipco")) {
      ByteReader p(child.body, child.size);
      Box property;
      while (NextBox(p, &property)) c->properties.push_back(property);
    } else if (child.type == FourCc("ipma")) {
      ByteReader a(child.body, child.size);
      int version;
      std::uint32_t flags;
      if (!ReadFullBox(a, &version, &flags)) return false;
      const std::uint64_t count = a.Read(4);
      for (std::uint64_t i = 0; i < count && !a.Failed(); ++i) {
        if (c->items.size() > kMostItems) return false;
        Item& item = c->At(static_cast<std::uint32_t>(a.Read(version < 1 ? 2 : 4)));
        const std::uint64_t associations = a.Read(1);
        for (std::uint64_t j = 0; j < associations && !a.Failed(); ++j) {
          const std::uint64_t v = a.Read(flags & 1 ? 2 : 1);
          const std::uint64_t index = v & (flags & 1 ? 0x7FFF : 0x7F);
          if (index == 0) continue;  // no property
          if (item.properties.size() >= 64) return false;
          item.properties.push_back(static_cast<std::uint32_t>(index - 1));
        }
      }
      if (a.Failed()) return false;
    }
  }
  return true;
}

bool ReadIref(const Box& box, Container* c) {
  ByteReader in(box.body, box.size);
  int version;
  std::uint32_t flags;
  if (!ReadFullBox(in, &version, &flags)) return false;
  const int idBytes = version == 0 ? 2 : 4;
  Box ref;
  while (NextBox(in, &ref)) {
    ByteReader r(ref.body, ref.size);
    Reference reference;
    reference.type = ref.type;
    reference.from = static_cast<std::uint32_t>(r.Read(idBytes));
    const std::uint64_t count = r.Read(2);
    for (std::uint64_t i = 0; i < count && !r.Failed(); ++i)
      reference.to.push_back(static_cast<std::uint32_t>(r.Read(idBytes)));
    if (r.Failed()) return false;
    c->references.push_back(std::move(reference));
  }
  return true;
}

// The file's top-level 'meta' box and what the checks need of it.
bool ReadContainer(const BYTE* data, std::size_t size, Container* c) {
  c->file = data;
  c->fileSize = size;
  ByteReader top(data, size);
  Box box;
  while (NextBox(top, &box)) {
    if (box.type != FourCc("meta")) continue;
    ByteReader meta(box.body, box.size);
    int version;
    std::uint32_t flags;
    if (!ReadFullBox(meta, &version, &flags)) return false;
    Box child;
    while (NextBox(meta, &child)) {
      bool ok = true;
      if (child.type == FourCc("pitm")) {
        ByteReader p(child.body, child.size);
        int v;
        std::uint32_t f;
        ok = ReadFullBox(p, &v, &f);
        c->primary = static_cast<std::uint32_t>(p.Read(v == 0 ? 2 : 4));
        c->hasPrimary = ok && !p.Failed();
      } else if (child.type == FourCc("iinf")) {
        ok = ReadIinf(child, c);
      } else if (child.type == FourCc("iloc")) {
        ok = ReadIloc(child, c);
      } else if (child.type == FourCc("iprp")) {
        ok = ReadIprp(child, c);
      } else if (child.type == FourCc("iref")) {
        ok = ReadIref(child, c);
      } else if (child.type == FourCc("idat")) {
        c->idat = child;
      }
      if (!ok) return false;
    }
    return c->hasPrimary;
  }
  return false;
}

// Reads bits of a coded picture's headers, most significant first.
class BitReader {
 public:
  explicit BitReader(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
  std::uint32_t Bits(int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (m_at >= m_bytes.size() * 8) {
        m_failed = true;
        return 0;
      }
      v = v << 1 | (m_bytes[m_at / 8] >> (7 - m_at % 8) & 1);
      ++m_at;
    }
    return v;
  }
  void Skip(int n) {
    for (; n > 0; n -= 16) Bits(std::min(n, 16));
  }
  // Exp-Golomb code; values past 32 bits are failures.
  std::uint32_t Golomb() {
    int zeros = 0;
    while (!m_failed && Bits(1) == 0)
      if (++zeros > 31) m_failed = true;
    if (m_failed) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
  bool Failed() const { return m_failed; }

 private:
  std::vector<BYTE> m_bytes;
  std::size_t m_at = 0;
  bool m_failed = false;
};

struct Size {
  std::int64_t width = 0, height = 0;
};

// The luma size of an HEVC sequence parameter set (after its conformance window), and
// of the coded picture before it.
bool HevcSize(const BYTE* nal, std::size_t size, Size* coded, Size* shown) {
  std::vector<BYTE> rbsp;
  for (std::size_t i = 2; i < size && rbsp.size() < 512; ++i) {
    if (i >= 4 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0 && rbsp.size() >= 2 &&
        rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0)
      continue;  // emulation prevention
    rbsp.push_back(nal[i]);
  }
  BitReader b(std::move(rbsp));
  b.Bits(4);
  const int subLayers = static_cast<int>(b.Bits(3));
  b.Bits(1);
  b.Skip(96);  // general profile, tier and level
  int profile[8] = {}, level[8] = {};
  for (int i = 0; i < subLayers; ++i) {
    profile[i] = static_cast<int>(b.Bits(1));
    level[i] = static_cast<int>(b.Bits(1));
  }
  if (subLayers > 0) b.Skip(2 * (8 - subLayers));
  for (int i = 0; i < subLayers; ++i) b.Skip((profile[i] ? 88 : 0) + (level[i] ? 8 : 0));
  b.Golomb();
  const std::uint32_t chroma = b.Golomb();
  if (chroma > 3) return false;
  bool separate = false;
  if (chroma == 3) separate = b.Bits(1) != 0;
  coded->width = b.Golomb();
  coded->height = b.Golomb();
  std::int64_t left = 0, right = 0, top = 0, bottom = 0;
  if (b.Bits(1)) {
    left = b.Golomb();
    right = b.Golomb();
    top = b.Golomb();
    bottom = b.Golomb();
  }
  const int subX = !separate && (chroma == 1 || chroma == 2) ? 2 : 1;
  const int subY = !separate && chroma == 1 ? 2 : 1;
  shown->width = coded->width - subX * (left + right);
  shown->height = coded->height - subY * (top + bottom);
  return !b.Failed() && shown->width > 0 && shown->height > 0;
}

// The largest frame an AV1 sequence header allows.
bool Av1Size(const BYTE* obu, std::size_t size, Size* coded) {
  BitReader b(std::vector<BYTE>(obu, obu + std::min<std::size_t>(size, 512)));
  b.Bits(3);  // profile
  b.Bits(1);  // still picture
  if (b.Bits(1)) {
    b.Bits(5);
  } else {
    bool decoderModel = false;
    int delayBits = 0;
    if (b.Bits(1)) {  // timing information
      b.Skip(64);
      if (b.Bits(1)) {  // equal picture interval
        int zeros = 0;
        while (!b.Failed() && b.Bits(1) == 0)
          if (++zeros >= 32) return false;
        b.Skip(zeros);
      }
      decoderModel = b.Bits(1) != 0;
      if (decoderModel) {
        delayBits = static_cast<int>(b.Bits(5)) + 1;
        b.Skip(32 + 5 + 5);
      }
    }
    const bool displayDelay = b.Bits(1) != 0;
    const int points = static_cast<int>(b.Bits(5)) + 1;
    for (int i = 0; i < points && !b.Failed(); ++i) {
      b.Bits(12);
      if (b.Bits(5) > 7) b.Bits(1);
      if (decoderModel && b.Bits(1)) b.Skip(2 * delayBits + 1);
      if (displayDelay && b.Bits(1)) b.Bits(4);
    }
  }
  const int widthBits = static_cast<int>(b.Bits(4)) + 1;
  const int heightBits = static_cast<int>(b.Bits(4)) + 1;
  coded->width = std::int64_t{b.Bits(widthBits)} + 1;
  coded->height = std::int64_t{b.Bits(heightBits)} + 1;
  return !b.Failed();
}

// The sequence header among the OBUs of a byte range; false when there is none.
bool FindAv1Size(const BYTE* data, std::size_t size, Size* coded) {
  ByteReader in(data, size);
  while (in.Left() > 0) {
    const int header = static_cast<int>(in.Read(1));
    const int type = header >> 3 & 15;
    if (header & 4) in.Read(1);
    std::uint64_t length = in.Left();
    if (header & 2) {
      length = 0;
      for (int i = 0; i < 8; ++i) {
        const std::uint64_t byte = in.Read(1);
        length |= (byte & 0x7F) << (7 * i);
        if (!(byte & 0x80)) break;
      }
    }
    if (in.Failed()) return false;
    if (type == 1) return Av1Size(in.Here(), static_cast<std::size_t>(std::min<std::uint64_t>(length, in.Left())), coded);
    if (length > in.Left()) return false;
    in.Skip(static_cast<std::size_t>(length));
  }
  return false;
}

bool ReadIspe(const Box* ispe, Size* size) {
  if (!ispe) return false;
  ByteReader in(ispe->body, ispe->size);
  in.Read(4);
  size->width = static_cast<std::int64_t>(in.Read(4));
  size->height = static_cast<std::int64_t>(in.Read(4));
  return !in.Failed() && size->width > 0 && size->height > 0;
}

// The largest side a coded picture of an item of `side` pixels may have: the side
// rounded up to the codecs' largest blocks.
std::int64_t CodedBound(std::int64_t side) { return (side + kBlock - 1) / kBlock * kBlock; }

// Checks a coded item's picture against its 'ispe' before it is decoded: it must
// cover the item (so that every pixel shown is decoded) and be no larger than the
// item rounded up to the codec's blocks (so that a few bytes cannot ask the decoder
// for a huge picture).
bool CodedPictureFits(const Container& c, const Item& item, const Size& ispe) {
  Size coded, shown;
  if (item.type == FourCc("hvc1")) {
    const Box* hvcc = c.Property(item, FourCc("hvcC"));
    if (!hvcc) return false;
    ByteReader in(hvcc->body, hvcc->size);
    in.Skip(22);
    const std::uint64_t arrays = in.Read(1);
    bool found = false;
    for (std::uint64_t a = 0; a < arrays && !in.Failed() && !found; ++a) {
      const int type = static_cast<int>(in.Read(1) & 0x3F);
      const std::uint64_t nalus = in.Read(2);
      for (std::uint64_t n = 0; n < nalus && !in.Failed(); ++n) {
        const std::size_t length = static_cast<std::size_t>(in.Read(2));
        if (in.Failed() || length > in.Left()) return false;
        if (type == 33 && !found) {
          if (!HevcSize(in.Here(), length, &coded, &shown)) return false;
          found = true;
        }
        in.Skip(length);
      }
    }
    if (!found) return false;
  } else if (item.type == FourCc("av01")) {
    const Box* av1c = c.Property(item, FourCc("av1C"));
    if (!av1c || av1c->size < 4) return false;
    if (!FindAv1Size(av1c->body + 4, av1c->size - 4, &coded)) {
      std::vector<BYTE> head;
      if (!c.Data(item, 1024, &head) || !FindAv1Size(head.data(), head.size(), &coded)) return false;
    }
    shown = coded;
  } else {
    return false;
  }
  return shown.width >= ispe.width && shown.height >= ispe.height && coded.width <= CodedBound(ispe.width) &&
         coded.height <= CodedBound(ispe.height);
}

bool IsCoded(std::uint32_t type) { return type == FourCc("hvc1") || type == FourCc("av01"); }

// A clean aperture's edges on a picture of `width` x `height`, rounded as libheif
// rounds them; false for an aperture that is empty, outside the picture or of values
// whose arithmetic would overflow.
bool CleanAperture(const Box& clap, std::int64_t* width, std::int64_t* height) {
  ByteReader in(clap.body, clap.size);
  std::int64_t v[8];
  for (std::int64_t& x : v) x = static_cast<std::int32_t>(in.Read(4));
  if (in.Failed()) return false;
  for (int i = 0; i < 8; i += 2)
    if (v[i + 1] <= 0 || v[i + 1] > 64 || v[i] > (1 << 17) || v[i] < -(1 << 17)) return false;
  if (v[0] <= 0 || v[2] <= 0) return false;
  // libheif's arithmetic of fractions, kept exactly (its rounding depends on how a
  // value is written): left = offset + (side - 1) / 2 - (aperture - 1) / 2 and right =
  // aperture - 1 + left, the first rounded down, the second half up, then clipped to the picture.
  struct Fraction {
    std::int64_t n, d;
    Fraction operator-(const Fraction& b) const {
      return d == b.d ? Fraction{n - b.n, d} : Fraction{n * b.d - b.n * d, d * b.d};
    }
    Fraction operator+(const Fraction& b) const {
      return d == b.d ? Fraction{n + b.n, d} : Fraction{n * b.d + b.n * d, d * b.d};
    }
    std::int64_t Round() const { return (n + d / 2) / d; }
  };
  const auto edges = [](std::int64_t side, Fraction aperture, Fraction offset, std::int64_t* out) {
    const Fraction centre = offset + Fraction{side - 1, 2};
    const Fraction half{aperture.n - aperture.d, aperture.d * 2};
    const Fraction l = centre - half;
    const std::int64_t left = l.n / l.d;
    const std::int64_t right = Fraction{aperture.n - aperture.d + left * aperture.d, aperture.d}.Round();
    const std::int64_t a = std::max<std::int64_t>(left, 0), b = std::min(right, side - 1);
    if (a > b) return false;
    *out = b - a + 1;
    return true;
  };
  return edges(*width, {v[0], v[1]}, {v[4], v[5]}, width) && edges(*height, {v[2], v[3]}, {v[6], v[7]}, height);
}

// The item shown checked, and its size as shown: its 'ispe' with its rotations and
// clean apertures applied in the order it lists them, as libheif decodes it.
// The item shown: the primary, or the picture it is the thumbnail of when a file names
// its thumbnail as its primary item (a thumbnail is never shown for its picture).
std::uint32_t ShownItem(const Container& c) {
  for (const Reference& r : c.references)
    if (r.type == FourCc("thmb") && r.from == c.primary && r.to.size() == 1) return r.to[0];
  return c.primary;
}

int CheckContainer(const Container& c, Size* shownSize, Size* canvas) {
  const Item* primary = c.Find(ShownItem(c));
  if (!primary) return spi::kBrokenData;
  Size size;
  if (!ReadIspe(c.Property(*primary, FourCc("ispe")), &size)) return spi::kBrokenData;
  *canvas = size;
  if (!spi::FitsBound(size.width, size.height)) return spi::kNoMemory;
  for (std::uint32_t index : primary->properties) {
    if (index >= c.properties.size()) return spi::kBrokenData;
    const Box& p = c.properties[index];
    if (p.type == FourCc("irot") && p.size >= 1 && (p.body[0] & 1)) std::swap(size.width, size.height);
    if (p.type == FourCc("clap") && !CleanAperture(p, &size.width, &size.height)) return spi::kBrokenData;
  }
  *shownSize = size;

  if (IsCoded(primary->type)) {
    if (!CodedPictureFits(c, *primary, *canvas)) return spi::kBrokenData;
  } else if (primary->type == FourCc("grid")) {
    std::vector<BYTE> data;
    if (!c.Data(*primary, 12, &data) || data.size() < 8) return spi::kBrokenData;
    const bool wide = data[1] & 1;
    const std::int64_t rows = data[2] + 1, columns = data[3] + 1;
    ByteReader in(data.data() + 4, data.size() - 4);
    const std::int64_t outWidth = static_cast<std::int64_t>(in.Read(wide ? 4 : 2));
    const std::int64_t outHeight = static_cast<std::int64_t>(in.Read(wide ? 4 : 2));
    // The canvas is the picture's size, side by side.
    if (in.Failed() || outWidth != canvas->width || outHeight != canvas->height) return spi::kBrokenData;
    const Reference* tiles = nullptr;
    for (const Reference& r : c.references)
      if (r.type == FourCc("dimg") && r.from == primary->id) tiles = &r;
    if (!tiles || std::int64_t(tiles->to.size()) != rows * columns) return spi::kBrokenData;
    // Every tile one coded picture of one size, untransformed, and together covering
    // the canvas: no cell of it is left unwritten.
    Size tile;
    for (std::size_t i = 0; i < tiles->to.size(); ++i) {
      const Item* t = c.Find(tiles->to[i]);
      Size s;
      if (!t || !IsCoded(t->type) || !ReadIspe(c.Property(*t, FourCc("ispe")), &s)) return spi::kBrokenData;
      for (const char* transform : {"irot", "imir", "clap"})
        if (c.Property(*t, FourCc(transform))) return spi::kBrokenData;
      if (i == 0) tile = s;
      if (s.width != tile.width || s.height != tile.height) return spi::kBrokenData;
      if (!CodedPictureFits(c, *t, s)) return spi::kBrokenData;
    }
    if (columns * tile.width < outWidth || rows * tile.height < outHeight) return spi::kBrokenData;
  }
  // An alpha item must say its size: libheif leaves one without it out, and the
  // picture would show the colours its alpha hides.
  for (const Reference& r : c.references) {
    if (r.type != FourCc("auxl") || std::find(r.to.begin(), r.to.end(), primary->id) == r.to.end()) continue;
    const Item* aux = c.Find(r.from);
    if (!aux) return spi::kBrokenData;
    const Box* auxc = c.Property(*aux, FourCc("auxC"));
    if (!auxc || auxc->size < 4) continue;
    const std::string urn(reinterpret_cast<const char*>(auxc->body + 4),
                          strnlen(reinterpret_cast<const char*>(auxc->body + 4), auxc->size - 4));
    if (urn.find("alpha") == std::string::npos && urn.find("auxid:1") == std::string::npos) continue;
    Size alpha;
    if (!ReadIspe(c.Property(*aux, FourCc("ispe")), &alpha)) return spi::kBrokenData;
    if (IsCoded(aux->type) && !CodedPictureFits(c, *aux, alpha)) return spi::kBrokenData;
  }
  return spi::kOk;
}

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

int ErrorResult(const heif_error& error) {
  if (error.code == heif_error_Ok) return spi::kOk;
  if (error.code == heif_error_Memory_allocation_error) return spi::kNoMemory;
  if (error.code == heif_error_Unsupported_filetype) return spi::kUnknownFormat;
  return spi::kBrokenData;
}

// The whole input read and parsed, and its primary picture's handle.
struct File {
  std::unique_ptr<BYTE[]> storage;
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> handle;
  int width = 0;  // as shown: after the transformations
  int height = 0;
  bool alpha = false;
  int bits = 8;  // of the luma samples
};

// The bytes of the largest buffer the decode makes of a picture of `size`: the RGB(A)
// samples, one or two bytes each. It is held to the readers' bound as the picture is.
bool DecodeFitsBound(const Size& size, const File& file) {
  const std::int64_t samples = file.alpha ? 4 : 3;
  const std::int64_t bytes = file.bits > 8 ? 2 : 1;
  return spi::FitsBound(size.width, size.height) &&
         size.width * size.height * samples * bytes <= spi::kMaxPictureBytes;
}

int Open(Source& source, File* file) {
  BYTE head[16] = {};
  std::size_t got = 0;
  if (!source.ReadAt(0, head, sizeof head, &got)) return spi::kReadError;
  if (!Recognises(head, got)) return spi::kUnknownFormat;
  const BYTE* data = nullptr;
  std::size_t size = 0;
  int r = source.ReadAll(file->storage, &data, &size);
  if (r != spi::kOk) return r;
  // The container is checked before libheif reads it (its reading already acts on the
  // properties, such as a clean aperture's fractions).
  Container container;
  if (!ReadContainer(data, size, &container)) return spi::kBrokenData;
  Size shown, canvas;
  r = CheckContainer(container, &shown, &canvas);
  if (r != spi::kOk) return r;
  file->context.reset(heif_context_alloc());
  if (!file->context) return spi::kNoMemory;
  r = ErrorResult(heif_context_read_from_memory_without_copy(file->context.get(), data, size, nullptr));
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  // The picture shown is the one checked above: libheif's primary must be the file's.
  heif_item_id primary = 0;
  r = ErrorResult(heif_context_get_primary_image_ID(file->context.get(), &primary));
  if (r != spi::kOk || primary != container.primary) return spi::kBrokenData;
  heif_image_handle* handle = nullptr;
  r = ErrorResult(heif_context_get_image_handle(file->context.get(), ShownItem(container), &handle));
  file->handle.reset(handle);
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  file->width = static_cast<int>(shown.width);
  file->height = static_cast<int>(shown.height);
  file->alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  file->bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  if (file->bits <= 0 || file->bits > 16) return spi::kBrokenData;
  if (!DecodeFitsBound(canvas, *file) || !DecodeFitsBound(shown, *file)) return spi::kNoMemory;
  // libheif's own limit on a picture's side, for what it allocates before decoding (an
  // overlay's canvas): the picture's longer side rounded up to the codecs' blocks.
  const std::int64_t longest = std::max({shown.width, shown.height, canvas.width, canvas.height});
  const std::int64_t limit = CodedBound(longest) + 1;
  if (limit < kLibraryLimit) heif_context_set_maximum_image_size_limit(file->context.get(), static_cast<int>(limit));
  return spi::kOk;
}

int GetInfo(Source& source, SpiPictureInfo* info) {
  File file;
  const int r = Open(source, &file);
  if (r != spi::kOk) return r;
  info->width = file.width;
  info->height = file.height;
  info->colorDepth = 24;
  return spi::kOk;
}

// One plane of a decoded picture, checked to hold the picture's size.
struct Plane {
  const BYTE* data = nullptr;
  std::size_t stride = 0;
  int bits = 0;
  bool wide = false;  // two bytes a sample (in the machine's order)
  // The 8-bit value of each sample value (values past the largest read as the largest).
  std::vector<BYTE> levels;

  BYTE At(int y, int x) const {
    const BYTE* row = data + stride * static_cast<std::size_t>(y);
    const std::size_t v = wide ? reinterpret_cast<const std::uint16_t*>(row)[x] : row[x];
    return levels[std::min(v, levels.size() - 1)];
  }
};

bool GetPlane(const heif_image* image, heif_channel channel, int width, int height, Plane* plane) {
  int stride = 0;
  plane->data = heif_image_get_plane_readonly(image, channel, &stride);
  plane->bits = heif_image_get_bits_per_pixel_range(image, channel);
  plane->wide = plane->bits > 8;
  return plane->data && plane->bits >= 1 && plane->bits <= 16 && stride > 0 &&
         static_cast<std::size_t>(stride) >= static_cast<std::size_t>(width) * (plane->wide ? 2 : 1) &&
         heif_image_get_width(image, channel) == width && heif_image_get_height(image, channel) == height &&
         (plane->stride = static_cast<std::size_t>(stride), true);
}

// Sample values of `bits` bits to 8, rounded: the whole range, or the video range of
// luma (16 to 235 scaled to the depth) expanded to the whole range.
void SetLevels(Plane* plane, bool limited) {
  const std::int64_t max = (std::int64_t{1} << plane->bits) - 1;
  const std::int64_t offset = limited ? std::int64_t{16} << std::max(plane->bits - 8, 0) : 0;
  const std::int64_t span = limited ? std::int64_t{219} << std::max(plane->bits - 8, 0) : max;
  plane->levels.resize(static_cast<std::size_t>(max) + 1);
  for (std::int64_t v = 0; v <= max; ++v) {
    const std::int64_t n = std::clamp<std::int64_t>(v - offset, 0, span) * 255;
    plane->levels[static_cast<std::size_t>(v)] = static_cast<BYTE>((2 * n + span) / (2 * span));
  }
}

// Blue, green, red over white from a row of the colour planes (one plane for grey).
void ConvertRow(const Plane* colour[3], const Plane* alpha, bool premultiplied, int y, int width, BYTE* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    const unsigned r = colour[0]->At(y, x), g = colour[1]->At(y, x), b = colour[2]->At(y, x);
    if (!alpha) {
      out[0] = static_cast<BYTE>(b);
      out[1] = static_cast<BYTE>(g);
      out[2] = static_cast<BYTE>(r);
    } else if (premultiplied) {
      // Over white is the colour plus what alpha leaves.
      const unsigned rest = 255u - alpha->At(y, x);
      out[0] = static_cast<BYTE>(std::min(b + rest, 255u));
      out[1] = static_cast<BYTE>(std::min(g + rest, 255u));
      out[2] = static_cast<BYTE>(std::min(r + rest, 255u));
    } else {
      const unsigned a = alpha->At(y, x);
      out[0] = spi::OverWhite(b, a);
      out[1] = spi::OverWhite(g, a);
      out[2] = spi::OverWhite(r, a);
    }
  }
}

// The picture decoded by libheif, in its own planes: RGB (libheif turns YCbCr into
// RGB with the matrix the file names), or grey, which keeps its luma samples so that
// their range is applied here.
int DecodeWithLibheif(File& file, Picture& picture, Progress& progress) {
  // A grid picture's tiles are decoded on as many threads as the machine has cores
  // (dav1d uses them within one AV1 picture too).
  const unsigned cores = std::thread::hardware_concurrency();
  heif_context_set_max_decoding_threads(file.context.get(), static_cast<int>(std::clamp(cores, 1u, 64u)));
  std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
  if (!options) return spi::kNoMemory;
  options->ignore_transformations = 0;
  heif_image* decoded = nullptr;
  int r = ErrorResult(
      heif_decode_image(file.handle.get(), &decoded, heif_colorspace_undefined, heif_chroma_undefined, options.get()));
  std::unique_ptr<heif_image, ImageDeleter> image(decoded);
  if (r != spi::kOk) return r == spi::kUnknownFormat ? spi::kBrokenData : r;
  // The decoded size is the one the container promised; anything else is a damaged file.
  const int width = file.width, height = file.height;
  Plane planes[3], alpha;
  const Plane* colour[3];
  if (heif_image_get_colorspace(decoded) == heif_colorspace_monochrome) {
    if (!GetPlane(decoded, heif_channel_Y, width, height, &planes[0])) return spi::kBrokenData;
    heif_color_profile_nclx* nclx = nullptr;
    bool limited = false;
    if (heif_image_get_nclx_color_profile(decoded, &nclx).code == heif_error_Ok && nclx) {
      limited = !nclx->full_range_flag;
      heif_nclx_color_profile_free(nclx);
    }
    SetLevels(&planes[0], limited);
    colour[0] = colour[1] = colour[2] = &planes[0];
  } else if (heif_image_get_colorspace(decoded) == heif_colorspace_RGB &&
             heif_image_get_chroma_format(decoded) == heif_chroma_444) {
    const heif_channel channels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
    for (int i = 0; i < 3; ++i) {
      if (!GetPlane(decoded, channels[i], width, height, &planes[i])) return spi::kBrokenData;
      SetLevels(&planes[i], false);
      colour[i] = &planes[i];
    }
  } else {
    return spi::kBrokenData;
  }
  const bool hasAlpha = file.alpha && heif_image_has_channel(decoded, heif_channel_Alpha);
  if (hasAlpha) {
    if (!GetPlane(decoded, heif_channel_Alpha, width, height, &alpha)) return spi::kBrokenData;
    SetLevels(&alpha, false);
  }
  const bool premultiplied = hasAlpha && heif_image_is_premultiplied_alpha(decoded);
  r = picture.Create(width, height, 24);
  if (r != spi::kOk) return r;
  for (int top = 0; top < height; top += kBandRows) {
    const int rows = std::min(kBandRows, height - top);
    for (int y = top; y < top + rows; ++y)
      ConvertRow(colour, hasAlpha ? &alpha : nullptr, premultiplied, y, width, picture.Row(y));
    if (progress.Stop(top + rows, height)) return spi::kStopped;
  }
  return spi::kOk;
}

int Decode(Source& source, Picture& picture, Progress& progress) {
  File file;
  const int r = Open(source, &file);
  if (r != spi::kOk) return r;
  if (progress.Stop(0, file.height)) return spi::kStopped;
  return DecodeWithLibheif(file, picture, progress);
}

constexpr const char* kFilters[] = {"*.heic;*.heif;*.avif;*.avifs;*.hif", "HEIF picture (HEIC, AVIF)"};

}  // namespace

// The files libheif refuses (an AVIF image sequence without a still picture, ...) are
// read by libavif, which gives their first frame.
const spi::Format spi::kFormat = spi::avif::WithSequences({
    "Milaro HEIF plug-in " MILARO_VERSION_TEXT " (libheif, libde265, dav1d, libavif)",
    kFilters,
    2,
    Recognises,
    GetInfo,
    Decode,
});
