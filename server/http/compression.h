#pragma once
// Large JSON answers go out compressed to clients that take gzip: through the tunnel, a register
// of a megabyte or more is seconds on a phone's connection, and JSON shrinks several times.

#include <string>
#include <string_view>

#include "http/http_types.h"

namespace varenda::http {

// Answers smaller than this go out as they are: the compression would cost more than it saves.
inline constexpr size_t kGzipThreshold = 8 * 1024;

// Adds a header name to the answer's Vary list (once), keeping the names already there.
void AddVary(TResponse& response, std::string_view header);

// True when the Accept-Encoding header names gzip without refusing it (q=0).
bool AcceptsGzip(std::string_view header);

// The bytes as one gzip member, at the fastest level: the answer is made for one request, and
// at that level compressing costs less than sending the difference even on the school's network.
std::string GzipCompress(const TTextBlocks& blocks);
std::string GzipCompress(std::string_view bytes);

// Compresses a successful JSON answer of kGzipThreshold bytes or more when the request takes
// gzip, and marks every such answer as varying with Accept-Encoding. Streams (files) and answers
// already encoded are left alone.
void CompressLargeAnswer(const TRequest& request, TResponse& response);

}  // namespace varenda::http
