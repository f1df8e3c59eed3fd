#pragma once

// A linked value follows its parameter. Every value of the variables workbook is a link to
// column B of a catalogue sheet, with the parameter's name in column A beside it on both
// sides. When a user inserts or deletes a row in the catalogue alone, the links would read
// the neighbouring parameter; the spreadsheet application only adjusts them when both
// workbooks are open. This check looks for the parameter by its name instead.

#include "catalogue/xlsx/workbook.hpp"

namespace slik::catalogue {

/// The check for the variables workbook's links: the name in column A of the linking row
/// must be the name in column A beside the linked cell (ignoring case and surrounding
/// spaces). When it is not, the parameter is looked up by that name in column A of the
/// linked sheet and read from its row, with a Dutch note; TypeError in Dutch naming the
/// parameter, the sheet and the cell when no row or more than one row names it, or when the
/// parameter's cell is empty (a link would read it as 0). Reads for a
/// row of the variables workbook without a name in column A, and reads from a sheet whose
/// column A names nothing at all, pass unchecked: there is no name to follow.
xlsx::LinkCheck parameter_link_check();

}  // namespace slik::catalogue
