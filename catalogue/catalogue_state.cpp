/*
 * Keeps the outcome of workbook reads behind one mutex and hands it out as shared pointers to
 * const objects or as copied strings. Publishing swaps the pointer and leaves the old object
 * unchanged, so a reader can go on using what it fetched. Each call locks separately, so two
 * getters in a row may see values from different reads.
 */
#include "catalogue/catalogue_state.hpp"

namespace slik::catalogue {

std::shared_ptr<const scoring::ParameterMatrix> CatalogueState::idx_cat() const {
    std::lock_guard lock(mutex_);
    return idx_cat_;
}

std::shared_ptr<const Laagdiktes> CatalogueState::laagdiktes() const {
    std::lock_guard lock(mutex_);
    return laagdiktes_;
}

void CatalogueState::publish_laagdiktes(Laagdiktes values) {
    // The new object is built before the lock is taken, so readers do not wait for the allocation.
    auto next = std::make_shared<const Laagdiktes>(std::move(values));
    std::lock_guard lock(mutex_);
    laagdiktes_ = std::move(next);
}

std::shared_ptr<const std::vector<std::string>> CatalogueState::formula_warnings() const {
    std::lock_guard lock(mutex_);
    return formula_warnings_;
}

void CatalogueState::publish_formula_warnings(std::vector<std::string> warnings) {
    auto next = std::make_shared<const std::vector<std::string>>(std::move(warnings));
    std::lock_guard lock(mutex_);
    formula_warnings_ = std::move(next);
}

// The pointer is stored as given, so passing nullptr makes idx_cat() return nullptr again.
void CatalogueState::publish_idx_cat(std::shared_ptr<const scoring::ParameterMatrix> matrix) {
    std::lock_guard lock(mutex_);
    idx_cat_ = std::move(matrix);
}

std::string CatalogueState::read_failure() const {
    std::lock_guard lock(mutex_);
    return read_failure_;
}

void CatalogueState::set_read_failure(std::string reason) {
    std::lock_guard lock(mutex_);
    read_failure_ = std::move(reason);
}

std::string CatalogueState::refused_catalogue() const {
    std::lock_guard lock(mutex_);
    return refused_catalogue_;
}

void CatalogueState::set_refused_catalogue(std::string reason) {
    std::lock_guard lock(mutex_);
    refused_catalogue_ = std::move(reason);
}

}  // namespace slik::catalogue
