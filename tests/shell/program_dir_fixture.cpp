#include "tests/shell/program_dir_fixture.hpp"

#include "Local_scripts/Scripts/CE_tool_determine_score_january_20210118_V3.hpp"
#include "tests/scoring/netcdf_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace slik::test {

namespace fs = std::filesystem;

int closed_local_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

void make_program_dir(const fs::path& dir, const ProgramDirContents& contents) {
    const fs::path base = dir / "Local_scripts/Benchmarks";
    fs::create_directories(base);
    const int port = closed_local_port();
    write_file(dir / "settings.ini",
               contents.settings.empty()
                   ? "smtp_host = 127.0.0.1\nsmtp_port = " + std::to_string(port) +
                         "\nsmtp_user = tool@example.org\nmail_from = tool@example.org\n"
                         "mail_to = makers@example.org\nupdate_feed_url =\n"
                         "intro_video_url = https://example.org/intro\nconnect_timeout_s = 2\n"
                         "mail_timeout_s = 5\nmail_exchange_timeout_s = 2\n"
                   : contents.settings);
    if (contents.reference_file)
        write_file(base / "20210618_ref_scens.json",
                   R"([{"index": ["p1", "p2"], "columns": ["B", "storten", "kant"],)"
                   R"( "data": [[null, 1.5, 2], [null, 3, null]]}])");
    fs::copy_file(fixtures_dir() / "assessment" / "20210618_df_ketens.json",
                  base / "20210618_df_ketens.json", fs::copy_options::overwrite_existing);
    for (std::string_view name : scoring::BenchmarkSet::dataset_names) {
        const fs::path file = base / scoring::benchmark_file_name("20210618", name, true);
        if (name == "sum") {
            if (contents.benchmark_sum) write_sum_dataset(file, {});
        } else {
            write_dummy_dataset(file);
        }
    }
    if (contents.catalogue) write_file(dir / "Catalogus_outline.xlsx", "catalogue bytes");
}

}  // namespace slik::test
