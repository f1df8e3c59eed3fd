/*
 * Passes the process arguments to slikwijzer_main and returns its exit code.
 */
#include "screens/shell/process_startup.hpp"

int main(int argc, char* argv[]) { return slik::screens::slikwijzer_main(argc, argv); }
