/*
 * Builds a fixed 10 by 14 parameter matrix for scoring tests. The two label functions name the
 * rows and columns, and fixture_matrix passes both along with a flat list of values laid out row
 * by row, so the three have to change together.
 */
#include "tests/support/scoring_fixture.hpp"

#include "common/value.hpp"

namespace slik::test {

std::vector<std::string> fixture_column_labels() {
    return {"graafmachine",
            "draadkraan",
            "snijkopzuiger",
            "tractor_pomp",
            "schuifboot",
            "leiding",
            "as",
            "schip",
            "doorgangsdepot",
            "storten_h",
            "kant_h",
            "oever_h",
            "dijkversterking_h",
            "weilanddepot_h"};
}

std::vector<std::string> fixture_row_labels() {
    return {"volume_vermindering",   "kosten_uitvoering",  "kosten_transport",
            "baten_toepassing",      "CO2_uitvoering",     "CO2_transport",
            "volume_toegevoegd",     "volume_hergebruikt", "Natuur flow en ontwikkelling",
            "hoogwaardig hergebruik"};
}

slik::scoring::ParameterMatrix fixture_matrix() {
    constexpr double N = slik::NaN;
    // Entry r * 14 + c belongs to row r and column c: entry 1 * 14 + 9 = 23 is 60,
    // kosten_uitvoering for storten_h. NaN marks a pair without a value, unlike the real zeros in
    // the volume_toegevoegd row. The empty comments at the line ends keep a formatter from joining
    // the rows.
    std::vector<double> v = {5, 4, N, 2, 3,   N,    N,    N,    N, 10, N,  20, 15, 30,   //
                             4, 5, 6, 7, 2,   N,    N,    N,    3, 60, 2,  25, 8,  1.5,  //
                             N, N, N, N, N,   0.2,  0.5,  0.3,  N, N,  N,  N,  N,  N,    //
                             N, N, N, N, N,   N,    N,    N,    N, N,  1,  40, 12, 0.5,  //
                             3, 4, 5, 6, 1.5, N,    N,    N,    2, 10, 1,  20, 4,  0.5,  //
                             N, N, N, N, N,   0.05, 0.15, 0.08, N, N,  N,  N,  N,  N,    //
                             N, N, N, N, N,   N,    N,    N,    N, 0,  0,  20, 10, 0,    //
                             N, N, N, N, N,   N,    N,    N,    N, 0,  60, 80, 90, 40,   //
                             2, 2, 3, 4, 1,   N,    N,    N,    5, 1,  6,  7,  6,  8,    //
                             N, N, N, N, N,   N,    N,    N,    4, 1,  5,  9,  8,  6};
    return slik::scoring::ParameterMatrix(fixture_row_labels(), fixture_column_labels(), v);
}

}  // namespace slik::test
