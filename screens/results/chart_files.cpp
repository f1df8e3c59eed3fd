/*
 * Passes chart images to a thread pool through one lane per position. `write` puts the image in
 * its lane and starts a `drain` task only if none is running there; the task saves images until
 * the lane is empty. One mutex guards the lanes and the count of running tasks, which `wait`
 * watches until it reaches zero.
 */
#include "screens/results/chart_files.hpp"

#include "common/diagnostic_log.hpp"
#include "common/file_names.hpp"
#include "screens/results/plotter.hpp"

#include <QThread>

#include <algorithm>
#include <exception>

namespace slik::screens {

ChartFiles::ChartFiles(std::filesystem::path charts_dir) : charts_dir_(std::move(charts_dir)) {
    // At most five charts per refresh; half the cores leave the next refresh's score
    // computation room while files are still being written.
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 5));
}

ChartFiles::~ChartFiles() {
    wait();
    pool_.waitForDone();
}

void ChartFiles::write(int positie2, QImage chart) {
    std::lock_guard lock(mutex_);
    Lane& lane = lanes_[positie2];
    lane.waiting = std::move(chart);
    // The running task finds the new image on its next round; a second task could write the same
    // file at once.
    if (lane.writing) return;
    lane.writing = true;
    ++lanes_writing_;
    pool_.start([this, positie2] { drain(positie2); });
}

void ChartFiles::wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return lanes_writing_ == 0; });
}

void ChartFiles::drain(int positie2) {
    for (;;) {
        QImage chart;
        {
            std::lock_guard lock(mutex_);
            Lane& lane = lanes_[positie2];
            // Checked and cleared under one lock, so `write` cannot leave an image behind
            // unnoticed.
            if (!lane.waiting) {
                lane.writing = false;
                --lanes_writing_;
                idle_.notify_all();
                return;
            }
            chart = std::move(*lane.waiting);
            lane.waiting.reset();
        }
        // Saving happens outside the lock, so `write` need not wait for the disk.
        try {
            save_subscore_chart(charts_dir_, positie2, chart);
        } catch (const std::exception& e) {
            diagnostic_log().warn("the chart {} cannot be saved: {}",
                                  utf8_of(chart_path(charts_dir_, positie2)), e.what());
        }
    }
}

}  // namespace slik::screens
