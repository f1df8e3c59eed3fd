#pragma once

#include <string>

namespace slik::screens {

/// The whole process: start-up in its order (display scaling, toolkit settings, window,
/// working directory = program directory, diagnostic log, minimum window size), then the
/// application object, built and run under the crash handler. Returns the exit status of a
/// normal end; a failure that ends the run is raised to the caller after the crash handler.
/// Of the command line only a saved assessment to open is read.
int run_slikwijzer(int argc, char** argv);

/// main() of Slikwijzer: "--version" or "--help" alone prints and ends without a display, one
/// other argument that is no option is a saved assessment opened at the start (others are
/// not read); otherwise run_slikwijzer, and a
/// failure that ends the run written to standard
/// error with its trace, ending the process with status 1.
int slikwijzer_main(int argc, char** argv);

/// The text of Slikwijzer --help (also its manual page).
std::string slikwijzer_usage_text();

}  // namespace slik::screens
