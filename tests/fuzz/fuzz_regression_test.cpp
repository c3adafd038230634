// Every kept fuzz input and every starting input, fed again through its fuzz target in the sanitized test build: an
// input that once crashed, read out of bounds or broke a promise of the code must now pass cleanly.
#include "common/hex_text.h"
#include "targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
    const cfx::fuzz::Target* target;
    fs::path file;
    std::string name; // unique test name
};

// Test names carry the file already; this keeps gtest from printing the case's bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.file;
}

std::vector<std::uint8_t> inputOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The shared corpus holds telegrams as hex text; the decoder's fuzzer is seeded with their bytes. A file that is
    // not clean hex (the corpus keeps a damaged one) is fed as it is.
    if (file.extension() == ".hex")
        if (const auto telegram = cfx::parseHexBytes(bytes))
            return *telegram;
    return {bytes.begin(), bytes.end()};
}

std::vector<fs::path> filesUnder(const fs::path& folder, bool recursive)
{
    std::vector<fs::path> files;
    std::error_code ec;
    const auto take = [&files](const fs::directory_entry& e) {
        if (e.is_regular_file() && !e.path().filename().string().starts_with("."))
            files.push_back(e.path());
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".hex")
                take(*it);
    } else {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            take(*it);
    }
    std::ranges::sort(files);
    return files;
}

std::vector<Case> allCases()
{
    const fs::path source = CFX_SOURCE_DIR;
    std::vector<Case> cases;
    std::set<std::string> names;
    const auto add = [&](const cfx::fuzz::Target& target, const fs::path& file, const std::string& origin) {
        std::string name = std::string(target.name) + "_" + origin + "_" + file.stem().string();
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        while (!names.insert(name).second)
            name += "_";
        cases.push_back({&target, file, name});
    };
    for (const cfx::fuzz::Target& target : cfx::fuzz::kTargets) {
        for (const fs::path& file : filesUnder(source / "fuzz/seeds" / target.name, false))
            add(target, file, "start");
        for (const fs::path& file : filesUnder(source / "tests/fuzz_regressions" / target.name, false))
            add(target, file, "kept");
    }
    const auto decoder = std::ranges::find(cfx::fuzz::kTargets, std::string_view("decoder"), &cfx::fuzz::Target::name);
    for (const fs::path& file : filesUnder(CFX_CORPUS_DIR, true))
        add(*decoder, file, "corpus_" + file.parent_path().filename().string());
    return cases;
}

class FuzzRegression : public testing::TestWithParam<Case> {};

TEST_P(FuzzRegression, PassesCleanly)
{
    const Case& c = GetParam();
    const std::vector<std::uint8_t> input = inputOf(c.file);
    c.target->run(input);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace
