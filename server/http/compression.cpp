/*
 * Shrinks large JSON answers with gzip just before they are handed to the network library.
 * CompressLargeAnswer rules out unsuitable answers, consults the request's Accept-Encoding, then
 * replaces the body and its headers together. Both GzipCompress forms drive one TGzipStream, which
 * collects the output in a string: Reserve first, Add for each block in order, and Finish once at
 * the end.
 */
#include "http/compression.h"

#include <zlib.h>

#include <stdexcept>

#include "common/text.h"

namespace varenda::http {
namespace {

// gzip framing (a header and a CRC-32 trailer) around deflate data.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

class TGzipStream {
 public:
  TGzipStream() {
    if (deflateInit2(&FStream, Z_BEST_SPEED, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("gzip: the compressor could not start");
  }
  ~TGzipStream() { deflateEnd(&FStream); }
  // The zlib state belongs to one object; a copy would end it twice.
  TGzipStream(const TGzipStream&) = delete;
  TGzipStream& operator=(const TGzipStream&) = delete;

  void Reserve(size_t inputBytes) {
    // A quarter of zlib's worst case is only a starting guess: about 256 KB for a 1 MB body. The
    // string still grows if the data packs worse.
    FOut.reserve(deflateBound(&FStream, static_cast<uLong>(inputBytes)) / 4);
  }

  void Add(std::string_view bytes) { Run(bytes, Z_NO_FLUSH); }
  std::string Finish() {
    Run({}, Z_FINISH);
    return std::move(FOut);
  }

 private:
  void Run(std::string_view bytes, int flush) {
    // zlib counts in 32-bit units; no answer comes near, but a block is fed in pieces anyway.
    constexpr size_t kPiece = 1 << 30;
    // The body runs once even for empty input, which is how Finish gets the remaining data and the
    // trailer written.
    do {
      const size_t piece = std::min(bytes.size(), kPiece);
      FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      FStream.avail_in = static_cast<uInt>(piece);
      bytes.remove_prefix(piece);
      // Only the last piece carries the caller's flush; finishing earlier would end the gzip
      // member before the remaining input.
      const int pieceFlush = bytes.empty() ? flush : Z_NO_FLUSH;
      int result = Z_OK;
      do {
        char buffer[64 * 1024];
        FStream.next_out = reinterpret_cast<Bytef*>(buffer);
        FStream.avail_out = sizeof buffer;
        result = deflate(&FStream, pieceFlush);
        // Z_BUF_ERROR is let through: it only means no progress was possible, as when the previous
        // round filled the buffer exactly.
        if (result == Z_STREAM_ERROR)
          throw std::runtime_error("gzip: the compressor failed");
        FOut.append(buffer, sizeof buffer - FStream.avail_out);
      } while (FStream.avail_out == 0 || (pieceFlush == Z_FINISH && result != Z_STREAM_END));
    } while (!bytes.empty());
  }

  z_stream FStream{};
  std::string FOut;
};

bool IsJson(const TResponse& response) {
  const auto type = response.Headers.find("Content-Type");
  return type != response.Headers.end() &&
         StartsWith(ToLowerAscii(type->second), "application/json");
}

size_t BodySize(const TResponse& response) {
  return response.BodyBlocks ? response.BodyBlocks->Size() : response.Body.size();
}

}  // namespace

void AddVary(TResponse& response, std::string_view header) {
  std::string& vary = response.Headers["Vary"];
  for (const std::string& named : Split(vary, ','))
    if (SameText(Trim(named), header))
      return;
  vary += vary.empty() ? std::string(header) : ", " + std::string(header);
}

bool AcceptsGzip(std::string_view header) {
  for (const std::string& coding : Split(std::string(header), ',')) {
    const std::vector<std::string> parts = Split(coding, ';');
    if (parts.empty() || ToLowerAscii(Trim(parts[0])) != "gzip")
      continue;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string parameter = ToLowerAscii(Trim(parts[i]));
      // "q=0" and "q=0.000" refuse; "q=0.5" does not, because the search stops at the 5.
      if (StartsWith(parameter, "q=") && parameter.find_first_not_of("0.", 2) == std::string::npos)
        return false;
    }
    return true;
  }
  return false;
}

std::string GzipCompress(const TTextBlocks& blocks) {
  TGzipStream stream;
  stream.Reserve(blocks.Size());
  for (size_t i = 0; i < blocks.BlockCount(); ++i)
    stream.Add(blocks.Block(i));
  return stream.Finish();
}

std::string GzipCompress(std::string_view bytes) {
  TGzipStream stream;
  stream.Reserve(bytes.size());
  stream.Add(bytes);
  return stream.Finish();
}

void CompressLargeAnswer(const TRequest& request, TResponse& response) {
  if (!response.Sent || response.Status != 200 || response.BodyStream)
    return;
  if (response.Headers.count("Content-Encoding") != 0 || !IsJson(response))
    return;
  if (BodySize(response) < kGzipThreshold)
    return;
  // Added before the client's choice is known, so a cache keeps the plain and the packed answer
  // apart.
  AddVary(response, "Accept-Encoding");
  if (!AcceptsGzip(request.Header("Accept-Encoding")))
    return;
  std::string packed =
      response.BodyBlocks ? GzipCompress(*response.BodyBlocks) : GzipCompress(response.Body);
  response.Headers["Content-Encoding"] = "gzip";
  response.Headers["Content-Length"] = std::to_string(packed.size());
  response.Body = std::move(packed);
  // Blocks take precedence over Body when the answer is sent, so leaving them would send plain
  // text labelled as gzip.
  response.BodyBlocks.reset();
}

}  // namespace varenda::http
