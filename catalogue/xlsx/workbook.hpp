#pragma once

#include "catalogue/xlsx/cell.hpp"
#include "catalogue/xlsx/encryption.hpp"
#include "catalogue/xlsx/package.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slik::xlsx {

class Workbook;
struct WorkbookData;

/// An evaluation that needs more work than any sound workbook does (formulas that read or sum
/// millions of cells); the message, in Dutch, names the workbook and the cell being evaluated.
class EvaluationLimitError : public FormatError {
public:
    using FormatError::FormatError;
};

/// A chain of formulas that leads back to where it starts: no order of evaluation exists.
/// The message, in Dutch, names the workbook and the cells of the chain.
class CircularReferenceError : public TypeError {
public:
    using TypeError::TypeError;
};

/// A formula cell whose cached value stands in for a result the engine could not compute
/// (a function it does not know, a linked workbook that was not found). The message, in
/// Dutch, names the workbook, the sheet and the cell, and says why.
struct FormulaWarning {
    std::string sheet;
    CellRef cell;
    std::string message;
    /// No cached value either: the cell has none (Cell::uncomputed says why).
    bool no_value = false;
};

struct OpenOptions {
    /// Opens a password-protected (encrypted) workbook; unused for an unprotected one.
    std::optional<std::string> password;
    PackageLimits limits;
    /// The name messages give the workbook: the file the user edits, where the file opened
    /// is a private copy of it. Its own file name unless given.
    std::optional<std::string> shown_name;
};

/// A worksheet of a Workbook. A light handle: valid while its workbook lives.
/// Rows and columns are 1-based.
class Worksheet {
public:
    const std::string& name() const;
    /// The cell, or nullptr when the position holds nothing.
    const Cell* find(int row, int column) const;
    /// The value (a formula's cached result); empty when the position holds nothing.
    CellValue value(int row, int column) const;
    /// The values of a rectangle, row by row; FormatError for a rectangle beyond the limits.
    std::vector<std::vector<CellValue>> range(CellRef first, CellRef last) const;
    /// The same for an A1 range such as "A1:S24" (or one cell "C5").
    std::vector<std::vector<CellValue>> range(std::string_view a1) const;
    /// Calls visit for every cell of the rectangle that holds something, in reading order.
    void for_each_cell(CellRef first, CellRef last,
                       const std::function<void(CellRef at, const Cell& cell)>& visit) const;
    /// The last row and column that hold a cell; {0, 0} for an empty sheet.
    CellRef used_extent() const;

    /// A constant: number, text, boolean, error or empty. Removes a formula.
    void set(int row, int column, CellValue value);
    void set_number(int row, int column, double value) { set(row, column, value); }
    void set_text(int row, int column, std::string text) { set(row, column, std::move(text)); }
    void set_bool(int row, int column, bool value) { set(row, column, value); }
    void clear(int row, int column) { set(row, column, std::monostate{}); }
    /// A formula (with or without "=") with the value it is cached as until evaluated.
    /// Refer to external workbook n (see Workbook::add_external_link) as "[n]Sheet!$C$5".
    void set_formula(int row, int column, std::string formula, CellValue cached);

    /// Column width in characters (workbooks made by Workbook::create only).
    void set_column_width(int column, double width);
    /// Bold font for a cell (workbooks made by Workbook::create only).
    void set_bold(int row, int column);
    /// A number format for a cell, in the spreadsheet's code ("0.000", "#,##0"); keeps its
    /// bold (workbooks made by Workbook::create only).
    void set_number_format(int row, int column, const std::string& code);

private:
    friend class Workbook;
    Worksheet(WorkbookData* data, std::size_t index) : data_(data), index_(index) {}
    WorkbookData* data_;
    std::size_t index_;
};

/// An external workbook the formulas refer to as "[index]Sheet!A1".
struct ExternalLink {
    int index = 0;
    /// The relationship target as stored: "../Catalogus_outline_edit.xlsx" (relative, as
    /// LibreOffice writes it) or "file:///C:/.../x.xlsx".
    std::string target;
    std::vector<std::string> sheet_names;
};

/// Finds the workbook an external link points to; nullptr when it cannot be found, which
/// leaves the cells that use the link at their cached values.
using LinkResolver = std::function<const Workbook*(const ExternalLink& link)>;

/// One cell of another workbook that a formula is about to read, for a LinkCheck.
struct LinkedRead {
    /// The workbook and sheet the reference points into, and the cell.
    const Workbook& book;
    const std::string& sheet;
    CellRef at;
    /// The sheet and cell of the formula, and the values of that sheet.
    const std::string& from_sheet;
    CellRef from;
    std::function<CellValue(int row, int column)> from_value;
};

/// Where a link reads instead of where it points, and the Dutch note telling the user so.
struct LinkRedirect {
    CellRef at;
    std::string note;
};

/// Looks at every single-cell read through a link before it is made: nothing reads where the
/// reference points; a redirect reads there instead and its note becomes a formula warning of
/// the formula's cell (each different note once per recalculation). It may throw to refuse
/// the link; the error passes out of update_links.
using LinkCheck = std::function<std::optional<LinkRedirect>(const LinkedRead& read)>;

struct LinkUpdateReport {
    std::size_t evaluated = 0;            ///< formula cells given a freshly computed value
    std::size_t kept = 0;                 ///< formula cells left at their cached value
    std::vector<std::string> unresolved;  ///< link targets no workbook was found for
    std::size_t work = 0;                 ///< cells read plus the area of the ranges summed
};

/// An Office Open XML workbook (.xlsx), read into memory whole. Saving writes the parts
/// that changed and carries every other part of the package over unchanged.
/// Not thread-safe: one owner at a time.
///
/// Writing a linked workbook from scratch:
///     auto wb = Workbook::create();
///     auto sheet = wb.add_sheet("Blad1");
///     const int cat = wb.add_external_link("../Catalogus_outline_edit.xlsx");
///     sheet.set_text(1, 1, "Variabele");
///     sheet.set_bold(1, 1);
///     sheet.set_formula(2, 3, "[" + std::to_string(cat) + "]Graafmachine!$C$5", 0.0);
///     wb.update_links(disk_link_resolver(folder / "Invul.xlsx"));  // fills both caches
///     wb.save(folder / "Invul.xlsx");
/// Texts set in cells go to the shared strings; a formula's text result is cached inline.
/// A formula that is one reference to an empty cell evaluates to 0, as in the spreadsheet
/// application: leave cells that must read as empty without a formula.
class Workbook final {
public:
    /// A new workbook without sheets.
    static Workbook create();
    /// FormatError for a file that is not a sound workbook, EncryptedError for a
    /// password-protected one that the password does not open.
    static Workbook open(const std::filesystem::path& file, const OpenOptions& options = {});
    static Workbook from_bytes(std::string_view bytes, const OpenOptions& options = {});

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    /// The name messages give it: its shown name or its file name; empty for one made here.
    const std::string& name() const;

    std::size_t sheet_count() const;
    /// By position, 0-based; MissingEntryError beyond the last.
    Worksheet sheet(std::size_t index) const;
    /// By name, compared without regard to case; MissingEntryError when absent.
    Worksheet sheet(std::string_view name) const;
    std::optional<Worksheet> find_sheet(std::string_view name) const;
    /// Appends a sheet (workbooks made by create only); ValueError for a bad or taken name.
    Worksheet add_sheet(const std::string& name);

    /// Adds an external link (workbooks made by create only) and returns its n for
    /// "[n]Sheet!A1". target is stored verbatim; a sibling file is "../<file name>".
    int add_external_link(const std::string& target, std::vector<std::string> sheet_names = {});
    std::vector<ExternalLink> external_links() const;

    /// Recalculates every formula in dependency order from the current values, references
    /// to other workbooks included: those through resolve (a link it finds no workbook for
    /// counts as a formula the engine cannot compute). Updates the cells' cached values and
    /// the external-link parts' cached values.
    /// A formula the engine cannot compute keeps its cached value and is listed in
    /// formula_warnings() (and on the diagnostic log); without a cached value it has no
    /// value (Cell::uncomputed, and so have the formulas that read it), and the warning says
    /// so. CircularReferenceError for a cycle,
    /// EvaluationLimitError when the formulas need more work than a sound workbook does.
    LinkUpdateReport update_links(const LinkResolver& resolve, const LinkCheck& check = nullptr);
    /// The same without updating links: a formula that refers to another workbook keeps its
    /// cached value, and the formulas that use it take that value.
    LinkUpdateReport recalculate();
    /// The cells of the last recalculation whose cached value stood in for a result.
    const std::vector<FormulaWarning>& formula_warnings() const;

    /// True for a workbook opened from an encrypted file or given a password: it is saved
    /// encrypted with that password, so that a protected workbook stays protected.
    bool is_protected() const;
    /// Saves from now on encrypted with password (spin_count: the work factor of the
    /// password hash), or unencrypted for nothing.
    void protect(std::optional<std::string> password, std::uint32_t spin_count = kDefaultSpinCount);

    /// The bytes of the file: the package, encrypted when the workbook is protected.
    std::string to_bytes() const;
    /// Saves atomically (temporary file, flushed, renamed over the target).
    void save(const std::filesystem::path& file) const;

private:
    Workbook();
    std::string package_bytes() const;
    std::unique_ptr<WorkbookData> data_;
};

/// A resolver that finds link targets on disk, relative to the file of the workbook that
/// holds the links (LibreOffice's "../x.xlsx" as well as "x.xlsx" and absolute file URLs;
/// file names without regard to case), and opens each at most once.
LinkResolver disk_link_resolver(const std::filesystem::path& workbook_file,
                                OpenOptions options = {});

/// Where a link target lies on disk, or nothing.
std::optional<std::filesystem::path> locate_link_target(const std::filesystem::path& workbook_file,
                                                        const std::string& target);

/// The file name part of a link target ("../Catalogus_outline_edit.xlsx" →
/// "Catalogus_outline_edit.xlsx"; also for "file:///C:\x\y.xlsx").
std::string link_target_file_name(const std::string& target);

}  // namespace slik::xlsx
