// The update's pure rules: version precedence, the manifest, the percentage
// shown while downloading, and the signature with the version it binds.

#include <gtest/gtest.h>

#include "gate/update/download_progress.hpp"
#include "gate/update/minisign.hpp"
#include "gate/update/semver.hpp"
#include "gate/update/update_manifest.hpp"
#include "update_fixtures.hpp"

// Only neighbours in the list are compared, in both directions. The list covers numeric against
// text identifiers (beta.2 before beta.11, 2.7.1-1 before 2.7.1-a), a pre-release before its
// release, and numeric parts compared as numbers (1.9.0 before 1.10.0).
TEST(UpdateSemVer, PrecedenceFollowsSemVer) {
  // Each version comes strictly after the one before it.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.9.0", "1.10.0", "2.7.0",
                             "2.7.1-1", "2.7.1-a", "2.7.1", "10.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_TRUE(semver_newer(ascending[i], ascending[i - 1])) << ascending[i] << " > " << ascending[i - 1];
    EXPECT_FALSE(semver_newer(ascending[i - 1], ascending[i])) << ascending[i - 1] << " < " << ascending[i];
  }
  // A version is never newer than itself.
  EXPECT_FALSE(semver_newer("2.7.0", "2.7.0"));
  EXPECT_FALSE(semver_newer("2.7.0+build.9", "2.7.0"));  // build metadata has no precedence
  // Build metadata is ignored on both sides, so 2.7.1 beats 2.7.0 whatever follows the "+".
  EXPECT_TRUE(semver_newer("2.7.1+old", "2.7.0+new"));
}

// Rejected forms: two or four parts, a "v" prefix, leading zeros in a part or in a numeric
// pre-release identifier, an empty pre-release, identifier or build, an underscore, spaces around
// the text, a major of 2^64, and a sign. A text that does not parse is never newer, even than
// 0.0.1.
TEST(UpdateSemVer, TextsThatAreNotVersionsAreNeverNewer) {
  for (const char* bad : {"", "2.7", "2.7.1.0", "v2.7.1", "02.7.1", "2.07.1", "2.7.1-", "2.7.1-01", "2.7.1-a..b",
                          "2.7.1+", "2.7.1-a_b", " 2.7.1", "2.7.1 ", "18446744073709551616.0.0", "-1.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
    EXPECT_FALSE(semver_newer(bad, "0.0.1")) << bad;
  }
  // The largest 64-bit major still parses. A numeric pre-release identifier longer than 64 bits
  // (twenty nines) and hyphens inside identifiers are also accepted.
  EXPECT_TRUE(parse_semver("18446744073709551615.0.0-0.a-b.99999999999999999999+x-1.2"));
}

// on_chunk adds each chunk to a running total and returns the whole percentage only when it
// differs from the last one it returned: 300, then 600, then 1000 of 1000 give 30, 60 and 100.
TEST(UpdateProgress, WholePercentagesWhenTheyChange) {
  DownloadProgress thirds;
  EXPECT_EQ(thirds.on_chunk(300, 1000), 30);
  EXPECT_EQ(thirds.on_chunk(300, 1000), 60);
  EXPECT_EQ(thirds.on_chunk(400, 1000), 100);

  // After 1 byte, 0 % is reported because nothing was reported before. At 9 bytes (0.9 %) the
  // value rounds down to the same 0, so nullopt. At 10 bytes it is 1 %. At 5010 bytes it is held
  // at 100, and further chunks stay silent because 100 is unchanged.
  DownloadProgress small;
  EXPECT_EQ(small.on_chunk(1, 1000), 0);  // the first chunk always tells, even at 0
  EXPECT_EQ(small.on_chunk(8, 1000), std::nullopt);  // 0.9 %: unchanged
  EXPECT_EQ(small.on_chunk(1, 1000), 1);
  EXPECT_EQ(small.on_chunk(5000, 1000), 100);  // more than announced stays at 100
  EXPECT_EQ(small.on_chunk(10, 1000), std::nullopt);

  // An unknown total, and a total of zero, never yield a percentage.
  DownloadProgress unknown;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unknown.on_chunk(100, std::nullopt), std::nullopt);
  EXPECT_EQ(unknown.on_chunk(100, 0), std::nullopt);
}

// Only the entry for update_platform is returned. The expected URL and the error texts below show
// that this build's platform key is linux-x86_64.
TEST(UpdateManifest, ThePlatformsReleaseOrWhatIsWrong) {
  const auto good = parse_update_manifest(
      R"({"version":"2.7.1","notes":"x","pub_date":"2026-12-01T00:00:00Z","platforms":{
          "windows-x86_64":{"url":"https://h/w.zip","signature":"d2lu"},
          "linux-x86_64":{"url":"https://h/skarvel.tar.gz","signature":"c2ln"}}})",
      update_platform);
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(good->version, "2.7.1");
  EXPECT_EQ(good->url, "https://h/skarvel.tar.gz");
  EXPECT_EQ(good->signature, "c2ln");

  // Each bad manifest must give an error containing its text. "2.7" fails as "sem versao", so the
  // version must be a full semantic version. A platform entry that is a string and not an object
  // counts as having no package.
  const std::pair<const char*, const char*> bad[] = {
      {"not json", "nao e um objeto JSON"},
      {"[1]", "nao e um objeto JSON"},
      {R"({"platforms":{}})", "sem versao"},
      {R"({"version":"2.7","platforms":{}})", "sem versao"},
      {R"({"version":"2.7.1","platforms":{"windows-x86_64":{"url":"https://h/w","signature":"s"}}})",
       "sem pacote para linux-x86_64"},
      {R"({"version":"2.7.1","platforms":{"linux-x86_64":"https://h/p"}})", "sem pacote para"},
      {R"({"version":"2.7.1","platforms":{"linux-x86_64":{"url":"http://h/p","signature":"s"}}})", "sem url https"},
      {R"({"version":"2.7.1","platforms":{"linux-x86_64":{"url":"https://h/p"}}})", "sem assinatura"},
  };
  for (const auto& [body, expected] : bad) {
    const auto parsed = parse_update_manifest(body, update_platform);
    ASSERT_FALSE(parsed) << body;
    EXPECT_NE(parsed.error().find(expected), std::string::npos) << body << " -> " << parsed.error();
  }
}

// The configuration form of the key is parsed once. The same package bytes must verify in both the
// prehashed and the raw signature forms, and the trusted comment's version field is read from the
// result.
TEST(UpdateSignature, BothFormsVerifyAndTheCommentBindsTheVersion) {
  const MinisignTestKey key;
  const auto parsed = parse_updater_key(key.config_key());
  ASSERT_TRUE(parsed) << parsed.error();
  const std::string data = "package bytes";
  for (const bool prehashed : {true, false}) {
    const auto comment = verify_signature_file(*parsed, key.signature_file(data, "version:2.7.1\tfile:p", prehashed),
                                               bytes_of(data));
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(signed_version(*comment), "2.7.1");
  }
  // Fields may be separated by spaces as well as tabs. A missing or empty version gives nothing,
  // two different versions give nothing, and a repeated identical version is accepted.
  EXPECT_EQ(signed_version("timestamp:1 version:3.0.0-rc.1 file:x"), "3.0.0-rc.1");
  EXPECT_EQ(signed_version("timestamp:1 file:x"), std::nullopt);
  EXPECT_EQ(signed_version("version:"), std::nullopt);
  EXPECT_EQ(signed_version("version:2.7.1 version:2.6.0"), std::nullopt);
  EXPECT_EQ(signed_version("version:2.7.1 version:2.7.1"), "2.7.1");
}

TEST(UpdateSignature, AnythingChangedFailsVerification) {
  const MinisignTestKey key;
  // Seed 10 gives a different key pair from the default seed 9.
  const MinisignTestKey other(10);
  const auto parsed = parse_updater_key(key.config_key());
  ASSERT_TRUE(parsed);
  const std::string data = "package bytes";
  const std::string good = key.signature_file(data, "version:2.7.1");

  std::string other_comment = good;
  // 13 is the length of "version:2.7.1". The replacement has the same length, so only the signed
  // comment changes and the global signature no longer matches it.
  other_comment.replace(other_comment.find("version:2.7.1"), 13, "version:9.9.9");
  // Same default seed as key, so the same key pair; only the id written into the signature
  // differs.
  MinisignTestKey renamed;  // the same key under another id
  renamed.key_id = "zzzzzzzz";

  const std::pair<std::string, std::string> cases[] = {
      {"tampered package", good},
      {"comment changed", other_comment},
      {"other key", other.signature_file(data, "version:2.7.1")},
      {"other key id", renamed.signature_file(data, "version:2.7.1")},
      {"not a signature file", "hello"},
  };
  for (const auto& [what, file] : cases) {
    // The tampered case reuses the good signature file and checks it against the data with "!"
    // appended.
    const std::string signed_data = what == "tampered package" ? data + "!" : data;
    EXPECT_FALSE(verify_signature_file(*parsed, file, bytes_of(signed_data))) << what;
  }

  // An empty text, a text that is not Base64, and valid Base64 whose decoded text is not a key
  // file are all refused.
  for (const char* bad_key : {"", "!!!", "aGVsbG8=" /* hello */}) EXPECT_FALSE(parse_updater_key(bad_key)) << bad_key;
}
