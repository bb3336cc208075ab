/*
 * Tests for MediaIntegrity::verify, which checks a file on disk against a catalogue asset's byte
 * count and SHA-256 digest, and for the user texts and equality of DeliveryError. A mismatch
 * throws DeliveryError of kind integrity, file system failures pass through as filesystem_error,
 * and a requested stop throws platform::Cancelled. Every shown outcome is checked against a
 * mediaVerify sample in the shared PerformanceRecorder. The fixture therefore clears the recorder
 * before each test and reads back the newest sample.
 */
#include <cctype>
#include <filesystem>
#include <stop_token>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Support/CatalogSamples.hpp"
#include "Support/TempDir.hpp"
#include "WallpaperCore/Delivery/DeliveryError.hpp"
#include "WallpaperCore/Support/Files.hpp"
#include "WallpaperCore/Delivery/MediaIntegrity.hpp"
#include "WallpaperCore/Diagnostics/PerformanceRecorder.hpp"

using namespace vividra;

namespace {

class MediaIntegrityTest : public ::testing::Test {
protected:
    // The recorder is process-wide. Without this reset, a sample left by an earlier test could
    // satisfy lastVerification.
    void SetUp() override { PerformanceRecorder::shared().reset(); }

    // If no sample exists, this records a test failure and returns a default sample, so the
    // caller's checks still run instead of reading from an empty list.
    static PerformanceSample lastVerification() {
        const auto samples = PerformanceRecorder::shared().samples(PerformanceSpan::mediaVerify);
        EXPECT_FALSE(samples.empty());
        return samples.empty() ? PerformanceSample{} : samples.back();
    }

    test::TempDir folder;
};

// The status is part of the error's value. Two errors are equal only with the same kind and
// status, so 503 and 500 differ.
TEST(DeliveryError, UserTexts) {
    EXPECT_STREQ(DeliveryError::invalidResponse(404).what(),
                 "The download service returned HTTP 404. Please try again.");
    EXPECT_STREQ(DeliveryError::invalidResponse(0).what(), "The download service returned HTTP 0. Please try again.");
    EXPECT_STREQ(DeliveryError::invalidManifest().what(),
                 "The wallpaper catalog is invalid. The last working catalog has been kept.");
    EXPECT_STREQ(DeliveryError::integrity().what(), "The downloaded file did not pass verification. Please try again.");
    EXPECT_STREQ(DeliveryError::unavailable().what(), "This wallpaper is not available for download yet.");
    EXPECT_EQ(DeliveryError::invalidResponse(503).status(), 503);
    EXPECT_EQ(DeliveryError::invalidResponse(503), DeliveryError::invalidResponse(503));
    EXPECT_FALSE(DeliveryError::invalidResponse(503) == DeliveryError::invalidResponse(500));
}

// Fixed expected hex digests check both the test helper's hashing and verify's own hashing of a
// million-byte file.
TEST_F(MediaIntegrityTest, KnownDigests) {
    EXPECT_EQ(test::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto file = folder.write("million", std::string(1'000'000, 'a'));
    EXPECT_NO_THROW(MediaIntegrity::verify(
        file, {.path = "assets/x.mp4",
               .bytes = 1'000'000,
               .sha256 = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));
}

TEST_F(MediaIntegrityTest, MatchingFilePassesAndOneMoreByteFails) {
    const std::string content = "moving wallpaper bytes\n";
    const MediaAsset asset = test::assetFor(content);
    const auto file = folder.write("original.mp4", content);
    MediaIntegrity::verify(file, asset);
    PerformanceSample sample = lastVerification();
    EXPECT_TRUE(sample.succeeded);
    // On success the sample names the asset's file name and carries the catalogue byte count.
    EXPECT_EQ(sample.detail, asset.filename());
    EXPECT_EQ(sample.bytes, asset.bytes);

    // This write replaces the same path with content one byte longer than the entry expects. The
    // failure sample still reports the catalogue's byte count, and verify leaves the file
    // unchanged.
    folder.write("original.mp4", content + "!");
    try {
        MediaIntegrity::verify(file, asset);
        FAIL() << "a longer file passed";
    } catch (const DeliveryError& error) {
        EXPECT_EQ(error.kind(), DeliveryError::Case::integrity);
        EXPECT_STREQ(error.what(), "The downloaded file did not pass verification. Please try again.");
    }
    sample = lastVerification();
    EXPECT_FALSE(sample.succeeded);
    EXPECT_EQ(sample.detail, asset.filename());
    EXPECT_EQ(sample.bytes, asset.bytes);
    EXPECT_EQ(files::read(file), content + "!");  // never changed
}

// Each case breaks one thing: a byte at offset 1500 with the length kept, a length one short, an
// empty file against a one-byte entry, and the right content with an upper-case digest. verify
// rejects the last one, so the digest text comparison is case-sensitive.
TEST_F(MediaIntegrityTest, Mismatches) {
    const std::string content(3000, 'w');
    std::string changed = content;
    changed[1500] = 'x';
    MediaAsset upperCase = test::assetFor(content);
    for (char& c : upperCase.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const struct {
        const char* name;
        std::string onDisk;
        MediaAsset asset;
    } cases[] = {
        {"one byte differs", changed, test::assetFor(content)},
        {"one byte short", content.substr(1), test::assetFor(content)},
        {"empty file, entry of one byte", "", test::assetFor("w")},
        {"digest written in upper case", content, upperCase},
    };
    for (const auto& c : cases) {
        const auto file = folder.write("file", c.onDisk);
        EXPECT_THROW(MediaIntegrity::verify(file, c.asset), DeliveryError) << c.name;
        EXPECT_FALSE(lastVerification().succeeded) << c.name;
    }
}

// The sizes are zero, one under the read size, exactly the read size, one over it, and three reads
// plus 17 bytes. Together they cover an empty read, a short only read, an exact fill and a
// trailing partial read.
TEST_F(MediaIntegrityTest, FilesAroundTheReadSize) {
    for (const std::size_t size : {std::size_t{0}, MediaIntegrity::readSize - 1, MediaIntegrity::readSize,
                                   MediaIntegrity::readSize + 1, 3 * MediaIntegrity::readSize + 17}) {
        std::string content(size, '\0');
        // Varying byte values make the chunks differ from each other, so a chunk that is dropped,
        // repeated or misplaced changes the digest.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131) >> 3);
        const auto file = folder.write("sized", content);
        EXPECT_NO_THROW(MediaIntegrity::verify(file, test::assetFor(content))) << size;
    }
}

// File system failures reach the caller as filesystem_error, not as DeliveryError. The
// missing-file case still leaves a failed sample.
TEST_F(MediaIntegrityTest, FileSystemErrorsPassUnchanged) {
    const MediaAsset asset = test::assetFor("x");
    EXPECT_THROW(MediaIntegrity::verify(folder / "missing.mp4", asset), std::filesystem::filesystem_error);
    EXPECT_FALSE(lastVerification().succeeded);
    std::filesystem::create_directory(folder / "a-folder");
    EXPECT_THROW(MediaIntegrity::verify(folder / "a-folder", asset), std::filesystem::filesystem_error);
}

// The stop is requested before the call, and the file is two reads long. verify throws
// platform::Cancelled, records a failure and never alters the file.
TEST_F(MediaIntegrityTest, CancellationStopsTheCheck) {
    const std::string content(2 * MediaIntegrity::readSize, 'c');
    const auto file = folder.write("long.mov", content);
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(MediaIntegrity::verify(file, test::assetFor(content), source.get_token()), platform::Cancelled);
    EXPECT_FALSE(lastVerification().succeeded);
    // A mismatching file that is cancelled reports the cancellation, not the mismatch.
    EXPECT_THROW(MediaIntegrity::verify(file, test::assetFor("other"), source.get_token()), platform::Cancelled);
    EXPECT_EQ(files::read(file), content);
}

}  // namespace
