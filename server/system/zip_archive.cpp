#include "system/zip_archive.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

#include "common/text.h"

namespace varenda::system {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

[[noreturn]] void Damaged(const std::string& why) {
  throw std::runtime_error("أرشيف ZIP تالف: " + why);
}

// Little-endian fields at an offset, each read checked against the archive's end.
class TReader {
 public:
  explicit TReader(std::string_view bytes) : FBytes(bytes) {}
  std::uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
  }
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
    if (at > FBytes.size() || length > FBytes.size() - at)
      Damaged("قراءة بعد نهاية الملف");
  }
  std::uint32_t Byte(size_t at) const { return static_cast<unsigned char>(FBytes[at]); }
  std::string_view FBytes;
};

size_t FindEnd(const TReader& zip) {
  if (zip.Size() < kEndSize)
    Damaged("الملف أقصر من أن يكون أرشيفاً");
  // The end record sits before a comment of at most 65,535 bytes.
  const size_t last = zip.Size() - kEndSize;
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  for (size_t at = last + 1; at-- > first;) {
    if (zip.U32(at) == kEndSignature)
      return at;
  }
  Damaged("لا يوجد فهرس الأرشيف");
}

// Entry names that extraction could turn into a path outside its folder are refused outright.
void CheckName(const std::string& name) {
  if (name.empty())
    Damaged("مدخل بلا اسم");
  if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos)
    throw std::runtime_error("مسار مطلق في الأرشيف مرفوض: " + name);
  std::string unified = name;
  for (char& c : unified) {
    if (c == '\\')
      c = '/';
  }
  for (const std::string& part : Split(unified, '/')) {
    if (part == "..")
      throw std::runtime_error("مسار يخرج من مجلد الإضافة مرفوض: " + name);
  }
  if (name.find('\0') != std::string::npos)
    Damaged("اسم مدخل غير صالح");
}

std::string Inflate(std::string_view packed, size_t expected) {
  std::string out(expected, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
    Damaged("تعذر فك الضغط");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0;
  inflateEnd(&stream);
  if (!whole)
    Damaged("محتوى مضغوط لا يطابق حجمه");
  return out;
}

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
  next = central + kCentralSize + nameLength + extraLength + commentLength;

  TZipEntry entry;
  entry.Name = std::string(zip.Slice(central + kCentralSize, nameLength));
  CheckName(entry.Name);
  entry.IsFolder = entry.Name.back() == '/';
  if (flags & 0x1)
    Damaged("مدخل مشفر: " + entry.Name);
  if (method != kStored && method != kDeflated)
    Damaged("طريقة ضغط غير معروفة: " + entry.Name);
  if (packedSize == 0xFFFFFFFF || size == 0xFFFFFFFF)
    Damaged("أرشيف ZIP64 غير مدعوم");
  if (size > maxBytes - total)
    throw std::runtime_error("الأرشيف أكبر من الحد المسموح");
  total += size;

  if (zip.U32(localAt) != kLocalSignature)
    Damaged("رأس مدخل غير صالح: " + entry.Name);
  const size_t dataAt = localAt + kLocalSize + zip.U16(localAt + 26) + zip.U16(localAt + 28);
  const std::string_view packed = zip.Slice(dataAt, packedSize);
  if (method == kStored) {
    if (packedSize != size)
      Damaged("حجم غير متطابق: " + entry.Name);
    entry.Bytes = std::string(packed);
  } else {
    entry.Bytes = Inflate(packed, size);
  }
  const uLong actual = crc32(0L, reinterpret_cast<const Bytef*>(entry.Bytes.data()),
                             static_cast<uInt>(entry.Bytes.size()));
  if (actual != crc)
    Damaged("مجموع التحقق لا يطابق: " + entry.Name);
  return entry;
}

}  // namespace

std::vector<TZipEntry> ReadZip(std::string_view archive, size_t maxBytes) {
  const TReader zip(archive);
  const size_t end = FindEnd(zip);
  const std::uint16_t count = zip.U16(end + 10);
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
