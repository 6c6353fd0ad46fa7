// Helpers shared by the test suites: paths, scratch folders, files, peer commands and a
// small seeded random generator (the same sequence on every target).
#ifndef TAZENDO_TESTS_SUPPORT_H
#define TAZENDO_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tz_test {

// Path of a committed fixture below tests/data.
std::string DataPath(const std::string& relative);

// A fresh, empty folder for the running test (below the build folder).
std::string TempDir();

// The permissions /proc/self/maps shows for the mapping that holds addr ("r-xp" ...), or "".
std::string MappingPermissions(const void* addr);

std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteFile(const std::string& path, const std::string& bytes);

// Runs a shell command; its exit status, with stdout (and stderr when asked) captured.
int RunCommand(const std::string& command, std::string* output = nullptr,
               bool withStderr = false);
// True when the program is on PATH. Peer tests use TZ_REQUIRE_PEERS instead, which cannot
// pass without the peer.
bool HaveTool(const std::string& program);
// The peers that are not installed, joined by ", " (empty when all are): programs not on
// PATH, and data files, given by absolute path, that cannot be read.
std::string MissingPeers(std::initializer_list<std::string> peers);
// Quotes a path for the shell.
std::string ShellQuote(const std::string& s);

// The lines of `exiftool -validate` on a file that contain none of the allowed texts (the
// tool's summary line left out); the whole report is printed for the log.
std::vector<std::string> UnexpectedExiftoolWarnings(const std::string& path,
                                                    const std::vector<std::string>& allowed);

// splitmix64: seeded, identical on every target.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next64();
    uint32_t Next() { return static_cast<uint32_t>(Next64() >> 32); }
    // Uniform in [lo, hi].
    int64_t Range(int64_t lo, int64_t hi);
    void Fill(uint8_t* p, size_t n);

private:
    uint64_t state_;
};

// True when the tests run under an emulator (qemu-arm): slow sweeps take fewer rounds.
constexpr bool kUnderEmulator =
#ifdef TAZENDO_TEST_UNDER_EMULATOR
    true;
#else
    false;
#endif

}  // namespace tz_test

// Ends the running test (a TEST body or SetUp) when one of its peers is missing. That is a
// failure naming them: scripts/install-deps installs every peer, so a missing one is a
// broken install that must not pass unseen. Only under the emulator, where a host tool
// may not be at hand, it is a skip.
#define TZ_REQUIRE_PEERS(...)                                                       \
    do {                                                                            \
        const std::string tz_missing_peers_ = ::tz_test::MissingPeers({__VA_ARGS__}); \
        if (!tz_missing_peers_.empty()) {                                           \
            if (::tz_test::kUnderEmulator)                                          \
                GTEST_SKIP() << "peer missing: " << tz_missing_peers_;              \
            FAIL() << "peer missing: " << tz_missing_peers_                         \
                   << " (scripts/install-deps installs it)";                        \
        }                                                                           \
    } while (0)

#endif
