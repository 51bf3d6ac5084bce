/*
 * Checks gzip compression of answers at three levels: reading the Accept-Encoding header, packing
 * text or text blocks, and choosing which answers get packed. Gunzip unpacks with zlib itself, so
 * the results are measured against an independent reader. One test runs a real server on a socket
 * and compares its answers with an uncompressed one fetched through the harness; the others call
 * the functions directly.
 */
#include "http/compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "http/http_server.h"
#include "support/many_students.h"
#include "support/module_harness.h"
#include "support/raw_http.h"

namespace varenda::http {
namespace {

using test::TModuleHarness;

std::string Gunzip(const std::string& packed) {
  z_stream stream{};
  // Adding 16 to the window size of 15 makes zlib expect a gzip header and trailer instead of its
  // own format.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int result = Z_OK;
  // The loop runs while inflate makes progress. At the end of the member it returns Z_STREAM_END;
  // input that is cut short gives an error code instead, which also ends the loop and fails the
  // check below.
  while (result == Z_OK) {
    char buffer[16384];
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  EXPECT_EQ(result, Z_STREAM_END) << "not one whole gzip member";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip member";
  return out;
}

// A weight of zero in any spelling refuses gzip, while 0.001 still accepts it. The name must match
// as a whole, so x-gzip does not count.
TEST(AcceptsGzipTest, ReadsTheHeaderAsBrowsersAndProxiesWriteIt) {
  const struct {
    const char* Header;
    bool Accepts;
  } cases[] = {
      {"gzip, deflate, br", true},
      {"GZIP", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {"gzip;q=0", false},
      {"gzip; q=0.000", false},
      {"deflate, br", false},
      {"", false},
      {"x-gzip", false},
      {"gzip;q=0.001", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AcceptsGzip(c.Header), c.Accepts) << c.Header;
}

TEST(GzipCompressTest, BlocksAndOneStringGiveTheSameBytesBack) {
  std::string text;
  // Every item takes at least 31 bytes in UTF-8, so the text passes 600,000 bytes and both blocks
  // below are long. The cut at 70000 counts bytes and may fall inside a letter, which must not
  // matter.
  for (int i = 0; i < 20000; ++i)
    text += "{\"اللقب\":\"بن علي " + std::to_string(i) + "\"},";
  TTextBlocks blocks;
  blocks.Append(text.substr(0, 70000));
  blocks.Append(text.substr(70000));
  EXPECT_EQ(Gunzip(GzipCompress(blocks)), text);
  EXPECT_EQ(Gunzip(GzipCompress(text)), text);
  // Empty input must still produce a complete gzip member, not an empty string.
  EXPECT_EQ(Gunzip(GzipCompress(std::string_view())), "");
}

TEST(CompressedAnswersTest, LargeJsonIsSentCompressedOnlyToClientsThatTakeIt) {
  TModuleHarness harness(test::SchoolOfManyStudents());
  // Built on the harness's own services, so the token issued there is valid for this server and
  // both see the same students. Port 0 lets the system pick a free port, which Port() then
  // reports.
  THttpServer server(app::CreateModule(*harness.Services, ""));
  std::string error;
  ASSERT_TRUE(server.Start(0, error)) << error;
  const std::string token = harness.AdminToken();
  const std::string expected = harness.Call("GET", "/api/students?all=1", "", token).Body;
  ASSERT_GT(expected.size(), 4 * 65536u);

  const struct {
    const char* Path;
    const char* AcceptEncoding;
    bool Compressed;
  } cases[] = {
      {"/api/students?all=1", "gzip, deflate, br", true},
      {"/api/students?all=1", "gzip;q=0, deflate", false},
      {"/api/students?all=1", "", false},
      {"/api/version", "gzip", false},  // too small to be worth it
  };
  // One connection for all: the answers are framed by their lengths.
  test::TRawConnection connection(server.Port());
  for (const auto& c : cases) {
    std::string request = std::string("GET ") + c.Path +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                          "\r\nOrigin: http://127.0.0.1:" + std::to_string(server.Port()) +
                          "\r\nAuthorization: Bearer " + token + "\r\n";
    // For an empty value the header is left out entirely, which is how a client without
    // compression behaves.
    if (*c.AcceptEncoding != '\0')
      request += std::string("Accept-Encoding: ") + c.AcceptEncoding + "\r\n";
    ASSERT_TRUE(connection.Send(request + "\r\n"));
    const std::string answer = connection.ReadAnswer();
    const size_t headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << c.Path;
    // Keeps the line break of the last header, so the searches below that end in "\r\n" also find
    // a header in last place.
    const std::string head = answer.substr(0, headEnd + 2);
    const std::string body = answer.substr(headEnd + 4);
    EXPECT_TRUE(StartsWith(head, "HTTP/1.1 200")) << head;
    if (!c.Compressed) {
      EXPECT_EQ(head.find("Content-Encoding"), std::string::npos)
          << c.Path << " " << c.AcceptEncoding;
      // The version answer has its own small body, so the comparison is for the student list.
      // EXPECT_TRUE on the equality keeps a failure from printing both long texts.
      if (std::string(c.Path) != "/api/version")
        EXPECT_TRUE(body == expected);
      continue;
    }
    EXPECT_NE(head.find("Content-Encoding: gzip\r\n"), std::string::npos) << head;
    // Caches and the browser must keep the CORS answer and the encoding apart.
    EXPECT_NE(head.find("Vary: Origin, Accept-Encoding\r\n"), std::string::npos) << head;
    EXPECT_LT(body.size(), expected.size() / 4);
    EXPECT_TRUE(Gunzip(body) == expected);
  }
}

TEST(CompressedAnswersTest, ErrorsStreamsAndOtherTypesAreLeftAlone) {
  // Twice the threshold, so size cannot be the reason why an answer stays as it is; each case
  // differs from a packable answer in its status, type or existing encoding.
  const std::string big(kGzipThreshold * 2, 'x');
  const struct {
    const char* Name;
    int Status;
    const char* Type;
    const char* Encoding;
  } cases[] = {
      {"an error", 500, "application/json; charset=utf-8", ""},
      {"not JSON", 200, "text/csv", ""},
      {"already encoded", 200, "application/json", "gzip"},
  };
  TRequest request;
  request.Headers["Accept-Encoding"] = "gzip";
  for (const auto& c : cases) {
    TResponse response;
    if (*c.Encoding != '\0')
      response.Headers["Content-Encoding"] = c.Encoding;
    response.Send(c.Status, c.Type, big);
    CompressLargeAnswer(request, response);
    EXPECT_EQ(response.Body, big) << c.Name;
    EXPECT_EQ(response.Headers["Content-Length"], std::to_string(big.size())) << c.Name;
  }
}

}  // namespace
}  // namespace varenda::http
