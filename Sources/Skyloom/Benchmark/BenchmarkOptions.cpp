/*
 * Turns the benchmark's command line into Options and picks the catalogue sample a run measures.
 * Each valued option is read from the argument after its first occurrence and checked by
 * integerValue before it is clamped, so a bad value affects only its own field and keeps that
 * field's default. The cold flag and the sample are separate, stateless helpers that read nothing
 * from Options.
 */
#include "Skyloom/Benchmark/BenchmarkOptions.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace vividra::Benchmark {

namespace {

// The argument right after the first one equal to `name`; none when absent or last.
std::optional<std::string> valueOf(const std::vector<std::string>& arguments, const std::string& name) {
    // std::find stops at the first match, so a repeated option keeps its first value and later
    // ones are ignored.
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

}  // namespace

std::optional<std::int64_t> integerValue(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    // Only one leading sign is removed: "+-5" leaves "-5", which then fails the digit test.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // A lone sign or an empty text gets here empty; spaces, "1e3" and "0x10" fail the digit test.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read with the sign, so that the most negative value is in range.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // An overflow such as "9223372036854775808" yields result_out_of_range and so gives no value.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

Options Options::parse(const std::vector<std::string>& arguments) {
    Options options;
    if (const auto value = valueOf(arguments, "--benchmark-count")) {
        // A count of "0" or "-5" becomes 1, while "abc" leaves the default of 24.
        if (const auto number = integerValue(*value)) options.count = std::max<std::int64_t>(1, *number);
    }
    if (const auto value = valueOf(arguments, "--benchmark-originals")) {
        // A negative value becomes 0, which makes measureOriginals print its skip line.
        if (const auto number = integerValue(*value)) options.originals = std::max<std::int64_t>(0, *number);
    }
    // This is a plain flag that takes no value, and its presence anywhere on the line turns it on.
    options.includeDesktop =
        std::find(arguments.begin(), arguments.end(), "--benchmark-desktop") != arguments.end();
    if (const auto value = valueOf(arguments, "--benchmark-output")) {
        // A relative path is taken from the current folder now, so that the report's
        // "Wrote" line names the file wherever it is read.
        std::error_code error;
        std::filesystem::path file = value->empty() ? std::filesystem::current_path(error)
                                                    : std::filesystem::absolute(*value, error);
        // When the current folder cannot be read, the text is kept exactly as given, possibly
        // still relative.
        options.output = error ? std::filesystem::path(*value) : std::move(file);
    }
    return options;
}

bool isCold(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--benchmark-cold") != arguments.end();
}

std::vector<Wallpaper> deterministicSample(std::vector<Wallpaper> catalog, std::int64_t count) {
    // The stable sort keeps entries with equal keys in their catalogue order, so the sample
    // depends only on the input.
    std::stable_sort(catalog.begin(), catalog.end(),
                     [](const Wallpaper& a, const Wallpaper& b) { return a.key < b.key; });
    const auto n = static_cast<std::int64_t>(catalog.size());
    if (count >= n) return catalog;
    // This also keeps the step below from dividing by zero.
    if (count <= 0) return {};
    const double step = static_cast<double>(n) / static_cast<double>(count);
    std::vector<Wallpaper> sample;
    sample.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // With n = 10 and count = 4 the step is 2.5 and the indices are 0, 2, 5 and 7. Because
        // count < n makes the step greater than 1, no index repeats; the min guards the last index
        // against rounding.
        const auto index = std::min(static_cast<std::int64_t>(static_cast<double>(i) * step), n - 1);
        sample.push_back(catalog[static_cast<std::size_t>(index)]);
    }
    return sample;
}

}  // namespace vividra::Benchmark
