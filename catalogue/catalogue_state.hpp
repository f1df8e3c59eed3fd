#pragma once

#include "scoring/parameter_matrix.hpp"
#include "assessment/score_computation.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace slik::catalogue {

using assessment::Laagdiktes;

/// The values a workbook read publishes, each replaced whole: a reader sees the previous
/// object or the new one, never a mixture. Safe from any thread.
class CatalogueState final {
public:
    /// The current parameter matrix; nullptr before the first successful read.
    std::shared_ptr<const scoring::ParameterMatrix> idx_cat() const;
    /// The current layer thicknesses; nullptr before the first read got that far.
    std::shared_ptr<const Laagdiktes> laagdiktes() const;

    /// The formula cells of the last read whose cached value stood in for a result (a
    /// function the engine does not know, say), one Dutch line each naming workbook, sheet
    /// and cell; empty before the first read. For the results screen and the CLI to show.
    std::shared_ptr<const std::vector<std::string>> formula_warnings() const;

    void publish_laagdiktes(Laagdiktes values);
    void publish_formula_warnings(std::vector<std::string> warnings);
    void publish_idx_cat(std::shared_ptr<const scoring::ParameterMatrix> matrix);

    /// Why the last workbook read or refresh failed; empty after one that succeeded. Kept so
    /// that the refresh can say why the matrix it uses is not the current one.
    std::string read_failure() const;
    void set_read_failure(std::string reason);

    /// Why the last read refused the catalogue (a value outside its domain, a link that lost
    /// its parameter, a wrong kind of value), in Dutch naming the cell; empty after a read that
    /// succeeded. While it is set nothing may be scored, not even with the previous matrix.
    std::string refused_catalogue() const;
    void set_refused_catalogue(std::string reason);

    /// How the spreadsheet application is created: 0 a new, separate instance; 1 the
    /// alternative binding.
    int excel_error() const { return excel_error_.load(); }
    void set_excel_error(int mode) { excel_error_.store(mode); }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const scoring::ParameterMatrix> idx_cat_;
    std::shared_ptr<const Laagdiktes> laagdiktes_;
    std::string read_failure_;
    std::string refused_catalogue_;
    std::shared_ptr<const std::vector<std::string>> formula_warnings_ =
        std::make_shared<const std::vector<std::string>>();
    std::atomic<int> excel_error_{0};
};

}  // namespace slik::catalogue
