/*
 * Reads and writes ZIP archives with zlib, either whole in memory or file by file on disk. Reading
 * starts from the end record, which leads to the central directory, whose records lead to each
 * entry's local header and data. ReadZip unpacks all entries at once under a total limit, while
 * TZipFile indexes the directory when constructed and unpacks an entry on request. TZipWriter
 * works the other way round: each Add writes an entry and remembers its record, and Finish writes
 * the directory and the end record, without which the file cannot be read. Both readers check
 * names, sizes and checksums; ZIP64 and encrypted entries are refused.
 */
#include "system/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "common/text.h"

namespace varenda::system {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// Sizes of the fixed part of each record; the names and other variable fields follow it.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// Declared noreturn, so functions such as FindEnd may end in this call without returning a value.
[[noreturn]] void Damaged(const std::string& why) {
  throw std::runtime_error("أرشيف ZIP تالف: " + why);
}

// Little-endian fields at an offset, each read checked against the archive's end.
class TReader {
 public:
  // Keeps a view only, so the bytes must outlive the reader.
  explicit TReader(std::string_view bytes) : FBytes(bytes) {}
  std::uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
  // The bytes 50 4B 05 06 read as 0x06054b50, the end record's signature.
  std::uint32_t U32(size_t at) const {
    Need(at, 4);
    return Byte(at) | Byte(at + 1) << 8 | Byte(at + 2) << 16 | std::uint32_t{Byte(at + 3)} << 24;
  }
  std::string_view Slice(size_t at, size_t length) const {
    Need(at, length);
    return FBytes.substr(at, length);
  }
  size_t Size() const { return FBytes.size(); }

 private:
  void Need(size_t at, size_t length) const {
    // Subtracts rather than adding at and length, since a sum could wrap past the check. With 100
    // bytes, at 98 and length 4, 4 is more than the 2 left and is refused.
    if (at > FBytes.size() || length > FBytes.size() - at)
      Damaged("قراءة بعد نهاية الملف");
  }
  // Through unsigned char, since a signed char of 0xFF would widen to a negative number and spoil
  // the bits joined to it.
  std::uint32_t Byte(size_t at) const { return static_cast<unsigned char>(FBytes[at]); }
  std::string_view FBytes;
};

size_t FindEnd(const TReader& zip) {
  // Must come before the subtraction below, which would wrap for a shorter file.
  if (zip.Size() < kEndSize)
    Damaged("الملف أقصر من أن يكون أرشيفاً");
  // The end record sits before a comment of at most 65,535 bytes.
  const size_t last = zip.Size() - kEndSize;
  // For 100,000 bytes last is 99,978 and first 34,443; for 100 bytes they are 78 and 0.
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // Goes backwards from last down to first, both included. The step down happens in the condition,
  // so the unsigned counter also ends correctly when first is 0.
  for (size_t at = last + 1; at-- > first;) {
    if (zip.U32(at) == kEndSignature)
      return at;
  }
  Damaged("لا يوجد فهرس الأرشيف");
}

constexpr const char* kOutsideExtension = "مسار يخرج من مجلد الإضافة مرفوض: ";
constexpr const char* kOutsideFolder = "مسار يخرج من المجلد مرفوض: ";

// Entry names that extraction could turn into a path outside its folder are refused outright.
void CheckName(const std::string& name, const char* outside = kOutsideExtension) {
  // Comes first because front() below, and back() in the callers, need at least one character.
  if (name.empty())
    Damaged("مدخل بلا اسم");
  if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
    throw std::runtime_error("مسار مطلق في الأرشيف مرفوض: " + name);
  // Both slashes separate folders on Windows, so "a\..\b" is split like "a/../b" and refused. Only
  // a whole part counts: "a..b" passes.
  std::string unified = name;
  for (char& c : unified) {
    if (c == '\\')
      c = '/';
  }
  for (const std::string& part : Split(unified, '/')) {
    if (part == "..")
      throw std::runtime_error(outside + name);
  }
  // A zero byte would cut the name short wherever it is handled as a C string, so the name used
  // would not be the one checked.
  if (name.find('\0') != std::string::npos)
    Damaged("اسم مدخل غير صالح");
}

// Unpacks into a buffer of exactly the declared size, so a stream that holds more cannot grow it.
// Callers compare that size with their limit first, because the buffer is allocated at once.
std::string Inflate(std::string_view packed, size_t expected) {
  std::string out(expected, '\0');
  z_stream stream{};
  // Negative window bits select raw deflate data, with no zlib header or trailer, which is how ZIP
  // stores it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    Damaged("تعذر فك الضغط");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // Both conditions are needed: a stream longer than declared does not reach its end, and a
  // shorter one leaves room in the buffer.
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0;
  // Freed before the throw below, or a damaged entry would leak zlib's state.
  inflateEnd(&stream);
  if (!whole)
    Damaged("محتوى مضغوط لا يطابق حجمه");
  return out;
}

// Reads the directory record at central and unpacks its entry. It sets next to the following
// record and adds the entry's size to total, which ReadZip carries from one call to the next.
TZipEntry ReadEntry(const TReader& zip, size_t central, size_t& next, size_t& total,
                    size_t maxBytes) {
  if (zip.U32(central) != kCentralSignature)
    Damaged("فهرس غير صالح");
  const std::uint16_t flags = zip.U16(central + 8);
  const std::uint16_t method = zip.U16(central + 10);
  const std::uint32_t crc = zip.U32(central + 16);
  const std::uint32_t packedSize = zip.U32(central + 20);
  const std::uint32_t size = zip.U32(central + 24);
  const std::uint16_t nameLength = zip.U16(central + 28);
  const std::uint16_t extraLength = zip.U16(central + 30);
  const std::uint16_t commentLength = zip.U16(central + 32);
  const std::uint32_t localAt = zip.U32(central + 42);
  // A record with a 12-byte name and neither extra field nor comment ends 58 bytes on.
  next = central + kCentralSize + nameLength + extraLength + commentLength;

  TZipEntry entry;
  entry.Name = std::string(zip.Slice(central + kCentralSize, nameLength));
  CheckName(entry.Name);
  entry.IsFolder = entry.Name.back() == '/';
  if (flags & 0x1)
    Damaged("مدخل مشفر: " + entry.Name);
  if (method != kStored && method != kDeflated)
    Damaged("طريقة ضغط غير معروفة: " + entry.Name);
  // In these fields the value marks a ZIP64 archive, which keeps the real size elsewhere.
  if (packedSize == 0xFFFFFFFF || size == 0xFFFFFFFF)
    Damaged("أرشيف ZIP64 غير مدعوم");
  // Checked before anything is unpacked. Total never exceeds maxBytes, so the subtraction cannot
  // wrap: with a limit of 100 and 70 used, 30 passes and 31 is refused.
  if (size > maxBytes - total)
    throw std::runtime_error("الأرشيف أكبر من الحد المسموح");
  total += size;

  if (zip.U32(localAt) != kLocalSignature)
    Damaged("رأس مدخل غير صالح: " + entry.Name);
  // The local header has name and extra lengths of its own, and its extra field may differ from
  // the directory's, so the data is located from these.
  const size_t dataAt = localAt + kLocalSize + zip.U16(localAt + 26) + zip.U16(localAt + 28);
  const std::string_view packed = zip.Slice(dataAt, packedSize);
  if (method == kStored) {
    if (packedSize != size)
      Damaged("حجم غير متطابق: " + entry.Name);
    entry.Bytes = std::string(packed);
  } else {
    entry.Bytes = Inflate(packed, size);
  }
  // Taken over the unpacked bytes, so it covers both the stored data and the unpacking.
  const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(entry.Bytes.data()),
                             static_cast<uInt>(entry.Bytes.size()));
  if (actual != crc)
    Damaged("مجموع التحقق لا يطابق: " + entry.Name);
  return entry;
}

// Low byte first, as TReader reads it: 0x0800 is written as 00 08. Bits above the sixteenth are
// dropped, so callers check the range.
void PutU16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

std::string Deflate(std::string_view bytes) {
  // Raw deflate, the counterpart of Inflate.
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("تعذر ضغط الملف");
  // deflateBound gives the largest possible result, so a single deflate call is enough; the buffer
  // is cut to the written length afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const size_t written = out.size() - stream.avail_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END)
    throw std::runtime_error("تعذر ضغط الملف");
  out.resize(written);
  return out;
}

// Both forms of the same time stamp fields: the archive's entries carry no meaningful time (the
// manifest holds the backup's), so a fixed one keeps two archives of the same files identical.
constexpr std::uint16_t kDosTime = 0;
// Year since 1980, month and day packed into bits: 40 << 9 | 1 << 5 | 1 is 20513, the first of
// January 2020.
constexpr std::uint16_t kDosDate = (2020 - 1980) << 9 | 1 << 5 | 1;
// Names are UTF-8.
constexpr std::uint16_t kUtf8Flag = 0x0800;

}  // namespace

// An existing file is emptied. A failure to open is not reported here; the first Add returns it.
TZipWriter::TZipWriter(const std::filesystem::path& file)
    : FOut(file, std::ios::binary | std::ios::trunc) {}

// Appends one file. On false, error holds the reason and the entry is not listed for the
// directory.
bool TZipWriter::Add(const std::string& name, std::string_view bytes, std::string& error) {
  try {
    CheckName(name, kOutsideFolder);
  } catch (const std::exception& refused) {
    error = refused.what();
    return false;
  }
  if (!FOut) {
    error = "تعذرت كتابة ملف الأرشيف";
    return false;
  }
  // Sizes are 32-bit fields whose top value is the ZIP64 mark the readers refuse, and the name's
  // length has 16 bits.
  if (bytes.size() >= 0xFFFFFFFFu || name.size() > 0xFFFF) {
    error = "ملف أكبر من أن يُحفظ في الأرشيف: " + name;
    return false;
  }
  std::string packed;
  try {
    packed = Deflate(bytes);
  } catch (const std::exception& failure) {
    error = failure.what();
    return false;
  }
  // Deflated only when that is strictly smaller: 10 bytes that pack to 10 or 12 are stored as they
  // are. Finish works the method out again from the two sizes, so the rules must stay the same.
  const std::uint16_t method = packed.size() < bytes.size() ? kDeflated : kStored;
  const std::string_view data = method == kDeflated ? std::string_view(packed) : bytes;
  if (FOffset + kLocalSize + name.size() + data.size() >= 0xFFFFFFFFu) {
    error = "الأرشيف أكبر من 4 غيغابايت";
    return false;
  }
  TCentral entry;
  entry.Name = name;
  entry.Crc = static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  entry.PackedSize = static_cast<std::uint32_t>(data.size());
  entry.Size = static_cast<std::uint32_t>(bytes.size());
  // Where this entry's local header begins, so it is taken before FOffset moves on.
  entry.Offset = static_cast<std::uint32_t>(FOffset);
  std::string header;
  PutU32(header, kLocalSignature);
  PutU16(header, 20);
  PutU16(header, kUtf8Flag);
  PutU16(header, method);
  PutU16(header, kDosTime);
  PutU16(header, kDosDate);
  PutU32(header, entry.Crc);
  PutU32(header, entry.PackedSize);
  PutU32(header, entry.Size);
  PutU16(header, static_cast<std::uint32_t>(name.size()));
  PutU16(header, 0);
  header += name;
  FOut.write(header.data(), static_cast<std::streamsize>(header.size()));
  FOut.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Checked before the entry is recorded, so FEntries and FOffset describe only entries that were
  // written whole.
  if (!FOut) {
    error = "تعذرت كتابة ملف الأرشيف";
    return false;
  }
  FOffset += header.size() + data.size();
  FEntries.push_back(std::move(entry));
  return true;
}

// Call once, after the last Add, since it closes the file. The archive is complete only when this
// returns true.
bool TZipWriter::Finish(std::string& error) {
  // The end record counts entries in 16 bits.
  if (FEntries.size() > 0xFFFF) {
    error = "عدد الملفات أكبر مما يحمله الأرشيف";
    return false;
  }
  std::string directory;
  for (const TCentral& entry : FEntries) {
    PutU32(directory, kCentralSignature);
    PutU16(directory, 20);
    PutU16(directory, 20);
    PutU16(directory, kUtf8Flag);
    PutU16(directory, entry.PackedSize < entry.Size ? kDeflated : kStored);
    PutU16(directory, kDosTime);
    PutU16(directory, kDosDate);
    PutU32(directory, entry.Crc);
    PutU32(directory, entry.PackedSize);
    PutU32(directory, entry.Size);
    PutU16(directory, static_cast<std::uint32_t>(entry.Name.size()));
    // From here to the offset the fields are fixed at zero, the first two being the extra and
    // comment lengths. They must stay even so: they put the entry's offset at byte 42, where the
    // readers look for it.
    PutU16(directory, 0);
    PutU16(directory, 0);
    PutU16(directory, 0);
    PutU16(directory, 0);
    PutU32(directory, 0);
    PutU32(directory, entry.Offset);
    directory += entry.Name;
  }
  if (FOffset + directory.size() >= 0xFFFFFFFFu) {
    error = "الأرشيف أكبر من 4 غيغابايت";
    return false;
  }
  // Taken before the end record is appended to the same string, or the size would include its 22
  // bytes.
  const size_t directorySize = directory.size();
  PutU32(directory, kEndSignature);
  PutU16(directory, 0);
  PutU16(directory, 0);
  PutU16(directory, static_cast<std::uint32_t>(FEntries.size()));
  PutU16(directory, static_cast<std::uint32_t>(FEntries.size()));
  PutU32(directory, static_cast<std::uint32_t>(directorySize));
  // The directory is written right after the last entry, so the running offset is where it starts.
  PutU32(directory, static_cast<std::uint32_t>(FOffset));
  PutU16(directory, 0);
  FOut.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
  // the check below.
  FOut.close();
  if (!FOut) {
    error = "تعذرت كتابة ملف الأرشيف";
    return false;
  }
  return true;
}

// Reads just the tail and the directory, leaving the entries' data on disk. It throws at the first
// damaged record, so an object that exists has a fully checked index.
TZipFile::TZipFile(const std::filesystem::path& file) : FIn(file, std::ios::binary) {
  if (!FIn)
    throw std::runtime_error("تعذر فتح الأرشيف");
  FIn.seekg(0, std::ios::end);
  // Set before the first ReadAt, which checks its range against it.
  FSize = static_cast<std::uint64_t>(FIn.tellg());
  // The end record and the longest comment it may follow.
  const size_t tailSize = static_cast<size_t>(std::min<std::uint64_t>(FSize, kEndSize + 0xFFFF));
  const std::string tail = ReadAt(FSize - tailSize, tailSize);
  const TReader tailReader(tail);
  const size_t end = FindEnd(tailReader);
  // Turns a position in the tail into one in the file: of 100,000 bytes the tail is the last
  // 65,557, so 65,535 in it is 99,978 in the file.
  const std::uint64_t endAt = FSize - tailSize + end;
  const std::uint16_t count = tailReader.U16(end + 10);
  const std::uint32_t directorySize = tailReader.U32(end + 12);
  const std::uint32_t directoryAt = tailReader.U32(end + 16);
  if (directoryAt > endAt || directorySize > endAt - directoryAt)
    Damaged("فهرس خارج الملف");
  const std::string directory = ReadAt(directoryAt, directorySize);
  // This reader sees the directory alone, so positions count from its start, and a count larger
  // than the records present fails its range check.
  const TReader zip(directory);
  size_t central = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (zip.U32(central) != kCentralSignature)
      Damaged("فهرس غير صالح");
    TItem item;
    const std::uint16_t flags = zip.U16(central + 8);
    item.Method = zip.U16(central + 10);
    item.Crc = zip.U32(central + 16);
    item.PackedSize = zip.U32(central + 20);
    item.Size = zip.U32(central + 24);
    const std::uint16_t nameLength = zip.U16(central + 28);
    const std::uint16_t extraLength = zip.U16(central + 30);
    const std::uint16_t commentLength = zip.U16(central + 32);
    item.LocalOffset = zip.U32(central + 42);
    item.Name = std::string(zip.Slice(central + kCentralSize, nameLength));
    CheckName(item.Name, kOutsideFolder);
    item.IsFolder = item.Name.back() == '/';
    if (flags & 0x1)
      Damaged("مدخل مشفر: " + item.Name);
    if (item.Method != kStored && item.Method != kDeflated)
      Damaged("طريقة ضغط غير معروفة: " + item.Name);
    if (item.PackedSize == 0xFFFFFFFF || item.Size == 0xFFFFFFFF)
      Damaged("أرشيف ZIP64 غير مدعوم");
    // Entries lie before the directory, so one that would reach into it is refused here, before
    // its data is asked for.
    if (item.LocalOffset + kLocalSize + item.PackedSize > directoryAt)
      Damaged("مدخل خارج الملف: " + item.Name);
    FItems.push_back(std::move(item));
    central += kCentralSize + nameLength + extraLength + commentLength;
  }
}

// Compares names exactly, letter case included, and returns the first match or null. The pointer
// leads into FItems and is good only while this object lives.
const TZipFile::TItem* TZipFile::Find(std::string_view name) const {
  for (const TItem& item : FItems) {
    if (item.Name == name)
      return &item;
  }
  return nullptr;
}

std::string TZipFile::ReadAt(std::uint64_t offset, size_t length) {
  if (offset > FSize || length > FSize - offset)
    Damaged("قراءة بعد نهاية الملف");
  std::string bytes(length, '\0');
  // An earlier read that failed leaves its error state on the stream, and the seek and read would
  // then fail too.
  FIn.clear();
  FIn.seekg(static_cast<std::streamoff>(offset));
  FIn.read(bytes.data(), static_cast<std::streamsize>(length));
  if (!FIn)
    Damaged("قراءة بعد نهاية الملف");
  return bytes;
}

// Unpacks one entry that Find returned. Here maxBytes limits this file alone, not a total over
// several reads.
std::string TZipFile::Read(const TItem& item, size_t maxBytes) {
  if (item.Size > maxBytes)
    throw std::runtime_error("ملف أكبر من الحد المسموح في الأرشيف: " + item.Name);
  const std::string header = ReadAt(item.LocalOffset, kLocalSize);
  const TReader local(header);
  if (local.U32(0) != kLocalSignature)
    Damaged("رأس مدخل غير صالح: " + item.Name);
  // Only the local header tells where the data starts; ReadAt checks that the range lies within
  // the file.
  const std::uint64_t dataAt = item.LocalOffset + kLocalSize + local.U16(26) + local.U16(28);
  const std::string packed = ReadAt(dataAt, static_cast<size_t>(item.PackedSize));
  std::string bytes;
  if (item.Method == kStored) {
    if (item.PackedSize != item.Size)
      Damaged("حجم غير متطابق: " + item.Name);
    bytes = packed;
  } else {
    bytes = Inflate(packed, static_cast<size_t>(item.Size));
  }
  const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                             static_cast<uInt>(bytes.size()));
  if (actual != item.Crc)
    Damaged("مجموع التحقق لا يطابق: " + item.Name);
  return bytes;
}

// Returns the entries in directory order, folders included. One bad entry throws and nothing is
// returned, so a caller never gets part of an archive.
std::vector<TZipEntry> ReadZip(std::string_view archive, size_t maxBytes) {
  const TReader zip(archive);
  const size_t end = FindEnd(zip);
  const std::uint16_t count = zip.U16(end + 10);
  // Counted from the start of the archive; ReadEntry moves it on record by record.
  size_t central = zip.U32(end + 16);
  std::vector<TZipEntry> entries;
  size_t total = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    size_t next = 0;
    entries.push_back(ReadEntry(zip, central, next, total, maxBytes));
    central = next;
  }
  return entries;
}

}  // namespace varenda::system
