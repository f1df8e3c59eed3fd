#pragma once

#include <QImage>
#include <QThreadPool>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace slik::screens {

/// Writes the chart files of the results page off the UI thread, so that a refresh shows its
/// charts from memory without waiting for PNG encoding and the disk.
///
/// Files of one position are written one after the other, in the order the charts were
/// given, and a chart given while an older one of its position still waits replaces it: the
/// file of a position always ends up holding the newest chart. Positions are written in
/// parallel. A failed save is reported on the diagnostic log.
class ChartFiles final {
public:
    explicit ChartFiles(std::filesystem::path charts_dir);
    /// Finishes the files given so far.
    ~ChartFiles();
    ChartFiles(const ChartFiles&) = delete;
    ChartFiles& operator=(const ChartFiles&) = delete;

    /// Schedules the file of row position `positie2`; returns at once.
    void write(int positie2, QImage chart);
    /// Blocks until every file given so far is on disk (or has failed).
    void wait();

    const std::filesystem::path& charts_dir() const { return charts_dir_; }

private:
    struct Lane {
        std::optional<QImage> waiting;
        bool writing = false;
    };
    void drain(int positie2);

    std::filesystem::path charts_dir_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<int, Lane> lanes_;
    int lanes_writing_ = 0;
    // Declared last: destroyed first, so that its threads end before the lanes go.
    QThreadPool pool_;
};

}  // namespace slik::screens
