#pragma once

// The chain evaluation and the sediment emission model, and the entry that evaluates one chain.

#include "scoring/chain_table.hpp"
#include "scoring/parameter_matrix.hpp"
#include "common/value.hpp"

#include <optional>
#include <string>
#include <vector>

namespace slik::scoring {

/// Year-by-year decay of a placed sediment layer's organic matter. Columns as named; every
/// value from p_OM on is cumulative since placement.
struct DecayTable {
    std::vector<double> t_placement, age, k, OC_t, d_OC_t, p_OM, C_em, CO2_aeroob, CO2_anaeroob,
        CO2_eq_CH4_anaeroob, CO2_eq_total, CO2_eq_total_m3;
    std::string toepassing;

    std::size_t size() const { return t_placement.size(); }
};

/// Runs the decay model: 21 years without a prior table, 19 continuing from a prior
/// table's state after its two years.
DecayTable calc_emissions_from_sed(double age, double d_layer_toepassing, std::string toepassing,
                                   double OC_p, double density, const DecayTable* df_in = nullptr);

/// One evaluation of one chain. Its working factors are set while costs_benefits walks the
/// rows and read by emissions, so the operations run in the order they are declared.
class CE_project {
public:
    CE_project(double transport1_dis, double transport2_dis, double vol_reuse,
               const ParameterMatrix& pars, double age, double OC_p, double dens_sed,
               double dlayer_sed, double d_layer_dike, bool em_from_sed,
               bool physical_contamination);

    ChainTable& costs_benefits(ChainTable& df);
    ChainTable& emissions(ChainTable& df);
    ChainTable& volumes(ChainTable& df);
    ChainTable& natuur_sys(ChainTable& df);
    ChainTable& calc_sum(ChainTable& df);

    double transport1_dis, transport2_dis, vol_reuse, physical_con;
    const ParameterMatrix& pars;
    bool em_from_sed;
    double d_layer_toepassing, d_layer_dike, OC_p, age, dens_sed;
    std::optional<DecayTable> df_sed;
    std::string toepassing;
    double par_vol_de_bagger = 1.0;
    double par_vol_de_toepassing = 1.0;
    double par_vol_de_storten = 1.0;
    double track_factor = NaN;
};

/// The layer-thickness range of an application key. MissingEntryError outside the five.
struct LayerRange {
    double minimum, maximum;
};
LayerRange layer_range(const std::string& application);

/// Evaluates one chain into its "sum" row. d_layer is the application's layer thickness as
/// the workbook holds it: a number, empty (NaN) or, wrongly, a text (TypeError). The table
/// is written in place; its stappen column must be filled by the caller.
ChainRow calc_keten_vals(double dis1_var, double dis2_var, double volume_her,
                         const ParameterMatrix& pars, double age, double OC_p, double bulk_density,
                         const Value& d_layer, ChainTable& df_keten, bool emissions_from_sed,
                         bool physical_contamination);

}  // namespace slik::scoring
