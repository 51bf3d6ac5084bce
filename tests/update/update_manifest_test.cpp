/*
 * Checks the rules a manifest must pass before an update is accepted: signature, format, address,
 * size and hash, and version order. ReadSignedManifest turns signed text into a TUpdateManifest,
 * and MatchesManifest then compares downloaded bytes with it. IsNewerVersion is tested apart from
 * both, on plain version strings.
 */
#include "update/update_manifest.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/update_signing.h"

namespace varenda::update {
namespace {

const std::string kPayload = "MZ the new executable";

// An unsigned body that describes kPayload. The tests sign it, or alter it before or after
// signing, to choose which check has to refuse it.
std::string Body(const std::string& version = "1.1.5.0",
                 const std::string& url = "https://u.example/new.exe") {
  return test::ManifestBody(version, url, kPayload);
}

TEST(UpdateManifestTest, ASignedManifestIsRead) {
  TUpdateManifest manifest;
  std::string error;
  ASSERT_TRUE(ReadSignedManifest(test::SignedManifest(Body()), test::TestUpdatePublicKey(),
                                 manifest, error))
      << error;
  EXPECT_EQ(manifest.Version, "1.1.5.0");
  EXPECT_EQ(manifest.Url, "https://u.example/new.exe");
  EXPECT_EQ(manifest.Size, kPayload.size());
  EXPECT_EQ(manifest.Sha256, platform::Sha256Hex(kPayload));
  EXPECT_TRUE(MatchesManifest(manifest, kPayload, error)) << error;
}

TEST(UpdateManifestTest, RefusedManifests) {
  const std::string key = test::TestUpdatePublicKey();
  const std::string good = test::SignedManifest(Body());
  std::string otherKey = key;
  // Flips one bit of one character, so the key keeps its length but is no longer the one that
  // signed.
  otherKey[40] ^= 1;
  // Rows that call SignedManifest on altered text carry a fresh, valid signature, so the content
  // itself must be refused; the rows that alter good break the signed text instead. In "another
  // format", substr(17) cuts the old first line, which is as long as "varenda-update 2" and its
  // line break: 16 + 1 characters.
  const struct {
    const char* Name;
    std::string Text;
    std::string Key;
  } cases[] = {
      {"no key in this build", good, ""},
      {"another key", good, otherKey},
      {"a line changed after signing", ReplaceAll(good, "1.1.5.0", "9.9.9.9"), key},
      {"a line added after the signature", good + "url=https://evil.example/x.exe\n", key},
      {"no signature", Body(), key},
      {"signature not Base64", Body() + "signature=***\n", key},
      {"plain http address", test::SignedManifest(Body("1.1.5.0", "http://u.example/new.exe")),
       key},
      {"version not a number", test::SignedManifest(Body("1.1.x")), key},
      {"a key given twice", test::SignedManifest(Body() + "version=0.1\n"), key},
      {"another format", test::SignedManifest("varenda-update 2\n" + Body().substr(17)), key},
      {"size missing", test::SignedManifest(ReplaceAll(Body(), "size=", "length=")), key},
      {"too large", test::SignedManifest(Body() + "note=" + std::string(5000, 'x') + "\n"), key},
  };
  for (const auto& c : cases) {
    TUpdateManifest manifest;
    // New for each case, so a message found below comes from this call.
    std::string error;
    EXPECT_FALSE(ReadSignedManifest(c.Text, c.Key, manifest, error)) << c.Name;
    EXPECT_FALSE(error.empty()) << c.Name;
  }
}

TEST(UpdateManifestTest, TheDownloadMustBeTheAnnouncedOne) {
  TUpdateManifest manifest;
  std::string error;
  ASSERT_TRUE(ReadSignedManifest(test::SignedManifest(Body()), test::TestUpdatePublicKey(),
                                 manifest, error));
  std::string changed = kPayload;
  // Still 21 bytes, so only the hash can reveal the change; the next case has 22 bytes and the
  // last has none.
  changed[0] = 'm';
  EXPECT_FALSE(MatchesManifest(manifest, changed, error));
  EXPECT_FALSE(MatchesManifest(manifest, kPayload + "!", error));
  EXPECT_FALSE(MatchesManifest(manifest, "", error));
}

TEST(UpdateManifestTest, OnlyAStrictlyNewerVersionIsNewer) {
  const struct {
    const char* Candidate;
    const char* Current;
    bool Newer;
  } cases[] = {
      {"1.1.5.0", "1.1.4.0", true},  {"1.1.4.0", "1.1.4.0", false},
      {"1.1.3.9", "1.1.4.0", false}, {"1.1.10.0", "1.1.9.0", true},
      {"2", "1.9.9.9", true},        {"1.1.4", "1.1.4.0", false},
      {"1.1.4.1", "1.1.4", true},    {"1.1.4.0.1", "1.1.4.0", false},
      {"", "1.1.4.0", false},        {"1.-1.5.0", "1.1.4.0", false},
      {"1..5", "1.1.4.0", false},    {"9.9.9.9", "garbage", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNewerVersion(c.Candidate, c.Current), c.Newer)
        << c.Candidate << " vs " << c.Current;
}

}  // namespace
}  // namespace varenda::update
