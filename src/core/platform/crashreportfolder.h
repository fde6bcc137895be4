#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The crash reports of one program in their folder: listing, pruning, and finding the report
// that the user has not been told about yet. Used at start-up, GUI thread; the reports
// themselves are written by CrashFilter.
class CrashReportFolder {
public:
    static constexpr std::chrono::hours kMaximumAge{14 * 24};
    static constexpr std::size_t kKept = 10;

    struct Report {
        std::filesystem::path file;
        std::filesystem::file_time_type written;
    };

    CrashReportFolder(std::filesystem::path folder, std::string programName);

    // Every "<program name>_*.txt" in the folder, in the order of their names.
    std::vector<Report> List() const;

    // Deletes reports older than 14 days, then the oldest of the others until 10 remain. Files
    // that cannot be deleted are skipped.
    void Prune(std::filesystem::file_time_type now) const;

    // The newest report when it is newer than the one this returned last time (remembered in the
    // folder, so across starts); nothing otherwise.
    std::optional<std::filesystem::path> TakeNewReport() const;

private:
    std::filesystem::path SeenFile() const;

    std::filesystem::path folder_;
    std::string programName_;
};
