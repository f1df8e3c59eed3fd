#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace slik::assets {

/// One shipped picture: its path below the program directory and how to draw it.
struct Picture {
    QString path;
    std::function<QImage()> draw;
    /// Written as JPEG whatever its name says: an opaque picture the toolkit's reader must
    /// decode before the first frame, which it does twice as fast from JPEG as from PNG. The
    /// reader goes by the content, so the name the program reads stays.
    bool jpeg = false;
};

void add_button_icons(std::vector<Picture>& pictures);
void add_start_page_pictures(std::vector<Picture>& pictures);
void add_class_images(std::vector<Picture>& pictures);
void add_texture_triangle(std::vector<Picture>& pictures);
void add_application_icons(std::vector<Picture>& pictures);
void add_energy_labels(std::vector<Picture>& pictures);
void add_program_icon(std::vector<Picture>& pictures);

}  // namespace slik::assets
