/*
 * Tests the unpacking of ZIP archives and the route that installs the embedded extension under the
 * user's home. Archives are built in memory, so a test can give an entry an escaping name or a
 * wrong checksum. Each added entry goes into two buffers, local records and central directory,
 * which are joined with an end record when the bytes are asked for. The last test goes through the
 * module harness instead.
 */
#include "system/extension_install.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>

#include "support/module_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "system/zip_archive.h"

namespace varenda::system {
namespace {

// A ZIP of stored entries, as any archiver writes one.
class TZipWriter {
 public:
  void Add(const std::string& name, const std::string& bytes, bool badCrc = false) {
    // A bad checksum is the right one with its lowest bit flipped. Both headers get the same
    // value, so only the data disagrees with it.
    const std::uint32_t crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) ^
        (badCrc ? 1u : 0u);
    // Taken before the local header is appended, because the central record must point at that
    // header's start; the first entry gets 0.
    const auto offset = static_cast<std::uint32_t>(FBody.size());
    Header(FBody, 0x04034b50, crc, bytes.size(), name);
    FBody += bytes;
    Header(FCentral, 0x02014b50, crc, bytes.size(), name, offset);
    ++FCount;
  }
  std::string Bytes() const {
    std::string end;
    U32(end, 0x06054b50);
    U16(end, 0);
    U16(end, 0);
    U16(end, FCount);
    U16(end, FCount);
    U32(end, static_cast<std::uint32_t>(FCentral.size()));
    // The central directory follows the local records directly, so their total size is also its
    // offset.
    U32(end, static_cast<std::uint32_t>(FBody.size()));
    U16(end, 0);
    return FBody + FCentral + end;
  }

 private:
  // ZIP numbers are stored low byte first: 0x04034b50 comes out as the bytes 50 4B 03 04.
  static void U16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  }
  static void U32(std::string& out, std::uint32_t v) {
    U16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    U16(out, static_cast<std::uint16_t>(v >> 16));
  }
  // Writes a central record when an offset is given, otherwise a local one: 46 or 30 bytes before
  // the name. An offset of 0 still counts as given.
  static void Header(std::string& out, std::uint32_t signature, std::uint32_t crc, size_t size,
                     const std::string& name, std::optional<std::uint32_t> offset = {}) {
    U32(out, signature);
    if (offset)
      U16(out, 20);  // made by
    U16(out, 20);    // needed
    U16(out, 0);     // flags
    U16(out, 0);     // stored
    U32(out, 0);     // time and date
    U32(out, crc);
    U32(out, static_cast<std::uint32_t>(size));
    U32(out, static_cast<std::uint32_t>(size));
    U16(out, static_cast<std::uint16_t>(name.size()));
    U16(out, 0);  // extra
    if (offset) {
      U16(out, 0);  // comment
      U16(out, 0);  // disk
      U16(out, 0);  // internal attributes
      U32(out, 0);  // external attributes
      U32(out, *offset);
    }
    out += name;
  }
  std::string FBody;
  std::string FCentral;
  std::uint16_t FCount = 0;
};

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExtensionInstallTest, ExtractsFoldersAndFilesOverWhatIsThere) {
  test::TTempDir dir;
  TZipWriter zip;
  zip.Add("icons/", "");
  zip.Add("icons/a.png", "PNG");
  zip.Add("manifest.json", "{}");
  std::filesystem::create_directories(dir / "ext");
  // Longer than the new content, so a file overwritten without being truncated would fail the
  // comparison.
  std::ofstream(dir / "ext" / "manifest.json") << "old and longer content";
  ExtractArchive(zip.Bytes(), dir / "ext");
  EXPECT_EQ(ReadText(dir / "ext" / "icons" / "a.png"), "PNG");
  EXPECT_EQ(ReadText(dir / "ext" / "manifest.json"), "{}");
}

TEST(ExtensionInstallTest, ArchivesThatWouldWriteElsewhereOrAreDamagedWriteNothing) {
  const struct {
    const char* Name;
    std::string Entry;
    bool BadCrc;
  } cases[] = {
      {"a parent folder", "../outside.txt", false},
      {"a parent folder deeper", "a/../../outside.txt", false},
      {"a parent folder with backslashes", "a\\..\\..\\outside.txt", false},
      {"an absolute path", "/tmp/outside.txt", false},
      {"a drive", "C:outside.txt", false},
      {"a bad checksum", "inside.txt", true},
  };
  for (const auto& c : cases) {
    test::TTempDir dir;
    TZipWriter zip;
    // A good entry comes before the bad one: if it were written before the whole archive had been
    // checked, the test would find it.
    zip.Add("first.txt", "first");
    zip.Add(c.Entry, "x", c.BadCrc);
    EXPECT_THROW(ExtractArchive(zip.Bytes(), dir / "ext"), std::runtime_error) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(dir / "ext" / "first.txt")) << c.Name;
    EXPECT_FALSE(std::filesystem::exists(dir / "outside.txt")) << c.Name;
  }
  const std::string whole = [] {
    TZipWriter zip;
    zip.Add("a.txt", "some text");
    return zip.Bytes();
  }();
  // The archive is 117 bytes: 44 of local record, 51 of central directory, 22 of end record. The
  // cuts at 87 and 116 fall inside the directory and just before the last byte.
  for (size_t cut : {size_t{0}, size_t{10}, whole.size() - 30, whole.size() - 1})
    EXPECT_THROW(ReadZip(std::string_view(whole).substr(0, cut)), std::runtime_error) << cut;
  EXPECT_THROW(ReadZip(whole, 4), std::runtime_error);  // larger than allowed once unpacked
}

TEST(ExtensionInstallTest, TheRouteUnpacksTheEmbeddedExtensionForSignedInStaff) {
  test::TModuleHarness harness;
  const std::filesystem::path home = harness.Dir() / "home";
  // Keeps the unpacked files inside the harness's folder instead of the real home of whoever runs
  // the tests.
  const test::TScopedEnv homeHere("HOME", home.string());
  EXPECT_EQ(harness.Call("GET", "/api/system/install-local-extension").Status, 401);
  const http::TResponse r =
      harness.Call("GET", "/api/settings/install-local-extension", "", harness.AdminToken());
  // Stops the test on failure, since the parsed body is dereferenced below.
  ASSERT_EQ(r.Status, 200) << r.Body;
  const std::filesystem::path folder = home / "Documents" / "Varenda_Extension";
  const Json body = *ParseJson(r.Body);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["path"], folder.string());
  // The extension that is unpacked is the one that recognises this server.
  EXPECT_NE(ReadText(folder / "popup.js").find(kExtensionAppId), std::string::npos);
  EXPECT_NE(ReadText(folder / "manifest.json").find("\"manifest_version\""), std::string::npos);

  // The handshake answers without a token, unlike the install.
  const http::TResponse hello = harness.Call("GET", "/api/system/extension-handshake");
  EXPECT_EQ(hello.Status, 200);
  EXPECT_EQ(ParseJson(hello.Body)->value("app", ""), kExtensionAppId);
}

}  // namespace
}  // namespace varenda::system
