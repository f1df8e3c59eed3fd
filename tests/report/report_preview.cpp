// Not a test: writes the report of a batch from a copy of a real program directory, with
// the workbooks read as the program reads them. Usage:
//   report_preview <program dir> <output.pdf> [typical|polluted]

#include "screens/report/report_pdf.hpp"
#include "session/refresh_controller.hpp"
#include "tests/support/batches.hpp"
#include "tests/support/live_refresh.hpp"
#include "tests/support/temp_dir.hpp"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using namespace slik;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: report_preview <program dir> <output.pdf> [typical|polluted]\n");
        return 2;
    }
    const bool polluted = argc >= 4 && std::strcmp(argv[3], "polluted") == 0;
    test::TempDir temp;
    const fs::path dir = temp.path() / "app";
    fs::copy(argv[1], dir, fs::copy_options::recursive);
    test::make_catalogue_working_copy(dir);

    test::LiveRefresh live(dir, polluted ? test::polluted_batch() : test::typical_batch());
    session::ReportInputs in;
    in.settings.sort_status = polluted ? "Kosten aflopend" : "Beste resultaten";
    const auto outcome = live.refresh->refresh({in.settings.asp_weights, true});
    if (outcome.failure != session::RefreshFailure::none) {
        std::fprintf(stderr, "refresh failed: %s\n", outcome.message.c_str());
        return 1;
    }
    in.refresh = live.refresh.get();
    in.catalogue = &live.catalogue;
    in.outline = report::questionnaire_outline();
    in.mail_to = live.data.settings.mail_to;
    report::write_report_pdf(session::build_assessment_report(in), dir, argv[2]);
    return 0;
}
