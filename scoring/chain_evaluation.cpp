/*
 * Evaluates one processing chain: costs and benefits, emissions, volumes and nature score per
 * stage, and their totals. calc_keten_vals() resets the table, limits the layer thickness and runs
 * the CE_project methods on it in a fixed order. That order matters, because costs_benefits()
 * leaves the application key, the volume factors and the track factor in the object for later
 * methods. Emissions combine looked-up CO2 values with a yearly decay model of the sediment's
 * organic matter, whose depot table can be continued for a dike.
 */
#include "scoring/chain_evaluation.hpp"

#include "common/diagnostic_log.hpp"
#include "common/errors.hpp"

#include <array>
#include <cmath>

namespace slik::scoring {

namespace decay {
// a and b shape the decay rate k = a * age^-b, so at age 1 the rate is 0.21 and it falls as the
// sediment ages.
constexpr double a = 0.21;
constexpr double b = 0.96;
constexpr double kgC_kgOM = 0.48273;
constexpr double molCH4_molC_anaeroob = 0.5;
constexpr double CO2_eq_CH4 = 25.0;
constexpr double delay_anaeroob = 0.25;
constexpr double decrease_GHG_consol = 8.5;
constexpr double d_layer_aeroob = 0.1;
// Mass of gas per mass of carbon, from the molar masses 44 and 16 over 12.
constexpr double CO2_per_C = 44.0 / 12.0;
constexpr double CH4_per_C = 16.0 / 12.0;
}  // namespace decay

// Tabulates decay and emissions year by year. A fresh table has 21 rows, for years 0 to 20. With
// df_in it continues from that table's year 2, starting with the organic matter left there and an
// age two years higher, and has 19 rows, so that its last row, 18, again stands for year 20.
DecayTable calc_emissions_from_sed(double age, double d_layer_toepassing, std::string toepassing,
                                   double OC_p, double density, const DecayTable* df_in) {
    using namespace decay;
    // Share of the layer below the aerobic top 0.1: a thickness of 0.5 gives 0.8, and a thickness
    // of 0.1 gives 0.
    const double p_an = 1.0 - d_layer_aeroob / d_layer_toepassing;
    const int prior_years = df_in ? 2 : 0;
    const double OC0 = df_in ? df_in->OC_t.at(2) : OC_p;
    const std::size_t n = static_cast<std::size_t>(21 - prior_years);

    DecayTable t;
    t.toepassing = std::move(toepassing);
    for (auto* column :
         {&t.t_placement, &t.age, &t.k, &t.OC_t, &t.d_OC_t, &t.p_OM, &t.C_em, &t.CO2_aeroob,
          &t.CO2_anaeroob, &t.CO2_eq_CH4_anaeroob, &t.CO2_eq_total, &t.CO2_eq_total_m3})
        column->resize(n);

    for (std::size_t i = 0; i < n; ++i) {
        t.t_placement[i] = static_cast<double>(i);
        // The resulting age must be positive, since a negative power of zero is infinite.
        t.age[i] = t.t_placement[i] + age + prior_years;
        t.k[i] = a * std::pow(t.age[i], -b);
    }
    // Row 0 has to be seeded before the loop, as each later row steps from the one before it.
    // Starting with 10 at age 1, k is 0.21 and the change -2.1, so the next row holds 7.9 and a
    // loss of 2.1.
    t.OC_t[0] = OC0;
    t.d_OC_t[0] = -t.k[0] * OC0;
    t.p_OM[0] = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        t.OC_t[i] = t.OC_t[i - 1] + t.d_OC_t[i - 1];
        t.d_OC_t[i] = -t.k[i] * t.OC_t[i];
        // The losses accumulate from row 0 of this table, so a continued table leaves out what
        // decayed before it began.
        t.p_OM[i] = t.p_OM[i - 1] + (t.OC_t[i - 1] - t.OC_t[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The emitted carbon is split over three paths. For C_em 12 and p_an 0.8 the aerobic CO2
        // is 8.8, the anaerobic CO2 17.6 and the methane, delayed and in CO2 equivalents, 40;
        // their sum 66.4 divided by 8.5 gives about 7.81.
        t.C_em[i] = t.p_OM[i] * 1000.0 * kgC_kgOM;
        t.CO2_aeroob[i] = t.C_em[i] * CO2_per_C * (1.0 - p_an);
        t.CO2_anaeroob[i] = t.C_em[i] * CO2_per_C * p_an * (1.0 - molCH4_molC_anaeroob);
        t.CO2_eq_CH4_anaeroob[i] =
            t.C_em[i] * CH4_per_C * p_an * molCH4_molC_anaeroob * delay_anaeroob * CO2_eq_CH4;
        t.CO2_eq_total[i] =
            (t.CO2_aeroob[i] + t.CO2_anaeroob[i] + t.CO2_eq_CH4_anaeroob[i]) / decrease_GHG_consol;
        t.CO2_eq_total_m3[i] = t.CO2_eq_total[i] * density / 1000.0;
    }
    return t;
}

namespace {

// These two dredging methods also bring in the "schuifboot" parameters, which are added to their
// volume reduction, cost and CO2 alike.
bool has_push_boat(const StepKey& key) {
    return key && (*key == "graafmachine" || *key == "draadkraan");
}

double nan_as_zero(double x) { return std::isnan(x) ? 0.0 : x; }

const std::string& key_text(const StepKey& key) {
    if (!key) throw TypeError("a chain stage without a step key cannot be evaluated");
    return *key;
}

// Multiplies the distance of the first transport only; the second transport uses a fixed 2. A key
// that is not listed throws, so a new transport method needs its factor here.
double track_factor_of(const std::string& transport) {
    if (transport == "leiding") return 1.0;
    if (transport == "as" || transport == "schip") return 2.0;
    throw MissingEntryError("no track factor for the first transport \"" + transport + "\"");
}

}  // namespace

CE_project::CE_project(double transport1_dis, double transport2_dis, double vol_reuse,
                       const ParameterMatrix& pars, double age, double OC_p, double dens_sed,
                       double dlayer_sed, double d_layer_dike, bool em_from_sed,
                       bool physical_contamination)
    : transport1_dis(transport1_dis),
      transport2_dis(transport2_dis),
      vol_reuse(vol_reuse),
      physical_con(physical_contamination ? 1.03 : 1.0),
      pars(pars),
      em_from_sed(em_from_sed),
      d_layer_toepassing(dlayer_sed),
      d_layer_dike(d_layer_dike),
      OC_p(OC_p),
      age(age),
      dens_sed(dens_sed) {}

// Must run before emissions() and volumes(), which read the toepassing member set here;
// emissions() also uses the volume factors and track_factor. Costs are booked as negative amounts
// and benefits as positive ones.
ChainTable& CE_project::costs_benefits(ChainTable& df) {
    toepassing = key_text(df[Stage::toepassing].stappen);
    par_vol_de_toepassing = 1.0;

    auto& dredge = df[Stage::baggeren];
    if (dredge.stappen) {
        double v = pars.first_match("volume_vermindering", dredge.stappen);
        if (has_push_boat(dredge.stappen))
            v += pars.first_match("volume_vermindering", "schuifboot");
        // A reduction of 10 percent leaves 0.9 of the volume, or 0.927 with the 1.03 for physical
        // contamination. Later stages scale with this factor.
        par_vol_de_bagger = std::isnan(v) ? 1.0 : (1.0 - v / 100.0) * physical_con;
    }
    double dredge_cost = -pars.sole_match("kosten_uitvoering", dredge.stappen);
    if (has_push_boat(dredge.stappen))
        dredge_cost -= pars.sole_match("kosten_uitvoering", "schuifboot");
    dredge.kosten_baten = dredge_cost;

    if (auto& t1 = df[Stage::transport1]; t1.stappen) {
        track_factor = track_factor_of(*t1.stappen);
        t1.kosten_baten = -pars.sole_match("kosten_transport", t1.stappen) * transport1_dis *
                          track_factor * par_vol_de_bagger;
    }
    if (auto& depot = df[Stage::tussenstation]; depot.stappen) {
        depot.kosten_baten =
            -pars.sole_match("kosten_uitvoering", depot.stappen) * par_vol_de_bagger;
        // The reduction is looked up under the application's key, not the depot's, and only chains
        // with a depot get it; others keep the 1.0 set at the start. It has to be known before the
        // second transport and the application are priced.
        const double v = pars.first_match("volume_vermindering", toepassing);
        par_vol_de_toepassing = std::isnan(v) ? 1.0 : 1.0 - v / 100.0;
    }
    if (auto& t2 = df[Stage::transport2]; t2.stappen) {
        t2.kosten_baten = -pars.sole_match("kosten_transport", t2.stappen) * transport2_dis * 2.0 *
                          par_vol_de_bagger * par_vol_de_toepassing;
    }
    auto& app = df[Stage::toepassing];
    const double c = pars.mean_of_matches("kosten_uitvoering", toepassing);
    const double b = pars.mean_of_matches("baten_toepassing", toepassing);
    // A missing cost or benefit counts as zero, so an application with only a cost of 8 gives -8
    // rather than NaN.
    const double s = nan_as_zero(b) - nan_as_zero(c);
    if (toepassing == "storten") {
        par_vol_de_storten = 1.0 - pars.cell("volume_vermindering", "storten_h") / 100.0;
        app.kosten_baten = s * par_vol_de_bagger * par_vol_de_storten;
    } else {
        app.kosten_baten = s * par_vol_de_bagger * par_vol_de_toepassing;
    }
    return df;
}

// Relies on the zero that calc_keten_vals() puts in each present stage, because several amounts
// are added to it and a missing CO2 value leaves it as it is.
ChainTable& CE_project::emissions(ChainTable& df) {
    auto& dredge = df[Stage::baggeren];
    const double e_dredge = pars.mean_of_matches("CO2_uitvoering", dredge.stappen);
    if (!std::isnan(e_dredge)) dredge.emissies = e_dredge;
    if (has_push_boat(dredge.stappen))
        dredge.emissies += pars.mean_of_matches("CO2_uitvoering", "schuifboot");

    if (auto& t1 = df[Stage::transport1]; t1.stappen) {
        const double e = pars.mean_of_matches("CO2_transport", t1.stappen);
        t1.emissies = e * transport1_dis * track_factor * par_vol_de_bagger;
    }
    if (auto& depot = df[Stage::tussenstation]; depot.stappen) {
        double value = NaN;
        if (em_from_sed) {
            df_sed = calc_emissions_from_sed(age, d_layer_toepassing, toepassing, OC_p, dens_sed);
            // Row 2 is the emission after two years in the depot. The table stays in df_sed so
            // that a dike can continue from it.
            value = df_sed->CO2_eq_total_m3[2];
        }
        depot.emissies = nan_as_zero(value);
    }
    if (auto& t2 = df[Stage::transport2]; t2.stappen) {
        const double e = pars.mean_of_matches("CO2_transport", t2.stappen);
        t2.emissies = e * transport2_dis * 2.0 * par_vol_de_bagger * par_vol_de_toepassing;
    }
    if (auto& app = df[Stage::toepassing]; app.stappen) {
        const double e = pars.mean_of_matches("CO2_uitvoering", toepassing);
        if (!std::isnan(e))
            app.emissies = e * par_vol_de_bagger *
                           (toepassing == "storten" ? par_vol_de_storten : par_vol_de_toepassing);
        if (toepassing != "oever") {
            double value = NaN;
            // A dike is calculated with its own layer thickness. After a depot the decay goes on
            // from df_sed, and row 18 is the last of that continued table, year 20 counted from
            // the start in the depot.
            if (em_from_sed && toepassing == "dijk") {
                d_layer_toepassing = d_layer_dike;
                const DecayTable dike = calc_emissions_from_sed(
                    age, d_layer_dike, "dijk", OC_p, dens_sed, df_sed ? &*df_sed : nullptr);
                value = dike.CO2_eq_total_m3[18];
            } else if (em_from_sed) {
                // Other applications start a fresh table, even after a depot, and take its last
                // row, year 20.
                value = calc_emissions_from_sed(age, d_layer_toepassing, toepassing, OC_p, dens_sed)
                            .CO2_eq_total_m3[20];
            }
            app.emissies += nan_as_zero(value);
        }
    }
    return df;
}

// Gives the geometric mean of the volume changes that are known, as a fraction. For an application
// with 50 percent reuse and 20 percent added volume the product is 1.5 * 0.8 = 1.2, its square
// root about 1.095 and the result 0.095. Stages before the application have no such figures and
// get 0.
ChainTable& CE_project::volumes(ChainTable& df) {
    for (std::size_t i = 0; i < stage_count; ++i) {
        auto& row = df.rows[i];
        if (!row.stappen) continue;
        double her = NaN;
        double in = NaN;
        if (static_cast<Stage>(i) == Stage::toepassing) {
            her = toepassing == "storten" ? 0.0 : vol_reuse;
            in = -pars.first_match("volume_toegevoegd", toepassing);
        }
        if (vol_reuse == 0.0) in = 0.0;
        double product = 1.0;
        int n = 0;
        for (double x : {in, her})
            if (!std::isnan(x)) {
                product *= 1.0 + x / 100.0;
                ++n;
            }
        // Without any known change the exponent would divide by zero, so that case goes through
        // NaN and ends as 0.
        const double value = n > 0 ? std::pow(product, 1.0 / n) - 1.0 : NaN;
        row.volumes = nan_as_zero(value);
    }
    return df;
}

ChainTable& CE_project::natuur_sys(ChainTable& df) {
    for (auto& row : df.rows) {
        if (!row.stappen) continue;
        const double n = pars.mean_of_matches("Natuur flow en ontwikkelling", row.stappen);
        const double h = pars.mean_of_matches("hoogwaardig hergebruik", row.stappen);
        row.natuur_sys = nanmean(std::array{n, h});
    }
    return df;
}

ChainTable& CE_project::calc_sum(ChainTable& df) {
    ChainRow sum;
    std::array<double, stage_count> k{}, e{}, v{}, n{};
    // Absent stages hold NaN and are skipped, so the nature score is averaged over the stages that
    // have one, while the other three aspects are added up.
    for (std::size_t i = 0; i < stage_count; ++i) {
        k[i] = df.rows[i].kosten_baten;
        e[i] = df.rows[i].emissies;
        v[i] = df.rows[i].volumes;
        n[i] = df.rows[i].natuur_sys;
    }
    sum.kosten_baten = nansum(k);
    sum.emissies = nansum(e);
    sum.volumes = nansum(v);
    sum.natuur_sys = nanmean(n);
    df.sum = sum;
    return df;
}

LayerRange layer_range(const std::string& application) {
    if (application == "kant") return {0.1, 0.3};
    if (application == "storten") return {0.25, 1.0};
    if (application == "oever") return {0.5, 2.0};
    if (application == "dijk") return {0.5, 2.0};
    if (application == "weiland") return {0.2, 1.0};
    throw MissingEntryError("no layer thickness range for the application \"" + application + "\"");
}

namespace {

double clamped_thickness(const Value& d_layer, const LayerRange& range) {
    if (is_text(d_layer))
        throw TypeError("layer thickness \"" + text_of(d_layer) + "\" is text, not a number");
    // An empty value becomes NaN, fails both comparisons and is returned as NaN. A number is
    // limited to the range: 1.5 for "weiland" becomes 1.0, with a warning in the log.
    const double d = is_number(d_layer) ? number_of(d_layer) : NaN;
    if (d > range.maximum) {
        diagnostic_log().warn("Provided d_layer is larger than maximum of database");
        return range.maximum;
    }
    if (d < range.minimum) {
        diagnostic_log().warn("Provided d_layer is lower than minimum of database");
        return range.minimum;
    }
    return d;
}

}  // namespace

ChainRow calc_keten_vals(double dis1_var, double dis2_var, double volume_her,
                         const ParameterMatrix& pars, double age, double OC_p, double bulk_density,
                         const Value& d_layer, ChainTable& df_keten, bool emissions_from_sed,
                         bool physical_contamination) {
    for (auto& row : df_keten.rows) {
        // Earlier results in the table are overwritten. Zero marks a stage that takes part and NaN
        // one that does not, a difference calc_sum() depends on.
        const double start = row.stappen ? 0.0 : NaN;
        row.kosten_baten = row.emissies = row.volumes = row.natuur_sys = start;
    }
    const auto& application = df_keten[Stage::toepassing].stappen;
    if (!application) throw MissingEntryError("the chain has no application stage");
    const LayerRange range = layer_range(*application);
    const double thickness = clamped_thickness(d_layer, range);

    CE_project project(dis1_var, dis2_var, volume_her, pars, age, OC_p, bulk_density, thickness,
                       layer_range("dijk").maximum, emissions_from_sed, physical_contamination);
    // costs_benefits() has to come first because of the factors it stores, and calc_sum() last
    // because it reads all four columns and fills the sum returned below.
    project.costs_benefits(df_keten);
    project.emissions(df_keten);
    project.volumes(df_keten);
    project.natuur_sys(df_keten);
    project.calc_sum(df_keten);
    return *df_keten.sum;
}

}  // namespace slik::scoring
