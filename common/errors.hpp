#pragma once

#include <stdexcept>
#include <string>

namespace slik {

// The three failure kinds every subsystem raises and passes on unchanged. The results page
// tells a missing answer (ValueError) from a wrongly filled catalogue (TypeError); the rest
// reaches the crash handler.

/// A missing or unreadable answer, or a lookup with no or several matches.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A value of the wrong kind, such as text in a numeric workbook cell.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// An absent row, column, key or file.
class MissingEntryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace slik
