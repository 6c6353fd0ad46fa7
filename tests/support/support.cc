/*
 * Gives tests their files, scratch folders, external tools and repeatable random numbers. Shell
 * work goes through RunCommand, and paths put into a command are first passed through ShellQuote.
 * TempDir, HaveTool and the exiftool check are built on that pair, while MissingPeers builds on
 * HaveTool.
 */
#include "support/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tz_test {

std::string DataPath(const std::string& relative) {
    return std::string(TAZENDO_TEST_DATA_DIR) + "/" + relative;
}

std::string TempDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
    // Parameterised tests have slashes in their names, which would otherwise become nested folders
    // that mkdir does not create.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::string dir = std::string(TAZENDO_TEST_TMP_DIR) + "/" + name + "." + std::to_string(getpid());
    // Each call deletes what the same test stored there before, so keep the returned path instead
    // of calling again. The process id separates test processes running side by side.
    RunCommand("rm -rf " + ShellQuote(dir));
    mkdir(TAZENDO_TEST_TMP_DIR, 0777);
    mkdir(dir.c_str(), 0777);
    return dir;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    return WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

int RunCommand(const std::string& command, std::string* output, bool withStderr) {
    std::string cmd = command + (withStderr ? " 2>&1" : "");
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    // The pipe is drained even when no output is wanted, so the command cannot block on a full
    // pipe. Text is appended to output, not replaced.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        if (output) output->append(buf, n);
    }
    int status = pclose(p);
    // A command ended by a signal has no exit status and reports -1, like a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const std::string& program) {
    return RunCommand("command -v " + ShellQuote(program) + " >/dev/null 2>&1") == 0;
}

std::string MissingPeers(std::initializer_list<std::string> peers) {
    std::string missing;
    for (const std::string& peer : peers) {
        const bool there = !peer.empty() && peer[0] == '/' ? access(peer.c_str(), R_OK) == 0 : HaveTool(peer);
        if (!there) missing += (missing.empty() ? "" : ", ") + peer;
    }
    return missing;
}

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // added and a new one opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string MappingPermissions(const void* addr) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        // The end address is exclusive: an address equal to hi belongs to the next mapping, if
        // any.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) return perms;
    }
    return "";
}

uint64_t Rng::Next64() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int64_t Rng::Range(int64_t lo, int64_t hi) {
    uint64_t span = static_cast<uint64_t>(hi - lo) + 1;
    // Needs lo <= hi. Range(-2, 3) has a span of 6, so the remainder 0..5 is shifted to -2..3.
    return lo + static_cast<int64_t>(span == 0 ? Next64() : Next64() % span);
}

void Rng::Fill(uint8_t* p, size_t n) {
    // Uses one generator step per byte; drawing eight bytes from each step would change the data
    // that existing seeds produce.
    for (size_t i = 0; i < n; i++) p[i] = static_cast<uint8_t>(Next64() >> 56);
}

std::vector<std::string> UnexpectedExiftoolWarnings(const std::string& path,
                                                    const std::vector<std::string>& allowed) {
    std::string out;
    RunCommand("exiftool -validate -warning -a " + ShellQuote(path), &out, true);
    std::printf("%s", out.c_str());
    std::vector<std::string> bad;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("Validate", 0) == 0) continue;
        bool ok = false;
        // Matching is by substring, so an empty allowed text would accept all lines. Since stderr
        // is captured as well, the tool's error messages are judged like warnings.
        for (const std::string& a : allowed) ok |= line.find(a) != std::string::npos;
        if (!ok) bad.push_back(line);
    }
    return bad;
}

}  // namespace tz_test
