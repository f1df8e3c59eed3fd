/*
 * Holds the password and the spin count of the workbook; to_bytes reads both on each call,
 * encrypting the package when a password is set and returning it plain otherwise.
 */
#include "catalogue/xlsx/encryption.hpp"
#include "catalogue/xlsx/workbook_data.hpp"

namespace slik::xlsx {

bool Workbook::is_protected() const { return data_->password.has_value(); }

void Workbook::protect(std::optional<std::string> password, std::uint32_t spin_count) {
    data_->password = std::move(password);
    data_->spin_count = spin_count;
}

std::string Workbook::to_bytes() const {
    std::string package = package_bytes();
    if (!data_->password) return package;
    return encrypt_package(package, *data_->password, data_->spin_count);
}

}  // namespace slik::xlsx
