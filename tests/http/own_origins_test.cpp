// Which pages may call the API with the user's credentials: the server's own, under any name or
// address it is reached by, and the browser extension. Every other page gets no CORS header at
// all, so the browser keeps the answer from it.

#include <gtest/gtest.h>

#include "http/own_origins.h"
#include "platform/sockets.h"
#include "support/module_harness.h"

namespace varenda::http {
namespace {

using test::TModuleHarness;

// Runs one OPTIONS request through the harness's module in-process. An empty origin leaves the
// Origin header out altogether, which is not the same as sending it blank.
TResponse Preflight(const TModuleHarness& harness, const std::string& origin,
                    const std::string& host) {
  TRequest request;
  request.Method = "OPTIONS";
  request.Path = "/api/students";
  request.Headers["Host"] = host;
  if (!origin.empty())
    request.Headers["Origin"] = origin;
  TResponse response;
  harness.Module->ProcessRequest(request, response);
  return response;
}

TEST(OwnOriginsTest, OnlyTheServersOwnPagesGetCorsHeaders) {
  TModuleHarness harness;
  // The address is set through a free function after the harness is built, so it is state kept
  // outside the harness object. The accepted trycloudflare case below depends on it, and the end
  // of the test clears it again.
  SetTunnelAddress("https://lycee-demo.trycloudflare.com");
  const platform::TMachineAddresses machine = platform::MachineAddresses();
  struct Case {
    std::string Origin;
    std::string Host;
    bool Own;
  };
  std::vector<Case> cases = {
      {"http://192.168.1.5", "192.168.1.5", true},
      {"http://192.168.1.5:8080", "192.168.1.5:8080", true},
      {"http://SCHOOL-PC", "school-pc", true},
      {"http://[fe80::1]:8080", "[fe80::1]:8080", true},
      {"http://localhost:3000", "192.168.1.5", true},
      {"http://127.0.0.2", "192.168.1.5", true},
      {"http://[::1]:8080", "192.168.1.5", true},
      {"https://lycee-demo.trycloudflare.com", "127.0.0.1:8080", true},
      {"chrome-extension://abcdefghijklmnop", "127.0.0.1", true},
      {"moz-extension://0c1c9a1e-5d2e-4a7b-9a38-5a3f27d6b8c1", "127.0.0.1", true},
      {"", "192.168.1.5", false},
      {"https://evil.example", "192.168.1.5", false},
      {"http://192.168.1.6", "192.168.1.5", false},
      {"http://localhost.evil.example", "192.168.1.5", false},
      {"http://127.0.0.1.evil.example", "192.168.1.5", false},
      {"http://192.168.1.5.evil.example", "192.168.1.5", false},
      {"http://evil.example@192.168.1.5", "192.168.1.5", false},
      {"http://192.168.1.5/", "192.168.1.5", false},
      {"https://other.trycloudflare.com", "127.0.0.1:8080", false},
      {"null", "192.168.1.5", false},
      {"file://", "192.168.1.5", false},
      {"ftp://192.168.1.5", "192.168.1.5", false},
      {"chrome-extension://", "127.0.0.1", false},
  };
  // The machine's own name and addresses, whatever name the request itself used.
  if (!machine.HostName.empty())
    cases.push_back({"http://" + machine.HostName, "10.9.9.9", true});
  for (const std::string& address : machine.Addresses) {
    const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
    cases.push_back({"http://" + host + ":8080", "10.9.9.9", true});
  }
  for (const Case& c : cases) {
    const TResponse r = Preflight(harness, c.Origin, c.Host);
    // Refused origins get status 200 as well; the refusal shows in the missing headers, not in an
    // error.
    EXPECT_EQ(r.Status, 200) << c.Origin;
    if (!c.Own) {
      // Looks at every header name instead of one known name, so a stray allow-methods or
      // allow-headers entry also fails the case.
      for (const auto& [name, value] : r.Headers)
        EXPECT_FALSE(StartsWith(name, "Access-Control-")) << c.Origin << " " << name;
      continue;
    }
    // Stops the test before the at() calls below, which throw when the header is missing.
    ASSERT_EQ(r.Headers.count("Access-Control-Allow-Origin"), 1u) << c.Origin;
    // The origin comes back exactly as sent, capitals included. Browsers reject the wildcard when
    // credentials are allowed, so the single origin has to be named.
    EXPECT_EQ(r.Headers.at("Access-Control-Allow-Origin"), c.Origin);
    EXPECT_EQ(r.Headers.at("Access-Control-Allow-Credentials"), "true") << c.Origin;
    EXPECT_EQ(r.Headers.at("Access-Control-Allow-Private-Network"), "true") << c.Origin;
    // The answer differs by origin, so a cache must not hand one origin's answer to another.
    EXPECT_EQ(r.Headers.at("Vary"), "Origin") << c.Origin;
  }

  // Once the tunnel stops, its address is nobody's.
  SetTunnelAddress("");
  // The same origin and host were accepted in the table above by the same module, so the tunnel
  // address has to be looked up at request time and not copied when the module is built.
  EXPECT_EQ(Preflight(harness, "https://lycee-demo.trycloudflare.com", "127.0.0.1:8080")
                .Headers.count("Access-Control-Allow-Origin"),
            0u);
}

// The form a browser gives an address in a page's origin.
TEST(OwnOriginsTest, AddressesAreWrittenAsBrowsersWriteThem) {
  struct Case {
    std::vector<std::uint8_t> Bytes;
    const char* Text;
  };
  // The longest run of zero groups shrinks to "::", and the first run wins a tie:
  // 2001:db8:0:0:1:0:0:1 gives 2001:db8::1:0:0:1. A lone zero group stays as 0. Groups lose
  // leading zeros, so the mapped bytes 192, 168, 1, 5 become c0a8:105. Three bytes fit neither
  // address family and give an empty string.
  const Case cases[] = {
      {{192, 168, 1, 5}, "192.168.1.5"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e},
       "fe80::21a:2bff:fe3c:4d5e"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8:0:1::1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0}, "2001:db8:1:1:1:1:1:0"},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 168, 1, 5}, "::ffff:c0a8:105"},
      {{1, 2, 3}, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::FormatIpAddress(c.Bytes.data(), c.Bytes.size()), c.Text) << c.Text;
}

}  // namespace
}  // namespace varenda::http
