// Runs every benchmark, then prints a Markdown table of the medians with
// each figure as a ratio to memcpy and to libyuv of the same case.
//   zav_bench [--markdown_out=FILE] [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

namespace {

std::map<std::string, size_t>& CaseByteTable() {
    static std::map<std::string, size_t> table;
    return table;
}

struct Comparison {
    std::string caseName;
    std::string subject;
    std::vector<std::string> rivals;
};

std::vector<Comparison>& Comparisons() {
    static std::vector<Comparison> comparisons;
    return comparisons;
}

std::vector<std::pair<std::string, std::string>>& Remarks() {
    static std::vector<std::pair<std::string, std::string>> remarks;
    return remarks;
}

std::vector<std::pair<std::string, std::string>>& Registered() {
    static std::vector<std::pair<std::string, std::string>> names;
    return names;
}

// Reported times come in the unit each benchmark chose, so 2.5 in microseconds becomes 2500 here
// and rows can be compared.
double ToNanoseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
    case benchmark::kNanosecond:
        return value;
    case benchmark::kMicrosecond:
        return value * 1e3;
    case benchmark::kMillisecond:
        return value * 1e6;
    case benchmark::kSecond:
        return value * 1e9;
    }
    return value;
}

// Keeps the console output and remembers each benchmark's median (or its
// single run when there are no repetitions).
class MedianCollector : public benchmark::ConsoleReporter {
public:
    struct Entry {
        std::string caseName;
        std::string implementation;
        double nanoseconds;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            // With five repetitions the library reports five plain runs and then aggregates such
            // as mean and median; only the median passes. Without repetitions there's no
            // aggregate, and the one plain run stands in for it.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) {
                continue;
            }
            std::string name = run.run_name.function_name;
            // Splits at the last slash, so a case name may hold slashes but an implementation name
            // can't. function_name leaves out the suffixes the library adds, such as /real_time,
            // which would otherwise be taken for the implementation.
            const size_t slash = name.rfind('/');
            if (slash == std::string::npos) {
                continue;
            }
            m_entries.push_back({name.substr(0, slash), name.substr(slash + 1),
                                 ToNanoseconds(run.GetAdjustedRealTime(), run.time_unit)});
        }
    }

    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string MarkdownTable(const std::vector<MedianCollector::Entry>& entries) {
    // Rows in registration order, whatever order the runs were interleaved in.
    std::map<std::string, std::map<std::string, double>> byCase;
    for (const auto& e : entries) {
        byCase[e.caseName][e.implementation] = e.nanoseconds;
    }
    std::ostringstream out;
    out << "| case | implementation | median | GB/s | x memcpy | x libyuv |\n";
    out << "|---|---|---:|---:|---:|---:|\n";
    for (const auto& [caseName, implementation] : Registered()) {
        const auto& times = byCase[caseName];
        const auto own = times.find(implementation);
        if (own == times.end()) {
            continue;
        }
        const auto memcpyTime = times.find("memcpy");
        const auto libyuvTime = times.find("libyuv");
        const size_t bytes = CaseBytes(caseName);
        const double ns = own->second;
        out << "| " << caseName << " | " << implementation << " | "
            << (ns >= 1e6 ? Format("%.3f ms", ns / 1e6) : Format("%.2f us", ns / 1e3)) << " | "
            << (bytes ? Format("%.1f", static_cast<double>(bytes) / ns) : std::string("-")) << " | "
            << (memcpyTime != times.end() ? Format("%.2f", ns / memcpyTime->second) : std::string("-")) << " | "
            << (libyuvTime != times.end() ? Format("%.2f", ns / libyuvTime->second) : std::string("-")) << " |\n";
    }
    out << "\nMedians of repetitions in one run; ratios below 1 are faster than the yardstick. "
           "GB/s counts the destination's bytes.\n";
    if (!Remarks().empty() || !Comparisons().empty()) {
        out << "\n";
    }
    for (const auto& [caseName, remark] : Remarks()) {
        out << "- " << caseName << ": " << remark << "\n";
    }
    for (const Comparison& c : Comparisons()) {
        const auto& times = byCase[c.caseName];
        const auto subject = times.find(c.subject);
        const auto memcpyTime = times.find("memcpy");
        const std::string* fastest = nullptr;
        double fastestNs = 0;
        for (const std::string& rival : c.rivals) {
            const auto t = times.find(rival);
            if (t != times.end() && (fastest == nullptr || t->second < fastestNs)) {
                fastest = &rival;
                fastestNs = t->second;
            }
        }
        if (subject == times.end() || memcpyTime == times.end() || fastest == nullptr) {
            continue;
        }
        out << "- " << c.caseName << ": " << c.subject << " " << Format("%.2f", subject->second / fastestNs)
            << "x the fastest variant (" << *fastest << ", " << Format("%.2f", fastestNs / memcpyTime->second)
            << "x memcpy) and " << Format("%.2f", subject->second / memcpyTime->second) << "x memcpy\n";
    }
    return out.str();
}

}  // namespace

void NoteBenchmark(const std::string& caseName, const std::string& implementation, size_t bytes) {
    // Each implementation overwrites its case's figure, so they must all note the same size. The
    // list next to it keeps the registration order that the map would lose.
    CaseByteTable()[caseName] = bytes;
    Registered().emplace_back(caseName, implementation);
}

void NoteRemark(const std::string& caseName, const std::string& remark) {
    Remarks().emplace_back(caseName, remark);
}

void NoteComparison(const std::string& caseName, const std::string& subject, const std::vector<std::string>& rivals) {
    Comparisons().push_back({caseName, subject, rivals});
}

size_t CaseBytes(const std::string& caseName) {
    const auto found = CaseByteTable().find(caseName);
    return found == CaseByteTable().end() ? 0 : found->second;
}

int main(int argc, char** argv) {
    std::string markdownPath;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* prefix = "--markdown_out=";
        // Taken out before the library parses the rest, which would reject it as unrecognized. If
        // it's given twice, the last path counts.
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) {
            markdownPath = argv[i] + std::strlen(prefix);
        } else {
            args.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it knows and lowers count, so whatever remains past the program
    // name is an error.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RegisterBenchmarks();

    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const std::string table = MarkdownTable(collector.Entries());
    std::cout << "\n" << table;
    if (!markdownPath.empty()) {
        std::ofstream file(markdownPath);
        file << table;
        // A failed open makes the write fail too, so this one check covers both, after the table
        // has already gone to the console.
        if (!file) {
            std::cerr << "cannot write " << markdownPath << "\n";
            return 1;
        }
    }
    return 0;
}
