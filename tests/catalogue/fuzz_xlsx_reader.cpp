// libFuzzer target for the workbook reader. The first byte chooses the input's form:
// bit 0 clear, the bytes are a file as it lies on disk (a package, or an encrypted one: a
// compound file, opened with the password "fuzz"); bit 0 set, the rest is a list of parts
// separated by "\n@@\n" (name, then content) that is zipped first, so that mutations
// reach the XML instead of dying in the deflate stream. Bit 1 set encrypts the result with
// "fuzz" first, so that every package also goes through the decryption.
#include "catalogue/xlsx/encryption.hpp"
#include "catalogue/xlsx/formula.hpp"
#include "catalogue/xlsx/workbook.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace slik::xlsx;

namespace {

constexpr std::uint32_t kFuzzSpinCount = 16;

std::string zip_parts(std::string_view text) {
    Package p;
    constexpr std::string_view sep = "\n@@\n";
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (pieces.size() < 64) {
        const auto at = text.find(sep, start);
        pieces.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + sep.size();
    }
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2)
        if (!pieces[i].empty() && pieces[i].size() < 200)
            p.put(pieces[i], std::string(pieces[i + 1]));
    return p.serialize();
}

void exercise(const std::string& bytes) {
    OpenOptions options;
    options.limits.max_file_bytes = 8u << 20;
    options.limits.max_part_bytes = 8u << 20;
    options.limits.max_total_bytes = 16u << 20;
    // The password hash is slow by design; mutated key data must not make each run slow.
    options.limits.max_spin_count = kFuzzSpinCount;
    options.password = "fuzz";
    Workbook book = Workbook::from_bytes(bytes, options);
    if (book.is_protected()) book.protect("fuzz", kFuzzSpinCount);
    Workbook source = Workbook::from_bytes(bytes, options);
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const Worksheet ws = book.sheet(i);
        (void)ws.range("A1:Z40");
        (void)ws.used_extent();
        if (const Cell* c = ws.find(1, 1); c && c->formula) {
            try {
                (void)Formula::parse(*c->formula).references();
            } catch (const UnsupportedFormula&) {
            }
        }
    }
    (void)book.external_links();
    book.update_links([&](const ExternalLink& link) -> const Workbook* {
        return link.index % 2 ? &source : nullptr;
    });
    if (book.sheet_count() > 0) book.sheet(0).set_text(2, 2, "fuzz");
    const std::string saved = book.to_bytes();
    Workbook again = Workbook::from_bytes(saved, options);
    (void)again.sheet_count();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        std::string bytes = (data[0] & 1) ? zip_parts(input) : std::string(input);
        if (data[0] & 2) bytes = encrypt_package(bytes, "fuzz", kFuzzSpinCount);
        exercise(bytes);
    } catch (const FormatError&) {
    } catch (const slik::ValueError&) {
    } catch (const slik::MissingEntryError&) {
    }
    return 0;
}
