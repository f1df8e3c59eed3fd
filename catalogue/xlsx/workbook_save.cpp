/*
 * Turns the workbook in memory into the bytes of an .xlsx file, along one of two paths. A workbook
 * made here gets its whole package built anew, while an opened one has its changed parts put into
 * a copy of the package it came with. In a new package the content types and the workbook's
 * relationships grow as sheets and links are walked, so they are stored after those walks. Both
 * paths end in Package::serialize, and save passes the result, encrypted if protected, to an
 * atomic write.
 */
#include "catalogue/xlsx/workbook_data.hpp"

#include "catalogue/xlsx/formula.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace slik::xlsx {

using namespace detail;

// ---- Saving -----------------------------------------------------------------------------

namespace {

// The type is just the last segment: "worksheet" becomes ns::rel + "/worksheet". An internal
// target is relative to the folder of the part that owns the relationships, so
// "worksheets/sheet1.xml" in the workbook's set means xl/worksheets/sheet1.xml.
void add_relationship(pugi::xml_node root, const std::string& id, const std::string& type,
                      const std::string& target, bool external = false) {
    pugi::xml_node r = root.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = (std::string(ns::rel) + "/" + type).c_str();
    r.append_attribute("Target") = target.c_str();
    if (external) r.append_attribute("TargetMode") = "External";
}

// The styles part of a workbook made here: two fonts (plain, bold) and one cell format per
// style in use, custom number formats numbered from 164 as the spreadsheet applications do.
std::string styles_xml(const WorkbookData& wb) {
    auto doc = new_document("styleSheet", ns::main);
    pugi::xml_node root = doc->document_element();
    std::vector<std::string> codes;
    // Each distinct code is kept once, in order of first use, because its position becomes its id.
    // The styles ("", plain), ("", bold), ("0.000", plain), ("0.000", bold), ("#,##0", plain) give
    // the codes "0.000" and "#,##0", with ids 164 and 165.
    for (const auto& [format, bold] : wb.cell_styles)
        if (!format.empty() && std::find(codes.begin(), codes.end(), format) == codes.end())
            codes.push_back(format);
    if (!codes.empty()) {
        pugi::xml_node formats = root.append_child("numFmts");
        formats.append_attribute("count") = static_cast<unsigned long long>(codes.size());
        for (std::size_t i = 0; i < codes.size(); ++i) {
            pugi::xml_node f = formats.append_child("numFmt");
            f.append_attribute("numFmtId") = static_cast<unsigned long long>(164 + i);
            f.append_attribute("formatCode") = codes[i].c_str();
        }
    }
    pugi::xml_node fonts = root.append_child("fonts");
    fonts.append_attribute("count") = 2;
    // This order fixes the font ids used further down: 0 is plain, 1 is bold.
    for (const bool bold : {false, true}) {
        pugi::xml_node font = fonts.append_child("font");
        if (bold) font.append_child("b");
        font.append_child("sz").append_attribute("val") = 11;
        font.append_child("name").append_attribute("val") = "Calibri";
        font.append_child("family").append_attribute("val") = 2;
    }
    // Spreadsheet applications reserve the first two fills for none and gray125, so both are
    // written although the cell formats use only fill 0.
    pugi::xml_node fills = root.append_child("fills");
    fills.append_attribute("count") = 2;
    for (const char* pattern : {"none", "gray125"})
        fills.append_child("fill").append_child("patternFill").append_attribute("patternType") =
            pattern;
    pugi::xml_node borders = root.append_child("borders");
    borders.append_attribute("count") = 1;
    pugi::xml_node border = borders.append_child("border");
    for (const char* side : {"left", "right", "top", "bottom", "diagonal"})
        border.append_child(side);
    pugi::xml_node style_xfs = root.append_child("cellStyleXfs");
    style_xfs.append_attribute("count") = 1;
    pugi::xml_node base = style_xfs.append_child("xf");
    for (const char* a : {"numFmtId", "fontId", "fillId", "borderId"}) base.append_attribute(a) = 0;
    pugi::xml_node xfs = root.append_child("cellXfs");
    xfs.append_attribute("count") = static_cast<unsigned long long>(wb.cell_styles.size());
    // A cell names its format by position, so the entries must follow cell_styles exactly. In the
    // example above, style 4 gets numFmtId 165 and fontId 0. An empty format is not in codes and
    // takes the built-in id 0 instead of a search position.
    for (const auto& [format, bold] : wb.cell_styles) {
        pugi::xml_node xf = xfs.append_child("xf");
        const auto code = std::find(codes.begin(), codes.end(), format);
        xf.append_attribute("numFmtId") =
            format.empty() ? 0ULL : static_cast<unsigned long long>(164 + (code - codes.begin()));
        xf.append_attribute("fontId") = bold ? 1 : 0;
        xf.append_attribute("fillId") = 0;
        xf.append_attribute("borderId") = 0;
        xf.append_attribute("xfId") = 0;
        if (!format.empty()) xf.append_attribute("applyNumberFormat") = 1;
        if (bold) xf.append_attribute("applyFont") = 1;
    }
    pugi::xml_node cell_styles = root.append_child("cellStyles");
    cell_styles.append_attribute("count") = 1;
    pugi::xml_node normal = cell_styles.append_child("cellStyle");
    normal.append_attribute("name") = "Normal";
    normal.append_attribute("xfId") = 0;
    normal.append_attribute("builtinId") = 0;
    return serialize_xml(*doc);
}

// Column widths live outside the sheet's DOM and are merged in here, on a copy, so that saving
// leaves the document in memory as it was.
std::string sheet_xml_with_columns(const SheetData& s) {
    if (s.column_widths.empty()) return serialize_xml(*s.doc);
    pugi::xml_document copy;
    copy.reset(*s.doc);
    pugi::xml_node root = copy.document_element();
    while (pugi::xml_node old = child(root, "cols")) root.remove_child(old);
    // The schema wants cols before sheetData. The map is sorted by column, so the entries come out
    // ascending, each covering a single column.
    pugi::xml_node cols = root.insert_child_before("cols", child(root, "sheetData"));
    for (const auto& [column, width] : s.column_widths) {
        pugi::xml_node c = cols.append_child("col");
        c.append_attribute("min") = column;
        c.append_attribute("max") = column;
        c.append_attribute("width") = format_number(width).c_str();
        c.append_attribute("customWidth") = "1";
    }
    return serialize_xml(copy);
}

// Expects wb.package to be empty and fills it. It also assigns the part names of sheets and links
// and extends the links' sheet_names. An exception midway leaves the package half built, which
// package_bytes undoes.
void build_created_package(WorkbookData& wb) {
    Package& p = wb.package;
    auto types = new_document("Types", ns::ct);
    pugi::xml_node troot = types->document_element();
    auto def = [&](const char* ext, const char* type) {
        pugi::xml_node d = troot.append_child("Default");
        d.append_attribute("Extension") = ext;
        d.append_attribute("ContentType") = type;
    };
    // Part names carry a leading slash in the content types but not in Package.
    auto over = [&](const std::string& part, const char* type) {
        pugi::xml_node o = troot.append_child("Override");
        o.append_attribute("PartName") = ("/" + part).c_str();
        o.append_attribute("ContentType") = type;
    };
    def("rels", "application/vnd.openxmlformats-package.relationships+xml");
    def("xml", "application/xml");
    over("xl/workbook.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
    over("xl/styles.xml", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
    over("xl/sharedStrings.xml",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml");

    auto root_rels = new_document("Relationships", ns::pkg_rel);
    add_relationship(root_rels->document_element(), "rId1", "officeDocument", "xl/workbook.xml");

    auto workbook = new_document("workbook", ns::main);
    pugi::xml_node wroot = workbook->document_element();
    wroot.append_attribute("xmlns:r") = ns::rel;
    wroot.append_child("bookViews").append_child("workbookView").append_attribute("activeTab") = 0;
    pugi::xml_node sheets = wroot.append_child("sheets");
    auto wb_rels = new_document("Relationships", ns::pkg_rel);
    pugi::xml_node rroot = wb_rels->document_element();
    // One counter serves sheets, links, styles and shared strings, because ids must be unique
    // within the workbook's relationships. Two sheets and one link take rId1 to rId3, then styles
    // gets rId4 and the shared strings rId5.
    int rid = 0;
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        SheetData& s = *wb.sheets[i];
        // This name and the relationship target below spell the same path, once from the package
        // root and once from xl/, so they must change together.
        s.part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        const std::string id = "rId" + std::to_string(++rid);
        pugi::xml_node sh = sheets.append_child("sheet");
        sh.append_attribute("name") = s.name.c_str();
        sh.append_attribute("sheetId") = static_cast<unsigned long long>(i + 1);
        sh.append_attribute("r:id") = id.c_str();
        add_relationship(rroot, id, "worksheet",
                         "worksheets/sheet" + std::to_string(i + 1) + ".xml");
        over(s.part, "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
        p.put(s.part, sheet_xml_with_columns(s));
    }
    if (!wb.links.empty()) {
        // Every sheet a formula names in a linked workbook must be listed in its link part.
        std::vector<std::set<std::string>> listed(wb.links.size());
        // Names are compared in lower case, so a formula that says "graafmachine" adds no second
        // entry beside a listed "Graafmachine".
        for (std::size_t i = 0; i < wb.links.size(); ++i)
            for (const auto& n : wb.links[i].link.sheet_names) listed[i].insert(ascii_lower(n));
        for (const auto& s : wb.sheets)
            for (const auto& [key, entry] : s->cells) {
                if (!entry.cell.formula) continue;
                // A formula the parser does not support contributes no sheet names but does not
                // stop the save; other exceptions pass on to the caller.
                try {
                    for (const Reference& r : Formula::parse(*entry.cell.formula).references()) {
                        // Link numbers count from 1 and positions in links from 0:
                        // "[2]Graafmachine!$C$5" adds its sheet to links[1]. A number outside the
                        // list, or a reference without a sheet, has nothing to add.
                        if (r.link < 1 || r.link > static_cast<int>(wb.links.size()) || !r.sheet)
                            continue;
                        const auto i = static_cast<std::size_t>(r.link - 1);
                        if (listed[i].insert(ascii_lower(*r.sheet)).second)
                            wb.links[i].link.sheet_names.push_back(*r.sheet);
                    }
                } catch (const UnsupportedFormula&) {
                }
            }
        pugi::xml_node refs = wroot.append_child("externalReferences");
        // This must follow the scan of the formulas, since write_sheet_data_set lists the
        // sheet_names gathered there. Readers take "[n]" as the nth externalReference, so links
        // has to stay in index order.
        for (LinkData& l : wb.links) {
            const std::string n = std::to_string(l.link.index);
            l.part = "xl/externalLinks/externalLink" + n + ".xml";
            const std::string id = "rId" + std::to_string(++rid);
            refs.append_child("externalReference").append_attribute("r:id") = id.c_str();
            add_relationship(rroot, id, "externalLink", "externalLinks/externalLink" + n + ".xml");
            over(l.part,
                 "application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml");
            write_sheet_data_set(child(l.doc->document_element(), "externalBook"), l.link, nullptr);
            p.put(l.part, serialize_xml(*l.doc));
            auto link_rels = new_document("Relationships", ns::pkg_rel);
            add_relationship(link_rels->document_element(), "rId1", "externalLinkPath",
                             l.link.target, true);
            p.put(rels_of(l.part), serialize_xml(*link_rels));
        }
    }
    // The schema fixes the order of the workbook's children: sheets, externalReferences, calcPr.
    wroot.append_child("calcPr").append_attribute("calcId") = 191029;
    add_relationship(rroot, "rId" + std::to_string(++rid), "styles", "styles.xml");
    add_relationship(rroot, "rId" + std::to_string(++rid), "sharedStrings", "sharedStrings.xml");

    auto sst = new_document("sst", ns::main);
    pugi::xml_node sroot = sst->document_element();
    sroot.append_attribute("count") = static_cast<unsigned long long>(wb.strings.size());
    sroot.append_attribute("uniqueCount") = static_cast<unsigned long long>(wb.strings.size());
    // Cells refer to a shared string by its position, so the order of wb.strings must be kept.
    // Without xml:space a reader may drop leading or trailing spaces.
    for (const auto& s : wb.strings) {
        pugi::xml_node t = sroot.append_child("si").append_child("t");
        t.append_attribute("xml:space") = "preserve";
        t.text() = encode_escapes(s).c_str();
    }

    p.put("[Content_Types].xml", serialize_xml(*types));
    p.put("_rels/.rels", serialize_xml(*root_rels));
    p.put("xl/workbook.xml", serialize_xml(*workbook));
    p.put("xl/_rels/workbook.xml.rels", serialize_xml(*wb_rels));
    p.put("xl/styles.xml", styles_xml(wb));
    p.put("xl/sharedStrings.xml", serialize_xml(*sst));
}

// A workbook that had no shared strings part gets one, with its relationship and type.
void add_shared_strings_part(WorkbookData& wb, Package& p) {
    wb.sst_part = folder_of(wb.workbook_part) + "sharedStrings.xml";
    const std::string rels_name = rels_of(wb.workbook_part);
    const std::string* rels_text = p.find(rels_name);
    auto rels =
        rels_text ? parse_xml(*rels_text, rels_name) : new_document("Relationships", ns::pkg_rel);
    std::set<std::string> ids;
    each_child(rels->document_element(), "Relationship",
               [&](pugi::xml_node r) { ids.insert(r.attribute("Id").value()); });
    // Producers number relationships as they like, so the first free id is taken: with rId1, rId2
    // and rId4 present that is rId3. A repeated id would make references to it ambiguous.
    int n = 1;
    while (ids.count("rId" + std::to_string(n))) ++n;
    add_relationship(rels->document_element(), "rId" + std::to_string(n), "sharedStrings",
                     "sharedStrings.xml");
    p.put(rels_name, serialize_xml(*rels));
    auto types = parse_xml(*p.find("[Content_Types].xml"), "[Content_Types].xml");
    pugi::xml_node o = types->document_element().append_child("Override");
    o.append_attribute("PartName") = ("/" + wb.sst_part).c_str();
    o.append_attribute("ContentType") =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
    p.put("[Content_Types].xml", serialize_xml(*types));
}

}  // namespace

// Const covers only the pointer: for a workbook made here this call replaces the package and
// updates the part names behind data_.
std::string Workbook::package_bytes() const {
    WorkbookData& wb = *data_;
    if (wb.created) {
        if (wb.sheets.empty()) throw ValueError("a workbook needs at least one sheet");
        // Building starts from an empty package so that no part of an earlier save lingers. On
        // success the new package stays in wb; on any exception the previous one is swapped back
        // before rethrowing.
        Package saved;
        std::swap(saved, wb.package);
        try {
            build_created_package(wb);
        } catch (...) {
            std::swap(saved, wb.package);
            throw;
        }
        return wb.package.serialize();
    }
    // Only p receives the changed parts. The dirty flags stay set, because wb.package still holds
    // the old text of those sheets and links and a later save has to write them again.
    Package p = wb.package;
    for (const auto& s : wb.sheets)
        if (s->dirty) p.put(s->part, serialize_xml(*s->doc));
    for (const auto& l : wb.links)
        if (l.dirty && l.doc) p.put(l.part, serialize_xml(*l.doc));
    if (wb.sst_dirty && wb.sst_doc) {
        if (wb.sst_part.empty()) add_shared_strings_part(wb, p);
        pugi::xml_node root = wb.sst_doc->document_element();
        std::size_t unique = 0;
        // Counted from the DOM that is about to be written, so the totals match its si elements.
        each_child(root, "si", [&](pugi::xml_node) { ++unique; });
        // In pugixml append_attribute adds a second attribute of the same name instead of
        // replacing the first, so the old counts are removed beforehand.
        root.remove_attribute("count");
        root.remove_attribute("uniqueCount");
        root.append_attribute("count") = static_cast<unsigned long long>(unique);
        root.append_attribute("uniqueCount") = static_cast<unsigned long long>(unique);
        p.put(wb.sst_part, serialize_xml(*wb.sst_doc));
    }
    return p.serialize();
}

void Workbook::save(const std::filesystem::path& file) const {
    // The bytes are complete before the write begins, so a failure while building or encrypting
    // leaves an existing file untouched.
    write_file_atomically(file, to_bytes());
}

}  // namespace slik::xlsx
